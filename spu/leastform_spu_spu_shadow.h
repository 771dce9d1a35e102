// Enhanced-audio shadow mix: least form (always off, leaves the frames alone); the shadow-mix
// work replaces it. The SPU asks it per chunk whether to fill voice taps and hands it each chunk.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

bool spu_shadow_enabled(void);
void spu_shadow_reset(void);
void spu_shadow_process(int16_t* frames, int count);

#ifdef __cplusplus
}
#endif
