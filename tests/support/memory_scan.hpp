// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kalvor::testing {

// The texts a memory scan looks for, as memory_scan.c takes them: each hex-encoded, separated by
// commas. The hex form is no copy of a secret, so a test may hold it while the scan runs.
inline std::string scan_texts(const std::vector<std::string_view>& texts) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::string_view text : texts) {
        if (!out.empty()) out += ',';
        for (unsigned char c : text) {
            out += digits[c >> 4];
            out += digits[c & 0x0f];
        }
    }
    return out;
}

// What a scan reported: the bytes it read, and for every text the copies it found (one line each,
// with address, mapping and the bytes around it).
struct ScanReport {
    std::uint64_t scanned = 0;
    std::vector<std::vector<std::string>> copies;
    bool read = false;
};

inline ScanReport read_scan_report(const std::filesystem::path& path) {
    ScanReport report;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("scanned ", 0) == 0) {
            report.scanned = std::stoull(line.substr(8));
            report.read = true;
        } else if (line.rfind("text ", 0) == 0) {
            report.copies.emplace_back();
        } else if (line.rfind("  at ", 0) == 0 && !report.copies.empty()) {
            report.copies.back().push_back(line.substr(2));
        }
    }
    return report;
}

inline std::string describe(const std::vector<std::string>& copies) {
    std::ostringstream out;
    for (const auto& c : copies) out << "\n  " << c;
    return out.str();
}

}  // namespace kalvor::testing
