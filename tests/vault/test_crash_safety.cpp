// SPDX-License-Identifier: GPL-3.0-or-later
// A save or a change of master password killed at an arbitrary moment must leave a vault that
// opens and holds either the state before or the state after the interrupted write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/vault/payload.hpp"
#include "core/vault/vault.hpp"
#include "support/temp_home.hpp"

using namespace kalvor;
using kalvor::testing::read_file;
using kalvor::testing::TempHome;

namespace {

const std::string kPasswords[2] = {"correct horse 1", "battery staple 2"};
// Enough records that one save takes a few milliseconds, so that kills land inside it.
constexpr int kBaseRecords = 1500;

// Record i of the growing vault, the same every time it is built.
PasswordEntry numbered_record(int i) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    const std::string n = std::to_string(i);
    return PasswordEntry("Záznam " + n, "uzivatel" + n + "@example.com", "Heslo-" + n + "-x9!Qz",
                         "https://example.com/" + n, "poznámka " + n,
                         i % 2 ? CATEGORY_WORK : DEFAULT_CATEGORY, id);
}

std::vector<PasswordEntry> numbered_records(int count) {
    std::vector<PasswordEntry> records;
    for (int i = 0; i < count; ++i) records.push_back(numbered_record(i));
    return records;
}

// The first position at which the records differ from numbered_record(0..), or -1.
int first_mismatch(const std::vector<PasswordEntry>& records) {
    for (std::size_t i = 0; i < records.size(); ++i)
        if (!(records[i] == numbered_record(static_cast<int>(i)))) return static_cast<int>(i);
    return -1;
}

void report(int fd, std::int32_t value) {
    if (::write(fd, &value, sizeof value) != sizeof value) _exit(4);
}

struct KilledChild {
    bool killed_by_sigkill = false;
    int status = 0;
    std::vector<std::int32_t> reports;  // what the child said it had finished, in order
};

// Forks a child that runs `work` (an endless loop that reports each finished step over the
// pipe), kills it with SIGKILL after `delay`, and collects what it reported. With
// `after_first_step` the delay starts only once the child has finished one step, so that the
// round is sure to have made progress. The child does nothing but the loop and leaves with
// _exit, so no state of the test process runs twice.
KilledChild run_and_kill(const std::function<void(int)>& work, std::chrono::microseconds delay,
                         bool after_first_step) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(fds[0]);
        try {
            work(fds[1]);
        } catch (...) {
            _exit(3);
        }
        _exit(2);  // the loop never ends on its own
    }
    ::close(fds[1]);
    KilledChild child;
    std::int32_t value = 0;
    if (after_first_step && ::read(fds[0], &value, sizeof value) == sizeof value)
        child.reports.push_back(value);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &child.status, 0);
    child.killed_by_sigkill = WIFSIGNALED(child.status) && WTERMSIG(child.status) == SIGKILL;
    while (::read(fds[0], &value, sizeof value) == sizeof value) child.reports.push_back(value);
    ::close(fds[0]);
    return child;
}

// A vault as a successful unlock leaves it, from a key derived earlier, so that a child process
// can save at once instead of spending a derivation first.
void open_with_key(Vault& vault, const std::string& key, const std::string& salt, int records) {
    vault.salt = salt;
    vault.derived_key = key;
    vault.fernet = std::make_unique<Fernet>(key);
    vault.entries = numbered_records(records);
}

// The records that VAULT_FILE holds, read with the given key, or nullopt when the key does not
// open it. The file must still be an envelope with the expected salt.
std::optional<std::vector<PasswordEntry>> records_in_file(const std::string& key, const std::string& salt) {
    const VaultFileContent content = classify_vault_file(read_file(VAULT_FILE()));
    EXPECT_EQ(content.salt, std::optional<std::string>(salt))
        << "the vault file is no longer the envelope it was";
    const auto plain = Fernet(key).decrypt(content.token);
    if (!plain) return std::nullopt;
    bool repaired = false;
    return parse_entries(*plain, repaired);
}

}  // namespace

// Each round a child appends record n and saves, over and over, reporting each finished save,
// until it is killed. The file is checked with the key derived once; a real unlock ends the test.
TEST(CrashSafety, SaveKilledAtRandomMomentsLeavesStateBeforeOrAfter) {
    TempHome home;
    std::string key, salt;
    {
        Vault vault;
        vault.unlock(kPasswords[0]);
        vault.add_all(numbered_records(kBaseRecords));
        key = *vault.derived_key;
        salt = *vault.salt;
    }

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delay_us(500, 40000);

    int in_file = kBaseRecords;
    int finished_saves = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const KilledChild child = run_and_kill(
            [&](int fd) {
                Vault vault;
                open_with_key(vault, key, salt, in_file);
                for (int n = in_file;; ++n) {
                    vault.add(numbered_record(n));
                    report(fd, n + 1);
                }
            },
            std::chrono::microseconds(delay_us(rng)), round % 2 == 1);
        ASSERT_TRUE(child.killed_by_sigkill) << "the saving child ended by itself, status " << child.status;
        const int reported = child.reports.empty() ? in_file : child.reports.back();

        const auto records = records_in_file(key, salt);
        ASSERT_TRUE(records) << "the vault no longer opens";
        const int count = static_cast<int>(records->size());
        // The save in flight when the kill came either never replaced the file or did so fully.
        EXPECT_TRUE(count == reported || count == reported + 1)
            << count << " records, " << reported << " reported saved";
        ASSERT_EQ(first_mismatch(*records), -1);
        finished_saves += count - in_file;
        in_file = count;
    }
    EXPECT_GE(finished_saves, 15);  // every other round waits for a finished save

    Vault vault;
    ASSERT_NO_THROW(vault.unlock(kPasswords[0]));
    EXPECT_EQ(static_cast<int>(vault.entries.size()), in_file);
}

// Each round a child changes the master password back and forth until it is killed, mostly
// inside one of the two derivations a change costs. The vault must open with the password
// before or the one after the interrupted change, with its records intact.
TEST(CrashSafety, ChangeOfMasterPasswordKilledOpensWithOldOrNewPassword) {
    constexpr int kRecords = 200;
    TempHome home;
    std::string key, salt;
    {
        Vault vault;
        vault.unlock(kPasswords[0]);
        vault.add_all(numbered_records(kRecords));
        key = *vault.derived_key;
        salt = *vault.salt;
    }

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delay_us(1000, 350000);

    int changes = 0;  // the file's password is kPasswords[changes % 2]
    int finished_changes = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const KilledChild child = run_and_kill(
            [&](int fd) {
                Vault vault;
                open_with_key(vault, key, salt, kRecords);
                for (int k = changes;; ++k) {
                    vault.change_master_password(kPasswords[k % 2], kPasswords[(k + 1) % 2]);
                    report(fd, k + 1);
                }
            },
            std::chrono::microseconds(delay_us(rng)), round % 2 == 1);
        ASSERT_TRUE(child.killed_by_sigkill) << "the changing child ended by itself, status " << child.status;
        const int reported = child.reports.empty() ? changes : child.reports.back();

        // Which of the two passwords opens the file now, one derivation each; an unlock would
        // spend the far heavier legacy derivation on the wrong one.
        const VaultFileContent content = classify_vault_file(read_file(VAULT_FILE()));
        ASSERT_TRUE(content.salt) << "the vault file is no longer an envelope";
        salt = *content.salt;
        Vault deriver;
        int opened = -1;
        std::optional<std::vector<PasswordEntry>> records;
        for (int candidate : {reported, reported + 1}) {
            key = deriver._derive_key(kPasswords[candidate % 2], salt);
            if ((records = records_in_file(key, salt))) {
                opened = candidate;
                break;
            }
        }
        ASSERT_NE(opened, -1) << "neither the password before nor the one after the change opens the vault";
        ASSERT_EQ(records->size(), static_cast<std::size_t>(kRecords));
        ASSERT_EQ(first_mismatch(*records), -1);
        finished_changes += opened - changes;
        changes = opened;
    }
    EXPECT_GE(finished_changes, 3);  // every other round waits for a finished change

    Vault vault;
    ASSERT_NO_THROW(vault.unlock(kPasswords[changes % 2]));
    EXPECT_EQ(vault.entries.size(), static_cast<std::size_t>(kRecords));
}

namespace {

struct Call {
    std::string name;
    std::filesystem::path first, second;
};

// Runs kalvor-cli with the syscall log preloaded, the lines on its standard input, and returns
// the fsync and rename calls it made, in order.
std::vector<Call> durability_calls(const TempHome& home, const std::string& args, const std::string& input) {
    const auto log = home.path() / "syscalls.log";
    std::filesystem::remove(log);
    const std::string command = "KALVOR_SYSCALL_LOG='" + log.string() +
                                "' LD_PRELOAD='" KALVOR_SYSCALL_LOG_PATH "' exec '" KALVOR_CLI_PATH "' " +
                                args + " --password-stdin >/dev/null";
    FILE* cli = ::popen(command.c_str(), "w");
    if (!cli) throw std::runtime_error("popen failed");
    std::fputs(input.c_str(), cli);
    const int status = ::pclose(cli);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args << ": status " << status;
    std::vector<Call> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        Call call;
        std::string first, second;
        words >> call.name >> first >> second;
        call.first = std::filesystem::weakly_canonical(first);
        if (!second.empty()) call.second = std::filesystem::weakly_canonical(second);
        calls.push_back(call);
    }
    return calls;
}

}  // namespace

// A power loss after a save the user was told about must bring back neither the old file nor an
// empty one: the new file's data reaches the disk before the rename puts it in place, and the
// directory, which holds the rename, after it. Checked for a new vault and for the replacement of
// an existing one.
TEST(CrashSafety, NewFileIsSyncedBeforeTheRenameAndTheDirectoryAfter) {
    TempHome home;
    const std::string master = "correct horse 1";
    struct Step {
        std::string args, input;
    } steps[] = {
        {"init", master + "\n" + master + "\n"},
        {"add --title Banka", master + "\nheslo záznamu\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.args);
        const std::vector<Call> calls = durability_calls(home, step.args, step.input);
        const auto vault_file = std::filesystem::weakly_canonical(VAULT_FILE());
        const auto app_dir = std::filesystem::weakly_canonical(APP_DIR());
        std::ptrdiff_t rename_at = -1;
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (calls[i].name == "rename" && calls[i].second == vault_file)
                rename_at = static_cast<std::ptrdiff_t>(i);
        ASSERT_NE(rename_at, -1) << "the vault file was not put in place by a rename";
        const auto& temp = calls[rename_at].first;
        EXPECT_NE(temp, vault_file);
        bool file_synced = false, dir_synced = false;
        for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(calls.size()); ++i) {
            if (calls[i].name != "fsync") continue;
            if (i < rename_at && calls[i].first == temp) file_synced = true;
            if (i > rename_at && calls[i].first == app_dir) dir_synced = true;
        }
        EXPECT_TRUE(file_synced) << "the new file was not synced before the rename";
        EXPECT_TRUE(dir_synced) << "the directory was not synced after the rename";
        EXPECT_TRUE(std::filesystem::exists(VAULT_FILE()));
    }
    Vault vault;
    vault.unlock(master);
    ASSERT_EQ(vault.entries.size(), 1u);
    EXPECT_EQ(vault.entries[0].title, "Banka");
}
