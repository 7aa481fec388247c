// SPDX-License-Identifier: MIT
// Target regions: the functions defined between SGFREFLOW_TARGET_BEGIN and
// SGFREFLOW_TARGET_END are compiled for the instruction sets named (as GCC
// and clang spell them, such as "avx2,bmi,popcnt"), whatever the flags of
// the build, so that any build system compiles every kernel with its
// defaults. MSVC compiles the intrinsics of any instruction set without
// being told. A kernel file includes the standard headers and the
// intrinsics before it opens its region, so that no inline function shared
// with other files is compiled for the kernel's instruction set.
#ifndef SGFREFLOW_KERNELS_TARGET_H
#define SGFREFLOW_KERNELS_TARGET_H

#define SGFREFLOW_STRINGIFY(x) #x

#if defined(__clang__)
#define SGFREFLOW_TARGET_BEGIN(features)                                                           \
    _Pragma(SGFREFLOW_STRINGIFY(                                                                   \
        clang attribute push(__attribute__((target(features))), apply_to = function)))
#define SGFREFLOW_TARGET_END _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define SGFREFLOW_TARGET_BEGIN(features)                                                           \
    _Pragma("GCC push_options") _Pragma(SGFREFLOW_STRINGIFY(GCC target(features)))
#define SGFREFLOW_TARGET_END _Pragma("GCC pop_options")
#else
#define SGFREFLOW_TARGET_BEGIN(features)
#define SGFREFLOW_TARGET_END
#endif

#endif
