// SPDX-License-Identifier: GPL-3.0-or-later
/* Preloaded into the program to stand for a system whose Argon2 library does not work:
 * every derivation fails, so the start-up check must refuse to open the window. */
typedef struct Argon2_Context argon2_context;
int argon2_ctx(argon2_context* context, int type) {
    (void)context;
    (void)type;
    return -35; /* ARGON2_DECODING_FAIL */
}
