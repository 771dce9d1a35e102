// The render-pass VRAM write journal: a pass may write VRAM outside its own rectangle only after
// the journal has saved what the write covers, so that the rollback puts it back. The policy says
// whether a write goes ahead, must be journalled first or is refused; the journal keeps up to 64
// saved rectangles of 16-bit pixels and writes them back newest first. The renderer owns one
// journal for the emulation-side VRAM copy and keeps matching GPU-side copies beside it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RENDER_PASS_JOURNAL_MAX 64

typedef struct RenderPassJournal {
    int count;
    int32_t x[RENDER_PASS_JOURNAL_MAX], y[RENDER_PASS_JOURNAL_MAX];
    int32_t w[RENDER_PASS_JOURNAL_MAX], h[RENDER_PASS_JOURNAL_MAX];
    uint16_t* pixels[RENDER_PASS_JOURNAL_MAX];
    uint32_t capacity[RENDER_PASS_JOURNAL_MAX];  // in pixels
} RenderPassJournal;

enum { RENDER_PASS_WRITE_ALLOW = 0, RENDER_PASS_WRITE_JOURNAL = 1, RENDER_PASS_WRITE_REFUSE = 2 };

// Clips the write rectangle (*x, *y, *w, *h) to the VRAM and decides. With 63 entries the
// rectangle becomes the whole VRAM, so the last entry saves everything and later writes need none.
int render_pass_vram_policy(const RenderPassJournal* journal, int pass_x, int pass_y, int pass_w, int pass_h,
                            int vram_w, int vram_h, int journal_allowed, int* x, int* y, int* w, int* h);
// Saves a rectangle of `vram` (stride in pixels); the entry's index, or -1 (no area, full, no memory).
int render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int stride, int x, int y, int w, int h);
void render_pass_journal_rollback(RenderPassJournal* journal, uint16_t* vram, int stride);
void render_pass_journal_free(RenderPassJournal* journal);

#ifdef __cplusplus
}
#endif
