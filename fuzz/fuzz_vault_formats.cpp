// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to every reader of outside data in the vault: the file classification,
// the lenient base64 decoder, the token reader and the payload reader; and to the reader of the
// settings file beside it.
#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/app/settings.hpp"
#include "core/vault/base64.hpp"
#include "core/vault/errors.hpp"
#include "core/vault/fernet.hpp"
#include "core/vault/payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const auto content = kalvor::classify_vault_file(bytes);
    if (!content.salt && content.token != bytes) __builtin_trap();  // a legacy file is handed on whole
    if (kalvor::classify_vault_file_by_parser(bytes) != content) __builtin_trap();  // the shortcut agrees

    if (const auto decoded = kalvor::base64_decode_lenient(bytes)) {
        // Re-encoding what was decoded must decode to the same bytes.
        if (kalvor::base64_decode_lenient(kalvor::base64_encode(*decoded)) != decoded) __builtin_trap();
    }

    static const kalvor::Fernet fernet("cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=");
    (void)fernet.decrypt(content.token);

    try {
        bool repaired = false;
        const auto entries = kalvor::parse_entries(bytes, repaired);
        // What was read must write back and read again to the same records.
        bool again = false;
        if (kalvor::parse_entries(kalvor::serialize_entries(entries), again) != entries) __builtin_trap();
    } catch (const kalvor::VaultValueError&) {
    }
    {
        // The one-pass reader accepts only what the tree reader reads to the same records (ids
        // drawn afresh for records without one aside).
        const simdjson::padded_string padded(bytes);
        const std::string_view text(padded.data(), padded.size());
        bool plain_repaired = false;
        auto plain = kalvor::parse_plain_entries(text, plain_repaired);
        // Read in stretches at the same time: the same answer, and the bytes put back.
        simdjson::padded_string parts_copy(bytes);
        bool parts_repaired = false;
        const auto in_parts =
            kalvor::parse_plain_entries_in_parts(parts_copy.data(), parts_copy.size(), 3, parts_repaired);
        if (std::string_view(parts_copy.data(), parts_copy.size()) != text) __builtin_trap();
        if (in_parts.has_value() != plain.has_value() ||
            (plain && (in_parts->size() != plain->size() || parts_repaired != plain_repaired)))
            __builtin_trap();
        for (std::size_t i = 0; plain && i < plain->size(); ++i) {
            auto record = (*in_parts)[i];
            if (plain_repaired) record.id = (*plain)[i].id;
            if (record != (*plain)[i]) __builtin_trap();
        }
        if (plain) {
            bool tree_repaired = false;
            auto tree = kalvor::parse_entries_by_tree(text, tree_repaired);  // throws: a fault
            if (plain_repaired != tree_repaired || plain->size() != tree.size()) __builtin_trap();
            for (std::size_t i = 0; i < tree.size(); ++i) {
                if (plain_repaired) (*plain)[i].id = tree[i].id;  // fresh ids differ; the rest may not
                if ((*plain)[i] != tree[i]) __builtin_trap();
            }
        }
    }

    // A setting is one of the allowed ids or the default, whatever the file holds; a document as
    // the program writes it reads back to its own ids.
    static const std::vector<std::string> ids = {"cs", "sk", "en", "es", "de"};
    for (const char* member : {"language", "color_scheme"}) {
        const std::string value = kalvor::setting_from_text(bytes, member, "cs", ids);
        if (value != "cs" && std::find(ids.begin(), ids.end(), value) == ids.end()) __builtin_trap();
    }
    const std::string& id = ids[size % ids.size()];
    if (simdjson::validate_utf8(bytes.data(), bytes.size()) &&
        kalvor::setting_from_text(kalvor::settings_document(bytes, id), "language", "cs", ids) != id)
        __builtin_trap();
    return 0;
}
