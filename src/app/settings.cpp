#include "app/settings.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include "vault/file_io.hpp"
#include "vault/paths.hpp"
#include "vault/payload.hpp"

namespace kalvor {
namespace {

[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

std::string load_setting(std::string_view member, std::string_view fallback,
                         const std::vector<std::string>& allowed) {
    const auto path = SETTINGS_FILE();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::string(fallback);
    std::string bytes;
    try {
        bytes = read_whole_file(path);
    } catch (const std::system_error&) {
        return std::string(fallback);  // a directory, no permission, ...
    }

    // The parser refuses a leading byte-order mark and invalid UTF-8, both of which give the
    // default like any other unreadable file. So does valid JSON that is not an object.
    const simdjson::padded_string json(bytes);
    simdjson::dom::parser parser;
    simdjson::dom::object object;
    if (parser.parse(json).get_object().get(object)) return std::string(fallback);

    // A repeated member name counts with its last occurrence.
    std::optional<simdjson::dom::element> value;
    for (const auto field : object)
        if (field.key == member) value = field.value;
    if (!value) return std::string(fallback);

    std::string_view text;
    if (value->get_string().get(text)) return std::string(fallback);
    for (const auto& id : allowed)
        if (id == text) return id;
    return std::string(fallback);
}

std::string settings_document(std::string_view color_scheme_id, std::string_view language_id) {
    return "{\n  \"color_scheme\": " + json_quote(color_scheme_id) +
           ",\n  \"language\": " + json_quote(language_id) + "\n}";
}

void save_settings(std::string_view color_scheme_id, std::string_view language_id) {
    ensure_app_dir();
    const auto path = SETTINGS_FILE();
    const std::string document = settings_document(color_scheme_id, language_id);

    // Written in place: the file is small and a lost write only loses two choices.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw_errno("Nelze otevřít soubor nastavení", path);
    std::size_t written = 0;
    while (written < document.size()) {
        const ssize_t n = ::write(fd, document.data() + written, document.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            throw_errno("Nelze zapsat soubor nastavení", path);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) throw_errno("Nelze dokončit zápis souboru nastavení", path);
}

}  // namespace kalvor
