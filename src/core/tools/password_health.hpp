// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which stored passwords are weak, reused or short, and, against a local copy of the public list
// of breached passwords, which have leaked.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tools/password_estimate.hpp"
#include "core/vault/entry.hpp"
#include "core/vault/errors.hpp"

namespace kalvor {

// Under this score the strength meter's rating counts as weak; under this many code points a
// password counts as short.
inline constexpr int WEAK_SCORE_BELOW = 3;
inline constexpr std::size_t SHORT_LENGTH_BELOW = 12;

struct BreachedListError : std::runtime_error, TypedError {
    explicit BreachedListError(ErrorPart part)
        : std::runtime_error(czech_text({part})), TypedError({std::move(part)}) {}
};

// A list of breached passwords in its "ordered by hash" text form: one "SHA1HEX:COUNT" line per
// password (upper-case hex, LF or CR LF line ends), sorted by the hash. The file may be tens of GB:
// it is never read whole; each lookup is a binary search with positioned reads.
class BreachedPasswordList {
public:
    // Throws BreachedListError when the file cannot be opened, is no regular file (a FIFO is refused
    // at once, not waited on), is empty, or is not such a list: every line of a list up to 1 MiB,
    // and 256 lines spread over a larger one, must be "HASH:COUNT" lines in strictly ascending hash
    // order. Counts beyond 64 bits are taken as the largest 64-bit number.
    explicit BreachedPasswordList(const std::filesystem::path& path);
    ~BreachedPasswordList();
    BreachedPasswordList(const BreachedPasswordList&) = delete;
    BreachedPasswordList& operator=(const BreachedPasswordList&) = delete;

    // How often the password appears in the list, or nullopt when it does not. Throws
    // BreachedListError on a read error, a line that is not of the form above, or a line seen on
    // the way that is out of hash order (the search could then miss a password).
    std::optional<std::uint64_t> find_password(std::string_view password) const;
    // The same for a hash given as 40 hex digits (either letter case).
    std::optional<std::uint64_t> find_hash(std::string_view sha1_hex) const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::filesystem::path path_;
    struct Line {
        std::string hash;  // upper-case
        std::uint64_t count = 0;
    };
    // Up to `length` bytes from `start` (fewer at the end of the file).
    std::string read_span(std::uint64_t start, std::uint64_t length) const;
    Line parse_line(std::string_view line) const;
    std::optional<std::pair<std::uint64_t, std::string>> line_at(std::uint64_t position) const;
    bool only_line_ends_from(std::uint64_t from) const;
    void check_order_at_open() const;
    BreachedListError malformed() const;
    BreachedListError unsorted() const;
};

// The SHA-1 of the text, as 40 upper-case hex digits (the list's form).
std::string sha1_hex(std::string_view text);

// One record with at least one problem.
struct PasswordProblem {
    std::size_t position = 0;                   // in the vault's list
    int score = 0;                              // the strength meter's score
    std::size_t length = 0;                     // code points
    std::size_t shared_by = 1;                  // records with this same password, this one included
    std::optional<std::uint64_t> breach_count;  // set when found in the breached list
    GuessEstimate guesses;                      // the pattern-and-dictionary estimate
    // Weak on the meter's scale, or cheap to guess for an attacker who tries common patterns first.
    bool weak() const { return score < WEAK_SCORE_BELOW || guesses.guessable(); }
    bool reused() const { return shared_by >= 2; }
    bool short_password() const { return length < SHORT_LENGTH_BELOW; }
    bool breached() const { return breach_count.has_value(); }
};

struct PasswordHealthReport {
    // Worst first: breached before not, then more kinds of problem, then a lower score, then more
    // records sharing the password; ties keep the vault's order.
    std::vector<PasswordProblem> problems;
    std::size_t weak = 0, reused = 0, short_passwords = 0, breached = 0;
};

// Reuse is found by hashing the passwords once, not by comparing pairs; each distinct password is
// estimated once.
PasswordHealthReport check_password_health(const std::vector<PasswordEntry>& entries,
                                           const BreachedPasswordList* breached = nullptr);

}  // namespace kalvor
