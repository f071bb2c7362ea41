// SPDX-License-Identifier: GPL-3.0-or-later
/* Preloaded into kalvor-cli to stand for a file system that has renameat2 but none of its flags
 * (RENAME_EXCHANGE, RENAME_NOREPLACE), as some network and FUSE file systems: such a call fails
 * with EINVAL, as theirs do; a plain rename works. Each refusal adds a line to the file named by
 * KALVOR_RENAME_FLAGS_REFUSED, so that a test can tell the shim was in place. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    if (flags != 0) {
        const char* log = getenv("KALVOR_RENAME_FLAGS_REFUSED");
        const int fd = log ? open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
        if (fd >= 0) {
            (void)!write(fd, "refused\n", 8);
            close(fd);
        }
        errno = EINVAL;
        return -1;
    }
    int (*real)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return real(from_dir, from, to_dir, to, flags);
}
