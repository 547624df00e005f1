#pragma once
// Whether the program is built with a sanitizer (AddressSanitizer,
// ThreadSanitizer or MemorySanitizer). Its runtime then starts before the
// program's own code and owns the allocator, in glibc's place.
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
