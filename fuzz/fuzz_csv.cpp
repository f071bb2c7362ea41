// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the CSV reader (all three encoding attempts and the row rules), builds the
// Chrome records from what it read, and checks that exporting those records and reading the export
// back against them finds every one as a duplicate and rebuilds the same logins.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/import/chrome_csv.hpp"
#include "core/import/csv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    kalvor::CsvTable table;
    try {
        table = kalvor::read_csv_rows_from_bytes(bytes);
    } catch (const kalvor::CsvError&) {
        return 0;
    }

    const kalvor::ChromeImport imported = kalvor::chrome_import_from_table(table, {});
    // Every row is a record, or skipped for one reason (no login, a secure note, a card), or a duplicate.
    if (imported.entries.size() + imported.skipped + imported.skipped_notes + imported.skipped_cards +
            imported.duplicates !=
        table.rows.size())
        __builtin_trap();

    const std::string exported = kalvor::write_chrome_csv(imported.entries);
    const kalvor::CsvTable again = kalvor::read_csv_rows_from_bytes(exported);  // must not throw
    const kalvor::ChromeImport repeated = kalvor::chrome_import_from_table(again, imported.entries);
    if (!repeated.entries.empty() || repeated.skipped != 0 || repeated.duplicates != imported.entries.size())
        __builtin_trap();

    const kalvor::ChromeImport fresh = kalvor::chrome_import_from_table(again, {});
    if (fresh.entries.size() != imported.entries.size()) __builtin_trap();
    for (std::size_t i = 0; i < fresh.entries.size(); ++i) {
        const kalvor::PasswordEntry& a = imported.entries[i];
        const kalvor::PasswordEntry& b = fresh.entries[i];
        if (a.title != b.title || a.url != b.url || a.username != b.username || a.password != b.password ||
            a.note != b.note)
            __builtin_trap();
    }
    return 0;
}
