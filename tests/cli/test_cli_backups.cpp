// SPDX-License-Identifier: GPL-3.0-or-later
// Listing the backups and restoring one through kalvor-cli.

#include <unistd.h>

#include <cstdio>
#include <map>

#include "core/vault/backups.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/vault.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

using CliBackups = CliVaultTest;

// Returns only lines that end in a line break; whatever follows the last one is dropped. "a\nb"
// gives just "a" and an empty text gives nothing, so output whose last line is not terminated
// comes out one line short.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST_F(CliBackups, ListsNewestFirstAndRestoresABackupOfAnotherPasswordWithItsOwn) {
    const std::string new_password = "nové heslo 2";
    const std::string older_password = "starší heslo 0";
    const std::string foreign_name = "vault-20200101-000000-000.dat";
    {
        Vault vault;
        vault.unlock(MASTER);
        vault.add(PasswordEntry("Pošta", "jana", "tajné", "https://posta.example"));
        // A backup written under a password older than MASTER: no change of password here opens it.
        const std::string salt(16, 'f');
        // Builds the file the way a real backup is built: the salt that goes into the envelope
        // must be the one the key was derived with, or older_password could not open it.
        const Fernet cipher(vault._derive_key(older_password, salt));
        write_file(BACKUP_DIR() / foreign_name,
                   build_envelope(salt, cipher.encrypt(entries_json({PasswordEntry("Stará", "", "x")}))));
        // This also re-encrypts the backups made so far, which is why the listing below can count
        // their entries using only the new password. The foreign file cannot be opened with MASTER
        // and stays as it is.
        vault.change_master_password(MASTER, new_password);
        vault.add(PasswordEntry("Banka", "jana", "jiné", "https://banka.example"));
    }
    const auto backups = list_backups();
    // Each backup holds the vault as it was before a write: empty before Pošta, one entry before
    // the change of password, and one entry before Banka. The foreign file is the fourth.
    ASSERT_EQ(backups.size(), 4u);

    const CliResult listed = run_cli_lines({"backups"}, {new_password});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const auto lines = lines_of(listed.out);
    ASSERT_EQ(lines.size(), 4u) << listed.out;
    // The columns are separated by tabs: name, time, size in the file system and number of
    // entries.
    EXPECT_EQ(lines[0],
              backups[0].name + "\t" + backups[0].time_text + "\t" + std::to_string(backups[0].size) + "\t1");
    EXPECT_TRUE(lines[1].ends_with("\t1")) << "re-encrypted at the change of password: " << lines[1];
    EXPECT_TRUE(lines[2].ends_with("\t0")) << lines[2];
    // Its name carries a date in 2020, so it comes last in a list that runs from newest to oldest.
    EXPECT_TRUE(lines[3].starts_with(foreign_name + "\t")) << lines[3];
    EXPECT_TRUE(lines[3].ends_with("\t-")) << "written under another password: no count";

    // The current password does not open it: the backup's own password is asked for next.
    const std::string before = vault_bytes();
    // The first line opens the vault and the second is tried on the backup. MASTER fits neither
    // the vault any more nor this backup, so the restore has to fail without changing the vault.
    const CliResult wrong = run_cli_lines({"restore", foreign_name}, {new_password, MASTER});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err,
              "Zálohu " + foreign_name + " se nepodařilo otevřít: neplatné heslo nebo poškozený soubor.\n");
    EXPECT_EQ(vault_bytes(), before);

    const CliResult restored = run_cli_lines({"restore", foreign_name}, {new_password, older_password});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(restored.out, "Kalvor byl obnoven ze zálohy " + foreign_name + " (1 záznam).\n");
    Vault reopened;
    // The restored vault opens with the current password, not with older_password: a restore
    // brings back the entries but leaves the master password as it was.
    reopened.unlock(new_password);
    ASSERT_EQ(reopened.entries.size(), 1u);
    EXPECT_EQ(reopened.entries[0].title, "Stará");
    EXPECT_EQ(list_backups().size(), 5u) << "the replaced vault is kept in turn";
    // The newest backup is the replaced vault byte for byte, so a restore can itself be undone by
    // restoring that one.
    EXPECT_EQ(read_file(BACKUP_DIR() / list_backups()[0].name), before);
}

TEST_F(CliBackups, RefusesAnythingButAPlainBackupNameBeforeAskingForThePassword) {
    {
        Vault vault;
        vault.unlock(MASTER);
        vault.save();
    }
    // This backup exists, so "backups/" and "./" in front of its name are refused for the path
    // part alone and not because the file is missing.
    const std::string real = list_backups().at(0).name;
    // Has a well-formed backup name but lies in APP_DIR instead of BACKUP_DIR, so the plain name
    // must not find it.
    write_file(APP_DIR() / "vault-20260101-000000-000.dat", "outside");
    const std::string before = vault_bytes();
    for (const std::string& name :
         {std::string("../vault-20260101-000000-000.dat"), "backups/" + real, "./" + real, std::string(".."),
          std::string("vault.dat"), std::string("vault-20260101-000000-000.dat")}) {
        // With no password to read, the message about the name can appear only if the name is
        // checked first.
        const CliResult r = run_cli_lines({"restore", name}, {});  // no password on the input at all
        EXPECT_EQ(r.status, 1) << name;
        // The last name has the right form, so it passes the check of the name and fails only
        // because there is no such backup; the others are rejected as invalid names.
        EXPECT_TRUE(
            r.err.starts_with(name == "vault-20260101-000000-000.dat" ? "Záloha " : "Neplatný název zálohy"))
            << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A missing argument is a usage error with status 2, unlike the status 1 of a name that is
    // refused.
    const CliResult missing = run_cli_lines({"restore"}, {MASTER});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(missing.err.starts_with("Příkaz restore potřebuje název zálohy.\n")) << missing.err;
    EXPECT_EQ(vault_bytes(), before);
}

// The files in a directory and their bytes.
std::map<std::string, std::string> contents_of(const std::filesystem::path& dir) {
    // Keyed by file name, so two snapshots compare equal regardless of the order in which the
    // directory is read, which is unspecified.
    std::map<std::string, std::string> out;
    for (const auto& item : std::filesystem::directory_iterator(dir))
        out[item.path().filename().string()] = read_file(item.path());
    return out;
}

// A backups directory that is a link, or another user's, is refused by every way that would write,
// prune, list or read through it, and nothing behind it is touched.
TEST(CliBackupsDirectory, ALinkOrAnotherUsersDirectoryIsRefusedAndWhatIsBehindItStaysAsItWas) {
    // The vault is created further down by init, after the link is in place, so even its first
    // write meets the link.
    TempHome home;
    const auto elsewhere = home.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The names, 000 to 039, have the form of real backups, so code that followed the link would
    // take these files for its own when listing or pruning.
    for (int i = 0; i < 40; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "vault-20200101-000000-%03d.dat", i);
        write_file(elsewhere / name, "not ours " + std::to_string(i));
    }
    const auto before = contents_of(elsewhere);
    std::filesystem::create_directories(APP_DIR());
    std::filesystem::create_directory_symlink(elsewhere, BACKUP_DIR());

    // The first write of a new vault keeps no backup and prunes nothing there.
    const CliResult made = run_cli_lines({"init"}, {MASTER, MASTER});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string vault = vault_bytes();
    const std::string link_refused = "Adresář záloh " + BACKUP_DIR().string() +
                                     " je symbolický odkaz; Kalvor zálohy čte a zapisuje jen ve "
                                     "vlastním adresáři. Odstraň odkaz, nový adresář záloh se vytvoří sám.\n";
    const std::string name = "vault-20200101-000000-007.dat";
    // One command that writes, one that lists and one that reads a backup. The name given to
    // restore does exist behind the link, so the refusal comes from the link and not from a
    // missing file.
    for (const auto& [args, lines] :
         std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
             {{"add", "--title", "T"}, {MASTER, "pw"}},
             {{"backups"}, {MASTER}},
             {{"restore", name}, {MASTER}}}) {
        const CliResult r = run_cli_lines(args, lines);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, link_refused) << args[0];
    }
    EXPECT_EQ(vault_bytes(), vault) << "a save that could keep no backup is not made";
    EXPECT_EQ(contents_of(elsewhere), before);

    // A real directory of another user: refused the same way.
    std::filesystem::remove(BACKUP_DIR());
    // Removing the path above deleted only the link, not its target, so a real directory can now
    // take its place.
    std::filesystem::create_directory(BACKUP_DIR());
    write_file(BACKUP_DIR() / name, "not ours");
    // Giving a directory to another user needs root privileges on Linux; run as an ordinary user,
    // the test stops here.
    ASSERT_EQ(::chown(BACKUP_DIR().c_str(), 65534, 65534), 0);
    const CliResult foreign = run_cli_lines({"add", "--title", "T"}, {MASTER, "pw"});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.err, "Adresář záloh " + BACKUP_DIR().string() +
                               " patří jinému uživateli; Kalvor do něj zálohy nezapíše ani z něj nečte. "
                               "Odstraň ho, nový se vytvoří sám.\n");
    EXPECT_EQ(run_cli_lines({"backups"}, {MASTER}).status, 1);
    EXPECT_EQ(vault_bytes(), vault);
    // The file in the directory is still the only one, so nothing was added or removed before the
    // refusal.
    EXPECT_EQ(contents_of(BACKUP_DIR()), (std::map<std::string, std::string>{{name, "not ours"}}));
}

// Once the vault was replaced, restore has done what it was asked: status 0, and stderr says so
// when the confirmation cannot be printed.
TEST_F(CliBackups, RestoreExitsZeroOnceTheVaultIsReplacedEvenWhenItsConfirmationCannotBePrinted) {
    {
        Vault vault;
        vault.unlock(MASTER);
        vault.add(PasswordEntry("Pošta", "jana", "tajné"));
        vault.add(PasswordEntry("Banka", "jana", "jiné"));
    }
    // The newest backup is the state before the last add. Both rounds below restore this same
    // file, so the first restore must leave it in place.
    const std::string name = list_backups().at(0).name;  // Pošta alone
    // Two different failures of the output: writing to a pipe without a reader raises SIGPIPE,
    // which by default ends the process, while /dev/full reports that no space is left.
    for (const CliStdout out : {CliStdout::ClosedPipe, CliStdout::DevFull}) {
        const std::string before = vault_bytes();
        const CliResult r = run_cli_lines({"restore", name}, {MASTER}, stdout_to(out));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "Kalvor byl obnoven ze zálohy " + name +
                             " (1 záznam). Potvrzení ale nešlo vypsat na výstup.\n");
        // This holds in the second round too, although the vault already contains just Pošta:
        // encrypting with Fernet uses a new random IV, so the same entries give different bytes.
        EXPECT_NE(vault_bytes(), before);
        Vault reopened;
        reopened.unlock(MASTER);
        ASSERT_EQ(reopened.entries.size(), 1u);
        EXPECT_EQ(reopened.entries[0].title, "Pošta");
    }
}

}  // namespace
}  // namespace kalvor::testing
