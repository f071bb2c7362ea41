// SPDX-License-Identifier: GPL-3.0-or-later
// What kalvor-cli leaves in its memory: each command runs with a module preloaded that looks
// through all of the program's memory as it ends, for the secrets the command handled.

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "core/vault/backups.hpp"
#include "core/vault/paths.hpp"
#include "support/cli_runner.hpp"
#include "support/memory_scan.hpp"

namespace kalvor::testing {
namespace {

// A record password long enough to live outside a string's own bytes, one short enough to live
// inside them, the base32 secret of a one-time-code URI in a note and the key it decodes to.
constexpr const char* LONG_PASSWORD = "Vzorek-dlouheho-hesla-2718-pro-test-pameti";
// A freed block loses its first 16 bytes to the allocator's links: the tail is looked for too.
constexpr const char* LONG_PASSWORD_TAIL = "2718-pro-test-pameti";
constexpr const char* SHORT_PASSWORD = "kratke-31";
constexpr const char* TOTP_SECRET = "JBSWY3DPEHPK3PXPJBSWY3DP";
constexpr std::string_view TOTP_KEY = "Hello!\xde\xad\xbe\xefHello!";
constexpr const char* NEW_MASTER = "nove hlavni heslo 5";

class CliMemoryScan : public CliVaultTest {
protected:
    void SetUp() override {
        CliVaultTest::SetUp();
        const CliResult a =
            run_cli_lines({"add", "--title", "Banka", "--totp-stdin"},
                          {MASTER, LONG_PASSWORD, std::string("otpauth://totp/banka?secret=") + TOTP_SECRET});
        ASSERT_EQ(a.status, 0) << a.err;
        long_id = a.out.substr(0, 36);
        const CliResult b = run_cli_lines({"add", "--title", "Pošta"}, {MASTER, SHORT_PASSWORD});
        ASSERT_EQ(b.status, 0) << b.err;
        short_id = b.out.substr(0, 36);
    }

    // Runs the command under the scan. The home directory's path, which the environment holds for
    // the whole run, is looked for too: finding it shows that the scan saw the program's memory.
    ScanReport scan(std::vector<std::string> args, const std::vector<std::string>& lines,
                    const std::vector<std::string_view>& secrets) {
        std::vector<std::string_view> texts = secrets;
        const std::string home_text = home.path().string();
        texts.push_back(home_text);
        const auto report_path = home.path() / "scan.txt";
        CliOptions options;
        options.prefix = {"env", std::string("LD_PRELOAD=") + KALVOR_MEMORY_SCAN_PATH,
                          "KALVOR_SCAN_HEX=" + scan_texts(texts),
                          "KALVOR_SCAN_REPORT=" + report_path.string()};
        last = run_cli_lines(std::move(args), lines, options);
        ScanReport report = read_scan_report(report_path);
        std::filesystem::remove(report_path);
        EXPECT_TRUE(report.read) << "no report from the scan";
        EXPECT_GT(report.scanned, 1u << 20);
        EXPECT_EQ(report.copies.size(), texts.size());
        if (report.copies.size() == texts.size()) {
            EXPECT_FALSE(report.copies.back().empty()) << "the scan did not find the home directory's path";
            report.copies.pop_back();
        }
        return report;
    }

    std::string long_id, short_id;
    CliResult last;
};

TEST_F(CliMemoryScan, NoCommandLeavesTheSecretsItHandled) {
    const std::string csv = (home.path() / "export.csv").string();
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"ls"}},
        {{"ls", "--json", "--reveal"}},
        {{"show", long_id, "--reveal"}},
        {{"show", long_id, "--json", "--reveal"}},
        {{"show", short_id, "--json", "--reveal"}},
        {{"totp", long_id}},
        {{"export-csv", csv}},
        {{"export-keepass", (home.path() / "export.xml").string()}},
        {{"check"}},
        {{"backups"}},
    };
    for (const Case& c : cases) {
        const ScanReport report =
            scan(c.args, {MASTER},
                 {LONG_PASSWORD, SHORT_PASSWORD, TOTP_SECRET, TOTP_KEY, MASTER, LONG_PASSWORD_TAIL});
        std::string command;
        for (const auto& a : c.args) command += a + " ";
        EXPECT_EQ(last.status, 0) << command << last.err;
        const char* names[] = {"long password", "short password",  "TOTP secret",
                               "TOTP key",      "master password", "long password's tail"};
        for (std::size_t i = 0; i < report.copies.size(); ++i)
            EXPECT_TRUE(report.copies[i].empty())
                << command << ": " << names[i] << describe(report.copies[i]);
    }
    EXPECT_NE(read_file(csv).find(LONG_PASSWORD), std::string::npos) << "the export did hold the password";
}

// The secrets a change takes in or drops: the password of a record added, of one deleted, the
// records of a backup restored, the master passwords of a change.
TEST_F(CliMemoryScan, ChangesLeaveNoCopyOfWhatTheyWroteOrDropped) {
    ScanReport added = scan({"add", "--title", "Nový"}, {MASTER, "Pridane-heslo-zaznamu-77"},
                            {"Pridane-heslo-zaznamu-77", MASTER});
    EXPECT_EQ(last.status, 0) << last.err;
    for (const auto& copies : added.copies) EXPECT_TRUE(copies.empty()) << "add" << describe(copies);

    ScanReport edited = scan({"edit", short_id, "--new-password"}, {MASTER, "Zmenene-heslo-zaznamu-88"},
                             {"Zmenene-heslo-zaznamu-88", SHORT_PASSWORD, MASTER});
    EXPECT_EQ(last.status, 0) << last.err;
    for (const auto& copies : edited.copies) EXPECT_TRUE(copies.empty()) << "edit" << describe(copies);

    for (const std::string& id : {short_id, long_id}) {
        ScanReport removed =
            scan({"rm", id}, {MASTER}, {LONG_PASSWORD, LONG_PASSWORD_TAIL, SHORT_PASSWORD, TOTP_SECRET});
        EXPECT_EQ(last.status, 0) << last.err;
        for (const auto& copies : removed.copies) EXPECT_TRUE(copies.empty()) << "rm" << describe(copies);
    }

    // The backup written before the first removal still holds both records.
    const auto backups = list_backups();
    ASSERT_GE(backups.size(), 3u);
    ScanReport restored =
        scan({"restore", backups[1].name}, {MASTER}, {LONG_PASSWORD, LONG_PASSWORD_TAIL, SHORT_PASSWORD});
    EXPECT_EQ(last.status, 0) << last.err;
    for (const auto& copies : restored.copies) EXPECT_TRUE(copies.empty()) << "restore" << describe(copies);

    ScanReport changed =
        scan({"passwd"}, {MASTER, NEW_MASTER, NEW_MASTER}, {MASTER, NEW_MASTER, LONG_PASSWORD});
    EXPECT_EQ(last.status, 0) << last.err;
    for (const auto& copies : changed.copies) EXPECT_TRUE(copies.empty()) << "passwd" << describe(copies);
}

// Where the limit on locked memory refuses, the keys and the payload still work, and one line on
// stderr says so however many buffers were refused; where it allows, nothing is said.
TEST(CliLockedMemory, ARefusedLockIsSaidOnceAndChangesNothingElse) {
    TempHome home;
    CliOptions limited, allowing;  // allowing: a limit that holds a small vault
    if (::geteuid() == 0) {
        // Root may lock beyond any limit: the refusal needs an ordinary user.
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/usr/bin/prlimit", X_OK) != 0)
            GTEST_SKIP() << "no unprivileged user to run as";
        const std::vector<std::string> as_nobody = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                                    "--regid=" + std::to_string(nobody->pw_gid),
                                                    "--clear-groups"};
        ASSERT_EQ(::chown(home.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        limited.prefix = {"prlimit", "--memlock=0:0"};
        limited.prefix.insert(limited.prefix.end(), as_nobody.begin(), as_nobody.end());
        // The limit this test runs under, given to the ordinary user (it cannot raise it itself).
        rlimit memlock{};
        ::getrlimit(RLIMIT_MEMLOCK, &memlock);
        const auto kb = [](rlim_t v) {
            return v == RLIM_INFINITY ? std::string("unlimited") : std::to_string(v);
        };
        if (memlock.rlim_max == RLIM_INFINITY || memlock.rlim_max >= (1u << 20))
            allowing.prefix = {"prlimit", "--memlock=" + kb(memlock.rlim_max) + ":" + kb(memlock.rlim_max)};
        if (!allowing.prefix.empty())
            allowing.prefix.insert(allowing.prefix.end(), as_nobody.begin(), as_nobody.end());
    } else {
        limited.prefix = {"prlimit", "--memlock=0:0"};
    }
    const CliResult made = run_cli_lines({"init"}, {MASTER, MASTER}, limited);
    ASSERT_EQ(made.status, 0) << made.err;
    const CliResult added = run_cli_lines({"add", "--title", "A"}, {MASTER, "heslo"}, limited);
    ASSERT_EQ(added.status, 0) << added.err;

    const CliResult listed = run_cli_lines({"ls", "--json", "--reveal"}, {MASTER}, limited);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\"heslo\""), std::string::npos);
    const std::string line =
        "kalvor: klíče a dešifrovaná data se nevejdou do limitu zamčené paměti (ulimit -l: 0 kB); systém je "
        "může "
        "odložit na disk. Limit zvýší položka memlock v /etc/security/limits.conf.\n";
    EXPECT_EQ(listed.err, line);

    if (!allowing.prefix.empty()) {
        const CliResult allowed = run_cli_lines({"ls", "--json", "--reveal"}, {MASTER}, allowing);
        EXPECT_EQ(allowed.status, 0) << allowed.err;
        EXPECT_EQ(allowed.err, "");
    }
}

}  // namespace
}  // namespace kalvor::testing
