#pragma once
// Whether the tests run in a sanitizer build (tools/sanitize.sh). The
// sanitizer's runtime owns the allocator, reserves a vast address space for
// its shadow memory when the process starts and stops the process on a
// failed allocation: counting allocations, capping the address space
// (RLIMIT_AS, ulimit -v) or running out of memory on purpose cannot work
// there, so the tests that do skip.
#include "common/sanitized_build.h"
