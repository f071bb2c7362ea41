// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a CSV file whose encoding is not known in advance: UTF-8 (with or without a byte-order
// mark), UTF-16 with a byte-order mark, or Windows-1250, tried in that order on the whole file.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/vault/errors.hpp"

namespace kalvor {

// Longest field the reader accepts, in code points; a longer one is a format error.
inline constexpr std::size_t CSV_FIELD_LIMIT = 131072;

// Any failure that stops the reading of a CSV file. The message is a Czech text for the user; it is
// shown on its own line under the import's error heading.
class CsvError : public std::runtime_error, public TypedError {
public:
    explicit CsvError(ErrorPart part)
        : std::runtime_error(czech_text({part})), TypedError({std::move(part)}) {}
};

// The file cannot be opened or read.
class CsvFileError : public CsvError {
public:
    using CsvError::CsvError;
};

// The bytes are not valid text in one encoding. While encodings remain to be tried this only moves the
// reader on to the next one; the callers see the Windows-1250 one, when no encoding fits.
class CsvDecodeError : public CsvError {
public:
    using CsvError::CsvError;
};

// The text is not CSV as this reader accepts it (a field longer than CSV_FIELD_LIMIT).
class CsvFormatError : public CsvError {
public:
    using CsvError::CsvError;
};

// A CSV file as read: the first row names the columns, every further row is data. Data row r has the
// value rows[r][i] under the column column_names[i] when i < rows[r].size(), and no value there when the
// row is shorter; fields at i >= column_names.size() belong to no column. All text is UTF-8.
struct CsvTable {
    std::vector<std::string> column_names;       // as written; none when the first line is empty
    std::vector<std::vector<std::string>> rows;  // file order; empty lines are not rows
};

// Reads the whole file and decodes it with the first encoding that fits; throws CsvFileError,
// CsvDecodeError (no encoding fits) or CsvFormatError.
CsvTable read_csv_rows(const std::filesystem::path& file_path);

// The same for bytes already in memory (a file's whole content).
CsvTable read_csv_rows_from_bytes(std::string_view bytes);

// The text of the bytes in UTF-8, from the first of the three encodings that decodes all of them;
// a byte-order mark is dropped. Throws the Windows-1250 CsvDecodeError when none does.
std::string decode_csv_bytes(std::string_view bytes);

// Splits decoded text (UTF-8) into the header and the data rows. Throws CsvFormatError.
CsvTable parse_csv_text(std::string_view text);

}  // namespace kalvor
