// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/kdf.hpp"

#include <argon2.h>

#include <stdexcept>

#include "core/vault/errors.hpp"

namespace kalvor {

// Derives key bytes from a password and salt by filling one argon2_context, handing it to
// libargon2 and returning the raw bytes it wrote, or throwing when it reports a failure.
std::string argon2id_raw(std::string_view password, std::string_view salt, std::uint32_t iterations,
                         std::uint32_t memory_kib, std::uint32_t length) {
    std::string out(length, '\0');
    // Value-initialised, so the fields not set below stay null or zero.
    argon2_context ctx{};
    ctx.out = reinterpret_cast<uint8_t*>(out.data());
    ctx.outlen = length;
    // libargon2 does not write through these pointers; the casts only satisfy its C signature.
    ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(password.data()));
    ctx.pwdlen = static_cast<uint32_t>(password.size());
    ctx.salt = reinterpret_cast<uint8_t*>(const_cast<char*>(salt.data()));
    ctx.saltlen = static_cast<uint32_t>(salt.size());
    ctx.t_cost = iterations;
    ctx.m_cost = memory_kib;
    // Lanes are part of the Argon2 result, threads are not: another ARGON2_LANES gives other keys
    // for the same password.
    ctx.lanes = ARGON2_LANES;
    ctx.threads = ARGON2_LANES;
    ctx.version = ARGON2_VERSION_13;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    const int rc = argon2_ctx(&ctx, Argon2_id);
    if (rc != ARGON2_OK)
        throw LibraryError(ErrorPart(ErrorKind::argon2_failed).with_detail(argon2_error_message(rc)));
    return out;
}

}  // namespace kalvor
