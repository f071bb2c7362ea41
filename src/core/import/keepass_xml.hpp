// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The records as an unencrypted KeePass 2 XML file, the form KeePass and KeePassXC import
// (`keepassxc-cli import FILE.xml NEW.kdbx`): one group per category under a root group "Kalvor",
// each record an entry with its title, user name, password, URL and note, and the note's one-time
// code URI in the `otp` field that KeePassXC reads.

#include <filesystem>
#include <string>
#include <vector>

#include "core/vault/entry.hpp"

namespace kalvor {

std::string write_keepass_xml(const std::vector<PasswordEntry>& entries);

// That text written to `path` for the user alone (mode 0600), atomically, replacing a file that is
// there. Throws FileError when the file cannot be written.
void export_keepass_xml(const std::filesystem::path& path, const std::vector<PasswordEntry>& entries);

}  // namespace kalvor
