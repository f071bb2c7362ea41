// Feeds arbitrary bytes to every reader of outside data in the vault: the file classification,
// the lenient base64 decoder, the token reader and the payload reader; and to the reader of the
// settings file beside it.
#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/settings.hpp"
#include "vault/base64.hpp"
#include "vault/errors.hpp"
#include "vault/fernet.hpp"
#include "vault/payload.hpp"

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

    // A setting is one of the allowed ids or the default, whatever the file holds; a document as
    // the program writes it reads back to its own ids.
    static const std::vector<std::string> ids = {"cs", "sk", "en", "es", "de"};
    for (const char* member : {"language", "color_scheme"}) {
        const std::string value = kalvor::setting_from_text(bytes, member, "cs", ids);
        if (value != "cs" && std::find(ids.begin(), ids.end(), value) == ids.end()) __builtin_trap();
    }
    const std::string id = ids[size % ids.size()];
    if (simdjson::validate_utf8(bytes.data(), bytes.size()) &&
        kalvor::setting_from_text(kalvor::settings_document(bytes, id), "language", "cs", ids) != id)
        __builtin_trap();
    return 0;
}
