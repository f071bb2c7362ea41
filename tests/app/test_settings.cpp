// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/app/settings.hpp"
#include "core/app/translations.hpp"
#include "core/vault/paths.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_home.hpp"

namespace kalvor {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// Checks how the two settings are read from and written to one small JSON file. load_setting
// returns the stored id when it is in the list of allowed ids and the default otherwise, while
// save_settings writes the text of settings_document to a temporary file and renames it over the
// old one. Each test that touches the disk makes its own TempHome first, because the paths used
// afterwards lie inside it. The ids here are written out, so the tests do not depend on the
// program's own list of schemes.
const std::vector<std::string> kSchemes = {"petroleum", "pink", "forest", "midnight"};

// Each call reads the file again: the tests below change it between two calls and expect the new
// value at once.
std::string load_scheme() { return load_setting("color_scheme", DEFAULT_COLOR_SCHEME, kSchemes); }
std::string load_language() { return load_setting("language", DEFAULT_LANGUAGE, language_ids()); }

TEST(LoadSetting, NoFileGivesDefaultsAndCreatesNothing) {
    TempHome home;
    EXPECT_EQ(load_scheme(), "petroleum");
    EXPECT_EQ(load_language(), "cs");
    // Reading must not create the data directory either, not just the file.
    EXPECT_FALSE(fs::exists(APP_DIR()));
}

TEST(LoadSetting, FileContentsToStoredOrDefaultIds) {
    struct Case {
        std::string content;
        const char* scheme;
        const char* language;
    };
    // Put before an otherwise valid document below: the byte order mark alone makes it
    // unparseable, so both defaults apply.
    const std::string bom = "\xEF\xBB\xBF";
    // Each member is judged on its own: with "midnight" and "xx" the scheme is kept and only the
    // language falls back. Ids are neither trimmed nor changed in case, so "forest " and "Forest"
    // are unknown. A document that does not parse loses both values, even if they were readable
    // before the error.
    const Case cases[] = {
        {R"({"color_scheme": "forest", "language": "de"})", "forest", "de"},
        {R"({"language": "en"})", "petroleum", "en"},
        {R"({"color_scheme": "midnight", "language": "xx"})", "midnight", "cs"},
        {R"({"color_scheme": "Forest", "language": 5})", "petroleum", "cs"},
        {R"({"color_scheme": "forest ", "language": null})", "petroleum", "cs"},
        {R"({"color_scheme": true, "language": false})", "petroleum", "cs"},
        {R"({"color_scheme": ["forest"], "language": {"id": "de"}})", "petroleum", "cs"},
        {R"({"language": "EN"})", "petroleum", "cs"},
        {R"({"color_scheme": "pink", "language": "sk", "extra": [1, {"a": null}]})", "pink", "sk"},
        {"\r\n\t {\"language\"\t:\r\n\"es\" }\n\n", "petroleum", "es"},
        {R"({"lang\u0075age": "\u0065n"})", "petroleum", "en"},
        // The last of repeated members counts, even when it is not valid.
        {R"({"language": "en", "language": "de"})", "petroleum", "de"},
        {R"({"language": "de", "language": 5})", "petroleum", "cs"},
        // Unparseable or not an object: both defaults.
        {"", "petroleum", "cs"},
        {"   \n", "petroleum", "cs"},
        {"not json", "petroleum", "cs"},
        {R"({"color_scheme": "forest", "language": "de",})", "petroleum", "cs"},
        {R"({"color_scheme": "forest", "language": "de"} x)", "petroleum", "cs"},
        {R"({"color_scheme": "forest", "language": "de")", "petroleum", "cs"},
        {bom + R"({"color_scheme": "forest", "language": "de"})", "petroleum", "cs"},
        {"{\"note\": \"\xFF\", \"language\": \"de\"}", "petroleum", "cs"},
        {R"(["forest", "de"])", "petroleum", "cs"},
        {R"("de")", "petroleum", "cs"},
        {"5", "petroleum", "cs"},
        {"null", "petroleum", "cs"},
    };
    for (const auto& c : cases) {
        // A new home for each case, so that no file is left over from the one before; the data
        // directory does not exist there yet and is created before the file is written.
        TempHome home;
        ensure_app_dir();
        write_file(SETTINGS_FILE(), c.content);
        EXPECT_EQ(load_scheme(), c.scheme) << c.content;
        EXPECT_EQ(load_language(), c.language) << c.content;
        EXPECT_EQ(read_file(SETTINGS_FILE()), c.content) << "reading must not change the file";
    }
}

TEST(LoadSetting, UnreadableFileGivesDefaults) {
    TempHome home;
    // A directory in place of the file makes reading fail for root as well, which taking away the
    // read permission would not.
    fs::create_directories(SETTINGS_FILE());
    EXPECT_EQ(load_scheme(), "petroleum");
    EXPECT_EQ(load_language(), "cs");
}

TEST(SettingsDocument, ExactText) {
    // Two spaces of indentation and no newline at the end.
    EXPECT_EQ(settings_document("forest", "de"),
              "{\n  \"color_scheme\": \"forest\",\n  \"language\": \"de\"\n}");
    EXPECT_EQ(settings_document("a\"b\\c\n\x01", "čš/\x7f"),
              "{\n  \"color_scheme\": \"a\\\"b\\\\c\\n\\u0001\",\n  \"language\": \"čš/\x7f\"\n}");
}

TEST(SaveSettings, WritesTheDocumentPrivatelyAndReadsBack) {
    TempHome home;
    // No ensure_app_dir before this call: saving creates the data directory itself.
    save_settings("forest", "de");
    EXPECT_EQ(read_file(SETTINGS_FILE()), "{\n  \"color_scheme\": \"forest\",\n  \"language\": \"de\"\n}");
    struct stat st {};
    ASSERT_EQ(::stat(SETTINGS_FILE().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(load_scheme(), "forest");
    EXPECT_EQ(load_language(), "de");
}

// Replaced whole: another file with the new text and mode 0600, also where the old one was 0644,
// and nothing of the temporary file is left.
TEST(SaveSettings, ReplacesTheFileWholeAsPrivateAndDropsOtherMembers) {
    TempHome home;
    ensure_app_dir();
    const std::string old =
        R"({"color_scheme": "pink", "language": "sk", "window": {"width": 1280, "height": 780}})";
    write_file(SETTINGS_FILE(), old);
    ::chmod(SETTINGS_FILE().c_str(), 0644);

    save_settings("midnight", "en");

    // The new text is built from the two ids alone, so the old "window" member is not carried
    // over.
    EXPECT_EQ(read_file(SETTINGS_FILE()), settings_document("midnight", "en"));
    struct stat after {};
    ASSERT_EQ(::stat(SETTINGS_FILE().c_str(), &after), 0);
    // The old file was 0644, so 0600 shows that the mode comes from the new file and is not
    // inherited.
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists(TEMP_SETTINGS_FILE()));
}

TEST(SaveSettings, AFailedWriteLeavesThePreviousFileAndNoTemporaryFile) {
    TempHome home;
    save_settings("forest", "de");
    const std::string before = read_file(SETTINGS_FILE());
    {
        // The document is longer than 12 bytes, as its first two lines alone take 28, so the write
        // stops partway. The block ends the limit before the files are checked.
        FileSizeLimit limit(12);
        try {
            save_settings("pink", "en");
            ADD_FAILURE() << "no error for a write cut short";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::file_too_large);
            EXPECT_NE(std::string(e.what()).find("soubor je příliš velký"), std::string::npos) << e.what();
        }
    }
    // The failure struck the temporary file, before the rename, so the old settings are still
    // complete.
    EXPECT_EQ(read_file(SETTINGS_FILE()), before);
    EXPECT_FALSE(fs::exists(TEMP_SETTINGS_FILE()));
}

TEST(SaveSettings, FailuresRaiseErrors) {
    {
        TempHome home;
        fs::create_directories(SETTINGS_FILE());  // the rename cannot replace a directory
        try {
            save_settings("forest", "de");
            ADD_FAILURE() << "no error for a directory in place of the file";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::is_a_directory);
        }
        // Here the write succeeded and only the rename failed; the temporary file has to be
        // removed in that case too.
        EXPECT_FALSE(fs::exists(TEMP_SETTINGS_FILE()));
    }
    {
        TempHome home;
        // A plain file under the directory's name keeps the directory from being created. Saving
        // must fail and leave that file as it was.
        write_file(APP_DIR(), "a file where the data directory belongs");
        EXPECT_THROW(save_settings("forest", "de"), std::exception);
        EXPECT_EQ(read_file(APP_DIR()), "a file where the data directory belongs");
    }
}

// A link planted under either name is replaced, never written through; a link, a FIFO, a device
// or an oversized file is never read (and a FIFO never blocks): the defaults apply.
TEST(Settings, HostileFilesAreNeitherFollowedNorRead) {
    TempHome home;
    ensure_app_dir();
    const fs::path victim = home.path() / "notes.txt";
    // A valid document with "de", so that following a link would show as "de" instead of the
    // default "cs".
    const std::string notes = settings_document("forest", "de");  // would be read if followed
    write_file(victim, notes);

    fs::create_symlink(victim, SETTINGS_FILE());
    EXPECT_EQ(load_language(), "cs");
    // Both names are links now. Writing through the temporary one would overwrite the victim, and
    // so would writing to the settings file in place.
    fs::create_symlink(victim, TEMP_SETTINGS_FILE());
    save_settings("pink", "en");
    EXPECT_EQ(read_file(victim), notes);
    EXPECT_FALSE(fs::is_symlink(SETTINGS_FILE()));
    EXPECT_EQ(load_language(), "en");

    fs::remove(SETTINGS_FILE());
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a wrong
    // way of opening it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(SETTINGS_FILE().c_str(), 0600), 0);
    EXPECT_EQ(load_language(), "cs");
    fs::remove(SETTINGS_FILE());
    // This device never reaches an end, so reading until the end of the file would not finish.
    fs::create_symlink("/dev/zero", SETTINGS_FILE());
    EXPECT_EQ(load_language(), "cs");
    fs::remove(SETTINGS_FILE());

    // Valid settings padded with spaces: read up to the limit, refused past it.
    std::string padded = settings_document("forest", "de");
    // Spaces after the document are valid JSON, so the size is the only thing that decides:
    // exactly MAX_SETTINGS_FILE_BYTES gives "de", one byte more gives the default "cs".
    padded += std::string(MAX_SETTINGS_FILE_BYTES - padded.size(), ' ');
    write_file(SETTINGS_FILE(), padded);
    EXPECT_EQ(load_language(), "de");
    write_file(SETTINGS_FILE(), padded + " ");
    EXPECT_EQ(load_language(), "cs");
}

}  // namespace
}  // namespace kalvor
