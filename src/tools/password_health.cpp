#include "tools/password_health.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "tools/password_tools.hpp"

namespace kalvor {

namespace {

constexpr std::size_t HASH_LENGTH = 40;
// A list line is 40 hex digits, a colon, a count and a line end; far longer ones are no list.
constexpr std::size_t MAX_LINE_LENGTH = 256;
// Below this span the remaining lines are read in one go instead of halving further.
constexpr std::uint64_t SCAN_SPAN = 4096;

std::size_t code_point_length(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::size_t n = 0;
    for (std::int32_t i = 0; i < length; ++n) {
        UChar32 c;
        U8_NEXT_OR_FFFD(s, i, length, c);
    }
    return n;
}

char upper_hex(char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string sha1_hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 selhalo.");
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * length);
    for (unsigned i = 0; i < length; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 0x0F];
    }
    return out;
}

BreachedPasswordList::BreachedPasswordList(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        throw BreachedListError("Seznam uniklých hesel nelze otevřít: " + path.string() + " (" +
                                std::strerror(errno) + ").");
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) {
        const int error = errno;
        ::close(fd_);
        throw BreachedListError("Seznam uniklých hesel nelze číst: " + path.string() + " (" +
                                std::strerror(error) + ").");
    }
    size_ = static_cast<std::uint64_t>(end);
}

BreachedPasswordList::~BreachedPasswordList() {
    if (fd_ >= 0) ::close(fd_);
}

std::string BreachedPasswordList::read_span(std::uint64_t start, std::uint64_t length) const {
    std::string buffer(static_cast<std::size_t>(std::min(length, size_ - std::min(start, size_))), '\0');
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n =
            ::pread(fd_, buffer.data() + got, buffer.size() - got, static_cast<off_t>(start + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw BreachedListError("Seznam uniklých hesel nelze číst: " + path_.string() + " (" +
                                    std::strerror(errno) + ").");
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    buffer.resize(got);
    return buffer;
}

std::optional<std::uint64_t> BreachedPasswordList::find_password(std::string_view password) const {
    return find_hash(sha1_hex(password));
}

std::optional<std::uint64_t> BreachedPasswordList::find_hash(std::string_view sha1_hex_text) const {
    if (sha1_hex_text.size() != HASH_LENGTH ||
        !std::all_of(sha1_hex_text.begin(), sha1_hex_text.end(), is_hex))
        return std::nullopt;
    std::string target(sha1_hex_text);
    std::transform(target.begin(), target.end(), target.begin(), upper_hex);

    // Compares the line's hash with the target; nullopt for a line that is not "HASH:COUNT".
    struct Probe {
        int order;  // <0 line before target, 0 equal, >0 after
        std::uint64_t count;
    };
    const auto probe = [&](const std::string& line) -> Probe {
        if (line.size() < HASH_LENGTH + 2 || line[HASH_LENGTH] != ':')
            throw BreachedListError(
                "Seznam uniklých hesel má řádek jiného tvaru než HASH:POČET: " + path_.string() + ".");
        std::string hash = line.substr(0, HASH_LENGTH);
        std::transform(hash.begin(), hash.end(), hash.begin(), upper_hex);
        const int order = hash.compare(target);
        std::uint64_t count = 0;
        if (order == 0) {
            for (std::size_t i = HASH_LENGTH + 1; i < line.size(); ++i) {
                if (line[i] < '0' || line[i] > '9')
                    throw BreachedListError("Seznam uniklých hesel má neplatný počet: " + path_.string() +
                                            ".");
                count = count * 10 + static_cast<std::uint64_t>(line[i] - '0');
            }
        }
        return {order, count};
    };

    // The line of `text` that begins at `at`, without its line end; nullopt when the text ends
    // before the line does (the caller's read was too short for it).
    const auto line_in = [](std::string_view text, std::size_t at) -> std::optional<std::string_view> {
        const auto newline = text.find('\n', at);
        if (newline == std::string_view::npos) return std::nullopt;
        std::string_view line = text.substr(at, newline - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    const auto too_long = [this] {
        return BreachedListError("Seznam uniklých hesel má příliš dlouhý řádek: " + path_.string() + ".");
    };

    // [low, high): low is a line start, high a line start or the end; every line that may hold
    // the target starts in it. Each halving is one read: from the byte before the middle to the end
    // of the first line that starts at or after it.
    std::uint64_t low = 0, high = size_;
    while (high - low > SCAN_SPAN) {
        const std::uint64_t middle = low + (high - low) / 2;
        std::string text = read_span(middle - 1, 2 * MAX_LINE_LENGTH);
        if (middle - 1 + text.size() >= size_) text += '\n';  // the last line may have no line end
        const auto newline = text.find('\n');
        if (newline == std::string::npos || newline >= MAX_LINE_LENGTH) throw too_long();
        const std::uint64_t start = middle + newline;
        if (start >= high) {
            high = middle;
            continue;
        }
        auto line = line_in(text, newline + 1);
        std::string rest;
        if (!line) {  // the line runs past what was read: read it from its start
            rest = read_span(start, MAX_LINE_LENGTH);
            if (start + rest.size() >= size_) rest += '\n';
            line = line_in(rest, 0);
            if (!line) throw too_long();
        }
        if (line->empty()) {  // a blank line can only be trailing: nothing after it
            high = start;
            continue;
        }
        const Probe p = probe(std::string(*line));
        if (p.order == 0) return p.count;
        if (p.order < 0)
            low = start;
        else
            high = start;
    }
    // The remaining span in one read, with room for the line that begins last in it.
    std::string text = read_span(low, high - low + MAX_LINE_LENGTH);
    if (low + text.size() >= size_) text += '\n';
    for (std::size_t at = 0; at < high - low && at < text.size();) {
        const auto line = line_in(text, at);
        if (!line) throw too_long();
        if (!line->empty()) {
            const Probe p = probe(std::string(*line));
            if (p.order == 0) return p.count;
            if (p.order > 0) break;
        }
        at = text.find('\n', at) + 1;
    }
    return std::nullopt;
}

PasswordHealthReport check_password_health(const std::vector<PasswordEntry>& entries,
                                           const BreachedPasswordList* breached) {
    std::unordered_map<std::string_view, std::size_t> uses;
    uses.reserve(entries.size());
    for (const PasswordEntry& entry : entries) ++uses[entry.password];
    std::vector<std::string_view> distinct;
    distinct.reserve(uses.size());
    for (const auto& [password, count] : uses) distinct.push_back(password);
    const std::vector<GuessEstimate> estimates = estimate_guesses_all(distinct);
    std::unordered_map<std::string_view, GuessEstimate> guesses;
    guesses.reserve(distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i) guesses.emplace(distinct[i], estimates[i]);

    PasswordHealthReport report;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& password = entries[i].password;
        PasswordProblem p;
        p.position = i;
        p.score = password_strength_score(password);
        p.length = code_point_length(password);
        p.shared_by = uses[password];
        p.guesses = guesses[password];
        if (breached) p.breach_count = breached->find_password(password);
        if (!p.weak() && !p.reused() && !p.short_password() && !p.breached()) continue;
        report.weak += p.weak();
        report.reused += p.reused();
        report.short_passwords += p.short_password();
        report.breached += p.breached();
        report.problems.push_back(p);
    }
    const auto kinds = [](const PasswordProblem& p) {
        return int{p.weak()} + int{p.reused()} + int{p.short_password()} + int{p.breached()};
    };
    std::stable_sort(report.problems.begin(), report.problems.end(),
                     [&](const PasswordProblem& a, const PasswordProblem& b) {
                         if (a.breached() != b.breached()) return a.breached();
                         if (kinds(a) != kinds(b)) return kinds(a) > kinds(b);
                         if (a.score != b.score) return a.score < b.score;
                         return a.shared_by > b.shared_by;
                     });
    return report;
}

}  // namespace kalvor
