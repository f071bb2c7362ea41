// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "context.hpp"
#include "core/vault/merge.hpp"
#include "core/vault/vault.hpp"

namespace kalvor::cli {

// Before a command writes: merges the conflict copies beside the vault (never asking for another
// password) and says on stderr what was merged and what was left. Versions another program puts in
// place during the command's write are reported on stderr as well.
void merge_before_write(Vault& vault, const Context& context);

// A command that only reads says on stderr that conflict copies lie beside the vault, unmerged.
void note_conflict_copies(const Context& context);

// kalvor-cli merge [FILE...]: the files given (any vault files, from any path), or else every
// conflict copy found; one summary line per merged file on stdout, what was left on stderr. Status 0
// when everything was merged, 1 when a file was left.
int merge_files(Vault& vault, const std::vector<std::string>& files, const VaultFilePassword& ask,
                const Context& context);

// Files given to merge must be there before any password is asked; the reason otherwise.
std::string unreadable_merge_file(const Context& context, const std::string& file);

}  // namespace kalvor::cli
