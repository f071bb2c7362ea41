// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/envelope_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/vault/base64.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/parallel.hpp"
#include "core/vault/secure.hpp"

namespace kalvor {
namespace {

constexpr std::string_view kHead = "{\"version\":2,\"salt\":\"", kMiddle = "\",\"payload\":\"", kTail = "\"}";
// Below this many bytes of token the parts are made after the encryption, on the calling thread.
constexpr std::size_t kWritersFrom = 4u << 20;

// The token's bytes that are final so far, shared by the encryption and the writers.
struct Finished {
    std::mutex mutex;
    std::condition_variable moved;
    const char* bytes = nullptr;
    std::size_t size = 0;
    std::atomic<bool> failed{false};  // read without the lock by the encryption, to stop early

    void publish(const char* data, std::size_t n) {
        {
            const std::lock_guard lock(mutex);
            bytes = data;
            size = n;
        }
        moved.notify_all();
    }
    void fail() {
        {
            const std::lock_guard lock(mutex);
            failed = true;
        }
        moved.notify_all();
    }
    // The token's bytes once its first `end` are final; nullptr when the save has failed.
    const char* wait_for(std::size_t end) {
        std::unique_lock lock(mutex);
        moved.wait(lock, [&] { return failed || size >= end; });
        return failed ? nullptr : bytes;
    }
};

// Thrown through the encryption when a writer failed; the writer's own error is the one reported.
struct WritersFailed {};

}  // namespace

void write_envelope_of_message_at(int fd, const std::filesystem::path& path, std::string_view salt,
                                  const Fernet& cipher, std::string& message, std::uint64_t time,
                                  const std::array<unsigned char, 16>& iv, const EnvelopeWriting& how) {
    struct Wipe {
        std::string& text;
        ~Wipe() { secure_wipe(text); }
    } wipe{message};
    if (how.part_bytes == 0 || how.part_bytes % 9 != 0)
        throw std::invalid_argument("Envelope parts must be whole groups of nine bytes.");

    std::string head(kHead);
    base64_encode_append(head, salt);
    head += kMiddle;
    const std::size_t token_size = Fernet::token_size(message.size());
    const std::size_t text_size = base64_encoded_size(base64_encoded_size(token_size));
    const std::size_t part = how.part_bytes;
    const std::size_t parts = (token_size + part - 1) / part;
    write_all_at(fd, head, 0, path);

    Finished finished;
    std::atomic<std::size_t> next_part{0};
    // Takes parts in turn, each as soon as its bytes are final, into a buffer of its own.
    const auto write_parts = [&] {
        std::vector<char> text(base64_encoded_size(base64_encoded_size(part)));
        for (std::size_t p; (p = next_part.fetch_add(1)) < parts;) {
            const std::size_t begin = p * part, end = std::min(token_size, begin + part);
            const char* token = finished.wait_for(end);
            if (!token) return;
            const std::size_t at = begin / 9 * 16;
            const std::size_t length = end == token_size ? text_size - at : part / 9 * 16;
            base64_of_base64url_to(std::string_view(token + begin, end - begin), text.data());
            try {
                write_all_at(fd, std::string_view(text.data(), length), head.size() + at, path);
            } catch (...) {
                finished.fail();
                throw;
            }
        }
    };
    // Two or three writers keep up with the encryption (a part's two layers take about twice as
    // long as its encryption); more only take cores from it and the MAC on a busy machine.
    const std::size_t writers =
        how.writers ? how.writers
                    : (token_size >= kWritersFrom ? std::clamp<std::size_t>(parallel_parts() / 2, 1, 3) : 0);
    const auto encrypt = [&] {
        try {
            cipher.encrypt_message_in_steps_at(message, time, iv, how.encrypt_step, [&](std::size_t n) {
                if (writers) {
                    if (finished.failed) throw WritersFailed{};
                    finished.publish(message.data(), n);
                }
            });
        } catch (const WritersFailed&) {
            return;
        } catch (...) {
            finished.fail();
            throw;
        }
    };
    if (writers == 0) {
        encrypt();
        finished.publish(message.data(), token_size);
        write_parts();
    } else {
        run_in_parallel(1 + writers, [&](std::size_t p) { p == 0 ? encrypt() : write_parts(); });
    }
    write_all_at(fd, kTail, head.size() + text_size, path);
    if (::fsync(fd) != 0) throw_file_error(ErrorKind::file_write, errno, path);
}

void write_envelope_of_message(int fd, const std::filesystem::path& path, std::string_view salt,
                               const Fernet& cipher, std::string& message, const EnvelopeWriting& how) {
    std::array<unsigned char, 16> iv{};
    const std::string random = random_bytes(iv.size());
    std::copy(random.begin(), random.end(), iv.begin());
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    write_envelope_of_message_at(fd, path, salt, cipher, message, static_cast<std::uint64_t>(now), iv, how);
}

}  // namespace kalvor
