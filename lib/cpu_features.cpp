// SPDX-License-Identifier: MIT
// The processor's features from CPUID and XGETBV, through each compiler's
// own way of reaching them: <intrin.h> with MSVC, <cpuid.h> and a line of
// assembly with GCC and clang (on Linux, macOS and MinGW alike), without
// the compilers' feature tests, whose run-time support differs between them.
#include "cpu_features.h"

#if defined(__x86_64__) || defined(_M_X64)
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace {

#if defined(__x86_64__) || defined(_M_X64)

// The four registers CPUID leaves.
struct CpuidResult {
    unsigned eax;
    unsigned ebx;
    unsigned ecx;
    unsigned edx;
};

// Return CPUID's answer for leaf and subleaf; all zero above the highest
// leaf the processor has.
CpuidResult cpuid(unsigned leaf, unsigned subleaf)
{
    CpuidResult r{};
#if defined(_MSC_VER) && !defined(__clang__)
    int regs[4] = {};
    __cpuid(regs, static_cast<int>(leaf & 0x80000000u));
    if (static_cast<unsigned>(regs[0]) < leaf) {
        return r;
    }
    __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
    r.eax = static_cast<unsigned>(regs[0]);
    r.ebx = static_cast<unsigned>(regs[1]);
    r.ecx = static_cast<unsigned>(regs[2]);
    r.edx = static_cast<unsigned>(regs[3]);
#else
    if (static_cast<unsigned>(__get_cpuid_max(leaf & 0x80000000u, nullptr)) < leaf) {
        return r;
    }
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
    return r;
}

// Return the low half of the extended control register 0: which register
// sets the operating system saves. Only where CPUID says OSXSAVE.
unsigned xcr0()
{
#if defined(_MSC_VER) && !defined(__clang__)
    return static_cast<unsigned>(_xgetbv(0));
#else
    // As an instruction, so that no target option is needed for it.
    unsigned eax = 0;
    unsigned edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return eax;
#endif
}

// Return whether bit of word is set.
bool bit(unsigned word, unsigned bit)
{
    return ((word >> bit) & 1u) != 0;
}

#endif

} // namespace

CpuFeatures cpu_features()
{
    CpuFeatures f{};
#if defined(__x86_64__) || defined(_M_X64)
    const CpuidResult vendor = cpuid(0, 0);
    const CpuidResult basic = cpuid(1, 0);
    const CpuidResult extended = cpuid(7, 0);
    f.ssse3 = bit(basic.ecx, 9);
    f.popcnt = bit(basic.ecx, 23);
    // AVX needs the operating system to save the XMM and YMM registers
    // (XCR0 bits 1 and 2), which XGETBV reads where OSXSAVE is set.
    const unsigned xcr = bit(basic.ecx, 27) ? xcr0() : 0u;
    const bool os_saves_avx = (xcr & 6u) == 6u;
    f.avx2 = os_saves_avx && bit(basic.ecx, 28) && bit(extended.ebx, 5);
    // AVX-512 needs the opmask registers, the upper halves of ZMM0 to ZMM15
    // and ZMM16 to ZMM31 saved too (XCR0 bits 5 to 7); the kernel uses
    // AVX-512 F, BW and VL (leaf 7, ebx bits 16, 30 and 31) and VBMI2 (ecx
    // bit 6).
    f.avx512 = f.avx2 && (xcr & 0xE0u) == 0xE0u && bit(extended.ebx, 16) && bit(extended.ebx, 30) &&
               bit(extended.ebx, 31) && bit(extended.ecx, 6);
    f.bmi = bit(extended.ebx, 3);
    f.bmi2 = bit(extended.ebx, 8);
    // "AuthenticAMD" and "HygonGenuine" (a Zen 1 design) in ebx, edx, ecx:
    // AMD's processors before the family 0x19 (Zen 3) run pext in
    // microcode, hundreds of cycles for a full mask.
    const bool amd =
        vendor.ebx == 0x68747541u && vendor.edx == 0x69746e65u && vendor.ecx == 0x444d4163u;
    const bool hygon =
        vendor.ebx == 0x6f677948u && vendor.edx == 0x6e65476eu && vendor.ecx == 0x656e6975u;
    unsigned family = (basic.eax >> 8) & 0xFu;
    if (family == 0xFu) {
        family += (basic.eax >> 20) & 0xFFu;
    }
    f.slow_pext = hygon || (amd && family < 0x19u);
#endif
    return f;
}
