// SPDX-License-Identifier: GPL-3.0-or-later
// How the vault's writer puts its file in place when other programs (sync engines) may replace the
// file at any moment, without taking our lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/vault/backups.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/secure.hpp"
#include "core/vault/vault.hpp"

namespace kalvor {
namespace {

// The same file, unchanged: the same inode (the write keeps the expected file open, so its number
// cannot pass to another file meanwhile), size and modification time. The change time is left out:
// the backup's link and the exchange itself change it.
template <typename Stamp>
bool same_file(const std::optional<Stamp>& found, const std::optional<Stamp>& expected) {
    if (!found || !expected) return found.has_value() == expected.has_value();
    return found->device == expected->device && found->inode == expected->inode &&
           found->size == expected->size && found->mtime_ns == expected->mtime_ns;
}

std::string local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// Record fields wipe what they held when they go: emptying the list is the wipe.
void wipe_all(std::vector<PasswordEntry>& records) { records.clear(); }

}  // namespace

Vault::Placed Vault::place_vault_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                                      const ExpectedFile& expected) {
    // A vault that has read nothing writes over whatever is there.
    const auto expected_here = [&expected](const std::optional<FileStamp>& found) {
        return !expected.known || same_file(found, expected.stamp);
    };
    for (;;) {
        if (!path_stamp(target)) {
            // Nothing to displace (or the expected file was deleted elsewhere): placed only where
            // nothing appeared meanwhile.
            const NoReplace done = rename_no_replace(temp, target);
            if (done == NoReplace::renamed) return Placed::over_expected;
            if (done == NoReplace::unsupported) {
                if (path_stamp(target)) continue;
                rename_into_place(temp, target);
                return Placed::over_expected;
            }
            continue;  // another file appeared: exchanged with it below
        }
        try {
            if (exchange_files(temp, target)) {
                if (expected_here(path_stamp(temp))) {
                    remove_leftover(temp);  // the file we read; the backup holds it
                    return Placed::over_expected;
                }
                return Placed::over_other;
            }
        } catch (const FileError& e) {
            if (e.code().value() == ENOENT) continue;  // gone between the look and the exchange
            throw;
        }
        // The file system cannot exchange: the stamp is checked once more right before a plain rename.
        if (!expected_here(path_stamp(target))) return Placed::other_in_place;
        rename_into_place(temp, target);
        return Placed::over_expected;
    }
}

std::optional<std::vector<PasswordEntry>> Vault::records_of_fd(int fd) {
    if (!fernet || fd < 0 || ::lseek(fd, 0, SEEK_SET) < 0) return std::nullopt;
    try {
        return records_from_bytes(read_whole_fd(fd, VAULT_FILE(), MAX_VAULT_FILE_BYTES));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<PasswordEntry>> Vault::records_from_bytes(std::string bytes) {
    if (!fernet || !salt) return std::nullopt;
    VaultFileContent content = classify_vault_file(std::move(bytes));
    if (!content.salt || *content.salt != *salt) {
        secure_wipe(content.token);
        return std::nullopt;
    }
    // Never derives: without a password only the installed key is tried.
    return records_of_content(content, nullptr);
}

std::optional<std::vector<PasswordEntry>> Vault::records_of_content(VaultFileContent& content,
                                                                    const std::string* password) {
    std::string& token = content.token;
    struct Wipe {
        std::string& text;
        ~Wipe() { secure_wipe(text); }
    } wipe{token};
    const std::string file_salt = content.salt ? *content.salt : *salt;
    if (!Fernet::decode_token(token)) return std::nullopt;
    // Each key leaves the bytes as they were when it does not fit, so that the next one can try.
    std::optional<std::string_view> plain;
    if (file_salt == *salt) plain = fernet->decrypt_decoded(token);
    const auto try_password = [&](std::uint32_t iterations, std::uint32_t memory_cost) {
        std::string key = _derive_key(*password, file_salt, iterations, memory_cost);
        const Fernet cipher(key);
        secure_wipe(key);
        plain = cipher.decrypt_decoded(token);
    };
    if (!plain && password && file_salt != *salt) try_password(ARGON2_ITERATIONS, ARGON2_MEMORY_COST);
    if (!plain && password) try_password(LEGACY_ARGON2_ITERATIONS, LEGACY_ARGON2_MEMORY_COST);
    if (!plain) return std::nullopt;
    // Read where it was decrypted; what lies past the payload in the buffer is readable look-ahead.
    char* const start = token.data() + (plain->data() - token.data());
    const std::size_t past_end =
        token.capacity() - static_cast<std::size_t>(start - token.data()) - plain->size();
    bool repaired = false;
    return parse_decrypted_entries(start, plain->size(), past_end, repaired);
}

std::optional<std::vector<PasswordEntry>> Vault::open_vault_file(const std::filesystem::path& file,
                                                                 const std::string* password) {
    if (!fernet || !salt) throw VaultStateError(ErrorKind::not_unlocked);
    VaultFileContent content =
        classify_vault_file(read_whole_file(file, ReadOptions{false, MAX_VAULT_FILE_BYTES}));
    return records_of_content(content, password);
}

bool Vault::take_displaced_version(Placed placed, const std::optional<std::filesystem::path>& backup,
                                   ExpectedFile& expected, std::optional<std::vector<PasswordEntry>>& records,
                                   std::vector<UniqueFd>& held, int round) {
    const auto target = VAULT_FILE();
    const auto temp = TEMP_VAULT_FILE();
    MergeReport report;
    report.file = target;
    UniqueFd other_fd;
    if (placed == Placed::over_other) {
        // First made safe: what another program wrote is never left under the temporary name (which
        // the engine would sync, and the next write would remove) nor lost. When the backup made
        // just before the exchange is this very file, it stays that backup only.
        const auto displaced = path_stamp(temp);
        const auto backed_up = backup ? path_stamp(*backup) : std::nullopt;
        if (displaced && backed_up && displaced->device == backed_up->device &&
            displaced->inode == backed_up->inode) {
            remove_leftover(temp);
            report.kept_as = *backup;
        } else {
            report.kept_as = move_into_backups(temp);
        }
        try {
            other_fd.reset(open_regular_file(*report.kept_as));
        } catch (const std::exception&) {
            other_fd.reset();
        }
    } else {
        other_fd.reset(open_regular_file(target));
    }
    std::optional<std::vector<PasswordEntry>> other;
    if (other_fd && merge_displaced_ && round < 100) other = records_of_fd(other_fd.get());
    if (!other) {
        other_fd.reset();
        if (placed == Placed::other_in_place)
            throw VaultValueError(merge_displaced_ ? ErrorParts{ErrorPart(ErrorKind::file_no_longer_opens),
                                                                ErrorPart(ErrorKind::change_not_saved)}
                                                   : ErrorParts{ErrorPart(ErrorKind::file_changed)});
        const ErrorParts why{
            ErrorPart(ErrorKind::displaced_not_merged).with_name(report.kept_as->filename().string())};
        displaced_.left.push_back(UnmergedFile{*report.kept_as, czech_text(why), true, why});
        return false;
    }
    std::optional<std::vector<PasswordEntry>> base;
    if (expected.known && expected.stamp) base = records_of_fd(expected.fd);
    if (placed == Placed::other_in_place) {
        // The version in place is what the next round expects to replace.
        expected = ExpectedFile{true, fd_stamp(other_fd.get(), target), other_fd.get()};
        held.push_back(std::move(other_fd));
    } else {
        other_fd.reset();
    }
    MergedRecords result =
        merge_records(base ? &*base : nullptr, records ? *records : entries, *other, local_now());
    if (base) wipe_all(*base);
    wipe_all(*other);
    if (records) wipe_all(*records);
    records = std::move(result.records);
    report.counts = result.counts;
    displaced_.merged.push_back(std::move(report));
    return true;
}

}  // namespace kalvor
