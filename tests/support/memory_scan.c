// SPDX-License-Identifier: GPL-3.0-or-later
/* Looks through all of the process's own memory for texts it should no longer hold.
 *
 * kalvor_scan_own_memory(HEX, REPORT): HEX names the texts, hex-encoded (so that whoever asks
 * holds no copy of them), separated by commas; the report goes to the file REPORT: a line
 * "scanned BYTES", then for every text "text I: N" and one line per copy found, with its address,
 * the mapping it lies in and the printable bytes around it (the copy itself as "#"). Every readable mapping
 * is read with process_vm_readv (which fails cleanly on pages that cannot be read instead of faulting); only
 * the one mapping that holds the scan's own buffers is skipped.
 *
 * Built as a module with KALVOR_SCAN_AT_EXIT, it is preloaded into a program and scans when the
 * program ends, as the last destructor (after the program's own and its libraries'), taking HEX
 * and REPORT from KALVOR_SCAN_HEX and KALVOR_SCAN_REPORT. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#define MAX_TEXTS 16
#define CHUNK (1u << 20)
#define TEXT_ROOM 4096

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static void put(int fd, const char* text) {
    if (write(fd, text, strlen(text)) < 0) { /* a lost line shows as a missing report */
    }
}

#include "support/memory_scan.h"

int kalvor_scan_own_memory(const char* hex, const char* report_name) {
    /* One private mapping for everything the scan itself holds: the decoded texts, the read chunk,
     * the lines of /proc/self/maps and of the report (which quote the bytes around a copy). */
    struct Lines {
        char line[512];
        char around[97];
        char hits[MAX_TEXTS][2048];
    };
    const size_t own_size = CHUNK + MAX_TEXTS * TEXT_ROOM + 65536 + sizeof(struct Lines);
    unsigned char* own = mmap(NULL, own_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (own == MAP_FAILED) return -1;
    unsigned char* chunk = own;
    unsigned char* texts = own + CHUNK;
    char* maps = (char*)(texts + MAX_TEXTS * TEXT_ROOM);
    struct Lines* lines = (struct Lines*)(maps + 65536);
    char* line = lines->line;
    char* around = lines->around;
    size_t lengths[MAX_TEXTS] = {0};
    size_t found[MAX_TEXTS] = {0};
    int count = 0;
    for (const char* p = hex; *p && count < MAX_TEXTS; ++count) {
        size_t n = 0;
        while (p[0] && p[0] != ',' && p[1] && n < TEXT_ROOM) {
            texts[count * TEXT_ROOM + n++] = (unsigned char)(hex_value(p[0]) * 16 + hex_value(p[1]));
            p += 2;
        }
        lengths[count] = n;
        if (*p == ',') ++p;
    }

    const int report = open(report_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (report < 0) {
        munmap(own, own_size);
        return -1;
    }
    const int maps_fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    size_t maps_size = 0;
    if (maps_fd >= 0) {
        ssize_t got;
        while (maps_size < 65535 && (got = read(maps_fd, maps + maps_size, 65535 - maps_size)) > 0)
            maps_size += (size_t)got;
        close(maps_fd);
    }
    maps[maps_size] = '\0';

    char(*hits)[2048] = lines->hits;
    size_t hits_used[MAX_TEXTS] = {0};
    unsigned long long scanned = 0;
    const pid_t self = getpid();
    for (char* entry = maps; entry && *entry;) {
        char* next = strchr(entry, '\n');
        if (next) *next++ = '\0';
        unsigned long begin = 0, end = 0;
        char perms[8] = "";
        if (sscanf(entry, "%lx-%lx %7s", &begin, &end, perms) == 3 && perms[0] == 'r' &&
            !(begin <= (unsigned long)own && (unsigned long)own < end) && !strstr(entry, "[vvar]") &&
            !strstr(entry, "[vsyscall]")) {
            const char* name = strchr(entry, '/');
            if (!name) name = strchr(entry, '[');
            /* Read with an overlap of the longest text less one byte, so that no copy is missed at a
             * seam; a copy that ends inside the overlap was counted in the read before. */
            size_t overlap = 0;
            for (int i = 0; i < count; ++i)
                if (lengths[i] > overlap + 1) overlap = lengths[i] - 1;
            int continued = 0; /* whether the read before ended inside this read's overlap */
            for (unsigned long at = begin; at < end;) {
                const size_t want = end - at < CHUNK ? end - at : CHUNK;
                struct iovec local = {chunk, want}, remote = {(void*)at, want};
                const ssize_t got = process_vm_readv(self, &local, 1, &remote, 1, 0);
                if (got <= 0) {
                    at = (at & ~4095ul) + 4096; /* an unreadable page: skip it */
                    continued = 0;
                    continue;
                }
                const size_t size = (size_t)got;
                scanned += size;
                for (int i = 0; i < count; ++i) {
                    const size_t length = lengths[i];
                    if (!length || size < length) continue;
                    for (unsigned char* hit = chunk;
                         (hit = memmem(hit, size - (size_t)(hit - chunk), texts + i * TEXT_ROOM, length));
                         ++hit) {
                        const size_t offset = (size_t)(hit - chunk);
                        if (continued && offset + length <= overlap) continue;
                        ++found[i];
                        /* With the bytes around it, printable ones as they are, to tell what holds it. */
                        size_t k = 0;
                        /* The copy itself shows as "#": a report must not hold the text it looks for. */
                        for (size_t j = offset >= 32 ? offset - 32 : 0;
                             j < offset + length + 32 && j < size && k < 96; ++j)
                            around[k++] = j >= offset && j < offset + length    ? '#'
                                          : chunk[j] >= 0x20 && chunk[j] < 0x7f ? (char)chunk[j]
                                                                                : '.';
                        around[k] = '\0';
                        snprintf(line, sizeof lines->line, "  at 0x%lx in %s: %s\n", at + offset,
                                 name ? name : "(anonymous)", around);
                        const size_t n = strlen(line);
                        if (hits_used[i] + n < sizeof lines->hits[i]) {
                            memcpy(hits[i] + hits_used[i], line, n);
                            hits_used[i] += n;
                        }
                        if (offset + 1 >= size) break;
                    }
                }
                if (at + size >= end || size <= overlap) {
                    at += size;
                    continued = 0;
                } else {
                    at += size - overlap;
                    continued = 1;
                }
            }
        }
        entry = next;
    }
    snprintf(line, sizeof lines->line, "scanned %llu\n", scanned);
    put(report, line);
    for (int i = 0; i < count; ++i) {
        snprintf(line, sizeof lines->line, "text %d: %zu\n", i, found[i]);
        put(report, line);
        hits[i][hits_used[i]] = '\0';
        put(report, hits[i]);
    }
    close(report);
    memset(own, 0, own_size);
    munmap(own, own_size);
    return 0;
}

#ifdef KALVOR_SCAN_AT_EXIT
__attribute__((destructor(101))) static void scan_at_exit(void) {
    const char* hex = getenv("KALVOR_SCAN_HEX");
    const char* report_name = getenv("KALVOR_SCAN_REPORT");
    if (hex && report_name) kalvor_scan_own_memory(hex, report_name);
}
#endif
