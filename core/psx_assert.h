// Invariant checks: conditions no caller can break from outside (a device raising a line the
// controller lacks, a DMA transfer moving more words than it started with). PSX_ASSERT is a cheap
// compare that stays on in every build, the shipped one included; checks whose cost counts keep
// their own switch, PSX_EXPENSIVE_CHECKS (Debug and sanitizer builds).
// A breach is a fatal stop: the message goes to the crash file and stderr and the run ends.
#pragma once

#include "core/fatal_stop.h"

// 1 where the build runs the expensive checks too: CMake's PSX_EXPENSIVE_CHECKS switch (AUTO: on
// in Debug and sanitizer builds), which also keeps plain assert on there.
#ifndef PSX_EXPENSIVE_CHECKS
#define PSX_EXPENSIVE_CHECKS 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Reports the breach and stops through psx_fatal_stop: "<message> (assertion `<expr>' at
// <file>:<line>)".
__attribute__((noreturn, cold, format(printf, 4, 5))) void psx_assert_fail(const char* file, int line,
                                                                           const char* expr, const char* fmt, ...);

#ifdef __cplusplus
}
#endif

// PSX_ASSERT(cond, fmt, ...): the format is required and says what broke with the values that
// show it. Keep it off the hottest inner loops (per pixel, per instruction): there, and for a
// condition that costs more than a compare or two, use PSX_EXPENSIVE_ASSERT.
#define PSX_ASSERT(cond, ...)                                                                    \
    do {                                                                                         \
        if (__builtin_expect(!(cond), 0)) psx_assert_fail(__FILE__, __LINE__, #cond, __VA_ARGS__); \
    } while (0)

// The same, evaluated only where PSX_EXPENSIVE_CHECKS is on; elsewhere the condition is compiled
// (it stays well-formed) but never evaluated.
#define PSX_EXPENSIVE_ASSERT(cond, ...)                                                          \
    do {                                                                                         \
        if (PSX_EXPENSIVE_CHECKS && __builtin_expect(!(cond), 0))                                \
            psx_assert_fail(__FILE__, __LINE__, #cond, __VA_ARGS__);                             \
    } while (0)
