// Frame-generation capture on the render thread: one guest frame of textured triangles captured
// (entries and correspondence records) and presented, with the lists turning over every frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "render_gl/gl_fg_capture.h"
#include "render_gl/gl_rec.h"

namespace {

void BM_FgCaptureFrame(benchmark::State& state) {
    fg_reset();
    const int tris = (int)state.range(0);
    const int32_t area[4] = {0, 0, 319, 239};
    int32_t t[15] = {10, 20, 1, 2, 30, 0, 3, 4, 0, 40, 5, 6, 64, 480, 0x1F};
    RenderPresentPayload p{};
    const int32_t args[6] = {0, 0, 320, 240, 0, 0};
    memcpy(p.args, args, sizeof args);
    int presented = 0;
    gl_fg_present(RCMD_PRESENT_VRAM, &p, sizeof p, 0, nullptr);
    for (auto _ : state) {
        gl_fg_capture(RCMD_SET_DRAW_AREA, area, sizeof area);
        for (int i = 0; i < tris; i++) {
            t[0] = i & 255;
            gl_fg_capture(RCMD_DRAW_TEXTURED_TRIANGLE, t, sizeof t);
        }
        p.args[1] ^= 256;  // alternate two buffers so every present is a new frame
        presented += gl_fg_present(RCMD_PRESENT_VRAM, &p, sizeof p, 0, nullptr) == kFgPresent;
    }
    benchmark::DoNotOptimize(presented);
    state.SetItemsProcessed((int64_t)state.iterations() * tris);
    fg_reset();
}
BENCHMARK(BM_FgCaptureFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
