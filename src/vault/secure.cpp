/*
 * Wraps OpenSSL and Linux process calls for handling secrets: wiping, random bytes, comparison,
 * hashing and keeping memory out of dumps. The functions share no state. random_bytes and sha256
 * throw on failure, while keep_memory_private reports it by its result.
 */
#include "vault/secure.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <ostream>
#include <stdexcept>

#include "vault/wiping_string.hpp"

namespace kalvor {

std::ostream& operator<<(std::ostream& out, const WipingString& text) { return out << text.view(); }

void secure_wipe(std::string& secret) {
    // Must come before clear, which sets the size to 0. Unlike a plain memset, OPENSSL_cleanse is
    // not optimised away.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    if (count && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("Zdroj náhodných čísel operačního systému selhal.");
    return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    // Unequal lengths return at once; the content is compared in constant time.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool keep_memory_private() {
    const rlimit no_core{0, 0};
    // Both calls run even if the first fails.
    const bool core_off = ::setrlimit(RLIMIT_CORE, &no_core) == 0;
    const bool dump_off = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return core_off && dump_off;
}

std::string sha256(std::string_view bytes) {
    std::string out(32, '\0');
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), &len,
                   EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 selhalo.");
    return out;
}

}  // namespace kalvor
