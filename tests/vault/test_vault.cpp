// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/vault/base64.hpp"
#include "core/vault/file_io.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/payload.hpp"
#include "core/vault/search_text.hpp"
#include "core/vault/secure.hpp"
#include "core/vault/vault.hpp"
#include "support/temp_home.hpp"

using namespace kalvor;
using kalvor::testing::read_file;
using kalvor::testing::TempHome;
using kalvor::testing::write_file;

namespace {

// Drives the vault through real files: a test that needs the disk first makes a TempHome, then
// unlocks, changes or damages a vault under it. What was persisted is proved by opening a second
// Vault on the same file, and what must not be written is proved by comparing the file's bytes
// before and after. Two helpers support this: one plants a file in the older layout, the other
// cuts a value out of the current envelope. The remaining cases check large inputs, search texts
// kept in step with the records, undoing after failed writes, wiping of secrets and accent rules.
const std::string kPassword = "correct horse 1";

// A vault file as an older version wrote it: the token alone, its salt in salt.bin, the key
// derived with the given parameters.
void write_legacy_vault(const std::string& password, const std::string& salt, const std::string& payload,
                        std::uint32_t iterations, std::uint32_t memory) {
    ensure_app_dir();
    Vault helper;
    // The helper only lends its key derivation. It is never unlocked, and constructing a Vault
    // makes no vault file, so the two writes below are not competing with one.
    const Fernet cipher(helper._derive_key(password, salt, iterations, memory));
    write_file(VAULT_FILE(), cipher.encrypt(payload));
    write_file(SALT_FILE(), salt);
}

// Skips past the quoted name, colon and opening quote, which is the name's length plus 4 (8 for
// "salt"), and takes everything up to the next quote. The member has to be present and written
// without spaces; base64 values hold no quote, so the cut is exact.
std::string envelope_member(const std::string& file, const std::string& name) {
    const auto start = file.find("\"" + name + "\":\"") + name.size() + 4;
    return file.substr(start, file.find('"', start) - start);
}

}  // namespace

TEST(Vault, ConstructorCreatesPrivateAppDir) {
    TempHome home;
    Vault vault;
    struct stat st {};
    ASSERT_EQ(stat(APP_DIR().c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries and leaves just the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(vault.is_unlocked());
    // Construction prepares the directory alone; the vault file first appears when a password is
    // given to unlock().
    EXPECT_FALSE(std::filesystem::exists(VAULT_FILE()));
}

// A HOME that does not exist is refused, whatever part of it is missing: nothing is created above
// the data directory.
TEST(Vault, MissingHomeIsRefusedAndNotCreated) {
    TempHome home;
    // A regular file used as a parent directory makes the lookup fail differently from a missing
    // name, yet the third path must be refused with the same message.
    write_file(home.path() / "file", "");
    for (const auto& missing :
         {home.path() / "gone", home.path() / "gone" / "deeper", home.path() / "file" / "home"}) {
        SCOPED_TRACE(missing.string());
        setenv("HOME", missing.c_str(), 1);
        try {
            Vault vault;
            // ADD_FAILURE lets the loop go on to the remaining paths, where FAIL would return from
            // the test.
            ADD_FAILURE() << "a vault without a home";
        } catch (const VaultStateError& error) {
            EXPECT_NE(std::string(error.what()).find("Domovská složka " + missing.string() + " neexistuje"),
                      std::string::npos)
                << error.what();
        }
        // Making "gone/deeper" would need "gone" first, so this one check covers both of those
        // paths.
        EXPECT_FALSE(std::filesystem::exists(home.path() / "gone"));
    }
}

TEST(Vault, NewVaultIs196BytesAndReopens) {
    TempHome home;
    {
        Vault vault;
        // With no vault file present, unlock() creates one under the given password instead of
        // checking it.
        vault.unlock(kPassword);
        EXPECT_TRUE(vault.is_unlocked());
        EXPECT_TRUE(vault.entries.empty());
        ASSERT_TRUE(vault.derived_key);
        // A 32-byte key in base64 takes 44 characters and ends in a single '=', the text form
        // Fernet expects.
        EXPECT_EQ(vault.derived_key->size(), 44u);
        EXPECT_EQ(vault.derived_key->back(), '=');
    }
    const std::string file = read_file(VAULT_FILE());
    // An empty list fits one cipher block, so the size is fixed: 21 bytes up to the salt, 24 for a
    // 16-byte salt in base64, 13 up to the payload, 136 for the 100-character Fernet token encoded
    // once more, and 2 to close.
    EXPECT_EQ(file.size(), 196u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // check.
    EXPECT_EQ(file.rfind("{\"version\":2,\"salt\":\"", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(VAULT_FILE().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    Vault again;
    again.unlock(kPassword);
    EXPECT_TRUE(again.entries.empty());
    // Each encryption takes a fresh random IV, so a rewrite would change the bytes even with the
    // same records inside.
    EXPECT_EQ(read_file(VAULT_FILE()), file) << "unlocking a current vault writes nothing";
}

TEST(Vault, SavesChangePayloadNotSalt) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    vault.add(PasswordEntry("Bank", "me", "pw"));
    const std::string first = read_file(VAULT_FILE());
    // Nothing changed since add(), so the two files differ through the new encryption alone. The
    // salt must stay, because the key in memory was derived from it.
    vault.save();
    const std::string second = read_file(VAULT_FILE());
    EXPECT_EQ(envelope_member(first, "salt"), envelope_member(second, "salt"));
    EXPECT_NE(envelope_member(first, "payload"), envelope_member(second, "payload"));
}

TEST(Vault, RecordOperationsPersistInOrder) {
    TempHome home;
    std::string bank_id;
    {
        Vault vault;
        vault.unlock(kPassword);
        vault.add(PasswordEntry("Mail", "a@b", "1"));
        vault.add(PasswordEntry("Bank", "me", "2"));
        vault.add(PasswordEntry("Shop", "me", "3"));
        bank_id = vault.entries[1].id;
        // The replacement is given no id of its own; the record keeps the id it was looked up by,
        // which is checked after reopening.
        vault.update(bank_id, PasswordEntry("Bank 2", "me", "22", "", "", "Práce"));
        // Deleting the first record moves "Bank 2" to the front, hence its index 0 in the reopened
        // vault.
        vault.delete_entry(vault.entries[0].id);
        // An unknown id is refused, not treated as a new record; the count of two after reopening
        // confirms that nothing was added.
        EXPECT_THROW(vault.update("gone", PasswordEntry("x", "", "")), VaultValueError);
        EXPECT_THROW(vault.delete_entry("gone"), VaultValueError);
    }
    const std::string file = read_file(VAULT_FILE());
    Vault vault;
    vault.unlock(kPassword);
    EXPECT_EQ(read_file(VAULT_FILE()), file) << "unlocking a current vault with records writes nothing";
    ASSERT_EQ(vault.entries.size(), 2u);
    EXPECT_EQ(vault.entries[0].title, "Bank 2");
    EXPECT_EQ(vault.entries[0].id, bank_id);
    EXPECT_EQ(vault.entries[0].category, "Práce");
    EXPECT_EQ(vault.entries[1].title, "Shop");
    ASSERT_NE(vault.find_by_id(bank_id), nullptr);
    EXPECT_EQ(vault.find_by_id(bank_id)->password, "22");
}

// A vault large enough that its file is decoded, decrypted and read in parts at the same time
// opens with every record in its place, and the unlock writes nothing.
TEST(Vault, LargeVaultReopensWithEveryRecord) {
    TempHome home;
    std::vector<PasswordEntry> records;
    // Lengths vary from record to record: every third has a longer password and every fourth has
    // an empty note, so equal shares of the bytes do not fall on equal counts of records.
    for (int i = 0; i < 40000; ++i) {
        const std::string n = std::to_string(i);
        records.emplace_back("Žákovská knížka " + n, "eva" + n + "@email.cz",
                             i % 3 ? "krátké" + n : "dlouhé-heslo-" + n, "https://sluzba" + n + ".cz/",
                             i % 4 ? "Poznámka č. " + n : "", "Osobní", "id-" + n);
    }
    records[35000].id = "id-10";  // a repeated id: look-ups act on the first record that has it
    {
        Vault vault;
        vault.unlock(kPassword);
        // Assigning the list directly and saving once avoids 40000 separate saves, since add()
        // writes the file each time.
        vault.entries = records;
        vault.save();
        // A second save in the same process, into buffers the first one used, reads back too.
        PasswordEntry changed = records[123];
        changed.password = "změněné heslo";
        vault.update(changed.id, changed);
        records[123] = changed;
    }
    const std::string file = read_file(VAULT_FILE());
    // Guards the premise: the serialized records must exceed 8 MiB, or the test would no longer be
    // about a large vault.
    ASSERT_GT(serialize_entries(records).size(), 8u << 20);
    Vault vault;
    vault.unlock(kPassword);
    EXPECT_EQ(read_file(VAULT_FILE()), file);
    // A plain boolean keeps a failure from printing 40000 records twice.
    EXPECT_TRUE(vault.entries == records);
    // The search texts, lower-cased in parts at the same time, each beside its own record.
    const auto& texts = vault.search_texts();
    ASSERT_EQ(texts.size(), records.size());
    // The first, the last and the two records on either side of the middle, where a text could
    // land beside the wrong record.
    for (std::size_t i : {std::size_t{0}, std::size_t{19999}, std::size_t{20000}, records.size() - 1})
        EXPECT_EQ(texts[i], search_text(records[i])) << i;
    // 39999 % 4 is 3, so this record has a note. Title, username, address and note are joined by
    // single spaces; password and category are left out.
    EXPECT_EQ(texts[39999],
              "žákovská knížka 39999 eva39999@email.cz https://sluzba39999.cz/ poznámka č. 39999" +
                  std::string(1, '\0') +
                  "zakovska knizka 39999 eva39999@email.cz https://sluzba39999.cz/ poznamka c. 39999");
    // The index of ids, sorted in parts and merged.
    for (int n : {0, 4999, 5000, 20000, 34999, 39999}) {
        // Ids sort as text, so "id-5000" comes after "id-39999"; the position in the index
        // therefore says nothing about the position in entries.
        const PasswordEntry* found = vault.find_by_id("id-" + std::to_string(n));
        ASSERT_NE(found, nullptr) << n;
        EXPECT_EQ(found->title, "Žákovská knížka " + std::to_string(n));
    }
    ASSERT_NE(vault.find_by_id("id-10"), nullptr);
    EXPECT_EQ(vault.find_by_id("id-10")->title, "Žákovská knížka 10");
    // Record 35000 gave up this id when it took "id-10", so nothing may answer to it.
    EXPECT_EQ(vault.find_by_id("id-35000"), nullptr);
}

// A file of a million-record vault's size is read in parts at the same time, into one buffer.
TEST(FileIo, LargeFileIsReadWholeInParts) {
    TempHome home;
    // Three bytes over 40 MiB, so the length does not divide evenly into blocks.
    std::string bytes((40u << 20) + 3, '\0');
    // The block number is mixed into each byte, so a part put in the wrong place shows: byte 0 is
    // 0, while byte 4096 is (1 + 4096) % 253 = 49.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i / 4096 + i) % 253);
    const auto path = std::filesystem::path(home.path()) / "large.bin";
    write_file(path, bytes);
    EXPECT_TRUE(read_whole_file(path) == bytes);
    // The limit is three bytes below the file's size, and the read must fail instead of returning
    // a shortened content.
    EXPECT_THROW(read_whole_file(path, ReadOptions{.max_bytes = 40u << 20}), FileError);
}

TEST(Vault, SearchTextsAndLookupsFollowEveryChange) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    EXPECT_TRUE(vault.search_texts().empty());
    // A text with accents is followed by a NUL and the same without them.
    const auto folded = [](const std::string& lowered, const std::string& plain) {
        return lowered + std::string(1, '\0') + plain;
    };
    // Covers Greek capitals, whose last sigma must become the word-final form, and a password that
    // must not turn up in the search text.
    vault.add(PasswordEntry("ΟΔΟΣ Banka", "Jan@Example.cz", "TAJNÉ", "https://X.cz", "Účet", CATEGORY_WORK));
    vault.add(PasswordEntry("Pošta", "", "y"));
    // Empty fields still leave their separators: "Pošta" without username, address or note ends in
    // three spaces. The accentless copy follows a NUL only when it differs from the text, which is
    // why "a   " further down stands alone.
    EXPECT_EQ(vault.search_texts(),
              (std::vector<std::string>{folded("οδος banka jan@example.cz https://x.cz účet",
                                               "οδος banka jan@example.cz https://x.cz ucet"),
                                        folded("pošta   ", "posta   ")}));
    const std::string id = vault.entries[1].id;
    vault.update(id, PasswordEntry("ŽELVA", "", "y", "", "NOTE"));
    EXPECT_EQ(vault.search_texts()[1], folded("želva   note", "zelva   note"));
    vault.add_all({PasswordEntry("A", "", "1"), PasswordEntry("B", "", "2")});
    // Removing the first record shifts the others down, and their texts have to move with them.
    vault.delete_entry(vault.entries[0].id);
    EXPECT_EQ(vault.search_texts(),
              (std::vector<std::string>{folded("želva   note", "zelva   note"), "a   ", "b   "}));

    // A failed save takes the change back, and the texts with it.
    std::filesystem::create_directory(TEMP_VAULT_FILE());
    // Update, delete and add each alter the list in their own way before the save fails, so each
    // has its own undoing to get right.
    EXPECT_THROW(vault.update(id, PasswordEntry("Changed", "", "x")), std::system_error);
    EXPECT_THROW(vault.delete_entry(id), std::system_error);
    EXPECT_THROW(vault.add(PasswordEntry("Mail", "", "x")), std::system_error);
    EXPECT_EQ(vault.search_texts(),
              (std::vector<std::string>{folded("želva   note", "zelva   note"), "a   ", "b   "}));
    std::filesystem::remove(TEMP_VAULT_FILE());
    // Looks a record up by its own id; the answer equals i only if the id index still agrees with
    // the list after the undone changes.
    const auto position_of = [&](std::size_t i) { return vault.find_index_by_id(vault.entries[i].id); };
    EXPECT_EQ(position_of(0), 0u);
    EXPECT_EQ(position_of(2), 2u);
    EXPECT_EQ(vault.find_index_by_id("Mail"), std::nullopt);

    // Records changed by hand are noticed by their count.
    vault.entries.pop_back();
    EXPECT_EQ(vault.search_texts().size(), 2u);
    vault.entries.emplace_back("C", "", "3", "", "", CATEGORY_WORK, id);  // a second record with the id
    // The id now belongs to the records at 0 and 2, and the earlier one wins.
    EXPECT_EQ(vault.find_index_by_id(id), 0u);
    vault.entries.erase(vault.entries.begin());
    // With the first record erased, the id is left only on the hand-added one, which has moved
    // from 2 to 1.
    EXPECT_EQ(vault.find_index_by_id(id), 1u);
    vault.entries.pop_back();

    // None of the edits by hand were saved, so the unlock below brings back the three records of
    // the last successful save.
    vault.lock();
    EXPECT_TRUE(vault.search_texts().empty());
    vault.unlock(kPassword);
    EXPECT_EQ(vault.search_texts(),
              (std::vector<std::string>{folded("želva   note", "zelva   note"), "a   ", "b   "}));
}

// The search texts made on another thread after the unlock are the ones a first search makes, and
// a change or a lock that comes before they are done waits for them and keeps them in step.
TEST(Vault, SearchTextsMadeAheadMatchAndChangesWaitForThem) {
    TempHome home;
    {
        Vault vault;
        vault.unlock(kPassword);
        for (int i = 0; i < 30000; ++i) {
            const std::string n = std::to_string(i);
            vault.entries.emplace_back("Účet " + n, "uživatel" + n, "heslo", "https://s" + n + ".cz",
                                       i % 5 ? "" : "Poznámka", CATEGORY_PERSONAL);
        }
        vault.save();
    }
    // The reference result: each text computed one by one from the records the vault holds now,
    // bypassing whatever it has cached.
    const auto made_afresh = [](const Vault& vault) {
        std::vector<std::string> texts;
        for (const auto& entry : vault.entries) texts.push_back(search_text(entry));
        return texts;
    };
    const std::vector<std::pair<std::string, std::function<void(Vault&)>>> changes = {
        {"none", [](Vault&) {}},
        {"add", [](Vault& v) { v.add(PasswordEntry("Nový záznam", "", "x")); }},
        {"update", [](Vault& v) { v.update(v.entries[20000].id, PasswordEntry("Změněný", "", "y")); }},
        {"delete", [](Vault& v) { v.delete_entry(v.entries[5].id); }},
        {"add all",
         [](Vault& v) {
             v.add_all({PasswordEntry("A", "", "1"), PasswordEntry("B", "", "2")});
         }},
        {"lock and unlock",
         [](Vault& v) {
             // Texts begun for the first unlock must not survive the lock and be joined to the
             // list read by the second.
             v.lock();
             v.unlock(kPassword);
         }},
    };
    for (const auto& [name, change] : changes) {
        // Changes stay in the file, so later rounds start from the earlier ones' records. That
        // does no harm, as the comparison uses the vault's own current list.
        Vault vault;
        vault.unlock(kPassword);
        vault.prepare_search_texts();
        // Runs straight after the preparation is started, without waiting, so the change can
        // arrive while texts are still being made.
        change(vault);
        EXPECT_EQ(vault.search_texts(), made_afresh(vault)) << name;
    }
    Vault vault;
    vault.unlock(kPassword);
    vault.prepare_search_texts();
    vault.lock();
    // Work finishing late must not put texts back into a locked vault.
    EXPECT_TRUE(vault.search_texts().empty());
}

TEST(Vault, DuplicateIdsActOnTheFirst) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    // An id passed in is kept as it is, and add() does not reject a second record that shares it.
    vault.add(PasswordEntry("one", "", "1", "", "", "Osobní", "same"));
    vault.add(PasswordEntry("two", "", "2", "", "", "Osobní", "same"));
    EXPECT_EQ(vault.find_by_id("same")->title, "one");
    vault.update("same", PasswordEntry("uno", "", "1"));
    EXPECT_EQ(vault.entries[0].title, "uno");
    EXPECT_EQ(vault.entries[1].title, "two");
    vault.delete_entry("same");
    // Only one record goes per call; the second one with the same id becomes the match from then
    // on.
    ASSERT_EQ(vault.entries.size(), 1u);
    EXPECT_EQ(vault.entries[0].title, "two");
}

TEST(Vault, WrongPasswordAndDamagedFileStayLocked) {
    TempHome home;
    {
        Vault vault;
        vault.unlock(kPassword);
        vault.add(PasswordEntry("Bank", "me", "pw"));
    }
    const std::string good = read_file(VAULT_FILE());
    Vault vault;
    try {
        vault.unlock("wrong password");
        FAIL();
    } catch (const VaultValueError& e) {
        // A wrong key and an altered token both fail Fernet's authentication check, so one message
        // has to serve for both.
        EXPECT_STREQ(e.what(), "Neplatné hlavní heslo nebo poškozený kalvor.");
    }
    // The key made from the wrong password must not stay behind, or the vault would count as
    // unlocked.
    EXPECT_FALSE(vault.fernet);
    EXPECT_FALSE(vault.derived_key);
    EXPECT_TRUE(vault.entries.empty());

    write_file(VAULT_FILE(), "\xEF\xBB\xBF" + good);  // a BOM makes the file legacy: undecryptable
    try {
        Vault().unlock(kPassword);
        FAIL() << "a vault file with a byte-order mark opened";
    } catch (const VaultValueError& e) {
        EXPECT_STREQ(e.what(), "Neplatné hlavní heslo nebo poškozený kalvor.");
    }
}

TEST(Vault, LockForgetsEverythingButTheSalt) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    vault.add(PasswordEntry("Bank", "me", "pw"));
    const auto salt = vault.salt;
    vault.lock();
    EXPECT_TRUE(vault.entries.empty());
    EXPECT_FALSE(vault.fernet);
    EXPECT_FALSE(vault.derived_key);
    EXPECT_EQ(vault.salt, salt);
    // With no key in memory there is nothing to compare against, so even the right password gives
    // false and not an exception.
    EXPECT_FALSE(vault.verify_master_password(kPassword));
    try {
        vault.save();
        FAIL();
    } catch (const VaultStateError& e) {
        EXPECT_STREQ(e.what(), "Kalvor není odemčený.");
    }
    try {
        // The old password given is correct, but a locked vault cannot confirm it, so the call
        // reports it as wrong instead of reporting the locked state as save() does.
        vault.change_master_password(kPassword, "another password");
        FAIL();
    } catch (const VaultValueError& e) {
        EXPECT_STREQ(e.what(), "Původní hlavní heslo není správné.");
    }
}

TEST(Vault, KeyDependsOnExactPassword) {
    TempHome home;
    Vault vault;
    const std::string salt(16, 's');
    // Both spell the same visible word: the first has "á" as one code point, the second has "a"
    // followed by a combining accent. Their bytes differ, and the password is not normalised, so
    // the keys must differ too.
    const std::string nfc = "p\xc3\xa1ssword", nfd = "pa\xcc\x81ssword";
    const std::string k1 = vault._derive_key(nfc, salt);
    EXPECT_EQ(k1, vault._derive_key(nfc, salt));
    EXPECT_NE(k1, vault._derive_key(nfd, salt));
    EXPECT_NE(k1, vault._derive_key(" " + nfc, salt));
    EXPECT_EQ(k1.size(), 44u);
    // Five bytes is under Argon2's minimum salt length of 8, which has to surface as a value
    // error.
    EXPECT_THROW(vault._derive_key(nfc, std::string("short")), VaultValueError);
}

TEST(Secure, WipeLeavesZerosInTheBuffer) {
    std::string secret(100, 'S');  // long enough to live on the heap, where clearing keeps it
    const char* buffer = secret.data();
    const std::size_t capacity = secret.capacity();
    secure_wipe(secret);
    EXPECT_TRUE(secret.empty());
    // These two are ASSERTs because the check below reads through the pointer taken before the
    // wipe, which holds only while the string keeps that same allocation.
    ASSERT_EQ(secret.data(), buffer) << "the buffer was given up instead of overwritten";
    ASSERT_EQ(secret.capacity(), capacity);
    EXPECT_EQ(std::string_view(buffer, 100), std::string(100, '\0'));
}

TEST(Vault, LegacyFileWithSaltFileOpensAndKeepsItsForm) {
    TempHome home;
    const std::string salt = "0123456789abcdef";
    // Uses the current Argon2 parameters and a record that has its id, so only the layout is old
    // and unlocking has no reason to rewrite the file.
    write_legacy_vault(
        kPassword, salt,
        R"([{"title":"Old","username":"u","password":"p","url":"","note":"","category":"Práce","id":"i1"}])",
        ARGON2_ITERATIONS, ARGON2_MEMORY_COST);
    const std::string before = read_file(VAULT_FILE());
    Vault vault;
    vault.unlock(kPassword);
    ASSERT_EQ(vault.entries.size(), 1u);
    EXPECT_EQ(vault.entries[0].title, "Old");
    EXPECT_EQ(read_file(VAULT_FILE()), before) << "no repair needed: the legacy form stays until a save";
    // A save turns the file into an envelope that carries the salt itself, after which the vault
    // no longer depends on salt.bin.
    vault.save();
    const std::string after = read_file(VAULT_FILE());
    EXPECT_EQ(base64_decode_lenient(envelope_member(after, "salt")), salt);
    EXPECT_EQ(read_file(SALT_FILE()), salt) << "the salt file is never written";
}

// Heavier parameters from an older version, in the legacy layout and inside an envelope.
TEST(Vault, LegacyParametersAreRewrittenAtOnce) {
    for (const bool in_envelope : {false, true}) {
        SCOPED_TRACE(in_envelope ? "envelope" : "legacy layout");
        TempHome home;
        const std::string salt = "legacy-salt-16by";
        // The record already has an id, so repairing ids cannot be the cause of the rewrite; the
        // old parameters alone must trigger it.
        const std::string payload = R"([{"title":"Heavy","username":"u","password":"p","id":"h1"}])";
        if (in_envelope) {
            ensure_app_dir();
            Vault helper;
            const Fernet cipher(
                helper._derive_key(kPassword, salt, LEGACY_ARGON2_ITERATIONS, LEGACY_ARGON2_MEMORY_COST));
            write_file(VAULT_FILE(), build_envelope(salt, cipher.encrypt(payload)));
        } else {
            write_legacy_vault(kPassword, salt, payload, LEGACY_ARGON2_ITERATIONS, LEGACY_ARGON2_MEMORY_COST);
        }
        const std::string before = read_file(VAULT_FILE());
        {
            Vault vault;
            vault.unlock(kPassword);
            ASSERT_EQ(vault.entries.size(), 1u);
            EXPECT_EQ(vault.entries[0].id, "h1");
        }
        const std::string rewritten = read_file(VAULT_FILE());
        EXPECT_NE(rewritten, before);
        const auto content = classify_vault_file(rewritten);
        // Has to be an ASSERT, as the optional is dereferenced next.
        ASSERT_TRUE(content.salt) << "rewritten as an envelope";
        EXPECT_EQ(*content.salt, salt);
        // The rewrite is under the current parameters: the current key alone decrypts it.
        Vault probe;
        // Without explicit parameters the derivation uses the current ones. The salt is unchanged,
        // so a successful decryption shows that the key was derived anew.
        const Fernet current(probe._derive_key(kPassword, salt));
        EXPECT_TRUE(current.decrypt(content.token));
    }
}

TEST(Vault, MissingIdsAreRepairedAndPersisted) {
    TempHome home;
    write_legacy_vault(
        kPassword, "repair-salt-16by",
        R"([{"title":"A","username":"u","password":"p"},{"title":"B","username":"u","password":"p","id":null},{"title":"C","username":"u","password":"p","id":"keep"}])",
        ARGON2_ITERATIONS, ARGON2_MEMORY_COST);
    std::vector<std::string> ids;
    {
        Vault vault;
        vault.unlock(kPassword);
        for (const auto& e : vault.entries) ids.push_back(e.id);
    }
    ASSERT_EQ(ids.size(), 3u);
    // A generated id has the 36 characters of a UUID: 32 hex digits and 4 hyphens. A missing id
    // and a null one are treated alike.
    EXPECT_EQ(ids[0].size(), 36u);
    EXPECT_EQ(ids[1].size(), 36u);
    EXPECT_EQ(ids[2], "keep");
    Vault again;
    again.unlock(kPassword);
    // Equal ids on a second unlock prove that the first one saved them; otherwise new ones would
    // be generated each time.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(again.entries[i].id, ids[i]);
}

TEST(Vault, NewVaultTakesTheSaltFile) {
    TempHome home;
    ensure_app_dir();
    write_file(SALT_FILE(), "twelve bytes");  // any length counts, as long as Argon2 takes it
    Vault vault;
    // No vault file exists yet, so this creates one, taking the salt from salt.bin instead of
    // generating it. Twelve bytes clears Argon2's minimum of 8.
    vault.unlock(kPassword);
    EXPECT_EQ(base64_decode_lenient(envelope_member(read_file(VAULT_FILE()), "salt")), "twelve bytes");
    EXPECT_EQ(read_file(SALT_FILE()), "twelve bytes");
}

TEST(Vault, UndecodablePayloadIsAValueErrorAndStaysLocked) {
    TempHome home;
    // The password is right and the payload is valid JSON, but an object where a list is needed.
    // The failure thus comes after decryption, when a key already exists and has to be dropped
    // again.
    write_legacy_vault(kPassword, "damaged-salt-16b", R"({"not":"a list"})", ARGON2_ITERATIONS,
                       ARGON2_MEMORY_COST);
    const std::string before = read_file(VAULT_FILE());
    Vault vault;
    EXPECT_THROW(vault.unlock(kPassword), VaultValueError);
    EXPECT_FALSE(vault.is_unlocked());
    EXPECT_FALSE(vault.derived_key);
    EXPECT_EQ(read_file(VAULT_FILE()), before);
}

TEST(Vault, ChangeMasterPassword) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    vault.add(PasswordEntry("Bank", "me", "pw"));
    const std::string before = read_file(VAULT_FILE());
    // The old password is checked before anything is written, so a refusal leaves the file
    // identical.
    EXPECT_THROW(vault.change_master_password("not it at all", "new password 2"), VaultValueError);
    EXPECT_EQ(read_file(VAULT_FILE()), before);

    vault.change_master_password(kPassword, "new password 2");
    const std::string after = read_file(VAULT_FILE());
    // A new password comes with a new salt, unlike an ordinary save, which keeps it.
    EXPECT_NE(envelope_member(before, "salt"), envelope_member(after, "salt"));
    EXPECT_TRUE(vault.verify_master_password("new password 2"));
    EXPECT_FALSE(vault.verify_master_password(kPassword));
    // Checked through a separate Vault, because the open one could answer from memory while the
    // file still accepted the old password.
    EXPECT_THROW(Vault().unlock(kPassword), VaultValueError);
    Vault fresh;
    fresh.unlock("new password 2");
    ASSERT_EQ(fresh.entries.size(), 1u);
    EXPECT_EQ(fresh.entries[0].password, "pw");
}

// A directory where the temporary file should go makes every write fail, even as root.
TEST(Vault, FailedWritesChangeNothing) {
    TempHome home;
    Vault vault;
    vault.unlock(kPassword);
    vault.add_all({PasswordEntry("Bank", "me", "pw"), PasswordEntry("Mail", "me", "pw2"),
                   PasswordEntry("Shop", "me", "pw3")});
    // Copies taken before the failures, so what the vault holds afterwards can be compared with
    // what it held then.
    const std::vector<PasswordEntry> records = vault.entries;
    const std::string file = read_file(VAULT_FILE());
    const auto salt = vault.salt;
    const auto key = vault.derived_key;
    std::filesystem::create_directory(TEMP_VAULT_FILE());

    // The new salt and key must be given up together when the write fails; keeping either would
    // leave memory out of step with the file, which still needs the old pair.
    EXPECT_THROW(vault.change_master_password(kPassword, "new password 2"), std::system_error);
    EXPECT_EQ(vault.salt, salt);
    EXPECT_EQ(vault.derived_key, key);
    EXPECT_TRUE(vault.verify_master_password(kPassword));

    EXPECT_THROW(vault.add(PasswordEntry("Mail", "", "x")), std::system_error);
    // Every position: a record taken back goes where it was, not to the front or the end.
    for (const auto& record : records) {
        EXPECT_THROW(vault.update(record.id, PasswordEntry("Changed", "", "x")), std::system_error);
        EXPECT_THROW(vault.delete_entry(record.id), std::system_error);
        EXPECT_EQ(vault.entries, records) << record.title;
    }
    // A batch is taken back whole: neither of the two records may remain.
    EXPECT_THROW(vault.add_all({PasswordEntry("a", "", "1"), PasswordEntry("b", "", "2")}),
                 std::system_error);
    EXPECT_EQ(vault.entries, records);
    EXPECT_EQ(read_file(VAULT_FILE()), file);

    std::filesystem::remove(TEMP_VAULT_FILE());
    // Unlike the directory, a leftover regular file must not block saving; it is replaced, and no
    // temporary file remains after success.
    write_file(TEMP_VAULT_FILE(), "left over from a crash");
    vault.add(PasswordEntry("Mail", "", "x"));
    EXPECT_FALSE(std::filesystem::exists(TEMP_VAULT_FILE()));
    Vault again;
    again.unlock(kPassword);
    // The three original records plus the one added after the obstacle was removed; none of the
    // failed additions came through.
    EXPECT_EQ(again.entries.size(), 4u);
}

namespace kalvor {
namespace {

// The search as users type: without accents it finds the text with them, case never matters,
// and a query with accents finds exactly those.
TEST(Search, ForgivesAccentsAndCaseAsTyped) {
    struct Row {
        const char* query;
        const char* record;
        bool found;
    };
    const Row rows[] = {
        {"posta", "Pošta", true},
        {"POSTA", "pošta", true},
        {"skoda", "Škoda Auto", true},
        {"strasse", "Hauptstraße 5", true},
        {"STRASSE", "STRASSE", true},
        {"lodz", "Łódź", true},
        {"zluty kun", "Žluťoučký kůň", false},  // "zlutoucky" is what folding makes of it
        {"zlutoucky kun", "Žluťoučký kůň", true},
        {"café", "Café", true},
        {"cafe", "Café", true},
        {"café", "Cafe", false},  // a query with accents matches exactly those
        {"pošta", "Posta", false},
        {"pošta", "POŠTA", true},
        {"straße", "Strasse", false},
        {"straße", "Straße", true},
        {"e", "é", true},
        {"é", "e", false},
        {"ó", "Łódź", true},
    };
    for (const Row& row : rows) {
        // The record goes in as the title, with an empty username, and the password never enters
        // the text. Folding can lengthen it: "Hauptstraße 5" also yields "hauptstrasse 5", which
        // is what "strasse" finds.
        const std::string text = search_text(PasswordEntry(row.record, "", "pw"));
        EXPECT_EQ(search_matches(text, search_query(row.query)), row.found)
            << row.query << " in " << row.record;
    }
    // A match never runs from the text into its copy without accents, whatever the query holds.
    const std::string text = search_text(PasswordEntry("Pošta", "", "pw"));
    // The text is "pošta", three spaces, a NUL, then "posta" and its spaces, so this query occurs
    // in it byte for byte across the boundary and must still be refused.
    EXPECT_FALSE(search_matches(text, search_query(std::string("   ") + '\0' + "p")));
    // The same attempt without the NUL: three spaces followed by "p" exist only if the separator
    // is ignored.
    EXPECT_FALSE(search_matches(text, search_query("   p")));
}

}  // namespace
}  // namespace kalvor
