// The SPU's hook table as the SPU and the inline trace calls of spu.h reach it; other folders read
// it through spu_hooks_get and change it through spu_set_hooks.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Taps: 0 mix, 1 CD input, 2 host output, 3 voice sum.
typedef struct SpuHooks {
    void (*trace_pcm)(int tap, const int16_t* frames, int count);
    void (*trace_event)(int type, uint32_t value, uint32_t argument);
    int (*shadow_enabled)(void);  // asked per chunk: fill the voice taps?
    void (*shadow_reset)(void);
    void (*shadow_process)(int16_t* frames, int count);
} SpuHooks;
extern SpuHooks spu_hooks;

#ifdef __cplusplus
}
#endif
