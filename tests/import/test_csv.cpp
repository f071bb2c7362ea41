// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding of CSV bytes and the CSV row rules, on bytes in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "core/import/csv.hpp"
#include "import/utf16.hpp"
#include "support/temp_home.hpp"

namespace kalvor {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

// The cases follow the order of attempts: UTF-8, then UTF-16 when a mark is there, then
// Windows-1250. An attempt counts only if it fits all the bytes, so one bad sequence sends the
// whole input on. FF FE 61 has a UTF-16 mark but only half a unit after it, so even the mark is
// read as Windows-1250 and becomes "˙ţ".
TEST(CsvDecoding, FirstEncodingThatFitsTheWholeFileWins) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // A hex escape takes in every hex digit after it, so a literal is broken before a letter such
    // as "a", and "be" in the Windows-1250 case is written as \x62\x65.
    const Case cases[] = {
        {"UTF-8", "název,heslo\r\nžluťoučký kůň 😀", "název,heslo\r\nžluťoučký kůň 😀"},
        {"UTF-8 byte-order mark dropped", "\xEF\xBB\xBFnázev", "název"},
        {"only the first UTF-8 mark is a mark",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "a",
         "\xEF\xBB\xBF"
         "a"},
        {"UTF-8 noncharacter", "a\xEF\xBF\xBF", "a\xEF\xBF\xBF"},
        {"empty file", "", ""},
        {"UTF-16 LE with mark", utf16(u"název,😀\r\n", false), "název,😀\r\n"},
        {"UTF-16 BE with mark", utf16(u"název,😀\r\n", true), "název,😀\r\n"},
        {"UTF-16 mark alone", "\xFE\xFF", ""},
        {"Windows-1250",
         "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2 \xFAp\xECl \xEF\xE1\x62\x65lsk\xE9 \xF3\x64y "
         "\x80\x84",
         "Příliš žluťoučký kůň úpěl ďábelské ódy €„"},
        // Without a mark UTF-16 is never tried: ASCII letters come out with zero characters between them.
        {"UTF-16 without mark", utf16(u"name,url", false, false), "n\0a\0m\0e\0,\0u\0r\0l\0"s},
        {"UTF-16 of odd length",
         "\xFF\xFE"
         "a",
         "˙ţa"},
        {"UTF-16 lone surrogate",
         "\xFF\xFE\x00\xD8"
         "a\x00"s,
         "˙ţ\0Řa\0"s},
        {"overlong UTF-8", "\xC0\xAF", "ŔŻ"},
        {"UTF-8 encoded surrogate", "\xED\xA0\x80", "í\u00A0€"},
        {"UTF-8 beyond U+10FFFF", "\xF5\x80\x80\x80", "ő€€€"},
        {"UTF-8 cut off at the end", "ab\xC5", "abĹ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_csv_bytes(c.bytes), c.text);
    }
}

TEST(CsvDecoding, TheFiveUndefinedWindows1250BytesFailTheLastAttempt) {
    // The hex text serves twice: stoi with base 16 turns it into the byte, and the error message
    // must contain the same spelling.
    for (const char* hex : {"0x81", "0x83", "0x88", "0x90", "0x98"}) {
        SCOPED_TRACE(hex);
        // 0xE1 followed by a comma is not UTF-8, and there is no UTF-16 mark.
        const std::string bytes = "n\xE1zev,"s + static_cast<char>(std::stoi(hex, nullptr, 16)) + "\r\n";
        try {
            decode_csv_bytes(bytes);
            ADD_FAILURE() << "decoded";
        } catch (const CsvDecodeError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Windows-1250"));
            // Positions count bytes from zero: n, 0xE1, z, e, v and the comma are 0 to 5, so the
            // bad byte is at 6.
            EXPECT_THAT(error.what(), HasSubstr("bajt "s + hex + " na pozici 6"));
        }
        EXPECT_THROW(read_csv_rows_from_bytes(bytes), CsvDecodeError);
    }
}

TEST(CsvDecoding, EveryOtherHighByteIsOneWindows1250Character) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        if (byte == 0x81 || byte == 0x83 || byte == 0x88 || byte == 0x90 || byte == 0x98) continue;
        SCOPED_TRACE(byte);
        const std::string text = decode_csv_bytes(std::string(1, static_cast<char>(byte)));  // never UTF-8
        int32_t offset = 0;
        UChar32 c;
        // U8_NEXT moves offset past one code point and leaves c negative when the bytes are
        // ill-formed, so the range check below also rejects broken output.
        U8_NEXT(text.data(), offset, static_cast<int32_t>(text.size()), c);
        // 0x80 must give the three bytes of "€", so offset ends at 3; a second character would
        // leave offset short of the size.
        EXPECT_EQ(static_cast<std::size_t>(offset), text.size()) << "one code point";
        // 0xA0 is the lowest result allowed because the C1 controls are U+0080 to U+009F; U+FFFD
        // is the replacement character.
        EXPECT_TRUE(c >= 0xA0 && c != 0xFFFD) << "a real character, not a C1 control: U+" << std::hex << c;
    }
}

// The first line gives the column names and the rest give rows. A row keeps its own number of
// fields whatever the header's width: ",,," under the single column h gives four empty fields. A
// blank line is dropped among the rows, but as the first line it gives an empty header, and the
// line after it is then an ordinary row.
TEST(CsvRows, RowRules) {
    struct Case {
        const char* name;
        std::string text;
        Names names;
        Rows rows;
    };
    const Case cases[] = {
        {"CR LF", "a,b\r\n1,2\r\n3,4\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        {"LF, CR and no line end at the end", "a\n1\r2\r\n3", {"a"}, {{"1"}, {"2"}, {"3"}}},
        {"quoted comma, doubled quote and line breaks",
         "h\r\n\"x,\"\"y\"\"\r\nz\nw\rv\",2\r\n",
         {"h"},
         {{"x,\"y\"\r\nz\nw\rv", "2"}}},
        {"quote inside an unquoted field", "h\r\nab\"c,d\"\r\n", {"h"}, {{"ab\"c", "d\""}}},
        {"space before a quote keeps the field unquoted", "h\r\n \"a,b\"\r\n", {"h"}, {{" \"a", "b\""}}},
        {"spaces after a comma stay", "h\r\na , b\r\n", {"h"}, {{"a ", " b"}}},
        {"text after the closing quote joins the field", "h\r\n\"ab\"cd\"e,f\r\n", {"h"}, {{"abcd\"e", "f"}}},
        {"empty lines are no rows", "h\r\n\r\n1\r\n\n\r2\r\n\r\n", {"h"}, {{"1"}, {"2"}}},
        {"empty first line: no column names", "\r\nname,url\r\nx,y\r\n", {}, {{"name", "url"}, {"x", "y"}}},
        {"a line of commas", "h\r\n,,,\r\n", {"h"}, {{"", "", "", ""}}},
        {"a quoted empty field is a row", "h\r\n\"\"\r\n", {"h"}, {{""}}},
        {"trailing comma", "h\n1,", {"h"}, {{"1", ""}}},
        {"unclosed quote runs to the end", "h\n1,\"ab\r\n", {"h"}, {{"1", "ab\r\n"}}},
        {"zero characters are ordinary", "h\n\0a,b\0"s, {"h"}, {{"\0a"s, "b\0"s}}},
        {"empty text", "", {}, {}},
        {"header only", "name,url,username,password\r\n", {"name", "url", "username", "password"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CsvTable table = parse_csv_text(c.text);
        EXPECT_EQ(table.column_names, c.names);
        EXPECT_EQ(table.rows, c.rows);
    }
}

TEST(CsvRows, FieldLimitCountsCodePoints) {
    const std::string at_limit(CSV_FIELD_LIMIT, 'x');
    std::string czech_at_limit;  // twice the limit in bytes, exactly the limit in code points
    for (std::size_t i = 0; i < CSV_FIELD_LIMIT; ++i) czech_at_limit += "ž";
    // A field of exactly the limit must be accepted whether a comma ends it, as here, or a closing
    // quote does, as in the check below.
    EXPECT_EQ(parse_csv_text("h\r\n" + at_limit + ",x").rows.at(0).at(0), at_limit);
    EXPECT_EQ(parse_csv_text("h\r\n\"" + czech_at_limit + "\"").rows.at(0).at(0), czech_at_limit);

    struct Case {
        const char* name;
        std::string text;
    };
    // Each text is one code point over the limit. In the quoted case the two quotes after the x's
    // stand for one character and the third closes the field, which makes the limit plus one.
    const Case too_long[] = {
        {"unquoted", "h\r\n" + at_limit + "x"},
        {"quoted, a doubled quote counts once", "h\r\n\"" + at_limit + "\"\"\""},
        {"multi-byte", "h\r\n" + czech_at_limit + "ž"},
        {"in the header", at_limit + "x\r\n"},
        {"after the closing quote", "h\r\n\"" + at_limit + "\"x"},
    };
    for (const Case& c : too_long) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(parse_csv_text(c.text), CsvFormatError);
    }
}

TEST(CsvRows, FormatErrorNamesTheLineAndIsNotADecodingError) {
    // A line break inside an earlier quoted field counts as one line, whichever of the three it is.
    for (const char* line_break : {"\n", "\r\n", "\r"}) {
        // PrintToString shows the line break as an escape, so the trace tells the three apart.
        SCOPED_TRACE(::testing::PrintToString(std::string(line_break)));
        // Windows-1250 text (0xE1 is "á"), so the error comes from the last attempt and still passes
        // through.
        const std::string bytes = "n\xE1zev\r\n\"a" + std::string(line_break) + "b\"\r\n" +
                                  std::string(CSV_FIELD_LIMIT + 1, 'x') + "\r\n";
        try {
            read_csv_rows_from_bytes(bytes);
            FAIL() << "read";
        } catch (const CsvFormatError& error) {
            EXPECT_STREQ(error.what(), "Pole začínající na řádku 4 je delší než 131 072 znaků.");
        }
    }
}

TEST(CsvFile, ReadsTheFileAndReportsFileErrors) {
    testing::TempHome home;
    const auto file = home.path() / "export.csv";
    // UTF-16 big-endian with a mark, so reading the file has to go through the decoding as well as
    // the row rules.
    testing::write_file(file, utf16(u"název,heslo\r\nžluť,kůň\r\n", true));
    const CsvTable table = read_csv_rows(file);
    EXPECT_EQ(table.column_names, (Names{"název", "heslo"}));
    EXPECT_EQ(table.rows, (Rows{{"žluť", "kůň"}}));

    struct Case {
        const char* name;
        std::filesystem::path path;
        const char* reason;
    };
    // A FIFO (a named pipe nobody writes to) is refused at once instead of blocking the import.
    const std::filesystem::path fifo = home.path() / "pipe.csv";
    // The mode lets the owner read the pipe, so the refusal has to come from the kind of file and
    // not from its permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Case failures[] = {
        {"missing", home.path() / "missing.csv", "soubor neexistuje"},
        {"directory", home.path(), "cesta vede ke složce"},
        {"fifo", fifo, "není to obyčejný soubor"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        try {
            read_csv_rows(c.path);
            ADD_FAILURE() << "read";
        } catch (const CsvFileError& error) {
            EXPECT_THAT(error.what(), HasSubstr(c.path.string()));
            EXPECT_THAT(error.what(), HasSubstr(c.reason));
        }
    }
}

}  // namespace
}  // namespace kalvor
