// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/merge.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <tuple>

#include "core/vault/backups.hpp"
#include "core/vault/base64.hpp"
#include "core/vault/conflict_copies.hpp"
#include "core/vault/errors.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/secure.hpp"
#include "core/vault/unique_fd.hpp"
#include "core/vault/vault.hpp"

namespace kalvor {
namespace {

// Where each id stands in one version: an open-addressing table from the id to its first record,
// and for each record its rank among the records of its id (0 for the first) and the position of the
// next one with that id.
class IdIndex {
public:
    static constexpr std::uint32_t NONE = ~std::uint32_t{0};

    explicit IdIndex(const std::vector<PasswordEntry>& records)
        : records_(records), next_(records.size(), NONE), rank_(records.size(), 0) {
        std::size_t size = 16;
        while (size < 2 * records.size()) size *= 2;
        mask_ = size - 1;
        slots_.assign(size, Slot{0, NONE});
        std::vector<std::uint32_t> last(records.size(), NONE);  // by first position: the last one so far
        for (std::uint32_t i = 0; i < records.size(); ++i) {
            const std::size_t h = hash_of(records[i].id);
            Slot& slot = slots_[slot_for(records[i].id, h)];
            if (slot.first == NONE) {
                slot = Slot{h, i};
                last[i] = i;
                continue;
            }
            std::uint32_t& tail = last[slot.first];
            next_[tail] = i;
            rank_[i] = rank_[tail] + 1;
            tail = i;
        }
    }

    static std::size_t hash_of(std::string_view id) { return std::hash<std::string_view>()(id); }

    // The position of the n-th record with this id (whose hash is `h`), or none.
    std::optional<std::size_t> find(std::string_view id, std::size_t h, std::size_t n) const {
        std::uint32_t at = slots_[slot_for(id, h)].first;
        for (; n > 0 && at != NONE; --n) at = next_[at];
        if (at == NONE) return std::nullopt;
        return at;
    }

    std::size_t rank(std::size_t position) const { return rank_[position]; }

private:
    struct Slot {
        std::size_t hash;
        std::uint32_t first;
    };
    // The slot of this id, or the empty slot where it would go.
    std::size_t slot_for(std::string_view id, std::size_t h) const {
        for (std::size_t at = h & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (slot.first == NONE || (slot.hash == h && records_[slot.first].id == id)) return at;
        }
    }

    const std::vector<PasswordEntry>& records_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::vector<std::uint32_t> next_, rank_;
};

// A version-4 shaped id made from the record and the date, so that every device that merges the
// same two versions names the kept copy alike.
std::string derived_id(const PasswordEntry& e, std::string_view date) {
    std::string material = "konflikt";
    for (const std::string_view part :
         {std::string_view(date), std::string_view(e.id), std::string_view(e.title),
          std::string_view(e.username), std::string_view(e.password), std::string_view(e.url),
          std::string_view(e.note), std::string_view(e.category)}) {
        material += std::to_string(part.size());
        material += ':';
        material += part;
    }
    std::string raw = sha256(material);
    secure_wipe(material);
    raw[6] = static_cast<char>((raw[6] & 0x0f) | 0x40);
    raw[8] = static_cast<char>((raw[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        const auto byte = static_cast<unsigned char>(raw[i]);
        out.push_back(hex[byte >> 4]);
        out.push_back(hex[byte & 0x0f]);
    }
    secure_wipe(raw);
    return out;
}

PasswordEntry conflict_record(const PasswordEntry& other, std::string_view date) {
    PasswordEntry kept = other;
    kept.id = derived_id(other, date);
    kept.title = conflict_title(other.title, date);
    return kept;
}

// Record fields wipe what they held when they go: emptying the list is the wipe.
void wipe(std::vector<PasswordEntry>& records) { records.clear(); }

// Wipes the records it guards when it goes, whichever way.
struct WipedAtEnd {
    std::vector<PasswordEntry>& records;
    ~WipedAtEnd() { wipe(records); }
};

}  // namespace

std::string conflict_title(std::string_view title, std::string_view date) {
    return std::string(title) + " (konflikt " + std::string(date) + ")";
}

MergedRecords merge_records(const std::vector<PasswordEntry>* base, const std::vector<PasswordEntry>& current,
                            const std::vector<PasswordEntry>& other, std::string_view date) {
    const std::vector<PasswordEntry> no_records;
    const IdIndex in_base(base ? *base : no_records);
    const IdIndex in_current(current);
    const IdIndex in_other(other);
    MergedRecords out;
    out.records.reserve(current.size() + other.size() / 16);
    std::vector<char> other_met(other.size(), 0);

    for (std::size_t i = 0; i < current.size(); ++i) {
        const PasswordEntry& c = current[i];
        const std::size_t n = in_current.rank(i);
        const std::size_t h = IdIndex::hash_of(c.id);
        const auto b = in_base.find(c.id, h, n);
        const auto o = in_other.find(c.id, h, n);
        const PasswordEntry* base_record = b ? &(*base)[*b] : nullptr;
        if (!o) {
            // Deleted there and unchanged here: deleted. Added or changed here: kept.
            if (base_record && *base_record == c)
                ++out.counts.deleted;
            else
                out.records.push_back(c);
            continue;
        }
        other_met[*o] = 1;
        const PasswordEntry& theirs = other[*o];
        if (theirs == c || (base_record && theirs == *base_record)) {
            out.records.push_back(c);  // equal, or changed here only
        } else if (base_record && c == *base_record) {
            out.records.push_back(theirs);  // changed there only
            ++out.counts.changed;
        } else {
            // Changed on both sides, or different without a base: both are kept.
            out.records.push_back(c);
            out.records.push_back(conflict_record(theirs, date));
            ++out.counts.conflicted;
        }
    }

    for (std::size_t i = 0; i < other.size(); ++i) {
        if (other_met[i]) continue;
        // Not here: added there, or deleted here. Deleted here and unchanged there stays deleted;
        // changed there, it is kept.
        const auto b = in_base.find(other[i].id, IdIndex::hash_of(other[i].id), in_other.rank(i));
        if (b && (*base)[*b] == other[i]) continue;
        out.records.push_back(other[i]);
        ++out.counts.added;
    }
    return out;
}

std::string merge_summary(const MergeReport& report) {
    const MergeCounts& c = report.counts;
    return "Sloučeno ze souboru " + report.file.filename().string() + ": přidáno " + std::to_string(c.added) +
           ", změněno " + std::to_string(c.changed) + ", smazáno " + std::to_string(c.deleted) +
           ", v konfliktu " + std::to_string(c.conflicted);
}

// ---- Merging a vault file into the open vault ------------------------------------------------------

namespace {

// The time in a Fernet token's text (seconds since 1970): when its records were written.
std::optional<std::uint64_t> token_text_time(std::string_view token) {
    if (token.size() < 12) return std::nullopt;
    const auto head = base64url_decode_strict(token.substr(0, 12));
    if (!head || head->size() != 9 || static_cast<unsigned char>((*head)[0]) != 0x80) return std::nullopt;
    std::uint64_t time = 0;
    for (std::size_t i = 1; i < 9; ++i) time = (time << 8) | static_cast<unsigned char>((*head)[i]);
    return time;
}

// The first bytes of a file (fewer when it is shorter); empty when it cannot be read.
std::string file_head(const std::filesystem::path& file, std::size_t size) {
    try {
        const UniqueFd fd(open_regular_file(file));
        std::string head(size, '\0');
        const ssize_t got = ::pread(fd.get(), head.data(), size, 0);
        head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return head;
    } catch (const std::exception&) {
        return {};
    }
}

// The token time of a vault file. The envelope as this program writes it gives it from its first
// bytes; any other form of the file is read whole.
std::optional<std::uint64_t> file_token_time(const std::filesystem::path& file) {
    const std::string head = file_head(file, 256);
    constexpr std::string_view prefix = "{\"version\":2,\"salt\":\"", middle = "\",\"payload\":\"";
    if (head.starts_with(prefix)) {
        const std::size_t at = head.find(middle, prefix.size());
        if (at != std::string::npos && head.size() >= at + middle.size() + 16) {
            std::optional<std::string> token_head;
            if (base64_decode_plain(std::string_view(head).substr(at + middle.size(), 16), token_head) &&
                token_head)
                return token_text_time(*token_head);
        }
    }
    try {
        return token_text_time(
            classify_vault_file(read_whole_file(file, ReadOptions{false, MAX_VAULT_FILE_BYTES})).token);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (file_head(a, 4096) != file_head(b, 4096)) return false;
    try {
        return read_whole_file(a, ReadOptions{false, MAX_VAULT_FILE_BYTES}) ==
               read_whole_file(b, ReadOptions{false, MAX_VAULT_FILE_BYTES});
    } catch (const std::exception&) {
        return false;
    }
}

// The base of a merge: the newest backup that both versions descend from. Snapshots alone cannot
// prove descent, so a backup counts only with two pieces of evidence:
// - it was the vault file of two writers: every write keeps the file it replaces as a backup, and
//   one device never keeps the same file twice (under the lock, a writer keeps the file the last
//   writer wrote), so the same bytes kept twice mean that two devices each wrote after it, i.e. it
//   lies on the line of both versions (the engine brought each device's backups/ to the other);
// - neither version was written before it (the Fernet token's time of each file).
// A base that is too old costs at worst a record kept twice or one deleted record kept; one that is
// too new would drop the other side's records, so when in doubt there is none, and the merge keeps
// the union.
struct Base {
    std::string name;
    std::vector<PasswordEntry> records;
};

std::optional<Base> find_base(Vault& vault, std::uint64_t newest_allowed, const std::string* password) {
    const std::vector<BackupInfo> backups = list_backups();  // newest first
    std::map<std::uintmax_t, std::size_t> of_size;
    for (const auto& b : backups) ++of_size[b.size];
    for (std::size_t i = 0; i < backups.size(); ++i) {
        if (of_size[backups[i].size] < 2) continue;
        const auto path = BACKUP_DIR() / backups[i].name;
        const auto time = file_token_time(path);
        if (!time || *time > newest_allowed) continue;
        bool twice = false;
        for (std::size_t j = 0; j < backups.size() && !twice; ++j)
            twice = j != i && backups[j].size == backups[i].size &&
                    same_bytes(path, BACKUP_DIR() / backups[j].name);
        if (!twice) continue;
        try {
            if (auto records = vault.open_vault_file(path, password))
                return Base{backups[i].name, std::move(*records)};
        } catch (const std::exception&) {
            // A backup that does not read is no base; an older one may be.
        }
    }
    return std::nullopt;
}

// Each file left unmerged is reported once per process while it stays the same file.
bool first_report_of(const std::filesystem::path& file) {
    static std::mutex mutex;
    static std::set<std::tuple<std::string, std::uint64_t, std::uint64_t, std::int64_t, std::int64_t>>
        reported;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return true;
    const std::lock_guard<std::mutex> guard(mutex);
    return reported
        .emplace(std::filesystem::absolute(file).lexically_normal().string(), st.st_dev, st.st_ino,
                 st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec)
        .second;
}

bool in_vault_folder(const std::filesystem::path& file) {
    std::error_code ec;
    const auto dir = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return std::filesystem::equivalent(dir, VAULT_FILE().parent_path(), ec);
}

std::string modification_date(const std::filesystem::path& file) {
    struct stat st {};
    std::time_t when = ::stat(file.c_str(), &st) == 0 ? st.st_mtim.tv_sec : std::time(nullptr);
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

struct Attempt {
    std::optional<MergeReport> report;
    ErrorParts problem;  // why the file was not merged, when it was not
    bool gone = false;   // the file is no longer there (another writer merged it meanwhile)
};

bool exists_here(const std::filesystem::path& file) {
    struct stat st {};
    return ::lstat(file.c_str(), &st) == 0;
}

Attempt merge_one(Vault& vault, const std::filesystem::path& file, std::string_view date,
                  const VaultFilePassword& ask) {
    if (!vault.is_unlocked()) throw VaultStateError(ErrorKind::not_unlocked);
    const std::string name = file.filename().string();
    Attempt attempt;
    if (!exists_here(file)) {
        attempt.gone = true;
        attempt.problem = {ErrorPart(ErrorKind::merge_missing).with_path(file.string())};
        return attempt;
    }
    std::optional<std::string> password;
    std::optional<std::vector<PasswordEntry>> other;
    struct WipedPassword {
        std::optional<std::string>& text;
        ~WipedPassword() {
            if (text) secure_wipe(*text);
        }
    } wiped_password{password};
    try {
        other = vault.open_vault_file(file);
        if (!other) {
            const VaultFileContent content =
                classify_vault_file(read_whole_file(file, ReadOptions{false, MAX_VAULT_FILE_BYTES}));
            const bool another_salt = content.salt && vault.salt && *content.salt != *vault.salt;
            if (!another_salt) {
                attempt.problem = {ErrorPart(ErrorKind::merge_not_a_vault).with_name(name)};
            } else {
                if (ask) password = ask(file);
                if (password) other = vault.open_vault_file(file, &*password);
                if (!other)
                    attempt.problem = {ErrorPart(password ? ErrorKind::merge_wrong_password
                                                          : ErrorKind::merge_other_password)
                                           .with_name(name)};
            }
        }
    } catch (const VaultStateError&) {
        throw;
    } catch (const std::exception& e) {
        attempt.problem = {
            ErrorPart(ErrorKind::merge_unreadable).with_name(name).with_cause(std::current_exception())};
    }
    if (!other) return attempt;
    const WipedAtEnd wiped_other{*other};

    std::optional<std::uint64_t> newest = file_token_time(file);
    const std::optional<std::uint64_t> current_time = file_token_time(VAULT_FILE());
    if (!current_time)
        newest.reset();
    else if (newest)
        newest = std::min(*newest, *current_time);
    std::optional<Base> base =
        newest ? find_base(vault, *newest, password ? &*password : nullptr) : std::nullopt;
    std::vector<PasswordEntry> no_base;
    const WipedAtEnd wiped_base{base ? base->records : no_base};

    MergeReport report;
    report.file = file;
    if (base) report.base = base->name;
    const std::vector<PasswordEntry>* base_records = base ? &base->records : nullptr;
    MergedRecords first = merge_records(base_records, vault.entries, *other, date);
    report.counts = first.counts;
    if (!(first.counts == MergeCounts{})) {
        // The records merged above are the ones written; when another program changed the file
        // meanwhile, the merge is made once more on the file's records.
        vault.change_records(std::move(first.records), [&](std::vector<PasswordEntry>& records) {
            MergedRecords merged = merge_records(base_records, records, *other, date);
            report.counts = merged.counts;
            records.swap(merged.records);
            wipe(merged.records);
        });
    } else {
        wipe(first.records);
    }
    if (in_vault_folder(file)) {
        try {
            report.kept_as = move_into_backups(file);
        } catch (const std::system_error& e) {
            // Moved already by another writer that merged the same copy at the same time.
            if (e.code().value() != ENOENT) throw;
        }
    }
    attempt.report = std::move(report);
    return attempt;
}

}  // namespace

ConflictMergeResult merge_conflict_copies(Vault& vault, const VaultFilePassword& ask) {
    if (!vault.is_unlocked()) throw VaultStateError(ErrorKind::not_unlocked);
    ConflictMergeResult result;
    for (const ConflictCopy& copy : find_conflict_copies()) {
        Attempt attempt = merge_one(vault, copy.path, copy.date, ask);
        if (attempt.gone) continue;
        if (attempt.report)
            result.merged.push_back(std::move(*attempt.report));
        else
            result.left.push_back(UnmergedFile{copy.path, czech_text(attempt.problem),
                                               first_report_of(copy.path), attempt.problem});
    }
    return result;
}

MergeReport merge_vault_file(Vault& vault, const std::filesystem::path& file, std::string_view date,
                             const VaultFilePassword& ask) {
    std::error_code ec;
    if (std::filesystem::equivalent(file, VAULT_FILE(), ec))
        throw VaultValueError(ErrorPart(ErrorKind::merge_self).with_path(file.string()));
    const std::string use_date = date.empty() ? modification_date(file) : std::string(date);
    Attempt attempt = merge_one(vault, file, use_date, ask);
    if (!attempt.report) throw VaultValueError(attempt.problem);
    return std::move(*attempt.report);
}

}  // namespace kalvor
