/* Host fibers: stackful coroutines on ucontext with mmap'ed stacks and a guard page below each,
 * in place of the Win32 fiber calls (convert, current, create, switch, delete). Used by the BIOS
 * thread layer on the emulation thread only; one main fiber per process. */
#ifndef PSX_PLATFORM_FIBER_H
#define PSX_PLATFORM_FIBER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxFiberRec* PsxFiber;
typedef void (*PsxFiberStart)(void* param);

/* The calling thread as a fiber (the same handle on every call). */
PsxFiber psx_fiber_convert_thread(void);
/* The running fiber, or null before the thread was converted. */
PsxFiber psx_fiber_current(void);
/* Null when the stack cannot be mapped. */
PsxFiber psx_fiber_create(size_t stack_bytes, PsxFiberStart start, void* param);
void psx_fiber_switch(PsxFiber to);
/* Nothing for null; never the running fiber. */
void psx_fiber_destroy(PsxFiber f);
/* After a non-local exit from a fiber back onto the main stack (tests of fatal stops): the main
 * fiber is current again. */
void psx_fiber_forget_current(void);

#ifdef __cplusplus
}
#endif

#endif
