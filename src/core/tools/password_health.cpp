// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tools/password_health.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <unordered_map>

#include "core/tools/password_tools.hpp"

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
        throw LibraryError(ErrorKind::sha1_failed);
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * length);
    for (unsigned i = 0; i < length; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 0x0F];
    }
    return out;
}

namespace {

// A file up to this size is checked line by line when it is opened; a larger one by a sample.
constexpr std::uint64_t CHECK_WHOLE_UP_TO = 1u << 20;
constexpr std::uint64_t SAMPLE_LINES = 256;

// A count of any number of digits; one beyond what 64 bits hold stays at the largest.
std::uint64_t saturating_count(std::string_view digits) {
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t count = 0;
    for (char c : digits) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        count = count > (MAX - d) / 10 ? MAX : count * 10 + d;
    }
    return count;
}

}  // namespace

BreachedPasswordList::BreachedPasswordList(const std::filesystem::path& path) : path_(path) {
    // Without blocking: a FIFO or a device in the list's place must be refused, not waited on.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        throw BreachedListError(
            ErrorPart(ErrorKind::breached_open).with_path(path.string()).with_error(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int error = errno;
        ::close(fd_);
        throw BreachedListError(
            ErrorPart(ErrorKind::breached_read).with_path(path.string()).with_error(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw BreachedListError(ErrorPart(ErrorKind::breached_not_regular).with_path(path.string()));
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    try {
        if (size_ == 0)
            throw BreachedListError(ErrorPart(ErrorKind::breached_empty).with_path(path.string()));
        check_order_at_open();
    } catch (...) {
        ::close(fd_);
        throw;
    }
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
            throw BreachedListError(
                ErrorPart(ErrorKind::breached_read).with_path(path_.string()).with_error(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    buffer.resize(got);
    return buffer;
}

BreachedListError BreachedPasswordList::malformed() const {
    return BreachedListError(ErrorPart(ErrorKind::breached_malformed).with_path(path_.string()));
}

BreachedListError BreachedPasswordList::unsorted() const {
    return BreachedListError(ErrorPart(ErrorKind::breached_unsorted).with_path(path_.string()));
}

BreachedPasswordList::Line BreachedPasswordList::parse_line(std::string_view line) const {
    if (line.size() < HASH_LENGTH + 2 || line[HASH_LENGTH] != ':') throw malformed();
    Line parsed;
    parsed.hash = std::string(line.substr(0, HASH_LENGTH));
    if (!std::all_of(parsed.hash.begin(), parsed.hash.end(), is_hex)) throw malformed();
    std::transform(parsed.hash.begin(), parsed.hash.end(), parsed.hash.begin(), upper_hex);
    const std::string_view digits = line.substr(HASH_LENGTH + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw BreachedListError(ErrorPart(ErrorKind::breached_invalid_count).with_path(path_.string()));
    parsed.count = saturating_count(digits);
    return parsed;
}

// The line that starts at the first line start at or after `position` (0 is the first line):
// its start and its text without the line end; nullopt past the last line.
std::optional<std::pair<std::uint64_t, std::string>> BreachedPasswordList::line_at(
    std::uint64_t position) const {
    std::uint64_t start = position;
    std::string text;
    if (position > 0) {
        text = read_span(position - 1, 2 * MAX_LINE_LENGTH);
        const auto newline = text.find('\n');
        if (newline == std::string::npos) {
            if (position - 1 + text.size() >= size_) return std::nullopt;  // inside the last line
            throw BreachedListError(ErrorPart(ErrorKind::breached_line_too_long).with_path(path_.string()));
        }
        start = position + newline;
        text.erase(0, newline + 1);
    }
    if (start >= size_) return std::nullopt;
    if (text.find('\n') == std::string::npos) text = read_span(start, MAX_LINE_LENGTH);
    auto end = text.find('\n');
    if (end == std::string::npos) {
        if (start + text.size() < size_)
            throw BreachedListError(ErrorPart(ErrorKind::breached_line_too_long).with_path(path_.string()));
        end = text.size();
    }
    text.resize(end);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return std::pair{start, std::move(text)};
}

// True when nothing but line ends follows `from`: blank lines may only trail the list.
bool BreachedPasswordList::only_line_ends_from(std::uint64_t from) const {
    if (size_ - from > SCAN_SPAN) return false;
    const std::string rest = read_span(from, size_ - from);
    return rest.find_first_not_of("\r\n") == std::string::npos;
}

void BreachedPasswordList::check_order_at_open() const {
    std::optional<std::string> previous;
    const auto next = [&](const Line& line) {
        if (previous && !(*previous < line.hash)) throw unsorted();
        previous = line.hash;
    };
    if (size_ <= CHECK_WHOLE_UP_TO) {
        // Every line of a small list.
        const std::string text = read_span(0, size_);
        for (std::size_t at = 0; at < text.size();) {
            auto newline = text.find('\n', at);
            if (newline == std::string::npos) newline = text.size();
            std::string_view line(text.data() + at, newline - at);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) {
                if (text.find_first_not_of("\r\n", at) != std::string::npos) throw malformed();
                break;
            }
            if (line.size() > MAX_LINE_LENGTH) throw malformed();
            next(parse_line(line));
            at = newline + 1;
        }
        if (!previous) throw malformed();  // line ends only
        return;
    }
    // Lines spread evenly over a large one, the first among them.
    std::uint64_t last_start = ~std::uint64_t{0};
    for (std::uint64_t k = 0; k < SAMPLE_LINES; ++k) {
        const auto line = line_at(size_ / SAMPLE_LINES * k);
        if (!line) break;
        if (line->first == last_start) continue;
        last_start = line->first;
        if (line->second.empty()) {
            if (!only_line_ends_from(line->first)) throw malformed();
            break;
        }
        next(parse_line(line->second));
    }
    if (!previous) throw malformed();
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

    // [low, high): low is a line start, high a line start or the end; every line that may hold
    // the target starts in it. Every line seen on the way must lie strictly between the lines that
    // bound the range (below: `below`, the line at low once probed; above: `above`, the line at
    // high), or the list is not sorted and the search could miss the target: it is refused.
    std::uint64_t low = 0, high = size_;
    std::optional<std::string> below, above;
    const auto check_between = [&](const std::string& hash) {
        if ((below && !(*below < hash)) || (above && !(hash < *above))) throw unsorted();
    };
    while (high - low > SCAN_SPAN) {
        const std::uint64_t middle = low + (high - low) / 2;
        const auto line = line_at(middle);
        if (!line || line->first >= high) {
            high = middle;
            continue;
        }
        if (line->second.empty()) {  // a blank line can only be trailing: nothing after it
            if (!only_line_ends_from(line->first)) throw malformed();
            high = line->first;
            continue;
        }
        const Line probed = parse_line(line->second);
        check_between(probed.hash);
        const int order = probed.hash.compare(target);
        if (order == 0) return probed.count;
        if (order < 0) {
            low = line->first;
            below = probed.hash;
        } else {
            high = line->first;
            above = probed.hash;
        }
    }
    // The remaining span in one read, with room for the line that begins last in it.
    std::string text = read_span(low, high - low + MAX_LINE_LENGTH);
    const bool to_end = low + text.size() >= size_;
    std::optional<std::string> previous;
    for (std::size_t at = 0; at < high - low && at < text.size();) {
        auto newline = text.find('\n', at);
        if (newline == std::string::npos) {
            if (!to_end)
                throw BreachedListError(
                    ErrorPart(ErrorKind::breached_line_too_long).with_path(path_.string()));
            newline = text.size();
        }
        std::string_view line(text.data() + at, newline - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            if (!only_line_ends_from(low + at)) throw malformed();
            break;
        }
        const Line seen = parse_line(line);
        if (previous && !(*previous < seen.hash)) throw unsorted();
        if (at > 0 || low == 0) check_between(seen.hash);  // the line at low is `below` itself
        previous = seen.hash;
        const int order = seen.hash.compare(target);
        if (order == 0) return seen.count;
        if (order > 0) break;
        at = newline + 1;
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
