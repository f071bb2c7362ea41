// SPDX-License-Identifier: GPL-3.0-or-later
// Two writers on one vault, hostile files in the data directory, writes that fail part-way.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/vault/base64.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/secure.hpp"
#include "core/vault/vault.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_home.hpp"

using namespace kalvor;
using kalvor::testing::FileSizeLimit;
using kalvor::testing::read_file;
using kalvor::testing::TempHome;
using kalvor::testing::write_file;
namespace fs = std::filesystem;

namespace {

const std::string kPassword = "correct horse 1";

std::vector<std::string> titles(const std::vector<PasswordEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.title);
    return out;
}

std::vector<std::string> titles_in_file() {
    Vault reader;
    reader.unlock(kPassword);
    return titles(reader.entries);
}

template <typename F>
std::string value_error(F&& operation) {
    try {
        operation();
    } catch (const VaultValueError& e) {
        return e.what();
    }
    return "(no error)";
}

std::size_t open_file_count() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

}  // namespace

// Each change of a vault whose file another program changed meanwhile is made on the file's
// records, by id; afterwards the vault holds the merged records.
TEST(SyncSafety, ChangesAreAppliedAgainToAFileChangedElsewhere) {
    TempHome home;
    Vault first, second;
    first.unlock(kPassword);
    second.unlock(kPassword);

    first.add(PasswordEntry("A", "", "1"));
    second.add(PasswordEntry("B", "", "2"));
    EXPECT_EQ(titles(second.entries), (std::vector<std::string>{"A", "B"}));
    const std::string a_id = second.entries[0].id, b_id = second.entries[1].id;

    first.add_all({PasswordEntry("C", "", "3"), PasswordEntry("D", "", "4")});  // first had no B yet
    EXPECT_EQ(titles(first.entries), (std::vector<std::string>{"A", "B", "C", "D"}));

    second.update(a_id, PasswordEntry("A edited", "", "1"));  // second had no C, D
    EXPECT_EQ(titles(second.entries), (std::vector<std::string>{"A edited", "B", "C", "D"}));
    EXPECT_EQ(second.entries[0].id, a_id);

    first.delete_entry(b_id);
    EXPECT_EQ(titles(first.entries), (std::vector<std::string>{"A edited", "C", "D"}));
    second.delete_entry(b_id);  // deleted there already: done, nothing else lost
    EXPECT_EQ(titles(second.entries), (std::vector<std::string>{"A edited", "C", "D"}));
    EXPECT_EQ(titles_in_file(), (std::vector<std::string>{"A edited", "C", "D"}));

    // The master password changed elsewhere: the change of master password takes what the file holds.
    first.add(PasswordEntry("E", "", "5"));
    second.change_master_password(kPassword, "new password 2");
    EXPECT_EQ(titles(second.entries), (std::vector<std::string>{"A edited", "C", "D", "E"}));
}

// Where the change cannot be made on the file's records, nothing is written and the vault is as
// it was before the change, revision included.
TEST(SyncSafety, AChangeThatCannotBeAppliedIsRefusedAndTakenBack) {
    TempHome home;
    Vault first, second;
    first.unlock(kPassword);
    first.add(PasswordEntry("A", "", "1"));
    second.unlock(kPassword);
    const std::string id = second.entries[0].id;

    first.delete_entry(id);
    std::string file = read_file(VAULT_FILE());
    std::uint64_t revision = second.revision();
    const std::size_t open_files = open_file_count();
    EXPECT_EQ(value_error([&] { second.update(id, PasswordEntry("A edited", "", "1")); }),
              MSG_ENTRY_DELETED_ELSEWHERE);
    EXPECT_EQ(open_file_count(), open_files) << "the file read for the refused change is still open";
    EXPECT_EQ(titles(second.entries), std::vector<std::string>{"A"});
    EXPECT_EQ(second.revision(), revision);
    EXPECT_EQ(read_file(VAULT_FILE()), file);

    // Another master password (another salt), and a file that no longer opens with our key.
    ASSERT_TRUE(second.reload_if_changed());
    EXPECT_TRUE(second.entries.empty());
    first.change_master_password(kPassword, "new password 2");
    file = read_file(VAULT_FILE());
    revision = second.revision();
    EXPECT_EQ(value_error([&] { second.add(PasswordEntry("X", "", "1")); }),
              MSG_MASTER_PASSWORD_CHANGED_ELSEWHERE + std::string(MSG_CHANGE_NOT_SAVED));
    EXPECT_THROW(second.reload_if_changed(), VaultValueError);
    EXPECT_EQ(second.revision(), revision);
    EXPECT_TRUE(second.entries.empty());
    EXPECT_EQ(read_file(VAULT_FILE()), file);

    write_file(VAULT_FILE(), Fernet(base64url_encode(std::string(32, 'k'))).encrypt("[]"));  // a legacy file
    EXPECT_EQ(value_error([&] { second.add(PasswordEntry("X", "", "1")); }),
              MSG_FILE_NO_LONGER_OPENS + std::string(MSG_CHANGE_NOT_SAVED));
    EXPECT_TRUE(second.entries.empty());

    // A plain save has no change to apply again: it refuses rather than replacing the file.
    Vault third;
    fs::remove(VAULT_FILE());
    third.unlock(kPassword);
    Vault fourth;
    fourth.unlock(kPassword);
    fourth.add(PasswordEntry("F", "", "1"));
    EXPECT_EQ(value_error([&] { third.save(); }), MSG_FILE_CHANGED);
}

TEST(SyncSafety, ReloadTakesTheFileOnlyWhenItChanged) {
    TempHome home;
    Vault window, script;
    window.unlock(kPassword);
    script.unlock(kPassword);
    EXPECT_FALSE(window.file_changed_elsewhere());
    EXPECT_FALSE(window.reload_if_changed());
    script.add(PasswordEntry("From the script", "", "1"));
    EXPECT_TRUE(window.file_changed_elsewhere());
    const auto revision = window.revision();
    EXPECT_TRUE(window.reload_if_changed());
    EXPECT_GT(window.revision(), revision);
    EXPECT_EQ(titles(window.entries), std::vector<std::string>{"From the script"});
    EXPECT_FALSE(window.reload_if_changed());
    window.add(PasswordEntry("From the window", "", "2"));
    EXPECT_FALSE(window.file_changed_elsewhere()) << "our own write is no change elsewhere";
}

// A temporary file of ours is never shared or written through: a link planted under its name is
// replaced, and its target stays as it was.
TEST(SyncSafety, APlantedTemporaryLinkIsNotFollowed) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    const fs::path victim = home.path() / "notes.txt";
    write_file(victim, "my notes");
    fs::create_symlink(victim, TEMP_VAULT_FILE());
    vault.add(PasswordEntry("A", "", "1"));
    EXPECT_EQ(read_file(victim), "my notes");
    EXPECT_FALSE(fs::exists(fs::symlink_status(TEMP_VAULT_FILE())));
    EXPECT_EQ(titles_in_file(), std::vector<std::string>{"A"});
    struct stat st {};
    ASSERT_EQ(::stat(VAULT_FILE().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The vault, its salt and a link or a FIFO in their place: refused at once, never followed, never
// waited on.
TEST(SyncSafety, OnlyRegularFilesAreRead) {
    TempHome home;
    ensure_app_dir();
    const fs::path victim = home.path() / "other.dat";
    {
        Vault maker;
        maker.unlock(kPassword);
    }
    fs::rename(VAULT_FILE(), victim);
    fs::create_symlink(victim, VAULT_FILE());
    try {
        Vault().unlock(kPassword);
        ADD_FAILURE() << "a linked vault file was opened";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("symbolický odkaz"), std::string::npos) << e.what();
    }
    fs::remove(VAULT_FILE());
    ASSERT_EQ(::mkfifo(VAULT_FILE().c_str(), 0600), 0);
    try {
        Vault().unlock(kPassword);
        ADD_FAILURE() << "a FIFO was opened as the vault";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("není to obyčejný soubor"), std::string::npos) << e.what();
    }
    fs::remove(VAULT_FILE());
    ASSERT_EQ(::mkfifo(SALT_FILE().c_str(), 0600), 0);
    EXPECT_THROW(Vault().unlock(kPassword), std::system_error);
}

// A failed write removes its temporary file and says why in Czech: a directory in the way, or a
// write cut short as on a full disk.
TEST(SyncSafety, FailedWritesCleanUpAndSpeakCzech) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    vault.add(PasswordEntry("A", "", "1"));
    const std::string file = read_file(VAULT_FILE());

    fs::create_directory(TEMP_VAULT_FILE());
    try {
        vault.add(PasswordEntry("B", "", "2"));
        ADD_FAILURE() << "no error for a directory in the way";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::is_a_directory);
        EXPECT_EQ(describe_failure(e),
                  "Nelze zapsat soubor " + TEMP_VAULT_FILE().string() + ": v cestě je složka.");
    }
    fs::remove(TEMP_VAULT_FILE());
    {
        FileSizeLimit limit(100);
        EXPECT_THROW(vault.add(PasswordEntry("B", "", "2")), std::system_error);
        EXPECT_THROW(vault.change_master_password(kPassword, "new password 2"), std::system_error);
    }
    EXPECT_FALSE(fs::exists(TEMP_VAULT_FILE()));
    EXPECT_EQ(read_file(VAULT_FILE()), file);
    EXPECT_EQ(titles(vault.entries), std::vector<std::string>{"A"});

    // The phrases of the errors users meet; others keep the system's words after a Czech one.
    EXPECT_EQ(czech_error_phrase(ENOSPC), "na disku není volné místo");
    EXPECT_EQ(czech_error_phrase(EROFS), "souborový systém je jen pro čtení");
    EXPECT_EQ(czech_error_phrase(std::make_error_code(std::errc::permission_denied)), "chybí oprávnění");
    EXPECT_EQ(czech_error_phrase(EMLINK), std::string("systém hlásí: ") + std::strerror(EMLINK));
    const fs::filesystem_error fs_error("x", APP_DIR(), std::make_error_code(std::errc::io_error));
    EXPECT_EQ(describe_failure(fs_error),
              "Operace se souborem " + APP_DIR().string() + " selhala: chyba čtení nebo zápisu na disku.");
}

// No record text that is not UTF-8 is ever written, so no save can make the vault unreadable.
TEST(SyncSafety, TextThatIsNotUtf8IsRefused) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    vault.add(PasswordEntry("A", "", "1"));
    const std::string file = read_file(VAULT_FILE());
    const std::string error = value_error([&] { vault.add(PasswordEntry("caf\xe9", "", "1")); });
    EXPECT_NE(error.find("„název“"), std::string::npos) << error;
    EXPECT_NE(value_error([&] {
                  vault.update(vault.entries[0].id, PasswordEntry("A", "", "\xff"));
              }).find("„heslo“"),
              std::string::npos);
    EXPECT_EQ(read_file(VAULT_FILE()), file);
    EXPECT_EQ(titles(vault.entries), std::vector<std::string>{"A"});
    EXPECT_EQ(vault.entries[0].password, "1");
    EXPECT_EQ(titles_in_file(), std::vector<std::string>{"A"});
}

// The data directory must be ours and private: a wider mode is tightened, a link is refused
// before anything in it is touched.
TEST(SyncSafety, TheDataDirectoryIsTightenedOrRefused) {
    {
        TempHome home;
        fs::create_directory(APP_DIR());
        ::chmod(APP_DIR().c_str(), 0777);
        Vault vault;
        struct stat st {};
        ASSERT_EQ(::stat(APP_DIR().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    {
        TempHome home;
        const fs::path elsewhere = home.path() / "elsewhere";
        fs::create_directory(elsewhere);
        fs::create_directory_symlink(elsewhere, APP_DIR());
        try {
            Vault vault;
            ADD_FAILURE() << "a linked data directory was used";
        } catch (const VaultStateError& e) {
            EXPECT_NE(std::string(e.what()).find("symbolický odkaz"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }
}

// Memory that holds the key and the records stays out of core dumps and away from debuggers.
TEST(SyncSafety, MemoryIsKeptPrivate) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit core{};
        const bool ok = keep_memory_private() && ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 &&
                        core.rlim_max == 0 && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A writer never writes without the lock: held elsewhere for longer than it waits, the change is
// refused and taken back.
TEST(SyncSafety, NoWriteWithoutTheLock) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    const std::string file = read_file(VAULT_FILE());
    vault.lock_wait_ms = 100;
    {
        const DirectoryLock other(LOCK_FILE(), 0);
        EXPECT_EQ(value_error([&] { vault.add(PasswordEntry("A", "", "1")); }), MSG_VAULT_BUSY);
        EXPECT_TRUE(vault.entries.empty());
        EXPECT_EQ(read_file(VAULT_FILE()), file);
    }
    vault.add(PasswordEntry("A", "", "1"));
    EXPECT_EQ(titles_in_file(), std::vector<std::string>{"A"});
}
