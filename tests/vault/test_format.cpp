#include <gtest/gtest.h>

#include "vault/base64.hpp"
#include "vault/entry.hpp"
#include "vault/errors.hpp"
#include "vault/payload.hpp"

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
