// SPDX-License-Identifier: GPL-3.0-or-later
// What the vault leaves in the process's memory after a record is replaced, deleted, or the vault
// locked: the whole memory of this test process is scanned for the passwords it dropped.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "core/vault/memory.hpp"
#include "core/vault/secure.hpp"
#include "core/vault/vault.hpp"
#include "support/memory_scan.h"
#include "support/memory_scan.hpp"
#include "support/temp_home.hpp"

namespace kalvor::testing {
namespace {

constexpr const char* MASTER = "hlavni heslo pro test";

// A secret known to the test only in a form that is no copy of it: each byte plus one. It is
// turned into the record's text by moving, so the record holds the only copy.
WipingString secret_from(std::string_view shifted) {
    std::string text;
    text.reserve(shifted.size());
    for (char c : shifted) text.push_back(static_cast<char>(c - 1));
    return WipingString(std::move(text));
}
std::string hex_of_shifted(std::string_view shifted) {
    std::string text;
    for (char c : shifted) text.push_back(static_cast<char>(c - 1));
    std::string hex = scan_texts({text});
    secure_wipe(text);
    return hex;
}

// The copies of the secrets (given shifted, as above) that this process's memory holds now. A
// freed block loses its first 16 bytes to the allocator's own links, so the last 20 bytes of each
// long secret are looked for too: in the answer, the copies of the whole secret and of its tail.
std::vector<std::vector<std::string>> copies_of(const std::vector<std::string_view>& shifted_secrets,
                                                const TempHome& home) {
    std::string hex;
    for (std::string_view s : shifted_secrets) {
        hex += (hex.empty() ? "" : ",") + hex_of_shifted(s);
        hex += "," + hex_of_shifted(s.size() > 24 ? s.substr(s.size() - 20) : s);
    }
    const auto report_path = home.path() / "scan.txt";
    EXPECT_EQ(kalvor_scan_own_memory(hex.c_str(), report_path.c_str()), 0);
    ScanReport report = read_scan_report(report_path);
    EXPECT_TRUE(report.read);
    EXPECT_GT(report.scanned, 1u << 20);
    EXPECT_EQ(report.copies.size(), 2 * shifted_secrets.size());
    return report.copies;
}

// Three passwords long enough to live outside a string's own bytes and one short enough to live
// inside them, shifted.
constexpr std::string_view OLD = "Tubsf.iftmp.{b{obnv.2.kf{.czmp.obisb{fop.opwzn";
constexpr std::string_view NEW = "Opwf.iftmp.{b{obnv.3.lufsf.qbl.czmp.tnb{bop";
constexpr std::string_view SHORT = "lsbulf.4";
constexpr std::string_view THIRD = "Usfuj.iftmp.{b{obnv.5.{bndfof.tf.wtjn.ptubuojn";

TEST(VaultMemory, ReplacedDeletedAndLockedRecordsLeaveNoCopy) {
    TempHome home;
    Vault vault;
    vault.unlock(MASTER);
    vault.add(PasswordEntry("Banka", "jan", secret_from(OLD)));
    vault.add(PasswordEntry("Pošta", "jan", secret_from(SHORT)));
    const std::string id = vault.entries[0].id;

    // The found copy before a change shows that the scan sees the vault's records.
    EXPECT_FALSE(copies_of({OLD}, home)[0].empty());

    vault.update(id, PasswordEntry("Banka", "jan", secret_from(NEW)));
    for (const auto& copies : copies_of({OLD}, home))
        EXPECT_TRUE(copies.empty()) << "update" << describe(copies);

    vault.delete_entry(id);
    vault.delete_entry(vault.entries[0].id);
    for (const auto& copies : copies_of({NEW, SHORT}, home))
        EXPECT_TRUE(copies.empty()) << "delete" << describe(copies);

    // Records read from the file, through the reader's buffers, then locked away.
    vault.add(PasswordEntry("Třetí", "", secret_from(THIRD)));
    vault.lock();
    vault.unlock(MASTER);
    ASSERT_EQ(vault.entries.size(), 1u);
    EXPECT_FALSE(copies_of({THIRD}, home)[0].empty());
    vault.lock();
    for (const auto& copies : copies_of({THIRD, OLD, NEW, SHORT}, home))
        EXPECT_TRUE(copies.empty()) << "lock" << describe(copies);
}

// The flags of the mapping holding `address` in /proc/self/smaps ("lo" locked, "dd" not dumped),
// and the process's locked kilobytes.
std::string mapping_flags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    while (std::getline(smaps, line)) {
        unsigned long begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2 && line.find(' ') > line.find('-'))
            inside = begin <= at && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line.substr(8) + " ";
    }
    return "";
}
long locked_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

TEST(VaultMemory, KeysAreLockedAndKeptOutOfDumpsWhileUnlocked) {
    TempHome home;
    Vault vault;
    const long before = locked_kb();
    vault.unlock(MASTER);
    ASSERT_TRUE(vault.derived_key && vault.fernet);
    const std::string key_flags = mapping_flags(vault.derived_key->data());
    const std::string cipher_flags = mapping_flags(vault.fernet.get());
    EXPECT_NE(key_flags.find(" dd "), std::string::npos) << key_flags;
    EXPECT_NE(cipher_flags.find(" dd "), std::string::npos) << cipher_flags;
    if (::geteuid() == 0 || locked_kb() > before) {  // an ordinary user's limit may refuse
        EXPECT_GT(locked_kb(), before);
        EXPECT_NE(key_flags.find(" lo "), std::string::npos) << key_flags;
    }
    EXPECT_GT(locked_secret_bytes(), 0u);
    vault.lock();
    EXPECT_EQ(locked_secret_bytes(), 0u);
    EXPECT_EQ(locked_kb(), before);
}

}  // namespace
}  // namespace kalvor::testing
