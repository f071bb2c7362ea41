// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/conflict_copies.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "core/vault/paths.hpp"

namespace kalvor {
namespace {

// Parses file names by fixed offsets, without keeping state between calls. conflict_copy_date
// tries syncthing on the whole name, then has bracketed strip the "vault (" and ").dat" wrapper
// and offers the inner text to dropbox, nextcloud and seafile. These parsers check the separators
// themselves and leave digits and ranges to readable_date; nullopt means the name is not of that
// form. The directory scan keeps a file only when its name yields a date and it is a regular file.
bool digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks nothing: readable_date calls it only after `fixed` has proved the part to be two or four
// digits, which also rules out overflow.
int number(std::string_view two_or_four_digits) {
    int n = 0;
    for (char c : two_or_four_digits) n = n * 10 + (c - '0');
    return n;
}

// Year, month and day (and hour, minute, second where given) as digits of their fixed widths and in
// range; the readable date, or nullopt.
std::optional<std::string> readable_date(std::string_view year, std::string_view month, std::string_view day,
                                         std::optional<std::string_view> hour = std::nullopt,
                                         std::optional<std::string_view> minute = std::nullopt,
                                         std::optional<std::string_view> second = std::nullopt) {
    // Width alone is not enough: "+1" has two characters and is turned away by digits().
    const auto fixed = [](std::string_view part, std::size_t width) {
        return part.size() == width && digits(part);
    };
    if (!fixed(year, 4) || !fixed(month, 2) || !fixed(day, 2)) return std::nullopt;
    if (number(month) < 1 || number(month) > 12 || number(day) < 1 || number(day) > 31) return std::nullopt;
    std::string out = std::string(year) + "-" + std::string(month) + "-" + std::string(day);
    if (!hour) return out;
    // Minute and second are dereferenced untested, so a caller that gives an hour must give all
    // three.
    if (!fixed(*hour, 2) || !fixed(*minute, 2) || !fixed(*second, 2)) return std::nullopt;
    // Second 60 admits a leap second. The seconds are checked but left out of the result, so
    // copies from the same minute share one date text.
    if (number(*hour) > 23 || number(*minute) > 59 || number(*second) > 60) return std::nullopt;
    return out + " " + std::string(*hour) + ":" + std::string(*minute);
}

// "YYYY-MM-DD"
std::optional<std::string> dashed_day(std::string_view text) {
    // The length test comes first, as it keeps the indexes and slices below inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    return readable_date(text.substr(0, 4), text.substr(5, 2), text.substr(8, 2));
}

// vault.sync-conflict-YYYYMMDD-HHMMSS-DEVICE.dat
std::optional<std::string> syncthing(std::string_view name) {
    constexpr std::string_view prefix = "vault.sync-conflict-", suffix = ".dat";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    // The subtraction cannot wrap: the prefix ends in "-", which ".dat" lacks, so the two never
    // overlap in a matching name.
    const std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // In "20240131-142530-ABC" the dashes sit at 8 and 15 and the device starts at 16. At least 17
    // characters means a device of one or more, which all_of would not ensure, being true for an
    // empty range.
    if (rest.size() < 17 || rest[8] != '-' || rest[15] != '-') return std::nullopt;
    const std::string_view device = rest.substr(16);
    if (!std::all_of(device.begin(), device.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
        return std::nullopt;
    return readable_date(rest.substr(0, 4), rest.substr(4, 2), rest.substr(6, 2), rest.substr(9, 2),
                         rest.substr(11, 2), rest.substr(13, 2));
}

// The part between "vault (" and ").dat"; Dropbox's numbering " (N)" after the bracket is
// reported through `numbered`.
std::optional<std::string_view> bracketed(std::string_view name, bool& numbered) {
    constexpr std::string_view prefix = "vault (", suffix = ").dat";
    numbered = false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    // In "vault (Ann's conflicted copy 2024-01-31) (2).dat" the suffix takes the number's bracket,
    // leaving "Ann's conflicted copy 2024-01-31) (2" for the step below to cut.
    std::string_view inner = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // "...) (N" at the end: a numbered copy.
    if (const auto open = inner.rfind(") (");
        open != std::string_view::npos && digits(inner.substr(open + 3))) {
        numbered = true;
        inner = inner.substr(0, open);
    }
    return inner;
}

// vault (conflicted copy [USER ]YYYY-MM-DD HHMMSS).dat
std::optional<std::string> nextcloud(std::string_view inner) {
    constexpr std::string_view lead = "conflicted copy ";
    if (!inner.starts_with(lead)) return std::nullopt;
    const std::string_view rest = inner.substr(lead.size());
    // The stamp takes 17 characters. Anything longer needs a user of at least one character and a
    // space, hence 19; a length of 18 would mean an empty user.
    if (rest.size() < 17 || (rest.size() > 17 && (rest.size() < 19 || rest[rest.size() - 18] != ' ')))
        return std::nullopt;
    const std::string_view stamp = rest.substr(rest.size() - 17);  // YYYY-MM-DD HHMMSS
    // dashed_day serves here to check the dashes; its text is dropped because the next call builds
    // date and time together.
    if (stamp[10] != ' ' || !dashed_day(stamp.substr(0, 10))) return std::nullopt;
    return readable_date(stamp.substr(0, 4), stamp.substr(5, 2), stamp.substr(8, 2), stamp.substr(11, 2),
                         stamp.substr(13, 2), stamp.substr(15, 2));
}

// vault (NAME's conflicted copy YYYY-MM-DD).dat, the apostrophe straight or typographic
std::optional<std::string> dropbox(std::string_view inner) {
    for (const std::string_view tail :
         {std::string_view("'s conflicted copy "), std::string_view("’s conflicted copy ")}) {
        // Ten characters of date and at least one of NAME must remain, or the unsigned subtraction
        // below could wrap. The typographic apostrophe takes more bytes than the straight one, so
        // the sizes are worked out per tail.
        if (inner.size() < tail.size() + 11) continue;
        const std::size_t at = inner.size() - 10 - tail.size();
        if (at == 0 || inner.substr(at, tail.size()) != tail) continue;
        return dashed_day(inner.substr(inner.size() - 10));
    }
    return std::nullopt;
}

// vault (SFConflict NAME YYYY-MM-DD-HH-MM-SS).dat
std::optional<std::string> seafile(std::string_view inner) {
    constexpr std::string_view lead = "SFConflict ";
    // Beyond the lead this asks for one character of NAME, a space and the 19 of the stamp.
    // Measuring the stamp from the end lets NAME contain spaces.
    if (!inner.starts_with(lead) || inner.size() < lead.size() + 2 + 19) return std::nullopt;
    const std::string_view stamp = inner.substr(inner.size() - 19);  // YYYY-MM-DD-HH-MM-SS
    if (inner[inner.size() - 20] != ' ') return std::nullopt;
    for (std::size_t dash : {4, 7, 10, 13, 16})
        if (stamp[dash] != '-') return std::nullopt;
    return readable_date(stamp.substr(0, 4), stamp.substr(5, 2), stamp.substr(8, 2), stamp.substr(11, 2),
                         stamp.substr(14, 2), stamp.substr(17, 2));
}

}  // namespace

std::optional<std::string> conflict_copy_date(std::string_view name) {
    if (auto date = syncthing(name)) return date;
    bool numbered = false;
    const auto inner = bracketed(name, numbered);
    if (!inner) return std::nullopt;
    // Comes before the test of `numbered`, since this is the one form that may carry a number.
    if (auto date = dropbox(*inner)) return date;
    if (numbered) return std::nullopt;  // only Dropbox numbers its copies
    if (auto date = nextcloud(*inner)) return date;
    return seafile(*inner);
}

std::vector<ConflictCopy> find_conflict_copies(const std::filesystem::path& dir) {
    std::vector<ConflictCopy> found;
    std::error_code ec;
    // With the error_code overloads a directory that cannot be opened gives an empty list, and a
    // failure midway ends the loop with the copies found so far.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        auto date = conflict_copy_date(name);
        if (!date) continue;
        struct stat st {};
        // lstat does not follow links, so a symlink fails S_ISREG even when it points to a regular
        // file. A file that vanished since the listing is skipped too.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        found.push_back(ConflictCopy{it->path(), std::move(*date)});
    }
    // Directory iteration has no specified order; sorting makes the result repeatable.
    std::sort(found.begin(), found.end(), [](const ConflictCopy& a, const ConflictCopy& b) {
        return a.path.filename() < b.path.filename();
    });
    return found;
}

std::vector<ConflictCopy> find_conflict_copies() { return find_conflict_copies(VAULT_FILE().parent_path()); }

}  // namespace kalvor
