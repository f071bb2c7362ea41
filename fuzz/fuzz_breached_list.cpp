// SPDX-License-Identifier: GPL-3.0-or-later
// The breached-list lookup over files built from arbitrary bytes. First the bytes as they are: any
// lookup may fail with BreachedListError but must not crash or read out of bounds. Then a sorted
// list made from them (hashes taken 20 bytes at a time, counts and line ends chosen by the bytes):
// every hash in it must be found with its count, and a hash next to each must not. Last, that list
// with two lines swapped must be refused when it is opened.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/tools/password_health.hpp"

namespace {

// A file in memory, reachable by a path, so that the lookup reads it as it reads a real one.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& bytes) : fd_(memfd_create("list", MFD_CLOEXEC)) {
        if (fd_ < 0 || ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            __builtin_trap();
    }
    ~MemoryFile() { ::close(fd_); }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

std::string hex(const std::uint8_t* bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 20; ++i) {
        out += HEX[bytes[i] >> 4];
        out += HEX[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        const MemoryFile raw(std::string(reinterpret_cast<const char*>(data), size));
        try {
            const kalvor::BreachedPasswordList list(raw.path());  // may refuse what is no sorted list
            for (const char* probe :
                 {"0000000000000000000000000000000000000000", "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                  "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}) {
                try {
                    (void)list.find_hash(probe);
                } catch (const kalvor::BreachedListError&) {
                }
            }
        } catch (const kalvor::BreachedListError&) {
        }
    }

    std::set<std::string> hashes;
    for (std::size_t at = 0; at + 20 <= size; at += 20) hashes.insert(hex(data + at));
    if (hashes.empty()) return 0;
    const std::vector<std::string> sorted(hashes.begin(), hashes.end());
    std::string text;
    std::vector<std::uint64_t> counts;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const std::uint8_t choice = data[i % size];
        // Counts of 1 to 12 digits, CR LF or LF, and perhaps no line end after the last line.
        std::uint64_t count = 1;
        for (int d = 0; d < choice % 12; ++d) count = count * 10 + static_cast<std::uint64_t>(d % 10);
        counts.push_back(count);
        text += sorted[i] + ":" + std::to_string(count);
        if (i + 1 < sorted.size() || (choice & 0x40)) text += (choice & 0x80) ? "\r\n" : "\n";
    }
    const MemoryFile file(text);
    const kalvor::BreachedPasswordList list(file.path());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (list.find_hash(sorted[i]) != counts[i]) __builtin_trap();
        std::string next = sorted[i];
        // The next hash up, absent unless it is the next line's.
        for (std::size_t d = next.size(); d-- > 0;) {
            char& c = next[d];
            if (c == 'F') {
                c = '0';
                continue;
            }
            c = c == '9' ? 'A' : static_cast<char>(c + 1);
            break;
        }
        if (!hashes.count(next) && next != std::string(40, '0') && list.find_hash(next)) __builtin_trap();
    }

    // The same lines with two of them swapped are out of order: a list this small is checked line by
    // line when it is opened (up to 1 MiB), and must be refused.
    if (sorted.size() >= 2) {
        const std::size_t a = data[0] % sorted.size(),
                          b = (a + 1 + data[size - 1] % (sorted.size() - 1)) % sorted.size();
        std::vector<std::string> swapped = sorted;
        std::swap(swapped[a], swapped[b]);
        std::string unsorted;
        for (const std::string& hash : swapped) unsorted += hash + ":1\n";
        const MemoryFile out_of_order(unsorted);
        bool refused = false;
        try {
            const kalvor::BreachedPasswordList list(out_of_order.path());
        } catch (const kalvor::BreachedListError&) {
            refused = true;
        }
        if (!refused && unsorted.size() <= (1u << 20)) __builtin_trap();
    }
    return 0;
}
