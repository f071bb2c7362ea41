// SPDX-License-Identifier: GPL-3.0-or-later
// kalvor-cli beside a sync engine: conflict copies merged by `merge` and before every change, and
// an engine replacing the vault file while writers are at work.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <set>
#include <thread>

#include "core/vault/conflict_copies.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/vault.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

namespace fs = std::filesystem;
using CliMerge = CliVaultTest;

const std::string kOtherMaster = "jiné heslo 123";

std::set<std::string> titles_in_file() {
    Vault vault;
    vault.unlock(MASTER);
    std::set<std::string> out;
    for (const auto& e : vault.entries) out.insert(e.title);
    return out;
}

void add(const std::string& title, const std::string& master = MASTER) {
    const CliResult r = run_cli_lines({"add", "--title", title}, {master, "pw"});
    ASSERT_EQ(r.status, 0) << r.err;
}

// The version written by `change` from `from`, kept as `copy` (outside the vault folder while the
// next versions are made, since each change merges the copies it finds); the vault file is `from` again.
void version_as_copy(const std::string& from, const fs::path& copy, const std::function<void()>& change) {
    write_file(VAULT_FILE(), from);
    change();
    fs::rename(VAULT_FILE(), copy);
    write_file(VAULT_FILE(), from);
}

void move_into_folder(const fs::path& held, const std::string& name) { fs::rename(held, APP_DIR() / name); }

// Copies of three kinds beside the vault: one with the vault's key, one written after a change of the
// master password elsewhere (its password comes next on the input), and a damaged one, which is left
// and reported. The merged copies go into backups/.
TEST_F(CliMerge, MergesTheCopiesItFinds) {
    add("Společný");
    const std::string synced = read_file(VAULT_FILE());
    const fs::path same_key = APP_DIR() / "vault.sync-conflict-20261221-082121-DMFK4K3.dat";
    const fs::path other_key = APP_DIR() / "vault (conflicted copy 2026-12-21 082121).dat";
    const fs::path damaged = APP_DIR() / "vault (Jana's conflicted copy 2026-12-21).dat";
    version_as_copy(synced, home.path() / "a", [] { add("Jen na A"); });
    version_as_copy(synced, home.path() / "c", [] {
        const CliResult r = run_cli_lines({"passwd"}, {MASTER, kOtherMaster, kOtherMaster});
        ASSERT_EQ(r.status, 0) << r.err;
        add("Na C s jiným heslem", kOtherMaster);
    });
    add("Jen na B");
    move_into_folder(home.path() / "a", same_key.filename());
    move_into_folder(home.path() / "c", other_key.filename());
    write_file(damaged, "poškozená kopie");

    const CliResult merged = run_cli_lines({"merge"}, {MASTER, kOtherMaster});
    EXPECT_EQ(merged.status, 1) << "a copy was left";
    EXPECT_EQ(
        merged.out,
        "Sloučeno ze souboru vault (conflicted copy 2026-12-21 082121).dat: přidáno 1, změněno 0, smazáno 0, "
        "v konfliktu 0\n"
        "Sloučeno ze souboru vault.sync-conflict-20261221-082121-DMFK4K3.dat: přidáno 1, změněno 0, smazáno "
        "0, "
        "v konfliktu 0\n");
    EXPECT_NE(merged.err.find("vault (Jana's conflicted copy 2026-12-21).dat"), std::string::npos)
        << merged.err;
    EXPECT_NE(merged.err.find("poškozený"), std::string::npos) << merged.err;
    EXPECT_EQ(titles_in_file(),
              (std::set<std::string>{"Společný", "Jen na A", "Jen na B", "Na C s jiným heslem"}));
    EXPECT_FALSE(fs::exists(same_key));
    EXPECT_FALSE(fs::exists(other_key));
    EXPECT_EQ(read_file(damaged), "poškozená kopie");
    const auto left = find_conflict_copies();
    ASSERT_EQ(left.size(), 1u);

    // Nothing more to merge once the damaged copy is gone.
    fs::remove(damaged);
    const CliResult again = run_cli_lines({"merge"}, {MASTER});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "Žádná kopie kalvoru ke sloučení nebyla nalezena.\n");
}

// A vault file given from anywhere is merged and stays where it is; a file that is not there is
// refused before any password is asked for.
TEST_F(CliMerge, MergesAFileGivenFromElsewhere) {
    add("Společný");
    const std::string synced = read_file(VAULT_FILE());
    const fs::path elsewhere = home.path() / "z jiného počítače.dat";
    version_as_copy(synced, elsewhere, [] { add("Odjinud"); });
    const std::string bytes = read_file(elsewhere);
    const CliResult r = run_cli_lines({"merge", elsewhere.string()}, {MASTER});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Sloučeno ze souboru z jiného počítače.dat: přidáno 1, změněno 0, smazáno 0, v konfliktu 0\n");
    EXPECT_EQ(read_file(elsewhere), bytes);
    EXPECT_EQ(titles_in_file(), (std::set<std::string>{"Společný", "Odjinud"}));

    const CliResult missing = run_cli_lines({"merge", (home.path() / "není.dat").string()}, {});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("není.dat neexistuje"), std::string::npos) << missing.err;
}

// A command that changes the vault merges the copies first and says so; one that only reads leaves
// them. A copy under another master password is left, with a word on how to merge it.
TEST_F(CliMerge, ChangingCommandsMergeFirst) {
    add("Společný");
    const std::string synced = read_file(VAULT_FILE());
    const fs::path copy = APP_DIR() / "vault (SFConflict jana@example.com 2026-12-21-08-21-21).dat";
    version_as_copy(synced, copy, [] { add("Jen na A"); });

    const CliResult ls = run_cli_lines({"ls"}, {MASTER});
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_EQ(
        ls.err,
        "Vedle kalvoru leží 1 kopie od synchronizačního programu; sloučíš je příkazem kalvor-cli merge.\n");
    EXPECT_TRUE(fs::exists(copy));

    const CliResult r = run_cli_lines({"add", "--title", "Jen na B"}, {MASTER, "pw"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(
        r.err,
        "Sloučeno ze souboru vault (SFConflict jana@example.com 2026-12-21-08-21-21).dat: přidáno 1, změněno "
        "0, smazáno 0, v konfliktu 0 (před změnou)\n");
    EXPECT_EQ(titles_in_file(), (std::set<std::string>{"Společný", "Jen na A", "Jen na B"}));
    EXPECT_FALSE(fs::exists(copy));

    version_as_copy(read_file(VAULT_FILE()), copy, [] {
        const CliResult p = run_cli_lines({"passwd"}, {MASTER, kOtherMaster, kOtherMaster});
        ASSERT_EQ(p.status, 0) << p.err;
    });
    const CliResult rm = run_cli_lines({"rm", "nic-takového"}, {MASTER});
    EXPECT_EQ(rm.status, 1);
    EXPECT_NE(rm.err.find("jiným hlavním heslem"), std::string::npos) << rm.err;
    EXPECT_NE(rm.err.find("kalvor-cli merge"), std::string::npos) << rm.err;
    EXPECT_TRUE(fs::exists(copy));
}

// Writers add records while an engine replaces the vault file over and over with a copy of it that
// holds one more record of its own, the way engines do: a temporary file and an exchange, without our
// lock; where the file it took its copy from had changed meanwhile, it keeps the version it displaced
// as a conflict copy, as Syncthing does. Every record a writer reported and every record the engine
// brought is in the final file.
TEST_F(CliMerge, AnEngineReplacingTheFileDuringWritesLosesNothing) {
    constexpr int kWriters = 4, kAddsEach = 5;
    Vault key;
    key.unlock(MASTER);
    std::atomic<bool> writing{true};
    std::set<std::string> brought;
    int conflict_copies = 0;
    std::thread engine([&] {
        const fs::path temp = APP_DIR() / ".syncthing.vault.dat.tmp";
        for (int n = 0; writing; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            struct stat before {};
            if (::stat(VAULT_FILE().c_str(), &before) != 0) continue;
            VaultFileContent content = classify_vault_file(read_file(VAULT_FILE()));
            const auto plain = key.fernet->decrypt(content.token);
            if (!plain) continue;  // read while it was replaced: the next round reads again
            bool repaired = false;
            auto records = parse_entries(*plain, repaired);
            const std::string title = "Od enginu " + std::to_string(n);
            records.emplace_back(title, "", "engine");
            write_file(temp, build_envelope(*key.salt, key.fernet->encrypt(serialize_entries(records))));
            ASSERT_EQ(::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, VAULT_FILE().c_str(), RENAME_EXCHANGE),
                      0);
            brought.insert(title);
            struct stat displaced {};
            ASSERT_EQ(::stat(temp.c_str(), &displaced), 0);
            if (displaced.st_ino == before.st_ino) {
                fs::remove(temp);
            } else {
                fs::rename(
                    temp, APP_DIR() / ("vault.sync-conflict-20261221-082121-E" + std::to_string(n) + ".dat"));
                ++conflict_copies;
            }
        }
    });
    std::vector<std::set<std::string>> reported(kWriters);
    std::atomic<int> displaced_merges{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&reported, &displaced_merges, w] {
            for (int i = 0; i < kAddsEach; ++i) {
                const std::string title = "Zapisovač " + std::to_string(w) + "-" + std::to_string(i);
                const CliResult r = run_cli_lines({"add", "--title", title}, {MASTER, "pw"});
                EXPECT_EQ(r.status, 0) << title << ": " << r.err;
                if (r.err.find("jeho verze byla sloučena") != std::string::npos) ++displaced_merges;
                if (r.status == 0) reported[w].insert(title);
            }
        });
    for (auto& t : writers) t.join();
    writing = false;
    engine.join();

    const CliResult merged = run_cli_lines({"merge"}, {MASTER});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_TRUE(find_conflict_copies().empty());
    EXPECT_FALSE(fs::exists(TEMP_VAULT_FILE()));
    const std::set<std::string> in_file = titles_in_file();
    std::size_t expected = brought.size();
    for (const auto& titles : reported) {
        expected += titles.size();
        for (const auto& t : titles) EXPECT_EQ(in_file.count(t), 1u) << t << " reported but lost";
    }
    for (const auto& t : brought) EXPECT_EQ(in_file.count(t), 1u) << t << " brought by the engine but lost";
    EXPECT_EQ(in_file.size(), expected);
    std::cout << "[          ] " << brought.size() << " replacements, " << conflict_copies
              << " conflict copies, " << displaced_merges << " displaced versions merged\n";
}

}  // namespace
}  // namespace kalvor::testing
