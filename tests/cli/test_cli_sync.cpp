// SPDX-License-Identifier: GPL-3.0-or-later
// kalvor-cli beside other writers, in a hostile data directory, with bad input and failing output.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/vault/vault.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

namespace fs = std::filesystem;
using CliSync = CliVaultTest;

std::vector<PasswordEntry> records_in_file() {
    Vault vault;
    vault.unlock(MASTER);  // throws when the vault does not open
    return vault.entries;
}

// Rounds of parallel adds: every add that reports success (status 0, its id) is in the file, every
// one that reports failure is not, and the vault always opens.
TEST_F(CliSync, ParallelAddsLoseNothingAndClaimNothing) {
    constexpr int kProcesses = 8, kRounds = 3;
    std::set<std::string> reported_ids, refused_titles;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<CliResult> results(kProcesses);
        std::vector<std::thread> runs;
        for (int i = 0; i < kProcesses; ++i)
            runs.emplace_back([&results, round, i] {
                const std::string title = "R" + std::to_string(round) + "-" + std::to_string(i);
                results[i] = run_cli_lines({"add", "--title", title}, {MASTER, "heslo " + title});
            });
        for (auto& run : runs) run.join();
        for (int i = 0; i < kProcesses; ++i) {
            const std::string title = "R" + std::to_string(round) + "-" + std::to_string(i);
            if (results[i].status == 0) {
                ASSERT_EQ(results[i].out.size(), 37u) << results[i].out;
                reported_ids.insert(results[i].out.substr(0, 36));
            } else {
                ADD_FAILURE() << title << " refused: " << results[i].err;  // only a lock held > 5 s
                refused_titles.insert(title);
            }
        }
        std::vector<PasswordEntry> in_file;
        ASSERT_NO_THROW(in_file = records_in_file()) << "round " << round;
        std::set<std::string> ids;
        for (const auto& e : in_file) {
            ids.insert(e.id);
            EXPECT_EQ(refused_titles.count(e.title), 0u) << e.title << " reported as failed but saved";
        }
        for (const auto& id : reported_ids) EXPECT_EQ(ids.count(id), 1u) << id << " reported but lost";
        EXPECT_EQ(in_file.size(), reported_ids.size());
    }
    EXPECT_FALSE(fs::exists(TEMP_VAULT_FILE()));
}

// Invalid UTF-8 through every input that can reach a record (and the master password) is refused
// with a message naming the value, and nothing is written.
TEST_F(CliSync, TextThatIsNotUtf8IsRefusedEverywhere) {
    const std::string latin1 = "caf\xe9";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
        std::string named;
    };
    const Case cases[] = {
        {{"add", "--title", latin1}, {MASTER, "pw"}, "--title"},
        {{"add", "--title", "T", "--username", latin1}, {MASTER, "pw"}, "--username"},
        {{"add", "--title", "T", "--url", latin1}, {MASTER, "pw"}, "--url"},
        {{"add", "--title", "T", "--note", latin1}, {MASTER, "pw"}, "--note"},
        {{"add", "--title", "T", "--category", latin1}, {MASTER, "pw"}, "--category"},
        {{"add", "--title", "T"}, {MASTER, latin1}, "heslo záznamu"},
        {{"add", "--title", "T"}, {latin1, "pw"}, "hlavní heslo"},
        {{"rm", latin1}, {MASTER}, "Id záznamu"},
        {{"passwd"}, {MASTER, "nové heslo " + latin1, "nové heslo " + latin1}, "nové hlavní heslo"},
    };
    const std::string before = vault_bytes();
    for (const auto& c : cases) {
        const CliResult r = run_cli_lines(c.args, c.lines);
        EXPECT_EQ(r.status, 1) << c.named;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("není platný text UTF-8"), std::string::npos) << r.err;
        EXPECT_EQ(vault_bytes(), before) << c.named;
    }
}

// A change that reached the disk is never reported as a failure because its confirmation could
// not be printed; add, whose id is its result, has a status of its own and gives the id on stderr.
TEST_F(CliSync, OutputThatFailsAfterASavedChange) {
    const CliResult full =
        run_cli_lines({"add", "--title", "Full"}, {MASTER, "pw"}, stdout_to(CliStdout::DevFull));
    EXPECT_EQ(full.status, 3) << full.err;
    const CliResult closed =
        run_cli_lines({"add", "--title", "Closed"}, {MASTER, "pw"}, stdout_to(CliStdout::ClosedPipe));
    EXPECT_EQ(closed.status, 3) << closed.err;
    const auto in_file = records_in_file();
    ASSERT_EQ(in_file.size(), 2u);
    EXPECT_NE(full.err.find(in_file[0].id), std::string::npos) << full.err;
    EXPECT_NE(closed.err.find(in_file[1].id), std::string::npos) << closed.err;

    const CliResult rm = run_cli_lines({"rm", in_file[0].id}, {MASTER}, stdout_to(CliStdout::ClosedPipe));
    EXPECT_EQ(rm.status, 0) << rm.err;
    EXPECT_NE(rm.err.find("Záznam byl smazán."), std::string::npos) << rm.err;

    const std::string fresh = "nové heslo 42";
    const CliResult passwd = run_cli_lines({"passwd"}, {MASTER, fresh, fresh}, stdout_to(CliStdout::DevFull));
    EXPECT_EQ(passwd.status, 0) << passwd.err;
    EXPECT_NE(passwd.err.find("platí nové heslo"), std::string::npos) << passwd.err;
    Vault reopened;
    ASSERT_NO_THROW(reopened.unlock(fresh));
    EXPECT_EQ(reopened.entries.size(), 1u);

    // Nothing was changed: a failed listing is a failure.
    const CliResult ls = run_cli_lines({"ls"}, {fresh}, stdout_to(CliStdout::DevFull));
    EXPECT_EQ(ls.status, 1);
    EXPECT_EQ(ls.err, "Výstup nelze zapsat.\n");
}

// Another local user who can write into the data directory plants links there; the data
// directory itself may be too open, a link, or someone else's. Run as an unprivileged user, since
// root ignores file modes.
TEST(CliHostile, LinksAreNotFollowedAndTheDataDirectoryMustBeOurs) {
    TempHome home;
    CliOptions as_user;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "no unprivileged user to run as";
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        as_user.prefix = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                          "--clear-groups"};
        ASSERT_EQ(::chown(home.path().c_str(), uid, gid), 0);
    }
    const CliResult init = run_cli_lines({"init"}, {MASTER, MASTER}, as_user);
    ASSERT_EQ(init.status, 0) << init.err;

    const fs::path victim = home.path() / "notes.txt";
    { std::ofstream(victim) << "my notes"; }
    ASSERT_EQ(::chown(victim.c_str(), uid, gid), 0);
    fs::create_symlink(victim, TEMP_VAULT_FILE());
    ASSERT_EQ(::lchown(TEMP_VAULT_FILE().c_str(), uid, gid), 0);
    ::chmod(APP_DIR().c_str(), 0777);

    const CliResult add = run_cli_lines({"add", "--title", "A"}, {MASTER, "pw"}, as_user);
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(read_file(victim), "my notes");
    struct stat st {};
    ASSERT_EQ(::stat(APP_DIR().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "the data directory was not tightened";
    const CliResult ls = run_cli_lines({"ls"}, {MASTER}, as_user);
    EXPECT_EQ(ls.status, 0) << ls.err;
    EXPECT_NE(ls.out.find("\tA\t"), std::string::npos) << ls.out;

    // A data directory that is a link to another directory is refused before anything is read.
    const fs::path real = home.path() / "real";
    fs::rename(APP_DIR(), real);
    fs::create_directory_symlink(real, APP_DIR());
    const std::string before = read_file(real / "vault.dat");
    const CliResult linked = run_cli_lines({"add", "--title", "B"}, {MASTER, "pw"}, as_user);
    EXPECT_EQ(linked.status, 1);
    EXPECT_NE(linked.err.find("symbolický odkaz"), std::string::npos) << linked.err;
    EXPECT_EQ(read_file(real / "vault.dat"), before);

    // Someone else's directory: needs a second user, which only root can arrange.
    if (as_user.prefix.empty()) return;
    fs::remove(APP_DIR());
    fs::rename(real, APP_DIR());
    ASSERT_EQ(::chown(APP_DIR().c_str(), 0, 0), 0);
    const CliResult foreign = run_cli_lines({"ls"}, {MASTER}, as_user);
    EXPECT_EQ(foreign.status, 1);
    EXPECT_NE(foreign.err.find("patří jinému uživateli"), std::string::npos) << foreign.err;
}

// Root (sudo keeping the user's HOME) can open any directory: one that belongs to another user is
// refused all the same, with the reason, and nothing in it is read or written.
TEST(CliHostile, RootRefusesADataDirectoryOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root opens another user's directory";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no other user to own the directory";
    TempHome home;
    ASSERT_EQ(run_cli_lines({"init"}, {MASTER, MASTER}).status, 0);
    ASSERT_EQ(::chown(APP_DIR().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const std::string before = read_file(VAULT_FILE());
    for (const auto& [args, lines] :
         {std::pair<std::vector<std::string>, std::vector<std::string>>{{"ls"}, {MASTER}},
          {{"add", "--title", "A"}, {MASTER, "pw"}}}) {
        const CliResult result = run_cli_lines(args, lines);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_NE(result.err.find("patří jinému uživateli"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << args[0];
    }
    EXPECT_EQ(read_file(VAULT_FILE()), before);
}

}  // namespace
}  // namespace kalvor::testing

namespace kalvor::testing {
namespace {

// The running program keeps its memory out of core dumps: its core size limit is 0 while it
// waits for the master password.
TEST(CliMemory, NoCoreDumpWhileWaitingForThePassword) {
    TempHome home;
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::close(in[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execl(KALVOR_CLI_PATH, KALVOR_CLI_PATH, "init", "--password-stdin", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    const std::string limits = "/proc/" + std::to_string(pid) + "/limits";
    // Both limits, soft and hard: a shell's "ulimit -c unlimited" cannot bring the dump back.
    std::string soft, hard;
    for (int attempt = 0; attempt < 500 && !(soft == "0" && hard == "0"); ++attempt) {
        std::ifstream file(limits);
        for (std::string line; std::getline(file, line);)
            if (line.rfind("Max core file size", 0) == 0) std::istringstream(line.substr(18)) >> soft >> hard;
        ::usleep(10000);
    }
    ::close(in[1]);  // the program ends: no password on its input
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(soft, "0");
    EXPECT_EQ(hard, "0");
}

}  // namespace
}  // namespace kalvor::testing
