// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/import/keepass_xml.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <string_view>
#include <variant>

#include "core/tools/totp.hpp"
#include "core/vault/base64.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/secure.hpp"

namespace kalvor {

namespace {

// XML text: the five special characters as entities, carriage returns as a character reference
// (a parser would turn a literal one into a line feed), and the control characters that XML 1.0
// cannot hold in any form left out.
void append_text(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') break;
                out += c;
        }
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// KeePass names entries and groups by 16 bytes in base64. A record's id is a UUID's text, so its
// entry keeps it; an id of another form gets a fresh one.
std::string uuid_base64(const std::string& id) {
    std::string bytes;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (id[i] == '-') continue;
        const int high = hex_digit(id[i]);
        const int low = i + 1 < id.size() ? hex_digit(id[i + 1]) : -1;
        if (high < 0 || low < 0) return uuid_base64(new_entry_id());
        bytes += static_cast<char>(high * 16 + low);
        ++i;
    }
    return bytes.size() == 16 ? base64_encode(bytes) : uuid_base64(new_entry_id());
}

void append_string(std::string& out, std::string_view key, std::string_view value, bool secret = false) {
    out += "\t\t\t\t\t<String><Key>";
    out += key;
    out += secret ? "</Key><Value ProtectInMemory=\"True\">" : "</Key><Value>";
    append_text(out, value);
    out += "</Value></String>\n";
}

void append_entry(std::string& out, const PasswordEntry& entry) {
    out += "\t\t\t\t<Entry>\n\t\t\t\t\t<UUID>" + uuid_base64(entry.id) + "</UUID>\n";
    append_string(out, "Title", entry.title);
    append_string(out, "UserName", entry.username);
    append_string(out, "Password", entry.password, true);
    append_string(out, "URL", entry.url);
    append_string(out, "Notes", entry.note);
    // Only a URI that gives a code here, in its plain form: KeePassXC reads no grouped secret.
    if (const auto uri = find_otpauth_uri(entry.note)) {
        auto parsed = parse_otpauth_uri(*uri);
        if (auto* parameters = std::get_if<TotpParameters>(&parsed)) {
            std::string plain = otpauth_uri(*parameters);
            append_string(out, "otp", plain, true);
            secure_wipe(plain);
            OPENSSL_cleanse(parameters->secret.data(), parameters->secret.size());
        }
    }
    out += "\t\t\t\t</Entry>\n";
}

// Room for the whole file at worst (every character escaped to six, the one-time code's URI as
// long as the note again): the text holds every password and is never moved, leaving a copy behind.
std::size_t worst_case_size(const std::vector<PasswordEntry>& entries) {
    std::size_t size = 1024;
    for (const PasswordEntry& e : entries)
        size += 1024 + 6 * (e.title.size() + e.username.size() + e.password.size() + e.url.size() +
                            2 * e.note.size() + 2 * e.category.size() + e.id.size());
    return size;
}

}  // namespace

std::string write_keepass_xml(const std::vector<PasswordEntry>& entries) {
    const std::size_t room = worst_case_size(entries);
    std::string out;
    out.reserve(room);
    out +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<KeePassFile>\n\t<Meta>\n\t\t<Generator>Kalvor</Generator>\n\t\t<DatabaseName>Kalvor</"
        "DatabaseName>\n"
        "\t</Meta>\n\t<Root>\n\t\t<Group>\n\t\t\t<UUID>" +
        uuid_base64(new_entry_id()) + "</UUID>\n\t\t\t<Name>Kalvor</Name>\n";
    // The three categories in their order, then any other category text a record carries, each a
    // group with its records in the vault's order.
    std::vector<std::string> groups = {CATEGORY_FAVORITE, CATEGORY_WORK, CATEGORY_PERSONAL};
    for (const PasswordEntry& entry : entries)
        if (std::find(groups.begin(), groups.end(), entry.category) == groups.end())
            groups.push_back(entry.category);
    for (const std::string& group : groups) {
        std::string body;
        body.reserve(room);
        for (const PasswordEntry& entry : entries)
            if (entry.category == group) append_entry(body, entry);
        if (body.empty()) continue;
        out += "\t\t\t<Group>\n\t\t\t\t<UUID>" + uuid_base64(new_entry_id()) + "</UUID>\n\t\t\t\t<Name>";
        append_text(out, group);
        out += "</Name>\n";
        out += body;
        out += "\t\t\t</Group>\n";
        secure_wipe(body);
    }
    out += "\t\t</Group>\n\t</Root>\n</KeePassFile>\n";
    return out;
}

void export_keepass_xml(const std::filesystem::path& path, const std::vector<PasswordEntry>& entries) {
    write_secret_file(path, write_keepass_xml(entries));
}

}  // namespace kalvor
