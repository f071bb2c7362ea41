// SPDX-License-Identifier: GPL-3.0-or-later
// The vault's failures in each language: every kind's sentence, its values and its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/app/error_text.hpp"
#include "core/app/translations.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/vault.hpp"
#include "support/temp_home.hpp"

namespace kalvor {
namespace {

// Checks that a failure reads correctly in each language, from the error's parts to the finished
// sentence. An ErrorPart carries a kind and its values, an exception wraps it, and error_text
// turns the exception into the sentence of one language; the Czech one must equal what(). The
// first tests build errors by hand and run through the tables of kinds, reasons and languages,
// while the last one provokes real failures in a temporary home. This path is one of the sample
// values looked for in the texts.
const std::string kPath = "/home/jana/Synchronizace/kalvor";

// A part with every value a sentence may ask for, each one easy to find in the text.
ErrorPart sample(ErrorKind kind) {
    // No value contains another or a brace, so finding one in a text proves that its own
    // placeholder was filled. "17", for instance, does not occur in the backup's name or in the
    // path.
    return ErrorPart(kind)
        .with_path(kPath)
        .with_name("vault-20261221-101500-001.dat")
        .with_field("note")
        .with_number(17)
        .with_error(ENOSPC)
        .with_detail("U_FILE_ACCESS_ERROR")
        .with_cause(std::make_exception_ptr(std::runtime_error("Memory allocation error")));
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(ErrorText, EveryKindIsTheVaultsCzechTextAndItsOwnSentenceInEveryOtherLanguage) {
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(error_kinds().empty());
    for (const ErrorKindInfo& info : error_kinds()) {
        SCOPED_TRACE(std::string(info.id));
        // Looking a kind up must lead back to the same row, which fails when the table and the
        // enum are in different orders.
        EXPECT_EQ(error_kind_info(info.kind).id, info.id) << "the table follows the enum";
        const VaultValueError error(sample(info.kind));
        EXPECT_EQ(error.kind(), info.kind);
        // Czech is what() exactly: logs and the callers that print it read as before.
        EXPECT_EQ(error_text("cs", error), error.what());
        // The translation table and the table of kinds both hold the Czech sentence with its
        // placeholders unfilled; this keeps the two the same.
        EXPECT_EQ(translate("cs", "err_" + std::string(info.id)), info.czech);
        for (const auto& language : LANGUAGES) {
            if (language.id == "cs") continue;
            SCOPED_TRACE(std::string(language.id));
            const std::string text = error_text(language.id, error);
            // Slovak says two short sentences with the very words of Czech.
            const bool same_words = language.id == "sk" && (info.kind == ErrorKind::entry_missing ||
                                                            info.kind == ErrorKind::backup_missing);
            // Works both ways: a text equal to the Czech one elsewhere was never translated, and
            // the two Slovak exceptions must really be equal.
            EXPECT_EQ(text == error.what(), same_words) << text;
            // The Czech sentence decides which values belong to a kind. A translation must show a
            // value exactly when the Czech text has its placeholder, so one that is dropped and
            // one that is added both fail here.
            EXPECT_EQ(contains(text, kPath), contains(std::string(info.czech), "{path}"));
            EXPECT_EQ(contains(text, "vault-20261221-101500-001.dat"),
                      contains(std::string(info.czech), "{name}"));
            EXPECT_EQ(contains(text, "17"), contains(std::string(info.czech), "{number}"));
            EXPECT_EQ(contains(text, "Memory allocation error"),
                      contains(std::string(info.czech), "{cause}"));
            EXPECT_EQ(contains(text, "U_FILE_ACCESS_ERROR"), contains(std::string(info.czech), "{detail}"));
            // The reason comes from the sample's ENOSPC. It must be in the words of the language,
            // with no Czech fragment inside a translated sentence.
            if (contains(std::string(info.czech), "{reason}")) {
                EXPECT_TRUE(contains(text, translate(language.id, "err_reason_no_space")));
                EXPECT_FALSE(contains(text, "na disku není volné místo"));
            }
            if (contains(std::string(info.czech), "{field}")) {
                EXPECT_TRUE(contains(text, translate(language.id, "err_field_note")));
            }
            // The sample values contain no brace, so one that is left over comes from a
            // placeholder nobody filled, such as a misspelled one in a translation.
            EXPECT_FALSE(contains(text, "{")) << text;
        }
    }
}

TEST(ErrorText, ReasonsOfTheSystemInEveryLanguageWithTheSystemsWordsForTheRest) {
    // Several error numbers may share a reason: a full disk and an exceeded quota both read as
    // no_space. EMLINK stands for the errors without a sentence of their own.
    const std::pair<int, std::string_view> errors[] = {{ENOSPC, "no_space"},
                                                       {EDQUOT, "no_space"},
                                                       {EACCES, "no_permission"},
                                                       {EPERM, "no_permission"},
                                                       {EROFS, "read_only"},
                                                       {EISDIR, "is_dir"},
                                                       {EIO, "io"},
                                                       {EFBIG, "too_big"},
                                                       {ENOENT, "missing"},
                                                       {ELOOP, "symlink"},
                                                       {EMLINK, "other"}};
    for (const auto& [error, id] : errors) {
        EXPECT_EQ(error_reason_info(error).id, id);
        const FileError failure(ErrorKind::file_read, error, "/tmp/x");
        EXPECT_EQ(error_text("cs", failure), failure.what());
        // The original number stays in the exception's code, so a caller can still tell EDQUOT
        // from ENOSPC although both read the same.
        EXPECT_EQ(failure.code().value(), error);
        // The system's own words from strerror appear for "other" alone; in the remaining cases
        // they would mean that a reason was not translated.
        for (const auto& language : LANGUAGES)
            EXPECT_EQ(contains(error_text(language.id, failure), std::strerror(error)), id == "other")
                << language.id << " " << error;
    }
    EXPECT_EQ(error_text("en", FileError(ErrorKind::file_read, EROFS, "/tmp/x")),
              "Cannot read the file /tmp/x: the file system is read-only.");
}

// A value is data: a path that looks like a placeholder is shown as it is.
TEST(ErrorText, ValuesAreNeverReadForPlaceholders) {
    // The part has neither an error nor a name, so a second pass over the finished text would
    // change or empty these two words. Each value must go in once and not be scanned again.
    const VaultStateError error(ErrorPart(ErrorKind::vault_dir_missing).with_path("/tmp/{reason}{name}"));
    EXPECT_EQ(
        error.what(),
        std::string("Složku kalvoru /tmp/{reason}{name} nelze použít: neexistuje. Vyber jinou složku."));
    EXPECT_EQ(
        error_text("en", error),
        "The vault folder /tmp/{reason}{name} cannot be used: it does not exist. Choose another folder.");
}

TEST(ErrorText, OtherExceptionsKeepTheirTextAndTheStandardLibrarysFileErrorsAreTranslated) {
    // An exception without a kind has no sentence to translate, so its text comes back unchanged
    // even when German is asked for.
    EXPECT_EQ(error_text("de", std::runtime_error("ICU: case mapping is not available.")),
              "ICU: case mapping is not available.");
    EXPECT_EQ(error_kind(std::runtime_error("x")), ErrorKind::other);
    // The sentence is built from the exception's first path and its error code; the library's own
    // what() does not appear in it.
    const std::filesystem::filesystem_error fs("copy", "/tmp/a",
                                               std::make_error_code(std::errc::no_space_on_device));
    EXPECT_EQ(describe_failure(fs), "Operace se souborem /tmp/a selhala: na disku není volné místo.");
    EXPECT_EQ(error_text("en", fs),
              "An operation on the file /tmp/a failed: there is no free space on the disk.");
    // A system_error carries no path, so the sentence names no file.
    EXPECT_EQ(error_text("es", std::system_error(std::make_error_code(std::errc::permission_denied))),
              "La operación falló: falta el permiso.");
    // An unknown language is Czech, as every other text.
    EXPECT_EQ(error_text("fr", fs), describe_failure(fs));
}

// Real failures of the vault and of the folder checks, in English and German.
TEST(ErrorText, RealFailuresOfTheVaultAndTheFolderChecks) {
    // Must come before the first Vault, whose constructor already creates the data directory.
    testing::TempHome home;
    {
        // With no vault file yet, this unlock creates one. The block then ends this vault, so the
        // second one starts locked and has to open an existing file.
        Vault vault;
        vault.unlock("správné heslo 1");
    }
    Vault vault;
    try {
        vault.unlock("wrong password");
        // Reached only when nothing was thrown; without it the test would pass although the wrong
        // password was accepted.
        FAIL() << "unlocked with a wrong password";
    } catch (const VaultValueError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::invalid_master_password);
        EXPECT_EQ(std::string(e.what()), MSG_INVALID_MASTER_PASSWORD);
        EXPECT_EQ(error_text("en", e), "Invalid master password or damaged vault.");
    }
    const std::filesystem::path shared = home.path() / "shared";
    // The mode of a new directory is cut by the umask, so the chmod that follows is needed to let
    // other users write into it.
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 0777);
    try {
        check_vault_dir(shared);
        FAIL() << "a folder others may write into was accepted";
    } catch (const VaultStateError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::vault_dir_shared);
        EXPECT_EQ(error_text("de", e),
                  "Der Tresorordner " + shared.string() +
                      " lässt sich nicht verwenden: auch andere Benutzer dürfen hineinschreiben. "
                      "Entziehe ihnen das Schreibrecht (chmod go-w) oder wähle einen anderen Ordner.");
    }
    // A folder chosen in the settings says where that choice is written, in the same language.
    save_vault_location(shared);
    try {
        // The folder is still writable by others, so the same check fails again, this time for the
        // recorded location.
        check_vault_location();
        FAIL() << "the chosen folder was accepted";
    } catch (const VaultStateError& e) {
        // The first part says what is wrong with the folder, the second where the choice is
        // recorded. ASSERT stops the test here, because the next line indexes the second part.
        ASSERT_EQ(e.parts().size(), 2u);
        EXPECT_EQ(e.parts()[1].kind, ErrorKind::vault_dir_from_settings);
        const std::string text = error_text("en", e);
        // The two parts are joined in order with a space between them, hence one check on the
        // start of the text and one on its end.
        EXPECT_TRUE(text.starts_with("The vault folder " + shared.string() + " cannot be used")) << text;
        EXPECT_TRUE(text.ends_with(" This folder was chosen in the settings and is recorded in the file " +
                                   LOCATION_FILE().string() +
                                   "; once that file is deleted, Kalvor uses the default folder."))
            << text;
    }
}

}  // namespace
}  // namespace kalvor
