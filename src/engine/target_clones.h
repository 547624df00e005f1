#pragma once
// Hot loops built several times on x86 (for the processor's wide vectors
// and for any processor), the fitting one chosen when the program starts:
//
//   TOLMERA_TARGET_CLONES("avx2", "default") void loop(...);
//
// The choice is made by resolvers that run while the program is loaded,
// before a sanitizer's runtime is ready (ThreadSanitizer crashes there), so
// a sanitized build, or one configured with TOLMERA_NO_TARGET_CLONES, gets
// the default build of each loop only.
#include "common/sanitized_build.h"

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !TOLMERA_SANITIZED_BUILD && \
    !defined(TOLMERA_NO_TARGET_CLONES)
#define TOLMERA_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#else
#define TOLMERA_TARGET_CLONES(...)
#endif
