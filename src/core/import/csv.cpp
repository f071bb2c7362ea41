// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/import/csv.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "core/vault/file_io.hpp"

namespace kalvor {

namespace {

std::string hex_byte(char c) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(c));
    return text;
}

// Where a decoder stopped: the offset of the first byte it could not use, and whether the bytes ran out
// in the middle of a character.
struct DecodeFailure {
    std::size_t offset;
    bool truncated;
};

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// ICU's converters for UTF-8 and UTF-16 refuse exactly the ill-formed sequences (surrogates, overlong
// forms, code points above U+10FFFF, lone or cut-off units), with no substitution.
std::optional<DecodeFailure> icu_to_utf8(std::string_view in, const char* encoding, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    Converter source(ucnv_open(encoding, &status));
    Converter target(ucnv_open("UTF-8", &status));
    ucnv_setToUCallBack(source.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(target.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        throw CsvError(ErrorPart(ErrorKind::csv_converter_missing_code)
                           .with_name(encoding)
                           .with_detail(u_errorName(status)));

    UChar pivot[1024];
    UChar* pivot_source = pivot;
    UChar* pivot_target = pivot;
    const char* src = in.data();
    out.assign(in.size() + in.size() / 2 + 16, '\0');  // enough for both encodings; grown if not
    std::size_t written = 0;
    bool reset = true;
    for (;;) {
        char* dst = out.data() + written;
        status = U_ZERO_ERROR;
        ucnv_convertEx(target.get(), source.get(), &dst, out.data() + out.size(), &src, in.data() + in.size(),
                       pivot, &pivot_source, &pivot_target, pivot + 1024, reset, true, &status);
        reset = false;
        written = static_cast<std::size_t>(dst - out.data());
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        out.resize(out.size() * 2);
    }
    if (status == U_ILLEGAL_CHAR_FOUND || status == U_INVALID_CHAR_FOUND ||
        status == U_TRUNCATED_CHAR_FOUND) {
        char invalid[32];
        int8_t invalid_length = sizeof invalid;
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidChars(source.get(), invalid, &invalid_length, &ignored);
        const auto consumed = static_cast<std::size_t>(src - in.data());
        const auto length = static_cast<std::size_t>(invalid_length);
        return DecodeFailure{consumed >= length ? consumed - length : 0, status == U_TRUNCATED_CHAR_FOUND};
    }
    if (U_FAILURE(status))
        throw CsvError(ErrorPart(ErrorKind::csv_convert_failed_code)
                           .with_name(encoding)
                           .with_detail(u_errorName(status)));
    out.resize(written);
    return std::nullopt;
}

// ICU's windows-1250 table maps the five bytes that code page 1250 leaves undefined (0x81, 0x83, 0x88,
// 0x90, 0x98) to C1 control characters; the C library's CP1250 refuses them, as the code page does.
std::optional<DecodeFailure> iconv_to_utf8(std::string_view in, const char* encoding, std::string& out) {
    const iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw CsvError(ErrorPart(ErrorKind::csv_converter_missing).with_name(encoding));
    out.assign(in.size() * 3, '\0');  // a single-byte code page needs at most three UTF-8 bytes a byte
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    const std::size_t result = iconv(cd, &src, &src_left, &dst, &dst_left);
    const int error = errno;
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1)) {
        if (error == EILSEQ || error == EINVAL)
            return DecodeFailure{static_cast<std::size_t>(src - in.data()), error == EINVAL};
        throw CsvError(ErrorPart(ErrorKind::csv_convert_failed).with_name(encoding).with_error(error));
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return std::nullopt;
}

std::string decode_utf8(std::string_view bytes) {
    const std::size_t mark = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::string text;
    const auto failure = icu_to_utf8(bytes.substr(mark), "UTF-8", text);
    if (!failure) return text;
    const std::size_t offset = mark + failure->offset;
    if (failure->truncated)
        throw CsvDecodeError(
            ErrorPart(ErrorKind::csv_utf8_truncated).with_number(static_cast<long long>(offset)));
    throw CsvDecodeError(ErrorPart(ErrorKind::csv_utf8_byte)
                             .with_name(hex_byte(bytes[offset]))
                             .with_number(static_cast<long long>(offset)));
}

// UTF-16 is recognised by its byte-order mark only; without one the bytes are never read as UTF-16.
std::string decode_utf16(std::string_view bytes) {
    const char* encoding = nullptr;
    if (bytes.starts_with("\xFF\xFE"))
        encoding = "UTF-16LE";
    else if (bytes.starts_with("\xFE\xFF"))
        encoding = "UTF-16BE";
    else
        throw CsvDecodeError(ErrorPart(ErrorKind::csv_no_utf16_mark));
    std::string text;
    const auto failure = icu_to_utf8(bytes.substr(2), encoding, text);
    if (!failure) return text;
    const std::size_t offset = 2 + failure->offset;
    if (failure->truncated)
        throw CsvDecodeError(
            ErrorPart(ErrorKind::csv_utf16_truncated).with_number(static_cast<long long>(offset)));
    throw CsvDecodeError(
        ErrorPart(ErrorKind::csv_utf16_surrogate).with_number(static_cast<long long>(offset)));
}

// Code page 1250 has a character for every byte but five, so this is the last resort; its error is the
// one the user sees.
std::string decode_windows_1250(std::string_view bytes) {
    std::string text;
    const auto failure = iconv_to_utf8(bytes, "CP1250", text);
    if (!failure) return text;
    throw CsvDecodeError(ErrorPart(ErrorKind::csv_no_encoding)
                             .with_name(hex_byte(bytes[failure->offset]))
                             .with_number(static_cast<long long>(failure->offset)));
}

ErrorPart file_error(const std::filesystem::path& path, int error) {
    ErrorKind kind = ErrorKind::csv_file_read;
    switch (error) {
        case ENOENT:
            kind = ErrorKind::csv_file_missing;
            break;
        case EACCES:
        case EPERM:
            kind = ErrorKind::csv_file_no_permission;
            break;
        case EISDIR:
            kind = ErrorKind::csv_file_is_dir;
            break;
        case EINVAL:  // a FIFO or a device: never read, so that nothing blocks
            kind = ErrorKind::csv_file_not_regular;
            break;
        default:
            break;
    }
    return ErrorPart(kind).with_path(path.string()).with_error(error);
}

std::string read_file_for_import(const std::filesystem::path& path) {
    try {
        return read_whole_file(path, ReadOptions{.follow_symlinks = true});
    } catch (const std::system_error& e) {
        throw CsvFileError(file_error(path, e.code().value()));
    }
}

enum class CsvState { StartRecord, StartField, InField, InQuotedField, QuoteInQuotedField };

}  // namespace

std::string decode_csv_bytes(std::string_view bytes) {
    // Each attempt decodes the whole file; only a decoding error moves on to the next encoding.
    try {
        return decode_utf8(bytes);
    } catch (const CsvDecodeError&) {
    }
    try {
        return decode_utf16(bytes);
    } catch (const CsvDecodeError&) {
    }
    return decode_windows_1250(bytes);
}

CsvTable parse_csv_text(std::string_view text) {
    CsvTable table;
    bool have_header = false;
    std::vector<std::string> record;
    std::string field;
    std::size_t field_length = 0;  // code points
    std::size_t line = 1;          // physical line, for the error message
    std::size_t field_line = 1;
    CsvState state = CsvState::StartRecord;

    // Appends a run of the field's text, counting its code points by their first bytes.
    const auto add = [&](std::string_view run) {
        std::size_t starts = 0;
        for (const char c : run) starts += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (field_length + starts > CSV_FIELD_LIMIT)
            throw CsvFormatError(
                ErrorPart(ErrorKind::csv_field_too_long).with_number(static_cast<long long>(field_line)));
        field_length += starts;
        field.append(run);
    };
    // The characters from `from` on that belong to the field as they stand: up to the next comma or
    // line break outside quotes, up to the next quote inside them.
    const auto plain_run = [&](std::size_t from) {
        std::size_t end = from;
        while (end < text.size() && text[end] != ',' && text[end] != '\r' && text[end] != '\n') ++end;
        return text.substr(from, end - from);
    };
    const auto quoted_run = [&](std::size_t from) {
        const std::size_t end = text.find('"', from);
        return text.substr(from, (end == std::string_view::npos ? text.size() : end) - from);
    };
    const auto save_field = [&] {
        record.push_back(std::move(field));
        field.clear();
        field_length = 0;
    };
    // The first record names the columns, even when it is empty; later empty records are empty lines.
    const auto end_record = [&] {
        if (!have_header) {
            table.column_names = std::move(record);
            have_header = true;
        } else if (!record.empty()) {
            table.rows.push_back(std::move(record));
        }
        record.clear();
        record.reserve(table.column_names.size());
        state = CsvState::StartRecord;
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool line_break = c == '\r' || c == '\n';
        switch (state) {
            case CsvState::StartRecord:
                if (line_break) {
                    end_record();
                    break;
                }
                state = CsvState::StartField;
                [[fallthrough]];
            case CsvState::StartField:
                field_line = line;
                if (c == '"') {
                    state = CsvState::InQuotedField;
                } else if (c == ',') {
                    save_field();
                } else if (line_break) {
                    save_field();
                    end_record();
                } else {
                    const std::string_view run = plain_run(i);
                    add(run);
                    i += run.size() - 1;  // the run has no line break
                    state = CsvState::InField;
                }
                break;
            case CsvState::InField:  // a quote here is an ordinary character
                if (c == ',') {
                    save_field();
                    state = CsvState::StartField;
                } else if (line_break) {
                    save_field();
                    end_record();
                } else {
                    const std::string_view run = plain_run(i);
                    add(run);
                    i += run.size() - 1;
                }
                break;
            case CsvState::InQuotedField:  // commas and line breaks belong to the field
                if (c == '"') {
                    state = CsvState::QuoteInQuotedField;
                } else {
                    const std::string_view run = quoted_run(i);
                    add(run);
                    // The run's line breaks, counted as below: CR LF once, a lone CR or LF once.
                    for (std::size_t k = i; k < i + run.size(); ++k)
                        if (text[k] == '\n' ||
                            (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n')))
                            ++line;
                    i += run.size() - 1;
                    continue;
                }
                break;
            case CsvState::QuoteInQuotedField:
                if (c == '"') {  // a doubled quote stands for one
                    add("\"");
                    state = CsvState::InQuotedField;
                } else if (c == ',') {
                    save_field();
                    state = CsvState::StartField;
                } else if (line_break) {
                    save_field();
                    end_record();
                } else {  // text after the closing quote joins the field
                    add(std::string_view(&text[i], 1));
                    state = CsvState::InField;
                }
                break;
        }
        const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (crlf && state == CsvState::StartRecord) {
            ++i;  // CR LF ends a row as one line break
            ++line;
        } else if (line_break && !crlf) {
            ++line;
        }
    }
    // The end of the text ends the last row; an unclosed quoted field runs to the end.
    if (state != CsvState::StartRecord) {
        save_field();
        end_record();
    }
    return table;
}

CsvTable read_csv_rows_from_bytes(std::string_view bytes) { return parse_csv_text(decode_csv_bytes(bytes)); }

CsvTable read_csv_rows(const std::filesystem::path& file_path) {
    return read_csv_rows_from_bytes(read_file_for_import(file_path));
}

}  // namespace kalvor
