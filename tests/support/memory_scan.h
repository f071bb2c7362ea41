// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Looks through all of this process's memory for the texts named, hex-encoded, in `hex`
 * (separated by commas) and writes what it found to the file `report` (see memory_scan.c).
 * 0 when the report was written. */
int kalvor_scan_own_memory(const char* hex, const char* report);

#ifdef __cplusplus
}
#endif
