// Flash guard: limits how fast the average brightness of 32-bit pixel frames (bytes 0-2 colour,
// byte 3 alpha; rows `stride` bytes apart) may change from one output frame to the next, and
// after alternating bright and dark jumps (a flash) keeps limiting for a hold period, for players
// sensitive to flashing. The caller owns each object and calls it from one thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vantor_flash_guard vantor_flash_guard;

typedef struct vantor_flash_guard_stats {
    uint64_t frames;
    uint64_t limited;
    uint64_t flashes;
    int max_change;  // largest change of a channel average between input frames
    int holding;     // a hold after a flash is running
} vantor_flash_guard_stats;

enum { VANTOR_FLASH_GUARD_DEFAULT_LIMIT = 12, VANTOR_FLASH_GUARD_HOLD_FRAMES = 44 };

vantor_flash_guard* vantor_flash_guard_create(void);  // limit 12; null when out of memory
void vantor_flash_guard_destroy(vantor_flash_guard* g);
// Forgets the reference frame and any hold; the statistics stay.
void vantor_flash_guard_reset(vantor_flash_guard* g);
void vantor_flash_guard_set_limit(vantor_flash_guard* g, int limit);  // clamped to 0..255; 0 is off
int vantor_flash_guard_get_limit(const vantor_flash_guard* g);
// 1 when the frame was limited (changed in place towards the last output frame), else 0.
int vantor_flash_guard_apply(vantor_flash_guard* g, uint32_t* pixels, int width, int height, int stride);
void vantor_flash_guard_get_stats(const vantor_flash_guard* g, vantor_flash_guard_stats* out);

#ifdef __cplusplus
}
#endif
