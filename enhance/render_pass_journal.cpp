// The render-pass VRAM write journal (see the header). Called by the renderer on the thread that
// holds its context, only while a pass is open.
#include "enhance/render_pass_journal.h"

#include <cstdlib>
#include <cstring>

namespace {

// The code decides whether a VRAM write needs its old pixels saved, saves them, and puts them back
// after the pass. render_pass_vram_policy only decides and adjusts the rectangle; on a journal
// answer the caller must hand that adjusted rectangle to render_pass_journal_add before writing.
// Rollback empties the journal but keeps its pixel buffers for the next pass, and
// render_pass_journal_free releases them.
bool inside(int x, int y, int w, int h, int ox, int oy, int ow, int oh) {
    return x >= ox && y >= oy && x + w <= ox + ow && y + h <= oy + oh;
}

}  // namespace

extern "C" {

int render_pass_vram_policy(const RenderPassJournal* j, int px, int py, int pw, int ph, int vw, int vh,
                            int journal_allowed, int* x, int* y, int* w, int* h) {
    if (*w <= 0 || *h <= 0) return RENDER_PASS_WRITE_ALLOW;
    // The width shrinks before x is zeroed, since it needs the old x: x -10 with width 30 becomes
    // x 0 with width 20.
    if (*x < 0) *w += *x, *x = 0;
    if (*y < 0) *h += *y, *y = 0;
    if (*x + *w > vw) *w = vw - *x;
    if (*y + *h > vh) *h = vh - *y;
    if (*w <= 0 || *h <= 0) return RENDER_PASS_WRITE_ALLOW;
    if (inside(*x, *y, *w, *h, px, py, pw, ph)) return RENDER_PASS_WRITE_ALLOW;
    if (!journal_allowed) return RENDER_PASS_WRITE_REFUSE;
    if (j->count == 0) return RENDER_PASS_WRITE_JOURNAL;
    // One entry must cover the whole write; a write spread over two entries is journalled again.
    for (int i = 0; i < j->count; i++)
        if (inside(*x, *y, *w, *h, j->x[i], j->y[i], j->w[i], j->h[i])) return RENDER_PASS_WRITE_ALLOW;
    if (j->count >= RENDER_PASS_JOURNAL_MAX) return RENDER_PASS_WRITE_REFUSE;
    if (j->count == RENDER_PASS_JOURNAL_MAX - 1) *x = 0, *y = 0, *w = vw, *h = vh;
    return RENDER_PASS_WRITE_JOURNAL;
}

// The rectangle must already be clipped, as only its size is checked here. The count rises last,
// so a failed allocation adds no entry.
int render_pass_journal_add(RenderPassJournal* j, const uint16_t* vram, int stride, int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || j->count >= RENDER_PASS_JOURNAL_MAX) return -1;
    const int i = j->count;
    const uint32_t need = uint32_t(w) * uint32_t(h);
    if (j->capacity[i] < need) {
        void* grown = std::realloc(j->pixels[i], size_t(need) * sizeof(uint16_t));
        if (!grown) return -1;
        j->pixels[i] = static_cast<uint16_t*>(grown);
        j->capacity[i] = need;
    }
    for (int r = 0; r < h; r++)
        std::memcpy(j->pixels[i] + size_t(r) * w, vram + size_t(y + r) * stride + x, size_t(w) * sizeof(uint16_t));
    j->x[i] = x, j->y[i] = y, j->w[i] = w, j->h[i] = h;
    j->count = i + 1;
    return i;
}

void render_pass_journal_rollback(RenderPassJournal* j, uint16_t* vram, int stride) {
    // Newest first: where entries overlap, the oldest (what the area held before the pass) wins.
    for (int i = j->count - 1; i >= 0; i--)
        for (int r = 0; r < j->h[i]; r++)
            std::memcpy(vram + size_t(j->y[i] + r) * stride + j->x[i], j->pixels[i] + size_t(r) * j->w[i],
                        size_t(j->w[i]) * sizeof(uint16_t));
    j->count = 0;
}

void render_pass_journal_free(RenderPassJournal* j) {
    // Walks all slots and not just count, because buffers outlive the rollback that zeroes it.
    for (int i = 0; i < RENDER_PASS_JOURNAL_MAX; i++) {
        std::free(j->pixels[i]);
        j->pixels[i] = nullptr;
        j->capacity[i] = 0;
    }
    j->count = 0;
}

}  // extern "C"
