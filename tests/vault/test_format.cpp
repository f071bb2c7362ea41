// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "core/vault/base64.hpp"
#include "core/vault/entry.hpp"
#include "core/vault/envelope_writer.hpp"
#include "core/vault/errors.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/payload.hpp"
#include "support/file_size_limit.hpp"

using namespace kalvor;

TEST(Entry, DefaultsAndFreshIds) {
    PasswordEntry a("t", "u", "p");
    PasswordEntry b("t", "u", "p");
    EXPECT_EQ(a.url, "");
    EXPECT_EQ(a.note, "");
    EXPECT_EQ(a.category, "Osobní");
    ASSERT_EQ(a.id.size(), 36u);
    EXPECT_NE(a.id, b.id);
    for (std::size_t i = 0; i < a.id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(a.id[i], '-');
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(a.id[i])) && !std::isupper(a.id[i])) << a.id;
    }
    EXPECT_EQ(a.id[14], '4');
    EXPECT_NE(std::string("89ab").find(a.id[19]), std::string::npos);
    EXPECT_EQ(PasswordEntry("t", "u", "p", "", "", "Práce", "given-id").id, "given-id");
}

TEST(Payload, EmptyListIsTwoCharacters) { EXPECT_EQ(serialize_entries({}), "[]"); }

TEST(Payload, OneRecordExactText) {
    PasswordEntry e("Bank \"A\"", "me\\you", "p\tw\n", "https://a/b",
                    "line1\r\nline2\x01\x1f\x7f\xe2\x80\xa8", "Práce", "id-1");
    const std::string expected =
        "[\n"
        "  {\n"
        "    \"title\": \"Bank \\\"A\\\"\",\n"
        "    \"username\": \"me\\\\you\",\n"
        "    \"password\": \"p\\tw\\n\",\n"
        "    \"url\": \"https://a/b\",\n"
        "    \"note\": \"line1\\r\\nline2\\u0001\\u001f\x7f\xe2\x80\xa8\",\n"
        "    \"category\": \"Práce\",\n"
        "    \"id\": \"id-1\"\n"
        "  }\n"
        "]";
    EXPECT_EQ(serialize_entries({e}), expected);
    EXPECT_EQ(json_quote("\b\f/"), "\"\\b\\f/\"");
}

TEST(Payload, TwoRecordsCommaAfterFirstClosingBrace) {
    const std::string text = serialize_entries({PasswordEntry("a", "", "", "", "", "Osobní", "1"),
                                                PasswordEntry("b", "", "", "", "", "Osobní", "2")});
    EXPECT_NE(text.find("  },\n  {\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "  }\n]");
}

TEST(Payload, RoundTripAndMembersByName) {
    bool repaired = true;
    auto entries = parse_entries(
        R"([{"id":"x","category":"Práce","note":"n","url":"u","password":"p","username":"u2","title":"t"}])",
        repaired);
    EXPECT_FALSE(repaired);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], PasswordEntry("t", "u2", "p", "u", "n", "Práce", "x"));
    bool again = true;
    EXPECT_EQ(parse_entries(serialize_entries(entries), again), entries);

    auto defaults = parse_entries(R"([{"title":"t","username":"u","password":"p","id":"k"}])", repaired);
    EXPECT_EQ(defaults[0].url, "");
    EXPECT_EQ(defaults[0].category, "Osobní");
}

TEST(Payload, FalseLikeIdsAreRepaired) {
    for (const char* id : {"", "null", "false", "0", "0.0", "[]", "{}", "\"\""}) {
        std::string text = std::string(R"([{"title":"t","username":"u","password":"p")") +
                           (std::string(id).empty() ? "" : std::string(",\"id\":") + id) + "}]";
        bool repaired = false;
        auto entries = parse_entries(text, repaired);
        EXPECT_TRUE(repaired) << text;
        EXPECT_EQ(entries.at(0).id.size(), 36u) << text;
    }
}

TEST(Payload, DamagedPayloadsAreValueErrors) {
    const char* cases[] = {
        "not json",
        "\xEF\xBB\xBF[]",
        "{\"title\":\"t\"}",
        "[1]",
        R"([{"title":"t","username":"u"}])",
        R"([{"title":"t","username":"u","password":"p","extra":"x"}])",
        R"([{"title":5,"username":"u","password":"p"}])",
        R"([{"title":"t","username":"u","password":"p","id":7}])",
        "[\"\xff\"]",
    };
    for (const char* text : cases) {
        bool repaired = false;
        EXPECT_THROW(parse_entries(text, repaired), VaultValueError) << text;
    }
}

TEST(Payload, OnePassReaderAgreesWithTheTree) {
    const std::string written = serialize_entries(
        {PasswordEntry("Česká spořitelna 12", "jana@example.cz", "p\"q\\r", "https://x.cz/", "", "Práce",
                       "1"),
         PasswordEntry("řádky\na\ttab", "\x01\x1f", "", "", "poznámka \u00e9 \"", "Osobní", "2")});
    const struct {
        std::string text;
        bool one_pass;  // read by the one-pass reader, or left to the tree
    } cases[] = {
        {written, true},
        {"[]", true},
        {" [ { \"title\" : \"t\" , \"username\":\"u\",\"password\":\"p\",\"id\":\"7\" } ] \n", true},
        {R"([{"title":"a","title":"b","username":"u","password":"p","id":"1"}])", true},  // the last counts
        {R"([{"title":"t","username":"u","password":"p"}])", true},                       // a fresh id
        {"[{\"title\":\"a\tb\",\"username\":\"u\",\"password\":\"p\",\"id\":\"1\"}]", false},  // a raw tab
        {R"([{"\u0074itle":"t","username":"u","password":"p","id":"1"}])", false},
        {R"([{"title":"t","username":"u","password":"p","id":null}])", false},
        {R"([{"title":"t","username":"u","password":"p","id":"1"}] [])", false},
        {R"([{"title":"t","username":"u","password":"p","id":"1"},])", false},
        {R"([{"title":"t","username":"u"}])", false},
    };
    for (const auto& c : cases) {
        const std::string padded = c.text + std::string(64, ' ');
        const std::string_view text(padded.data(), c.text.size());
        bool plain_repaired = false, tree_repaired = false;
        const auto plain = parse_plain_entries(text, plain_repaired);
        EXPECT_EQ(plain.has_value(), c.one_pass) << c.text;
        std::optional<std::vector<PasswordEntry>> tree;
        try {
            tree = parse_entries_by_tree(text, tree_repaired);
        } catch (const VaultValueError&) {
        }
        if (!plain) continue;
        ASSERT_TRUE(tree) << c.text;
        ASSERT_EQ(plain->size(), tree->size()) << c.text;
        EXPECT_EQ(plain_repaired, tree_repaired) << c.text;
        for (std::size_t i = 0; i < tree->size(); ++i) {
            auto record = (*plain)[i];
            if (plain_repaired) record.id = (*tree)[i].id;
            EXPECT_EQ(record, (*tree)[i]) << c.text;
        }
    }
    bool repaired = false;
    const auto records = parse_entries(written, repaired);
    EXPECT_EQ(records.at(1).username, "\x01\x1f");
    EXPECT_EQ(records.at(0).password, "p\"q\\r");
    EXPECT_EQ(parse_entries(R"([{"title":"a","title":"b","username":"u","password":"p","id":"1"}])", repaired)
                  .at(0)
                  .title,
              "b");
}

// A large payload is read in stretches at the same time, cut where one record ends and the next
// begins. Whatever the payload, the answer must be the one-pass reader's over the whole of it, and
// the buffer must hold its own bytes again afterwards.
TEST(Payload, ReadInPartsAgreesWithOnePass) {
    std::vector<PasswordEntry> records;
    for (int i = 0; i < 40; ++i)
        records.emplace_back(
            "Česká spořitelna " + std::to_string(i), "jana" + std::to_string(i) + "@seznam.cz",
            i % 7 == 0 ? "krátké" : "heslo-ktere-je-delsi-" + std::to_string(i),
            "https://x.cz/" + std::to_string(i), i == 5 ? "text\n  },\n  {\n jako mezi záznamy" : "", "Práce",
            "id" + std::to_string(i));
    const std::string written = serialize_entries(records);
    std::string without_id = written;  // one record in the middle has no id
    const std::size_t id_at = without_id.find(",\n    \"id\": \"id20\"");
    without_id.erase(id_at, std::string(",\n    \"id\": \"id20\"").size());
    std::string damaged_last = written;  // the last record's password is a number
    damaged_last.replace(damaged_last.rfind("\"password\": \""), 13, "\"password\": 7,\"x\":\"");
    // The pattern between records inside a list inside a record, and after a raw line break in a
    // string: neither is a list of text records, read whole or in parts.
    const std::string nested =
        "[\n  {\n    \"title\": \"t\", \"username\": \"u\", \"password\": \"p\", \"id\": [\n  {\n  },\n  {\n "
        " }\n]\n  },\n  {\n    \"title\": \"t\", \"username\": \"u\", \"password\": \"p\"\n  }\n]";
    const std::string raw_break =
        "[\n  {\n    \"title\": \"a\n  },\n  {\n\", \"username\": \"u\", \"password\": \"p\"\n  }\n]";
    const std::string trailing = written + " []";
    for (const std::string* text : std::initializer_list<const std::string*>{
             &written, &without_id, &damaged_last, &nested, &raw_break, &trailing}) {
        bool whole_repaired = false;
        std::string whole_copy = *text + std::string(64, ' ');
        const auto whole =
            parse_plain_entries(std::string_view(whole_copy.data(), text->size()), whole_repaired);
        for (std::size_t parts : {1, 2, 3, 8, 100}) {
            std::string buffer = *text + std::string(64, ' ');
            bool repaired = false;
            const auto read = parse_plain_entries_in_parts(buffer.data(), text->size(), parts, repaired);
            EXPECT_EQ(buffer.substr(0, text->size()), *text) << "parts " << parts;
            ASSERT_EQ(read.has_value(), whole.has_value()) << *text << " parts " << parts;
            if (!read) continue;
            EXPECT_EQ(repaired, whole_repaired);
            ASSERT_EQ(read->size(), whole->size());
            for (std::size_t i = 0; i < read->size(); ++i) {
                auto record = (*read)[i];
                if (i == 20 && repaired) record.id = (*whole)[i].id;
                EXPECT_EQ(record, (*whole)[i]) << "parts " << parts << " record " << i;
            }
        }
    }
    bool repaired = false;
    std::string buffer = written + std::string(64, ' ');
    const auto read = parse_plain_entries_in_parts(buffer.data(), written.size(), 8, repaired);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, records);
    EXPECT_EQ(read->at(5).note, "text\n  },\n  {\n jako mezi záznamy");
    std::string no_id_buffer = without_id + std::string(64, ' ');
    ASSERT_TRUE(parse_plain_entries_in_parts(no_id_buffer.data(), without_id.size(), 8, repaired));
    EXPECT_TRUE(repaired);
}

// A large list is counted and written in parts at the same time: byte for byte the records one
// after another, escapes included.
// GCC 12 at -O3 warns falsely that `"..." + std::to_string(i)` may copy overlapping memory inside
// std::string (GCC bug 105329: sizes of exabytes at a negative offset); silenced for this test alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(Payload, LargeListWrittenInPartsIsTheRecordsInOrder) {
    std::vector<PasswordEntry> records;
    for (int i = 0; i < 30000; ++i)
        records.emplace_back("Účet " + std::to_string(i), i % 1000 == 0 ? "uvozovky \" a \\ a \x01" : "u",
                             "p" + std::to_string(i), "", i % 3 ? "" : "řádek\nřádek", "Práce",
                             std::to_string(i));
    std::string expected = "[\n";
    for (std::size_t i = 0; i < records.size(); ++i)
        expected += entry_json(records[i], 2) + (i + 1 < records.size() ? ",\n" : "\n");
    expected += "]";
    EXPECT_EQ(serialize_entries(records), expected);
    const std::vector<PasswordEntry> bare(3, PasswordEntry("", "", "", "", "", "", "1"));
    EXPECT_GE(serialized_size_hint(bare), serialize_entries(bare).size())
        << "records without text need room too";
    EXPECT_EQ(entries_json(records, false).find("\"password\""), std::string::npos);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// A record count that leaves a remainder for every part count from 2 to 8: the last part takes
// the records the others leave, so every record is written, in order.
TEST(Payload, RecordsThatDoNotDivideIntoThePartsAreAllWritten) {
    std::vector<PasswordEntry> records;
    for (int i = 0; i < 840 * 24 + 1; ++i)
        records.emplace_back("Účet " + std::to_string(i), "u", "p" + std::to_string(i), "", "", "Práce",
                             std::to_string(i));
    std::string expected = "[\n";
    for (std::size_t i = 0; i < records.size(); ++i)
        expected += entry_json(records[i], 2) + (i + 1 < records.size() ? ",\n" : "\n");
    expected += "]";
    for (std::size_t parts = 2; parts <= 8; ++parts) {
        ASSERT_NE(records.size() % parts, 0u);
        std::string written;
        append_entries_json_in_parts(written, records, true, parts);
        // Compared whole but not printed: a difference of two megabyte texts takes gtest minutes.
        EXPECT_EQ(written.size(), expected.size()) << parts << " parts";
        EXPECT_TRUE(written == expected) << parts << " parts";
    }
    // And with this machine's part count, through the save's own call.
    const std::string saved = serialize_entries(records);
    EXPECT_TRUE(saved == expected);
    bool repaired = false;
    EXPECT_EQ(parse_entries(saved, repaired).size(), records.size());
}

// Wherever a cut falls inside a four-byte character, it moves on to the next character's start
// (up to three bytes): a text of such characters behind an ASCII prefix of 0 to 3 bytes is valid
// for every part count and size.
TEST(Payload, Utf8CutsInsideACharacterMoveToItsEnd) {
    const std::string key = "\xF0\x9F\x94\x91";
    for (std::size_t prefix = 0; prefix < 4; ++prefix) {
        std::string text(prefix, 'a');
        for (int characters = 1; characters <= 12; ++characters) {
            text += key;
            for (std::size_t parts = 2; parts <= 8; ++parts)
                EXPECT_TRUE(valid_utf8_in_parts(text, parts))
                    << "prefix " << prefix << ", " << characters << " characters, " << parts << " parts";
        }
        // Large enough that the save's own check cuts it into this machine's parts.
        while (text.size() < (9u << 20)) text += key;
        EXPECT_TRUE(valid_utf8(text)) << "prefix " << prefix;
        for (std::size_t parts = 2; parts <= 8; ++parts)
            EXPECT_TRUE(valid_utf8_in_parts(text, parts)) << "prefix " << prefix << ", " << parts << " parts";
    }
}

// The check a save makes before it encrypts: a large text is checked in parts, cut only where a
// character begins.
TEST(Payload, Utf8CheckedInParts) {
    std::string four_byte;  // every character four bytes long, so a cut at any byte falls inside one
    while (four_byte.size() < (9u << 20)) four_byte += "\xF0\x9F\x94\x91";
    EXPECT_TRUE(valid_utf8(four_byte));
    for (std::size_t at : {std::size_t{0}, four_byte.size() / 8 * 3 + 1, four_byte.size() - 1}) {
        std::string bad = four_byte;
        bad[at] = '\xFF';
        EXPECT_FALSE(valid_utf8(bad)) << at;
    }
    std::string cut_short = four_byte;  // a character missing its last byte just before a cut
    cut_short.erase(four_byte.size() / 8 * 5 - 1, 1);
    EXPECT_FALSE(valid_utf8(cut_short));
}

// Texts of a large vault are decoded in parts at the same time: the same bytes as the text in one
// piece, and a bad character in any part still found.
TEST(Base64, LargeTextsDecodeInParts) {
    std::string bytes(6'000'001, '\0');
    std::uint32_t x = 12345;
    for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    const std::string standard = base64_encode(bytes), url = base64url_encode(bytes);
    EXPECT_EQ(base64_decode_lenient(standard), bytes);
    EXPECT_EQ(base64url_decode_strict(url), bytes);
    std::string in_place = url;
    ASSERT_TRUE(base64url_decode_strict_in_place(in_place));
    EXPECT_EQ(in_place, bytes);
    for (std::size_t at : {std::size_t{0}, url.size() / 2 + 1, url.size() - 5}) {
        std::string bad = url;
        bad[at] = '+';
        EXPECT_FALSE(base64url_decode_strict(bad)) << at;
        EXPECT_FALSE(base64url_decode_strict_in_place(bad)) << at;
        std::string spaced = standard;  // a character outside the alphabet is skipped by the lenient reader
        spaced.insert(at, "\n");
        EXPECT_EQ(base64_decode_lenient(spaced), bytes) << at;
    }
    // An envelope's payload is decoded into the front of the file's own buffer.
    const std::string salt(16, '\x07');
    EXPECT_EQ(classify_vault_file(build_envelope(salt, bytes)), (VaultFileContent{bytes, salt}));
    EXPECT_EQ(classify_vault_file_by_parser(build_envelope(salt, bytes)), (VaultFileContent{bytes, salt}));
}

TEST(Base64, EncodeBothAlphabets) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8=");
}

TEST(Base64, LenientDecoder) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},
        {" \n-_", std::string()},
        {"Zm9v", std::string("foo")},
        {"Zm\n9 v", std::string("foo")},
        {"Zm9v====", std::string("foo")},
        {"Zg==", std::string("f")},
        {"Zg", std::nullopt},
        {"Zg=", std::nullopt},
        {"Z=g=", std::nullopt},      // the "=" must stand after the last alphabet character
        {"Zh==", std::string("f")},  // leftover bits ignored
        {"Zm8=", std::string("fo")},
        {"Zm8", std::nullopt},
        {"Zm9vY", std::nullopt},
        {"Zm9vYg=\n=", std::string("foob")},
        // The same rules when characters are skipped, not only for text that is alphabet then "=".
        {"Zm8\n=", std::string("fo")},
        {"Z m8=", std::string("fo")},
        {"Zm\n8", std::nullopt},
        {"Z\ng\n=\n=", std::string("f")},
        {"Z\ng=", std::nullopt},
        {"Zm9v\nYmFy==", std::string("foobar")},
        {"Zm9\nvY", std::nullopt},
        {"Zh\n==", std::string("f")},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_decode_lenient(c.text), c.bytes) << c.text;
}

TEST(Envelope, ExactBytesAndClassification) {
    const std::string salt(16, '\x01');
    const std::string envelope = build_envelope(salt, "TOKEN-text_=");
    EXPECT_EQ(envelope,
              "{\"version\":2,\"salt\":\"AQEBAQEBAQEBAQEBAQEBAQ==\",\"payload\":\"VE9LRU4tdGV4dF89\"}");
    auto content = classify_vault_file(envelope);
    EXPECT_EQ(content, classify_vault_file_by_parser(envelope));
    ASSERT_TRUE(content.salt);
    EXPECT_EQ(*content.salt, salt);
    EXPECT_EQ(content.token, "TOKEN-text_=");
}

namespace {

std::string file_bytes(int fd) {
    std::string bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// The first `size` bytes of the buffer are zeros (a wiped string is empty, its buffer still there).
bool wiped(const std::string& text, std::size_t size) {
    const std::string_view buffer(text.data(), std::min(size, text.capacity()));
    return text.empty() && buffer.find_first_not_of('\0') == std::string_view::npos;
}

}  // namespace

// The envelope written while the token is encrypted, in parts on other threads, is the envelope of
// the whole token byte for byte, whatever the payload's size against the encryption's steps (32
// bytes), the token's parts (9 * 16 = 144 bytes, the first 25 of them its header) and
// the number of writers.
TEST(Envelope, WrittenInPartsIsTheWholeTokensEnvelope) {
    const Fernet cipher(base64url_encode(std::string(32, '\x5a')));
    const std::string salt(16, '\x07');
    std::array<unsigned char, 16> iv{};
    for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<unsigned char>(i * 11);
    const EnvelopeWriting small{144, 32, 0};
    for (std::size_t writers : {0, 1, 3}) {
        for (std::size_t size : {0, 1, 15, 16, 17, 47, 48, 49, 118, 119, 120, 143, 144, 145, 1000, 5000}) {
            std::string data(size, '\0');
            for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i * 7 % 26);
            const std::string expected = build_envelope(salt, cipher.encrypt_at(data, 1234567890, iv));
            std::string message = Fernet::message_buffer(size);
            message += data;
            const int fd = ::memfd_create("envelope", 0);
            ASSERT_GE(fd, 0);
            EnvelopeWriting how = small;
            how.writers = writers;
            write_envelope_of_message_at(fd, "envelope", salt, cipher, message, 1234567890, iv, how);
            EXPECT_EQ(file_bytes(fd), expected) << size << " bytes, " << writers << " writers";
            EXPECT_TRUE(wiped(message, Fernet::token_size(size + 25))) << "the message is wiped";
            ::close(fd);
        }
    }
    // With the default parts, a token of several parts and a last one cut short.
    std::string data(3 * (9 << 17) + 100, 'x');
    std::string message = Fernet::message_buffer(data.size());
    message += data;
    const int fd = ::memfd_create("envelope", 0);
    write_envelope_of_message_at(fd, "envelope", salt, cipher, message, 77, iv);
    EXPECT_EQ(file_bytes(fd), build_envelope(salt, cipher.encrypt_at(data, 77, iv)));
    ::close(fd);
}

// A write that fails part-way (a full disk) ends the whole write with that error, whether the
// part was written on another thread or on the caller's.
TEST(Envelope, FailedPartWriteIsTheWritesError) {
    const Fernet cipher(base64url_encode(std::string(32, '\x5a')));
    for (std::size_t writers : {0, 2}) {
        std::string message = Fernet::message_buffer(100000);
        message.append(100000, 'y');
        const int fd = ::memfd_create("envelope", 0);
        ASSERT_GE(fd, 0);
        {
            const kalvor::testing::FileSizeLimit limit(1000);  // the head fits, the parts do not
            EXPECT_THROW(write_envelope_of_message(fd, "envelope", "salt", cipher, message,
                                                   EnvelopeWriting{144, 32, writers}),
                         FileError)
                << writers;
        }
        EXPECT_TRUE(wiped(message, 100000));
        ::close(fd);
    }
}

TEST(Envelope, ClassificationTable) {
    const std::string s = "\"AQEBAQEBAQEBAQEBAQEBAQ==\"";
    const std::string p = "\"VE9L\"";
    struct Case {
        std::string text;
        bool envelope;
    } cases[] = {
        {"{\"version\":2.0,\"salt\":" + s + ",\"payload\":" + p + "}", true},
        {"{\"version\":2e0,\"salt\":" + s + ",\"payload\":" + p + "}", true},
        {"{\"version\":20e-1,\"salt\":" + s + ",\"payload\":" + p + "}", true},
        {" {\n \"payload\" : " + p + ", \"salt\": " + s + ", \"version\": 2 }\n", true},
        {"{\"version\":\"2\",\"salt\":" + s + ",\"payload\":" + p + "}", false},
        {"{\"version\":true,\"salt\":" + s + ",\"payload\":" + p + "}", false},
        {"{\"version\":null,\"salt\":" + s + ",\"payload\":" + p + "}", false},
        {"{\"version\":3,\"salt\":" + s + ",\"payload\":" + p + "}", false},
        {"{\"salt\":" + s + ",\"payload\":" + p + "}", false},
        {"\xEF\xBB\xBF{\"version\":2,\"salt\":" + s + ",\"payload\":" + p + "}", false},
        {"{\"version\":2,\"salt\":\"AQEBAQEBAQEBAQEBAQEBAQ\",\"payload\":" + p + "}", false},
        {"{\"version\":2,\"salt\":\"AQEB AQEB\\nAQEBAQEBAQEBAQ==\",\"payload\":" + p + "}", true},
        {"{\"version\":2,\"salt\":\"AQ\xc3\xa9==\",\"payload\":" + p + "}", false},
        {"{\"version\":2,\"salt\":5,\"payload\":" + p + "}", false},
        {"{\"version\":2,\"salt\":" + s + "}", false},
        {"{\"version\":2,\"version\":1,\"salt\":" + s + ",\"payload\":" + p + "}", false},
        {"{\"version\":1,\"version\":2,\"salt\":" + s + ",\"payload\":" + p + "}", true},
        {"[2]", false},
        {"gAAAAABk-token", false},
        {"{\"version\":2,\"salt\":\"\xff\",\"payload\":" + p + "}", false},
    };
    for (const auto& c : cases) {
        auto content = classify_vault_file(c.text);
        EXPECT_EQ(content, classify_vault_file_by_parser(c.text)) << c.text;
        EXPECT_EQ(content.salt.has_value(), c.envelope) << c.text;
        if (c.envelope) {
            EXPECT_EQ(*content.salt, std::string(16, '\x01')) << c.text;
        } else {
            EXPECT_EQ(content.token, c.text);
        }
    }
}
