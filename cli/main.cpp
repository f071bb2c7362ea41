// SPDX-License-Identifier: GPL-3.0-or-later
#include <openssl/crypto.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "cli.hpp"
#include "core/vault/memory.hpp"
#include "core/vault/secure.hpp"

namespace {

// Standard input and output go through buffers of our own, so that the master-password lines
// and revealed passwords that pass through them are overwritten before the program ends.
char g_input_buffer[8192];
char g_output_buffer[8192];

}  // namespace

int main(int argc, char** argv) {
    kalvor::keep_memory_private();
    kalvor::keep_large_buffers_in_heap();
    // A closed pipe is an error of the write, reported like any other, never a silent death after
    // the vault was changed.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdin, g_input_buffer, _IOFBF, sizeof g_input_buffer);
    std::setvbuf(stdout, g_output_buffer, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, sizeof g_output_buffer);
    const int status = kalvor::cli::run_cli(argc, argv, std::cin, std::cout, std::cerr);
    std::cout.flush();
    std::fflush(stdout);
    // The command's frames lie below this one: the blocks its readers and writers copied there
    // (the JSON reader's last bytes, the output on its way) are overwritten before the program ends.
    kalvor::wipe_stack_below(512 * 1024);
    kalvor::wipe_vector_registers();
    OPENSSL_cleanse(g_input_buffer, sizeof g_input_buffer);
    OPENSSL_cleanse(g_output_buffer, sizeof g_output_buffer);
    return status;
}
