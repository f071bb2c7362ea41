// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The commands of kalvor-cli, one group a file; cli.cpp lists them in its table. A handler returns
// the exit status or ends with a Failure. A usage check refuses, before anything is read, what the
// table cannot say of a command (options that only go together, a required option).

#include "context.hpp"

namespace kalvor::cli {

using Handler = int (*)(Context&, const Options&);
using UsageCheck = void (*)(const Context&, const Options&);

// records.cpp: the records of the vault.
int cmd_ls(Context& context, const Options& o);
int cmd_show(Context& context, const Options& o);
int cmd_add(Context& context, const Options& o);
int cmd_edit(Context& context, const Options& o);
int cmd_rm(Context& context, const Options& o);
void check_ls(const Context& context, const Options& o);
void check_add(const Context& context, const Options& o);
void check_edit(const Context& context, const Options& o);

// vault_commands.cpp: the vault as a whole.
int cmd_init(Context& context, const Options& o);
int cmd_passwd(Context& context, const Options& o);
int cmd_backups(Context& context, const Options& o);
int cmd_restore(Context& context, const Options& o);
int cmd_merge(Context& context, const Options& o);

// exchange.cpp: files of other programs, in and out.
int cmd_import_chrome(Context& context, const Options& o);
int cmd_export_csv(Context& context, const Options& o);
int cmd_export_keepass(Context& context, const Options& o);

// tools.cpp: what is computed from the records.
int cmd_totp(Context& context, const Options& o);
int cmd_check(Context& context, const Options& o);

}  // namespace kalvor::cli
