// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench {

// The least a save in the vault's format costs on this machine, measured beside the real save:
// the payload encrypted with AES-128-CBC and then MACed with HMAC-SHA256, each one pass on one core
// (the format allows no less: each cipher block needs the one before, and so does the MAC's
// chaining), then one write of a file of the vault file's size and its fsync. Base64, the
// serialisation, the rename and the directory's fsync are not in it.
struct SaveFloor {
    double encrypt_mac_ms = 0;
    double write_sync_ms = 0;
    double total_ms() const { return encrypt_mac_ms + write_sync_ms; }
};

// `payload` is encrypted where it lies (it needs 16 bytes of room past its size: pass its size
// in `payload_size`); `file_bytes` is written to a fresh file in `dir`, removed afterwards. Both
// buffers are the caller's, already touched, so that no page fault is counted.
inline SaveFloor measure_save_floor(std::string& payload, std::size_t payload_size, const std::string& file_bytes,
                                    const std::filesystem::path& dir) {
    using clock = std::chrono::steady_clock;
    const auto ms = [](clock::time_point a, clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    if (payload.size() < payload_size + 16) throw std::invalid_argument("payload without room for padding");
    static const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static const unsigned char iv[16] = {};
    auto* data = reinterpret_cast<unsigned char*>(payload.data());
    SaveFloor floor;

    const auto start = clock::now();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len1 = 0, len2 = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv) != 1 ||
        EVP_EncryptUpdate(ctx, data, &len1, data, static_cast<int>(payload_size)) != 1 ||
        EVP_EncryptFinal_ex(ctx, data + len1, &len2) != 1)
        throw std::runtime_error("AES-128-CBC failed");
    EVP_CIPHER_CTX_free(ctx);
    unsigned char mac[32];
    unsigned int mac_len = 0;
    if (!HMAC(EVP_sha256(), key, 16, data, static_cast<std::size_t>(len1 + len2), mac, &mac_len))
        throw std::runtime_error("HMAC failed");
    const auto encrypted = clock::now();

    const auto path = dir / "kalvor-save-floor.tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("open failed");
    std::size_t done = 0;
    while (done < file_bytes.size()) {
        const ssize_t n = ::write(fd, file_bytes.data() + done, file_bytes.size() - done);
        if (n <= 0) throw std::runtime_error("write failed");
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) throw std::runtime_error("fsync failed");
    const auto synced = clock::now();
    ::close(fd);
    std::filesystem::remove(path);

    floor.encrypt_mac_ms = ms(start, encrypted);
    floor.write_sync_ms = ms(encrypted, synced);
    return floor;
}

}  // namespace bench
