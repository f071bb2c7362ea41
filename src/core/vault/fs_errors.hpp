// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/vault/errors.hpp"

namespace kalvor {

// The reason of a failed file operation in Czech words of our own for the errors users meet (no
// space, no permission, a read-only file system, a directory in the way, an I/O error, a file too
// large, nothing there, a symbolic link); any other error keeps the system's text after a Czech
// sentence.
std::string czech_error_phrase(std::error_code code);
std::string czech_error_phrase(int error);

// A failed file operation whose message is Czech throughout: "what path: reason.". It carries the
// error code for callers that look at it, and its kind, path and error number for the text in the
// user's language.
class FileError : public std::system_error, public TypedError {
public:
    FileError(ErrorKind kind, int error, const std::filesystem::path& path);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

[[noreturn]] void throw_file_error(ErrorKind kind, int error, const std::filesystem::path& path);

// The text a user is shown for any failure: our own messages as they stand, the standard
// library's file-system errors in Czech.
std::string describe_failure(const std::exception& error);

}  // namespace kalvor
