// SPDX-License-Identifier: GPL-3.0-or-later
// One-time codes and the password health check through kalvor-cli.

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "core/tools/password_health.hpp"
#include "core/tools/totp.hpp"
#include "core/vault/vault.hpp"
#include "support/cli_runner.hpp"

namespace kalvor::testing {
namespace {

using CliHealth = CliVaultTest;

// Used both in the stored notes and in the parameters the test computes its own code from; the two
// codes can agree only if the secrets are the same.
constexpr const char* RFC_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Appends the entries directly and saves once at the end. The ids are returned in the order of the
// entries, so ids[n] belongs to the n-th entry given. An entry has its id as soon as it is
// constructed, and the copy in the vault keeps it.
std::vector<std::string> store(const std::vector<PasswordEntry>& entries) {
    Vault vault;
    vault.unlock(MASTER);
    std::vector<std::string> ids;
    for (const auto& e : entries) {
        ids.push_back(e.id);
        vault.entries.push_back(e);
    }
    vault.save();
    return ids;
}

TEST_F(CliHealth, TotpPrintsTheCurrentCodeOrWhyNot) {
    // The first note has a line of ordinary text before the URI, so the URI must be found inside a
    // note. The second asks for 7 digits, which is not supported, and the third entry has no note.
    const auto ids = store({
        PasswordEntry("Banka", "jan", "Kx7#mQ2!vL9$pR4&", "https://banka.cz",
                      std::string("Záložní kódy v šuplíku.\notpauth://totp/Banka:jan?secret=") + RFC_SECRET +
                          "&algorithm=SHA256&digits=8&issuer=Banka"),
        PasswordEntry("Pošta", "jan", "Kx7#mQ2!vL9$pR4&", "",
                      "otpauth://totp/x?secret=" + std::string(RFC_SECRET) + "&digits=7"),
        PasswordEntry("Bez kódu", "jan", "Kx7#mQ2!vL9$pR4&"),
    });
    // Label and issuer differ from the stored URI and the parameters are in another order; only
    // the algorithm, the digits and the secret have to agree for the code to match. std::get
    // throws if parsing returned an error instead of parameters.
    auto parsed = std::get<TotpParameters>(
        parse_otpauth_uri(std::string("otpauth://totp/a?algorithm=SHA256&digits=8&secret=") + RFC_SECRET));
    const std::int64_t before = std::time(nullptr);
    const CliResult code = run_cli_lines({"totp", ids[0]}, {MASTER});
    const std::int64_t after = std::time(nullptr);
    ASSERT_EQ(code.status, 0) << code.err;
    // The run may straddle the change of the code.
    EXPECT_TRUE(code.out == totp_code(parsed, before) + "\n" || code.out == totp_code(parsed, after) + "\n")
        << code.out;
    // The remaining validity goes to stderr, so stdout carries nothing but the code and can be
    // piped on.
    EXPECT_TRUE(code.err.starts_with("Platí ještě ")) << code.err;

    const CliResult bad = run_cli_lines({"totp", ids[1]}, {MASTER});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "Kód nelze vytvořit: Počet číslic (digits) musí být 6 nebo 8.\n");

    const CliResult none = run_cli_lines({"totp", ids[2]}, {MASTER});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "Poznámka záznamu neobsahuje URI otpauth://totp/.\n");
}

TEST_F(CliHealth, CheckListsProblemsWorstFirstAndLooksUpTheBreachedList) {
    const auto ids = store({
        PasswordEntry("Silné", "jan", "Kx7#mQ2!vL9$pR4&"),
        PasswordEntry("Slabé", "jan", "heslo"),
        PasswordEntry("Sdílené A", "eva", "Tq8!zW3#nB6$yH1%"),
        PasswordEntry("Sdílené\tB", "eva", "Tq8!zW3#nB6$yH1%"),
    });
    // Silné has no problem and gets no line. The columns after the problems are the strength
    // score, how many entries share the password, its length, the breach count and the reason. The
    // tab in the title "Sdílené\tB" is printed as a space, since it would otherwise shift the
    // columns.
    const CliResult plain = run_cli_lines({"check"}, {MASTER});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The last column is the estimator's reason where it finds the password easy to guess.
    EXPECT_EQ(plain.out, ids[1] + "\tSlabé\tjan\tweak,short\t0\t1\t5\t\tběžné slovo\n" +  //
                             ids[2] + "\tSdílené A\teva\treused\t4\t2\t16\t\t\n" +        //
                             ids[3] + "\tSdílené B\teva\treused\t4\t2\t16\t\t\n");
    // Counts entries per problem, so one entry can appear in several: heslo is both weak and
    // short, and the shared password counts as two. The sum is 4 for three entries listed.
    EXPECT_EQ(plain.err, "Slabá: 1, opakovaná: 2, krátká: 1\n");

    // The strong password has leaked: it comes first, with its count.
    const auto list = home.path() / "pwned.txt";
    // Each line is a hash and its count. They are sorted before writing because a list out of
    // order is refused.
    std::vector<std::string> lines = {sha1_hex("Kx7#mQ2!vL9$pR4&") + ":42", sha1_hex("a") + ":1",
                                      sha1_hex("b") + ":2"};
    std::sort(lines.begin(), lines.end());
    // Written with CRLF line ends, which must not become part of the count.
    write_file(list, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");
    const CliResult breached = run_cli_lines({"check", "--breached", list.string()}, {MASTER});
    ASSERT_EQ(breached.status, 0) << breached.err;
    // A leaked password ranks above the weak one even with the top score of 4. The 42 fills the
    // column that was empty in the run without a list.
    EXPECT_TRUE(breached.out.starts_with(ids[0] + "\tSilné\tjan\tbreached\t4\t1\t16\t42\t\n"))
        << breached.out;
    // The number of leaked passwords appears in the summary only when a list was given.
    EXPECT_EQ(breached.err, "Slabá: 1, opakovaná: 2, krátká: 1, uniklá: 1\n");

    // A list that cannot be opened fails before the master password is asked for.
    const CliResult missing = run_cli({"check", "--password-stdin", "--breached", "/nonexistent/pwned.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("Seznam uniklých hesel nelze otevřít: /nonexistent/pwned.txt"))
        << missing.err;

    // Only the position of the option is wrong here, as the list itself is valid: --breached with
    // ls is a usage error, hence status 2.
    const CliResult misplaced = run_cli_lines({"ls", "--breached", list.string()}, {MASTER});
    EXPECT_EQ(misplaced.status, 2);
}

// A list that cannot be trusted ends the check with status 1 before the master password is read
// (no line is given on the input); a FIFO must not make it wait.
TEST_F(CliHealth, CheckRefusesABreachedListItCannotTrustBeforeAskingForThePassword) {
    const auto dir = home.path();
    std::vector<std::string> sorted;
    for (int i = 0; i < 200; ++i) sorted.push_back(sha1_hex("pw" + std::to_string(i)));
    std::sort(sorted.begin(), sorted.end());
    std::string unsorted;
    // Because 7 and 200 have no common factor, every hash is written exactly once, only in another
    // order. The indices run 0, 7, 14 up to 196 and then drop to 3, so the first 29 lines are
    // ascending and the 30th breaks the order.
    for (std::size_t i = 0; i < sorted.size(); ++i) unsorted += sorted[(i * 7) % sorted.size()] + ":1\n";
    write_file(dir / "unsorted.txt", unsorted);
    write_file(dir / "empty.txt", "");
    write_file(dir / "blank.txt", "\n\n");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A file of zero bytes and one with only blank lines get different messages: the first is
    // empty, the second has lines of the wrong form. /dev/zero would never come to an end if it
    // were read.
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {(dir / "unsorted.txt").string(),
         "Seznam uniklých hesel " + (dir / "unsorted.txt").string() + " není seřazený vzestupně podle hashe"},
        {(dir / "empty.txt").string(),
         "Seznam uniklých hesel " + (dir / "empty.txt").string() + " je prázdný"},
        {(dir / "blank.txt").string(), "Seznam uniklých hesel má řádek jiného tvaru než HASH:POČET"},
        {(dir / "fifo").string(),
         "Seznam uniklých hesel " + (dir / "fifo").string() + " není obyčejný soubor"},
        {"/dev/zero", "Seznam uniklých hesel /dev/zero není obyčejný soubor"},
        {dir.string(), "Seznam uniklých hesel " + dir.string() + " není obyčejný soubor"},
    };
    for (const auto& c : cases) {
        const CliResult r = run_cli({"check", "--password-stdin", "--breached", c.path});
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
        EXPECT_EQ(r.out, "") << c.path;
    }

    // A count beyond 64 bits is shown as the largest one, not wrapped round to a small one.
    const auto ids = store({PasswordEntry("Uniklé", "jan", "Kx7#mQ2!vL9$pR4&")});
    // The count is 2^64 + 5, so wrapping round would show 5. Expected instead is
    // 18446744073709551615, the largest unsigned 64-bit value.
    write_file(dir / "huge.txt", sha1_hex("Kx7#mQ2!vL9$pR4&") + ":18446744073709551621\n");
    const CliResult huge = run_cli_lines({"check", "--breached", (dir / "huge.txt").string()}, {MASTER});
    ASSERT_EQ(huge.status, 0) << huge.err;
    EXPECT_EQ(huge.out, ids[0] + "\tUniklé\tjan\tbreached\t4\t1\t16\t18446744073709551615\t\n");
}

}  // namespace
}  // namespace kalvor::testing
