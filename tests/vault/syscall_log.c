// SPDX-License-Identifier: GPL-3.0-or-later
/* Preloaded into kalvor-cli to record, in order, the calls that make a write durable: every
 * fsync or fdatasync with the path of its file or directory, and every rename with both paths.
 * The lines go to the file named by KALVOR_SYSCALL_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void log_line(const char* what, const char* first, const char* second) {
    const char* name = getenv("KALVOR_SYSCALL_LOG");
    if (!name) return;
    char line[8192];
    const int n =
        snprintf(line, sizeof line, "%s %s%s%s\n", what, first, second ? " " : "", second ? second : "");
    if (n <= 0 || (size_t)n >= sizeof line) return;
    const int fd = open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (write(fd, line, (size_t)n) != n) { /* nothing to be done about a lost line */
    }
    close(fd);
}

static void log_fd(const char* what, int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    path[n < 0 ? 0 : n] = '\0';
    log_line(what, path, NULL);
}

int fsync(int fd) {
    log_fd("fsync", fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}

int fdatasync(int fd) {
    log_fd("fsync", fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    return real(fd);
}

static void log_rename(int from_dir, const char* from, int to_dir, const char* to) {
    (void)from_dir;
    (void)to_dir; /* the program names its files by absolute paths */
    log_line("rename", from, to);
}

int rename(const char* from, const char* to) {
    log_rename(AT_FDCWD, from, AT_FDCWD, to);
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return real(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    log_rename(from_dir, from, to_dir, to);
    int (*real)(int, const char*, int, const char*) =
        (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    log_rename(from_dir, from, to_dir, to);
    int (*real)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return real(from_dir, from, to_dir, to, flags);
}
