#pragma once
// Whether the tests run in a sanitizer build (tools/sanitize.sh). The
// sanitizer's runtime owns the allocator, reserves a vast address space for
// its shadow memory when the process starts and stops the process on a
// failed allocation: counting allocations, capping the address space
// (RLIMIT_AS, ulimit -v) or running out of memory on purpose cannot work
// there, so the tests that do skip.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLMERA_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOLMERA_SANITIZED_BUILD 1
#endif
#endif
#ifndef TOLMERA_SANITIZED_BUILD
#define TOLMERA_SANITIZED_BUILD 0
#endif

constexpr bool sanitized_build = TOLMERA_SANITIZED_BUILD != 0;
