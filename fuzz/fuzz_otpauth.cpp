// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the otpauth URI reader, as a record's note: a URI that is read must give
// a code of exactly its digits and a count of seconds within its period.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "core/tools/totp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string note(reinterpret_cast<const char*>(data), size);
    const auto uri = kalvor::find_otpauth_uri(note);
    const auto parsed = kalvor::parse_otpauth_uri(uri ? *uri : std::string_view(note));
    const auto* parameters = std::get_if<kalvor::TotpParameters>(&parsed);
    if (!parameters) return 0;
    if (parameters->secret.empty() || (parameters->digits != 6 && parameters->digits != 8) ||
        parameters->period < 1)
        __builtin_trap();
    for (const std::int64_t time : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1700000000}}) {
        const std::string code = kalvor::totp_code(*parameters, time);
        if (code.size() != static_cast<std::size_t>(parameters->digits)) __builtin_trap();
        for (const char c : code)
            if (c < '0' || c > '9') __builtin_trap();
        const auto left = kalvor::totp_seconds_left(*parameters, time);
        if (left < 1 || left > parameters->period) __builtin_trap();
    }
    return 0;
}
