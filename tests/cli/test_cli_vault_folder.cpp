// SPDX-License-Identifier: GPL-3.0-or-later
// The vault kept in a folder of the user's choice: kalvor-cli --dir, the window's location file,
// the folders that are refused, and the .stignore of a Syncthing folder.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/vault/backups.hpp"
#include "core/vault/paths.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

namespace fs = std::filesystem;

CliResult in_dir(const fs::path& dir, std::vector<std::string> args, const std::vector<std::string>& lines) {
    args.insert(args.end(), {"--dir", dir.string()});
    return run_cli_lines(std::move(args), lines);
}

TEST(CliVaultFolder, DirHoldsTheVaultItsLockAndBackupsForEveryCommand) {
    TempHome home;
    const fs::path dir = home.path() / "Sync" / "kalvor";
    fs::create_directories(dir);

    ASSERT_EQ(in_dir(dir, {"init"}, {MASTER, MASTER}).status, 0);
    const CliResult added = in_dir(dir, {"add", "--title", "Pošta"}, {MASTER, "tajné"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "vault.dat"));
    EXPECT_TRUE(fs::is_regular_file(dir / "vault.lock"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "backups"), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(APP_DIR() / "vault.dat"));
    EXPECT_FALSE(fs::exists(APP_DIR() / "backups"));

    // A relative --dir is taken from the working directory.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.parent_path());
    const CliResult listed = run_cli_lines({"ls", "--dir=kalvor"}, {MASTER});
    fs::current_path(cwd);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\tPošta\t"), std::string::npos) << listed.out;
    EXPECT_EQ(in_dir(dir, {"backups"}, {MASTER}).status, 0);

    // Without --dir (and no choice in the window) the default folder is meant.
    const CliResult plain = run_cli_lines({"ls"}, {MASTER});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, "Kalvor neexistuje: " + (APP_DIR() / "vault.dat").string() +
                             ". Nový vytvoříš příkazem kalvor-cli init.\n");
}

TEST(CliVaultFolder, WithoutDirTheWindowsChoiceCountsAndDirOverridesIt) {
    TempHome home;
    const fs::path chosen = home.path() / "Nextcloud";
    const fs::path other = home.path() / "other";
    fs::create_directories(chosen);
    fs::create_directories(other);
    save_vault_location(chosen);
    struct stat st {};
    ASSERT_EQ(::stat(LOCATION_FILE().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(LOCATION_FILE()), "{\n  \"vault_dir\": \"" + chosen.string() + "\"\n}");

    const CliResult made = run_cli_lines({"init"}, {MASTER, MASTER});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "Kalvor byl vytvořen: " + (chosen / "vault.dat").string() + "\n");
    ASSERT_EQ(in_dir(other, {"init"}, {MASTER, MASTER}).status, 0);
    ASSERT_EQ(in_dir(other, {"add", "--title", "Jen tady"}, {MASTER, "x"}).status, 0);
    const CliResult listed = run_cli_lines({"ls"}, {MASTER});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "") << "the chosen folder's vault is empty";
    EXPECT_FALSE(fs::exists(SETTINGS_FILE())) << "the choice lives in its own file";

    // A location file that is no JSON, or names no absolute path, means the default folder.
    for (const char* broken : {"", "{", "[]", "{\"vault_dir\": 5}", "{\"vault_dir\": \"relative/dir\"}"}) {
        write_file(LOCATION_FILE(), broken);
        EXPECT_EQ(VAULT_DIR(), APP_DIR()) << broken;
    }
    save_vault_location(std::nullopt);
    EXPECT_FALSE(fs::exists(LOCATION_FILE()));
}

// Each folder the vault must not live in, through --dir and through the location file: refused
// before anything is read or written, with the reason and what to do.
TEST(CliVaultFolder, FoldersThatCannotBeUsedAreRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, "neexistuje"},
        {"a file", [](const fs::path& d) { write_file(d, "x"); }, "není to složka"},
        {"a link",
         [](const fs::path& d) {
             fs::create_directory(d.string() + "-real");
             fs::create_directory_symlink(d.string() + "-real", d);
         },
         "je to symbolický odkaz"},
        {"another user's",
         [](const fs::path& d) {
             fs::create_directory(d);
             ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
         },
         "patří jinému uživateli"},
        {"group-writable",
         [](const fs::path& d) {
             fs::create_directory(d);
             ::chmod(d.c_str(), 0770);
         },
         "chmod go-w"},
        {"world-writable",
         [](const fs::path& d) {
             fs::create_directory(d);
             ::chmod(d.c_str(), 0757);
         },
         "chmod go-w"},
    };
    for (const Case& c : cases) {
        for (const bool through_location : {false, true}) {
            TempHome home;
            const fs::path dir = home.path() / "vault folder";
            c.make(dir);
            if (through_location) save_vault_location(dir);
            const CliResult r = through_location ? run_cli_lines({"init"}, {MASTER, MASTER})
                                                 : in_dir(dir, {"init"}, {MASTER, MASTER});
            EXPECT_EQ(r.status, 1) << c.what;
            EXPECT_TRUE(r.err.starts_with("Složku kalvoru " + dir.string() + " nelze použít: ")) << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
            EXPECT_EQ(r.err.find("location.json") != std::string::npos, through_location) << r.err;
            EXPECT_FALSE(fs::exists(dir / "vault.dat")) << c.what;
            EXPECT_FALSE(fs::exists(APP_DIR() / "vault.dat")) << c.what;
        }
    }
    // Read access for others is no reason to refuse a folder (a Nextcloud folder is 0755).
    TempHome home;
    const fs::path readable = home.path() / "readable";
    fs::create_directory(readable);
    ::chmod(readable.c_str(), 0755);
    EXPECT_EQ(in_dir(readable, {"init"}, {MASTER, MASTER}).status, 0);
}

TEST(CliVaultFolder, ASyncthingFoldersIgnoreFileGetsTheLockAndTheTemporaryFileAndKeepsTheUsersLines) {
    TempHome home;
    const fs::path root = home.path() / "Sync";
    const fs::path dir = root / "hesla";
    fs::create_directories(dir);
    fs::create_directory(root / ".stfolder");
    // The user's own patterns, one of ours among them, and no line break at the end.
    const std::string users = "// mine\n*.iso\n(?d).DS_Store\n  vault.lock  \n!keep.txt";
    write_file(root / ".stignore", users);
    ::chmod((root / ".stignore").c_str(), 0644);

    ASSERT_EQ(in_dir(dir, {"init"}, {MASTER, MASTER}).status, 0);
    const std::string kept = read_file(root / ".stignore");
    EXPECT_TRUE(kept.starts_with(users + "\n")) << kept;
    EXPECT_TRUE(kept.ends_with("\n~vault.dat.tmp\n")) << kept;
    EXPECT_EQ(kept.find("vault.lock", users.size()), std::string::npos) << "already there: not added again";
    struct stat st {};
    ASSERT_EQ(::stat((root / ".stignore").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    ASSERT_EQ(in_dir(dir, {"add", "--title", "A"}, {MASTER, "x"}).status, 0);
    EXPECT_EQ(read_file(root / ".stignore"), kept) << "every later unlock finds the lines there";

    // A folder with none gets one; outside a Syncthing folder nothing is written.
    fs::remove(root / ".stignore");
    ASSERT_EQ(in_dir(dir, {"ls"}, {MASTER}).status, 0);
    const std::string fresh = read_file(root / ".stignore");
    EXPECT_NE(fresh.find("\nvault.lock\n~vault.dat.tmp\n"), std::string::npos) << fresh;
    ASSERT_EQ(run_cli_lines({"init"}, {MASTER, MASTER}).status, 0);
    EXPECT_FALSE(fs::exists(APP_DIR() / ".stignore"));
    EXPECT_FALSE(fs::exists(home.path() / ".stignore"));
}

}  // namespace
}  // namespace kalvor::testing
