// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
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

// For a payload of `payload_size` bytes and a file of `file_size` bytes, written in `dir` and removed
// afterwards. Its buffers are mapped apart from the heap and touched before the clock runs, so
// that no page fault is counted and the caller's memory figures do not change.
inline SaveFloor measure_save_floor(std::size_t payload_size, std::size_t file_size,
                                    const std::filesystem::path& dir) {
    struct Mapped {
        std::size_t size;
        unsigned char* data;
        explicit Mapped(std::size_t n)
            : size(n),
              data(static_cast<unsigned char*>(
                  ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
            if (data == MAP_FAILED) throw std::runtime_error("mmap failed");
            std::memset(data, 'p', n);
        }
        ~Mapped() { ::munmap(data, size); }
    } payload(payload_size + 16), file(file_size);
    using clock = std::chrono::steady_clock;
    const auto ms = [](clock::time_point a, clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    static const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static const unsigned char iv[16] = {};
    unsigned char* data = payload.data;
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
    if (!HMAC(EVP_sha256(), key, 16, data, static_cast<std::size_t>(len1) + static_cast<std::size_t>(len2),
              mac, &mac_len))
        throw std::runtime_error("HMAC failed");
    const auto encrypted = clock::now();

    const auto path = dir / "kalvor-save-floor.tmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("open failed");
    std::size_t done = 0;
    while (done < file_size) {
        const ssize_t n = ::write(fd, file.data + done, file_size - done);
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
