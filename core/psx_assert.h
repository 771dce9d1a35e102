// Invariant checks: conditions no caller can break from outside (a device raising a line the
// controller lacks, a clock deadline kept past the real event). On in Debug and sanitizer builds,
// off in the shipped build unless it is configured with PSX_ASSERTS=ON.
// A breach is a fatal stop: the message goes to the crash file and stderr and the run ends.
#pragma once

#include "core/fatal_stop.h"

// 1 when the build checks invariants: the NDEBUG rule of plain assert, which CMake's PSX_ASSERTS
// switch sets.
#ifdef NDEBUG
#define PSX_ASSERTS_ON 0
#else
#define PSX_ASSERTS_ON 1
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Reports the breach and stops through psx_fatal_stop: "<message> (assertion `<expr>' at
// <file>:<line>)".
__attribute__((noreturn, format(printf, 4, 5))) void psx_assert_fail(const char* file, int line, const char* expr,
                                                                       const char* fmt, ...);

#ifdef __cplusplus
}
#endif

// PSX_ASSERT(cond, fmt, ...): the format is required; where it would add nothing to the condition,
// use plain `assert` (same switch: CMake clears NDEBUG when PSX_ASSERTS is on). With asserts off
// the condition is compiled (it stays well-formed) but never evaluated.
#define PSX_ASSERT(cond, ...)                                                   \
    do {                                                                        \
        if (PSX_ASSERTS_ON && !(cond)) psx_assert_fail(__FILE__, __LINE__, #cond, __VA_ARGS__); \
    } while (0)

// For a check its caller already gates at run time (a diagnostic switch that a shipped build may
// turn on): always compiled in, reported the same way.
#define PSX_CHECK(cond, ...)                                                    \
    do {                                                                        \
        if (!(cond)) psx_assert_fail(__FILE__, __LINE__, #cond, __VA_ARGS__);   \
    } while (0)
