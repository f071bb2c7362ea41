// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/vault/secure.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <ostream>
#include <stdexcept>

#include "core/vault/errors.hpp"
#include "core/vault/wiping_string.hpp"

namespace kalvor {

// Overwrites secrets in strings, on the stack and in vector registers, and wraps OpenSSL for
// random bytes, comparison and hashing. The wipes reach only what is there when they are called,
// so they belong after a secret's last use. Failed random or digest calls throw LibraryError,
// while keep_memory_private reports failure in its result.
std::ostream& operator<<(std::ostream& out, const WipingString& text) { return out << text.view(); }

void secure_wipe(std::string& secret) {
    // The overwrite comes before clear(), which sets the size to 0. OPENSSL_cleanse is used
    // because the compiler could drop a plain memset of bytes nobody reads again.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

// Kept out of line so that the area lies below the caller's frame; inlined, it would become part
// of that frame.
__attribute__((noinline)) void wipe_stack_below(std::size_t bytes) noexcept {
    // A variable-length area below this frame, where the callees' frames were.
    char* area = static_cast<char*>(__builtin_alloca(bytes));
    wipe_bytes(area, bytes);
}

#if defined(__x86_64__)
namespace {

// The target attribute allows AVX-512 instructions in this function alone, so it may run only
// after the processor check in wipe_vector_registers.
__attribute__((target("avx512f"), noinline)) void zero_avx512_registers() noexcept {
    // vzeroall clears the first 16; the C library's EVEX routines use the other 16 too.
    __asm__ __volatile__(
        "vzeroall\n\t"
        "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
        "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
        "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
        "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
        "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
        "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
        "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
        "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
            : "memory");
}

__attribute__((target("avx"), noinline)) void zero_avx_registers() noexcept {
    __asm__ __volatile__("vzeroall" ::: "memory");
}

__attribute__((noinline)) void zero_sse_registers() noexcept {
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
        "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
        "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
            : "memory");
}

}  // namespace
#endif

// Tests for the widest registers first: a processor with AVX-512 has AVX too, and that branch
// would leave zmm16 to zmm31 as they were. On other architectures the body is empty.
void wipe_vector_registers() noexcept {
#if defined(__x86_64__)
    // All of them are caller-saved: the function that clears them holds nothing in them.
    if (__builtin_cpu_supports("avx512f"))
        zero_avx512_registers();
    else if (__builtin_cpu_supports("avx"))
        zero_avx_registers();
    else
        zero_sse_registers();
#endif
}

std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    if (count && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw LibraryError(ErrorKind::random_failed);
    return out;
}

// The sizes are compared first, so CRYPTO_memcmp reads equally many bytes from both.
bool constant_time_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool keep_memory_private() {
    const rlimit no_core{0, 0};
    // Both calls are made before their results are combined, so a failed setrlimit does not keep
    // prctl from being tried.
    const bool core_off = ::setrlimit(RLIMIT_CORE, &no_core) == 0;
    const bool dump_off = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    return core_off && dump_off;
}

std::string sha256(std::string_view bytes) {
    std::string out(32, '\0');
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), &len,
                   EVP_sha256(), nullptr) != 1)
        throw LibraryError(ErrorKind::sha256_failed);
    return out;
}

}  // namespace kalvor
