// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace kalvor {

// Whether Argon2id and the Fernet primitives work here: a known-answer test of each, run once
// per process; later calls return the first answer.
bool crypto_primitives_available();

}  // namespace kalvor
