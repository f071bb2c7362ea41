// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/fernet.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/vault/base64.hpp"
#include "core/vault/errors.hpp"
#include "core/vault/memory.hpp"
#include "core/vault/parallel.hpp"
#include "core/vault/secure.hpp"

namespace kalvor {
namespace {

// Encrypts data into Fernet tokens and opens them again. One buffer holds the whole message: a
// header with version, time and IV, then the data, its padding and the MAC, so the cipher can work
// in place. encrypt_message_at does this in one go and returns base64url text;
// encrypt_message_in_steps_at leaves the raw token in the buffer and reports progress while a
// second thread computes the MAC. The way back is decode_token and then decrypt_decoded, which
// checks the MAC before it decrypts; decrypt joins the two. The keys are set in the constructor
// and wiped in the destructor.
constexpr unsigned char kVersion = 0x80;
// Version at offset 0, time at 1 to 8, IV at 9 to 24; the encrypted data starts at 25.
constexpr std::size_t kHeader = 1 + 8 + 16;
constexpr std::size_t kMac = 32;
// From this size (a vault of about 10,000 records) a body is decrypted in parts at the same time.
constexpr std::size_t kDecryptInPartsFrom = 4u << 20;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

std::array<unsigned char, kMac> hmac_sha256(const std::array<unsigned char, 16>& key,
                                            const unsigned char* data, std::size_t len) {
    std::array<unsigned char, kMac> mac{};
    unsigned int mac_len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, len, mac.data(), &mac_len) ||
        mac_len != kMac)
        throw LibraryError(ErrorKind::hmac_sha256_failed);
    return mac;
}

}  // namespace

Fernet::Fernet(std::string_view key) {
    // The two keys stay in RAM and out of core dumps while the cipher lives.
    lock_secret_pages(this, sizeof *this);
    auto raw = base64url_decode_strict(key);
    if (!raw || raw->size() != 32) {
        if (raw) secure_wipe(*raw);
        // The destructor does not run for a constructor that throws, so the pages locked above are
        // released here.
        unlock_secret_pages(this, sizeof *this);
        throw std::invalid_argument("Fernet key must be 32 url-safe base64-encoded bytes.");
    }
    // The first 16 bytes sign and the last 16 encrypt, as the Fernet format has it; swapped halves
    // would not open existing tokens.
    std::copy(raw->begin(), raw->begin() + 16, signing_key_.begin());
    std::copy(raw->begin() + 16, raw->end(), encryption_key_.begin());
    secure_wipe(*raw);
}

Fernet::~Fernet() {
    // The keys are wiped before the pages are unlocked, so they are gone by the time the pages may
    // leave RAM.
    OPENSSL_cleanse(signing_key_.data(), signing_key_.size());
    OPENSSL_cleanse(encryption_key_.data(), encryption_key_.size());
    unlock_secret_pages(this, sizeof *this);
}

// Reserves room for all that encryption adds. If the string had to grow later, it would move and
// leave a copy of the plain text in freed memory. For 100 bytes of data that is 25 + 100 + 16 + 32
// = 173 bytes.
std::string Fernet::message_buffer(std::size_t data_size) {
    std::string message(kHeader, '\0');
    message.reserve(kHeader + data_size + 16 + kMac);
    return message;
}

std::string Fernet::encrypt(std::string_view data) const {
    std::string message = message_buffer(data.size());
    message.append(data);
    return encrypt_message(message);
}

std::string Fernet::encrypt_at(std::string_view data, std::uint64_t time,
                               const std::array<unsigned char, 16>& iv) const {
    std::string message = message_buffer(data.size());
    message.append(data);
    return encrypt_message_at(message, time, iv);
}

// Uses the message up: it has to start with the header room that message_buffer gives, with the
// data behind it, and it is wiped once the token is made.
std::string Fernet::encrypt_message(std::string& message) const {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::array<unsigned char, 16> iv{};
    const std::string random = random_bytes(iv.size());
    std::copy(random.begin(), random.end(), iv.begin());
    return encrypt_message_at(message, static_cast<std::uint64_t>(now), iv);
}

std::string Fernet::encrypt_message_at(std::string& message, std::uint64_t time,
                                       const std::array<unsigned char, 16>& iv) const {
    if (message.size() < kHeader) throw std::invalid_argument("Fernet message without its header room.");
    const std::size_t data_size = message.size() - kHeader;
    // Encrypted where it lies (the cipher allows its output to be its input), into room for the
    // padding block and the MAC.
    message.resize(kHeader + data_size + 16 + kMac);
    auto* out = reinterpret_cast<unsigned char*>(message.data());
    out[0] = kVersion;
    // Highest byte first: time 1 puts 1 into out[8] and zeros into out[1] to out[7].
    for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<unsigned char>(time >> (56 - 8 * i));
    std::copy(iv.begin(), iv.end(), out + 9);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len1 = 0, len2 = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryption_key_.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out + kHeader, &len1, out + kHeader, static_cast<int>(data_size)) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + kHeader + len1, &len2) != 1) {
        // Part of the buffer may still be plain text here.
        secure_wipe(message);
        throw LibraryError(ErrorKind::aes_encrypt_failed);
    }
    // Padding adds 1 to 16 bytes: 100 bytes of data become 112, so body is 137 and the last resize
    // cuts the 173 bytes to 169.
    const std::size_t body = kHeader + static_cast<std::size_t>(len1 + len2);
    // Covers the header as well as the encrypted data, so a changed time or IV fails the check
    // too.
    const auto mac = hmac_sha256(signing_key_, out, body);
    std::copy(mac.begin(), mac.end(), out + body);
    message.resize(body + kMac);
    std::string token = base64url_encode(message);
    secure_wipe(message);
    return token;
}

namespace {

struct MacFree {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// HMAC-SHA256 fed piece by piece.
class StreamingHmac {
public:
    explicit StreamingHmac(const std::array<unsigned char, 16>& key)
        : mac_(EVP_MAC_fetch(nullptr, "HMAC", nullptr)), ctx_(mac_ ? EVP_MAC_CTX_new(mac_.get()) : nullptr) {
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (!ctx_ || EVP_MAC_init(ctx_.get(), key.data(), key.size(), params) != 1)
            throw LibraryError(ErrorKind::hmac_sha256_failed);
    }
    void update(const unsigned char* data, std::size_t size) {
        if (EVP_MAC_update(ctx_.get(), data, size) != 1) throw LibraryError(ErrorKind::hmac_sha256_failed);
    }
    std::array<unsigned char, kMac> final() {
        std::array<unsigned char, kMac> mac{};
        std::size_t size = 0;
        if (EVP_MAC_final(ctx_.get(), mac.data(), &size, mac.size()) != 1 || size != kMac)
            throw LibraryError(ErrorKind::hmac_sha256_failed);
        return mac;
    }

private:
    // Declared before ctx_, which is made from it, as members are built in this order. If the
    // fetch fails, ctx_ stays null as well, and the constructor's one check covers both.
    std::unique_ptr<EVP_MAC, MacFree> mac_;
    std::unique_ptr<EVP_MAC_CTX, MacFree> ctx_;
};

// How far the encryption has come, for the MAC that follows it on another thread.
struct EncryptedSoFar {
    std::mutex mutex;
    std::condition_variable moved;
    // Counted from the start of the message, header included. Taking the mutex to read it also
    // makes the bytes encrypted before publish visible to the MAC thread.
    std::size_t bytes = 0;
    bool stopped = false;  // the encryption ended early; the MAC is not wanted
    void publish(std::size_t n) {
        {
            const std::lock_guard lock(mutex);
            bytes = n;
        }
        moved.notify_all();
    }
    void stop() {
        {
            const std::lock_guard lock(mutex);
            stopped = true;
        }
        moved.notify_all();
    }
};

}  // namespace

// The size of the raw token, before base64, for a message that includes its header room. Padding
// is added even to whole blocks: 32 bytes of data become 48. A message without data gives 25 + 16
// + 32 = 73.
std::size_t Fernet::token_size(std::size_t message_size) {
    const std::size_t data_size = message_size > kHeader ? message_size - kHeader : 0;
    return kHeader + (data_size / 16 + 1) * 16 + kMac;
}

// `ready` runs on the calling thread and gets the number of bytes from the start that will not
// change any more. The token is whole only at the last call, which comes after a failure of the
// MAC thread would have been thrown.
void Fernet::encrypt_message_in_steps_at(std::string& message, std::uint64_t time,
                                         const std::array<unsigned char, 16>& iv, std::size_t step,
                                         const std::function<void(std::size_t)>& ready) const {
    if (message.size() < kHeader) throw std::invalid_argument("Fernet message without its header room.");
    // With whole blocks the cipher gives out as many bytes as it takes in, so input and output
    // stay at the same address. A remainder carried over from an earlier step would shift them
    // apart.
    if (step == 0 || step % 16 != 0) throw std::invalid_argument("Fernet step must be whole blocks.");
    const std::size_t data_size = message.size() - kHeader;
    const std::size_t body = token_size(message.size()) - kMac;
    message.resize(body + kMac);
    auto* out = reinterpret_cast<unsigned char*>(message.data());
    out[0] = kVersion;
    for (int i = 0; i < 8; ++i) out[1 + i] = static_cast<unsigned char>(time >> (56 - 8 * i));
    std::copy(iv.begin(), iv.end(), out + 9);

    // CBC encryption is serial, each block needing the one before; the MAC over the finished
    // blocks runs beside it instead of after it.
    EncryptedSoFar so_far;
    so_far.bytes = kHeader;
    // An exception that left the thread's function would end the program, so it is kept here and
    // thrown again after the join.
    std::exception_ptr mac_error;
    std::array<unsigned char, kMac> mac{};
    std::thread mac_thread([&] {
        try {
            StreamingHmac hmac(signing_key_);
            std::size_t done = 0;
            while (done < body) {
                std::size_t until = 0;
                {
                    std::unique_lock lock(so_far.mutex);
                    so_far.moved.wait(lock, [&] { return so_far.stopped || so_far.bytes > done; });
                    if (so_far.stopped) return;
                    until = so_far.bytes;
                }
                // Runs outside the lock, so the encryption can publish more meanwhile; the bytes
                // up to `until` are final.
                hmac.update(out + done, until - done);
                done = until;
            }
            mac = hmac.final();
        } catch (...) {
            mac_error = std::current_exception();
        }
    });
    try {
        CipherCtx ctx(EVP_CIPHER_CTX_new());
        if (!ctx ||
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryption_key_.data(), iv.data()) != 1)
            throw LibraryError(ErrorKind::aes_encrypt_failed);
        std::size_t done = 0;  // of the data
        while (done < data_size) {
            const std::size_t n = std::min(step, data_size - done);
            int len = 0;
            unsigned char* at = out + kHeader + done;
            if (EVP_EncryptUpdate(ctx.get(), at, &len, at, static_cast<int>(n)) != 1)
                throw LibraryError(ErrorKind::aes_encrypt_failed);
            done += n;
            // Whole blocks come out; a partial last one waits in the context for the padding.
            const std::size_t final_bytes = kHeader + done / 16 * 16;
            // With 100 bytes of data and a step of 32 the values are 57, 89, 121 and 121 again, as
            // the last 4 bytes wait for the padding.
            so_far.publish(final_bytes);
            ready(final_bytes);
        }
        int len = 0;
        if (EVP_EncryptFinal_ex(ctx.get(), out + kHeader + done / 16 * 16, &len) != 1 || len != 16)
            throw LibraryError(ErrorKind::aes_encrypt_failed);
        so_far.publish(body);
    } catch (...) {
        // Reached when `ready` throws, too. The thread uses this function's locals, and destroying
        // a std::thread that was not joined ends the program, so it is stopped and joined first.
        so_far.stop();
        mac_thread.join();
        throw;
    }
    mac_thread.join();
    if (mac_error) std::rethrow_exception(mac_error);
    std::copy(mac.begin(), mac.end(), out + body);
    ready(body + kMac);
}

namespace {

std::string_view trim_line_end(std::string_view token) {
    // A line break or spaces after a token stored by hand are tolerated.
    while (!token.empty() &&
           (token.back() == '\n' || token.back() == '\r' || token.back() == ' ' || token.back() == '\t'))
        token.remove_suffix(1);
    return token;
}

}  // namespace

bool Fernet::decode_token(std::string& token) {
    token.resize(trim_line_end(token).size());
    return base64url_decode_strict_in_place(token);
}

// The view points into `token` and holds only while that string is left alone. A malformed token,
// a failed MAC check and bad padding give nullopt; LibraryError means that the library failed.
// Decryption overwrites the encrypted bytes, so a buffer can be opened only once.
std::optional<std::string_view> Fernet::decrypt_decoded(std::string& token) const {
    if (token.size() < kHeader + 16 + kMac) return std::nullopt;
    auto* in = reinterpret_cast<unsigned char*>(token.data());
    if (in[0] != kVersion) return std::nullopt;
    const std::size_t body = token.size() - kMac;
    if ((body - kHeader) % 16 != 0) return std::nullopt;

    // The MAC is checked, in constant time, before anything is decrypted.
    const auto mac = hmac_sha256(signing_key_, in, body);
    if (CRYPTO_memcmp(mac.data(), in + body, kMac) != 0) return std::nullopt;

    // Decrypted where it lies (the cipher allows its output to be its input): a large vault's
    // records need no second buffer of their size. A CBC block needs only the cipher block before
    // it, so a large body is decrypted in parts at the same time, each part starting from the
    // cipher block before it, kept aside before any part overwrites it.
    unsigned char* data = in + kHeader;
    const std::size_t size = body - kHeader;
    const std::size_t blocks = size / 16;
    const std::size_t parts = size >= kDecryptInPartsFrom ? parallel_parts() : 1;
    std::vector<std::size_t> starts(parts + 1);
    // Rounds down to whole blocks: 10 blocks in 4 parts would start at blocks 0, 2, 5 and 7, which
    // is bytes 0, 32, 80 and 112.
    for (std::size_t p = 0; p < parts; ++p) starts[p] = blocks * p / parts * 16;
    starts[parts] = size;
    std::vector<std::array<unsigned char, 16>> ivs(parts);
    for (std::size_t p = 0; p < parts; ++p)
        std::memcpy(ivs[p].data(), p == 0 ? in + 9 : data + starts[p] - 16, 16);
    std::vector<int> lengths(parts, -1);  // -1: the part failed
    const auto decrypt_part = [&](std::size_t p) {
        const bool last = p + 1 == parts;
        CipherCtx ctx(EVP_CIPHER_CTX_new());
        unsigned char* part = data + starts[p];
        int len1 = 0, len2 = 0;
        if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, encryption_key_.data(),
                                       ivs[p].data()) != 1)
            throw LibraryError(ErrorKind::aes_decrypt_failed);
        if (!last) EVP_CIPHER_CTX_set_padding(ctx.get(), 0);  // only the last block is padded
        if (EVP_DecryptUpdate(ctx.get(), part, &len1, part, static_cast<int>(starts[p + 1] - starts[p])) !=
                1 ||
            EVP_DecryptFinal_ex(ctx.get(), part + len1, &len2) != 1)
            return;
        // Each part writes only its own element, so the threads need no lock for it.
        lengths[p] = len1 + len2;
    };
    try {
        run_in_parallel(parts, decrypt_part);
    } catch (...) {
        OPENSSL_cleanse(data, size);  // other parts may have been decrypted
        throw;
    }
    if (std::find(lengths.begin(), lengths.end(), -1) != lengths.end()) {
        OPENSSL_cleanse(data, size);
        return std::nullopt;  // bad padding
    }
    // The parts before the last keep their full size, so the length is the start of the last part
    // plus what it has left without its padding.
    return std::string_view(reinterpret_cast<const char*>(data),
                            starts[parts - 1] + static_cast<std::size_t>(lengths.back()));
}

// Works on a copy, so the caller's token stays as it is. An empty plain text is a valid result and
// differs from nullopt.
std::optional<std::string> Fernet::decrypt(std::string_view token) const {
    std::string bytes(trim_line_end(token));
    if (!decode_token(bytes)) return std::nullopt;
    const auto data = decrypt_decoded(bytes);
    if (!data) return std::nullopt;
    std::string plain;
    // Room past the end for a JSON reader that reads ahead (simdjson's padding).
    plain.reserve(data->size() + 64);
    plain.assign(*data);
    // After the decryption in place this buffer holds the plain text as well.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return plain;
}

}  // namespace kalvor
