// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace kalvor {

// A failure the user can act on (wrong password, damaged vault, record gone). The message is the
// user-facing Czech text and is shown unchanged.
class VaultValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The vault cannot do what was asked in its current state (locked, or crypto missing).
class VaultStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* MSG_INVALID_MASTER_PASSWORD = "Neplatné hlavní heslo nebo poškozený kalvor.";
inline constexpr const char* MSG_WRONG_OLD_PASSWORD = "Původní hlavní heslo není správné.";
inline constexpr const char* MSG_ENTRY_MISSING = "Záznam už neexistuje.";
inline constexpr const char* MSG_NOT_UNLOCKED = "Kalvor není odemčený.";
inline constexpr const char* MSG_CRYPTO_MISSING =
    "Kryptografická knihovna nenabízí Argon2id nebo šifrování Fernet (AES-128-CBC, HMAC-SHA256). "
    "Nainstaluj nebo aktualizuj ji příkazem: sudo apt-get install libargon2-1 libssl3";
inline constexpr const char* MSG_VAULT_BUSY =
    "Soubor kalvoru právě zapisuje jiný program (jiné okno Kalvoru nebo kalvor-cli). Změna nebyla "
    "uložena; zkus to prosím za chvíli znovu.";
inline constexpr const char* MSG_ENTRY_DELETED_ELSEWHERE =
    "Záznam mezitím smazal jiný program. Změna nebyla uložena.";
// Why the file another program changed cannot be read with this vault's key; a write that meets
// it adds MSG_CHANGE_NOT_SAVED.
inline constexpr const char* MSG_MASTER_PASSWORD_CHANGED_ELSEWHERE =
    "Hlavní heslo kalvoru mezitím změnil jiný program; uzamkni kalvor a odemkni ho novým hlavním heslem.";
inline constexpr const char* MSG_FILE_NO_LONGER_OPENS =
    "Soubor kalvoru mezitím nahradil jiný program a klíčem tohoto hlavního hesla ho už nelze otevřít.";
inline constexpr const char* MSG_CHANGE_NOT_SAVED = " Změna nebyla uložena.";
inline constexpr const char* MSG_FILE_CHANGED =
    "Soubor kalvoru mezitím změnil jiný program. Změna nebyla uložena, aby se nic nepřepsalo. "
    "Uzamkni a znovu odemkni kalvor, tím se načte aktuální soubor.";

}  // namespace kalvor
