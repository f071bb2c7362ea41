// One-time codes and the password health check through kalvor-cli.

#include <ctime>

#include "support/cli_runner.hpp"
#include "tools/password_health.hpp"
#include "tools/totp.hpp"
#include "vault/vault.hpp"

namespace kalvor::testing {
namespace {

using CliHealth = CliVaultTest;

constexpr const char* RFC_SECRET = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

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
    const auto ids = store({
        PasswordEntry("Banka", "jan", "Kx7#mQ2!vL9$pR4&", "https://banka.cz",
                      std::string("Záložní kódy v šuplíku.\notpauth://totp/Banka:jan?secret=") + RFC_SECRET +
                          "&algorithm=SHA256&digits=8&issuer=Banka"),
        PasswordEntry("Pošta", "jan", "Kx7#mQ2!vL9$pR4&", "",
                      "otpauth://totp/x?secret=" + std::string(RFC_SECRET) + "&digits=7"),
        PasswordEntry("Bez kódu", "jan", "Kx7#mQ2!vL9$pR4&"),
    });
    auto parsed = std::get<TotpParameters>(
        parse_otpauth_uri(std::string("otpauth://totp/a?algorithm=SHA256&digits=8&secret=") + RFC_SECRET));
    const std::int64_t before = std::time(nullptr);
    const CliResult code = run_cli_lines({"totp", ids[0]}, {MASTER});
    const std::int64_t after = std::time(nullptr);
    ASSERT_EQ(code.status, 0) << code.err;
    // The run may straddle the change of the code.
    EXPECT_TRUE(code.out == totp_code(parsed, before) + "\n" || code.out == totp_code(parsed, after) + "\n")
        << code.out;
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
    const CliResult plain = run_cli_lines({"check"}, {MASTER});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The last column is the estimator's reason where it finds the password easy to guess.
    EXPECT_EQ(plain.out, ids[1] + "\tSlabé\tjan\tweak,short\t0\t1\t5\t\tběžné slovo\n" +  //
                             ids[2] + "\tSdílené A\teva\treused\t4\t2\t16\t\t\n" +        //
                             ids[3] + "\tSdílené B\teva\treused\t4\t2\t16\t\t\n");
    EXPECT_EQ(plain.err, "Slabá: 1, opakovaná: 2, krátká: 1\n");

    // The strong password has leaked: it comes first, with its count.
    const auto list = home.path() / "pwned.txt";
    std::vector<std::string> lines = {sha1_hex("Kx7#mQ2!vL9$pR4&") + ":42", sha1_hex("a") + ":1",
                                      sha1_hex("b") + ":2"};
    std::sort(lines.begin(), lines.end());
    write_file(list, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");
    const CliResult breached = run_cli_lines({"check", "--breached", list.string()}, {MASTER});
    ASSERT_EQ(breached.status, 0) << breached.err;
    EXPECT_TRUE(breached.out.starts_with(ids[0] + "\tSilné\tjan\tbreached\t4\t1\t16\t42\t\n"))
        << breached.out;
    EXPECT_EQ(breached.err, "Slabá: 1, opakovaná: 2, krátká: 1, uniklá: 1\n");

    // A list that cannot be opened fails before the master password is asked for.
    const CliResult missing = run_cli({"check", "--password-stdin", "--breached", "/nonexistent/pwned.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.starts_with("Seznam uniklých hesel nelze otevřít: /nonexistent/pwned.txt"))
        << missing.err;

    const CliResult misplaced = run_cli_lines({"ls", "--breached", list.string()}, {MASTER});
    EXPECT_EQ(misplaced.status, 2);
}

}  // namespace
}  // namespace kalvor::testing
