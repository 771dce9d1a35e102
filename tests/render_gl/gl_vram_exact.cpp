// VRAM through OpenGL at 1x word for word against the software rasteriser (fills, copies, uploads
// and mask-bit draws from a VRAM full of words with and without the mask bit), and the coherency
// probes: peeks, the whole-VRAM comparison, the event ring and the counters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/render_gl/gl_fixture.h"

namespace {

// Runs the same drawing operations through the software rasteriser and through OpenGL and expects
// identical 16-bit words over the whole 1024x512 VRAM. Both sides share the single emulation-side
// array, so a run seeds it, draws, brings OpenGL's result back into it and returns a copy before
// the next run reseeds it. The remaining tests check how the two sides are kept in step, using the
// event log, the dirty flag and the comparison call. They take the log's total before acting and
// look at what was added after it.
constexpr int kW = 1024, kH = 512;
using Table = const GpuRenderBackend*;

class GlVram : public gl_test::GlWindowTest {
protected:
    void SetUp() override {
        gl_test::GlWindowTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be tested here
        // before OpenGL is started.
        if (IsSkipped()) return;
        gl = start_gl(1);
        if (!gl) GTEST_SKIP() << skip;
    }
    void TearDown() override {
        // The switch is global to the renderer. Clearing it here, which also happens after a
        // failed assertion, keeps a dual-raster test from changing the next one.
        gl_renderer_set_cpu_auth_dual(0);
        gl_test::GlWindowTest::TearDown();
    }
    // Both sides start from the same random words.
    void seed() { gl_test::seed_vram_random(38); }
    // The words after `ops` through the table, from the seeded VRAM and a clean drawing state.
    std::vector<uint16_t> run(Table t, const std::function<void(Table)>& ops) {
        // Seeding comes before init so that each backend starts from these words and not from what
        // the previous run left in the shared array.
        seed();
        t->init(gpu_get_vram());
        t->set_draw_area(0, 0, 1023, 511);
        t->set_draw_offset(0, 0);
        t->set_mask_bits(0, 0);
        ops(t);
        // OpenGL's drawing stays on its own side until this call; without it the copy below would
        // hold stale words. The software backend needs no such step.
        if (t == gl) gl_renderer_sync_cpu();
        const uint16_t* v = gpu_get_vram();
        // Returned by value because the next run overwrites the same array.
        return std::vector<uint16_t>(v, v + kW * kH);
    }
    Table gl = nullptr;
};

// The operations take the backend table as a parameter, so one lambda drives both sides with
// identical calls.
struct Case {
    const char* what;
    std::function<void(Table)> ops;
};

// Four words by three rows. 0x8004 and 0x800B carry bit 15, so an upload, and a copy made from it,
// has to keep the mask bit word by word.
const uint16_t kBlock[4 * 3] = {1, 2, 3, 0x8004, 5, 6, 7, 8, 9, 10, 0x800B, 12};

const Case kCases[] = {
    {"fill across the right edge", [](Table t) { t->fill_rect(1000, 0, 48, 4, 0x1234); }},
    {"fill split at both edges", [](Table t) { t->fill_rect(1020, 500, 8, 20, 0x7C1F); }},
    {"fill wider than VRAM covers the row once", [](Table t) { t->fill_rect(16, 16, 2000, 2, 0x03E0); }},
    {"fill clears the mask bit under set-mask and check-mask", [](Table t) {
         // Both switches are on so that honouring either would show: set-mask would turn 0x0421
         // into 0x8421, and check-mask would leave the masked seed words standing.
         t->set_mask_bits(1, 1);
         t->fill_rect(40, 40, 32, 8, 0x0421);
     }},
    {"copy overlapping to the right", [](Table t) { t->copy_rect(0, 0, 8, 0, 16, 16); }},
    {"copy overlapping to the left", [](Table t) { t->copy_rect(8, 0, 0, 0, 16, 16); }},
    {"copy onto itself one row down repeats the first row", [](Table t) { t->copy_rect(3, 0, 3, 1, 16, 8); }},
    {"copy onto itself three rows down repeats three rows", [](Table t) { t->copy_rect(0, 20, 5, 23, 40, 30); }},
    {"copy onto itself rows up", [](Table t) { t->copy_rect(0, 4, 0, 0, 16, 8); }},
    {"copy whose destination crosses the corner", [](Table t) { t->copy_rect(100, 100, 1020, 508, 16, 16); }},
    {"copy whose source and destination wrap at different columns", [](Table t) {
         // The source wraps after 8 columns and the destination after 4, so a row falls into three
         // pieces: 1016..1019 to 1020..1023, 1020..1023 to 0..3, and 0..7 to 4..11. The
         // destination also wraps from row 511 to row 0 after four rows.
         t->copy_rect(1016, 0, 1020, 508, 16, 8);
     }},
    {"copy from the bottom rows onto the top rows it then reads", [](Table t) { t->copy_rect(0, 500, 0, 0, 8, 30); }},
    {"copy of the full width shifted", [](Table t) { t->copy_rect(0, 0, 10, 300, 1024, 40); }},
    {"copy with set-mask", [](Table t) {
         t->set_mask_bits(1, 0);
         t->copy_rect(200, 200, 300, 210, 50, 20);
     }},
    {"copy under the mask check keeps masked words", [](Table t) {
         t->set_mask_bits(0, 1);
         t->copy_rect(200, 200, 300, 210, 50, 20);
     }},
    {"copy under both switches across the corner", [](Table t) {
         // The destination's first row, 510, is also the source's third row, and they share
         // columns 1022 and 1023. The result therefore depends on rows being copied in order, with
         // the mask rules applied to words just written.
         t->set_mask_bits(1, 1);
         t->copy_rect(1020, 508, 1022, 510, 4, 3);
     }},
    {"upload across the corner, then a copy of it", [](Table t) {
         t->vram_transfer_in(1022, 510, 4, 3, kBlock);
         t->copy_rect(1022, 510, 500, 100, 4, 3);
     }},
    {"uploads and single words over drawing not yet read back", [](Table t) {
         // The upload and the single word both land inside the first rectangle and outside the
         // second. They must end up on top of drawing that exists only on the OpenGL side, and the
         // later read-back must not undo them.
         t->draw_flat_rect(400, 400, 64, 32, 0x7C00);
         t->vram_transfer_in(420, 410, 4, 3, kBlock);
         t->vram_write(460, 430, 0x8123);
         t->draw_flat_rect(440, 405, 40, 10, 0x001F);
     }},
    {"single words written and copied", [](Table t) {
         // The 2x2 copy wraps at the corner, so 0x8001 arrives at 600,300 and 0x7FFF, read from
         // 0,0, at 601,301.
         t->vram_write(1023, 511, 0x8001);
         t->vram_write(0, 0, 0x7FFF);
         t->copy_rect(1023, 511, 600, 300, 2, 2);
     }},
    {"check-mask draws leave masked words alone", [](Table t) {
         t->set_mask_bits(0, 1);
         t->draw_flat_rect(64, 64, 48, 40, 0x001F);
         t->draw_flat_triangle(120, 60, 180, 70, 130, 120, 0x03E0);
     }},
    {"set-mask draws are then protected from check-mask draws", [](Table t) {
         // The zero fill removes the seeded mask bits, so protection can come only from the first
         // rectangle. The second rectangle goes around it and leaves its own words unmasked, which
         // lets the final triangle cover those but not the first patch.
         t->fill_rect(0, 256, 128, 64, 0);
         t->set_mask_bits(1, 0);
         t->draw_flat_rect(8, 264, 40, 40, 0x7C00);
         t->set_mask_bits(0, 1);
         t->draw_flat_rect(0, 256, 100, 60, 0x001F);
         t->set_mask_bits(1, 1);
         t->draw_flat_triangle(20, 260, 120, 270, 30, 318, 0x03E0);
     }},
    // Render to texture: what a sprite samples must include what was drawn there just before.
    {"a sprite samples the 15-bit page drawn just before", [](Table t) {
         // The sampled page starts at column 256, so the rectangle covers texels 14..33 across and
         // 10..29 down. A texture copy taken before the draw would show plain 0x0C63 there.
         t->fill_rect(256, 0, 64, 64, 0x0C63);
         t->draw_flat_rect(270, 10, 20, 20, 0x7C00);
         t->draw_textured_rect(500, 300, 64, 64, 0, 0, 0, 0, 0x104);
     }},
    {"a 4-bit sprite takes its palette from a row drawn just before", [](Table t) {
         // All 16 palette entries get the same colour, so the texel indices do not matter and a
         // stale palette shows up at once.
         t->draw_flat_rect(0, 480, 16, 1, 0x03FF);
         t->draw_textured_rect(600, 300, 64, 64, 0, 0, 0, 480, 0x001);
     }},
    {"an 8-bit sprite whose palette a copy just wrote", [](Table t) {
         t->copy_rect(0, 100, 256, 481, 256, 1);
         t->draw_textured_rect(700, 300, 64, 64, 0, 0, 256, 481, 0x082);
     }},
    // Blends over blends: each must start from the whole 5-bit step the last one left.
    {"averaging rectangles over each other", [](Table t) {
         // Columns 40..79 of rows 320..339 lie under all three rectangles, so a fraction kept from
         // the first blend would carry through two more.
         t->set_semi_transparency(1, 0);
         t->draw_flat_rect(20, 300, 60, 40, 0x4E73);
         t->draw_flat_rect(40, 310, 60, 40, 0x1CE7);
         t->draw_flat_rect(30, 320, 60, 40, 0x7FFF);
     }},
    {"a quarter-adding line over itself", [](Table t) {
         t->set_semi_transparency(1, 3);
         t->draw_line(23, 22, 48, 40, 0x7FFF);
         t->draw_line(23, 22, 48, 40, 0x7FFF);
     }},
    {"an average over an addition clipped at white", [](Table t) {
         // 0x7BDE is 30 in each channel, so a background channel of 2 or more passes 31. The sum
         // must be clipped before the average reads it, or the second blend starts too bright.
         t->set_semi_transparency(1, 1);
         t->draw_flat_rect(200, 300, 40, 40, 0x7BDE);
         t->set_semi_transparency(1, 0);
         t->draw_gouraud_triangle(190, 290, 0x001F, 260, 300, 0x03E0, 210, 350, 0x7C00);
     }},
    {"averaging sprites over each other", [](Table t) {
         t->set_semi_transparency(1, 0);
         t->set_color_modulation(128, 128, 128, 0);
         t->draw_textured_rect(600, 100, 64, 64, 0, 0, 0, 0, 0x108);
         t->draw_textured_rect(620, 120, 64, 64, 3, 7, 0, 0, 0x108);
     }},
    {"a check-mask draw after sprites whose texels carry the mask bit", [](Table t) {
         // The mask check is off while the sprite is drawn, so its texels' own bit 15 reaches
         // VRAM. The rectangle must then be stopped pixel by pixel by bits that came from a
         // texture.
         t->draw_textured_rect(300, 300, 64, 64, 0, 0, 0, 0, 0x108);
         t->set_mask_bits(0, 1);
         t->draw_flat_rect(290, 290, 90, 90, 0x001F);
     }},
};

TEST_F(GlVram, OperationsMatchTheSoftwareWords) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint16_t> want = run(&SW_BACKEND, c.ops);
        const std::vector<uint16_t> got = run(gl, c.ops);
        // Reporting stops after four words so that a badly wrong case does not flood the log. The
        // failures are not fatal, so later cases still run.
        int bad = 0;
        for (int i = 0; i < kW * kH && bad < 4; i++)
            if (got[i] != want[i]) {
                ADD_FAILURE() << "at " << i % kW << "," << i / kW << ": " << std::hex << got[i] << " want " << want[i];
                bad++;
            }
    }
}

// The last recorded event of a kind, or kind 0 when there is none.
GlCohEvent last_event(int kind) {
    GlCohEvent e{}, out{};
    // The index is tested before it is decremented, so an empty log never enters the loop. The
    // walk goes from newest to oldest and ends when an event has already dropped out of the ring.
    for (uint64_t i = gl_renderer_coh_total(); i-- > 0 && gl_renderer_coh_get(i, &e);)
        if (e.kind == kind) return e;
    return out;
}

TEST_F(GlVram, ReadBackCoversOnlyWhatTheGpuDrew) {
    // An empty run leaves seeded VRAM with nothing waiting to be read back, so the dirty area
    // below comes from the one rectangle.
    run(gl, [](Table) {});
    gl->draw_flat_rect(100, 100, 100, 50, 0x7FFF);
    int32_t dirty = 0, pack[5] = {};
    gl_renderer_diag(&dirty, nullptr, pack);
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(pack[0], 1);
    EXPECT_EQ(pack[1], 100);
    EXPECT_EQ(pack[2], 100);
    gl_renderer_sync_cpu();
    const GlCohEvent r = last_event(7);
    ASSERT_EQ(r.kind, 7);
    EXPECT_EQ(r.x0, 100);
    EXPECT_EQ(r.y0, 100);
    // Event corners are inclusive, so columns 100..199 end at 199. One extra column or row is
    // tolerated, but not a read-back of a larger area.
    EXPECT_GE(r.x1, 199);
    EXPECT_LE(r.x1, 200);
    EXPECT_GE(r.y1, 149);
    EXPECT_LE(r.y1, 150);
    const uint64_t n = gl_renderer_coh_total();
    gl_renderer_sync_cpu();
    EXPECT_EQ(gl_renderer_coh_total(), n) << "a second read-back finds nothing to do";
    gl_renderer_diag(nullptr, nullptr, nullptr);  // every output may be left out
}

TEST_F(GlVram, DualRasterKeepsTheSoftwareWordsAndNeverReadsBack) {
    const auto draw = [](Table t) {
        t->draw_gouraud_triangle(10, 10, 0x001F, 300, 40, 0x03E0, 60, 200, 0x7C00);
        t->copy_rect(10, 10, 400, 10, 200, 100);
    };
    const std::vector<uint16_t> want = run(&SW_BACKEND, draw);
    gl_renderer_set_cpu_auth_dual(1);
    // Taken after the software reference run, so the loop at the end looks only at events from the
    // dual run. That run still calls the sync, which must find nothing to fetch.
    const uint64_t before = gl_renderer_coh_total();
    const std::vector<uint16_t> got = run(gl, draw);
    int32_t dirty = -1;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 0);
    EXPECT_TRUE(got == want);
    GlCohEvent e{};
    for (uint64_t i = before; i < gl_renderer_coh_total(); i++)
        if (gl_renderer_coh_get(i, &e)) { EXPECT_NE(e.kind, 7) << "read-back at event " << i; }
}

// Under an authority mode the software rasteriser draws VRAM: it follows the dither bit that
// reaches OpenGL.
TEST_F(GlVram, DualRasterDithersOnTheBit) {
    const auto draw = [](Table t) {
        t->set_dither(1);
        t->draw_gouraud_triangle24(10, 10, 0x0000FFu, 300, 40, 0x00FF00u, 60, 200, 0xFF0000u);
        t->draw_gouraud_triangle(310, 10, 0x001F, 600, 40, 0x03E0, 360, 200, 0x7C00);
        // The run helper does not reset dithering, so each use has to switch it off again for the
        // run that follows.
        t->set_dither(0);
    };
    const std::vector<uint16_t> want = run(&SW_BACKEND, draw);
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_TRUE(run(gl, draw) == want);
}

TEST_F(GlVram, PeeksAndComparison) {
    run(gl, [](Table) {});
    uint16_t row[25];
    struct Bounds {
        int x, y, w, h, ok;
    };
    // A peek refuses what does not fit instead of wrapping: 1000 + 24 just reaches the edge at
    // 1024, while 1000 + 25 passes it. A negative start and a zero width are refused too.
    const Bounds bounds[] = {{1000, 0, 24, 1, 1}, {1000, 0, 25, 1, 0}, {0, 511, 1, 1, 1}, {0, 511, 1, 2, 0},
                             {-1, 0, 1, 1, 0},    {0, 0, 0, 1, 0}};
    for (const Bounds& b : bounds)
        EXPECT_EQ(gl_renderer_fbo_peek(b.x, b.y, b.w, b.h, row), b.ok) << b.x << "," << b.y << " " << b.w << "x" << b.h;

    uint32_t count = 1;
    int32_t box[4], xy[16];
    uint32_t val[8];
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, xy, val), 1);
    EXPECT_EQ(count, 0u);
    // With no difference the box stays inverted, its minimum at the VRAM size and its maximum at
    // -1, so it cannot be taken for a one-word box at 0,0.
    EXPECT_EQ(box[0], 1024);
    EXPECT_EQ(box[1], 512);
    EXPECT_EQ(box[2], -1);
    EXPECT_EQ(box[3], -1);

    // Drawn on the GL side and not read back yet: the peek sees it, the comparison counts it.
    gl->fill_rect(0, 0, 16, 2, 0x7C00);
    uint16_t words[32] = {};
    int done = 0;
    ASSERT_EQ(gl_renderer_fbo_peek_deferred(0, 0, 16, 2, words, &done), 1);
    // The flag is checked without waiting, so the request must be complete on return. The acquire
    // load keeps the reads of the words below from moving ahead of it.
    EXPECT_EQ(__atomic_load_n(&done, __ATOMIC_ACQUIRE), 1);
    for (uint16_t w : words) EXPECT_EQ(w, 0x7C00);
    EXPECT_EQ(last_event(10).kind, 10);
    gl_renderer_diag(nullptr, nullptr, nullptr);
    EXPECT_GE(gl_renderer_vram_diff(&count, box, xy, val), 2);
    EXPECT_GT(count, 0u);
    // An upper bound and not exactly 32, because a seeded word may already equal 0x7C00.
    EXPECT_LE(count, 32u);
    EXPECT_EQ(box[2], 15);
    EXPECT_EQ(box[3], 1);
    // Set to 1 beforehand to show that a refused request clears the flag.
    done = 1;
    EXPECT_EQ(gl_renderer_fbo_peek_deferred(0, 0, 1025, 1, words, &done), 0);
    EXPECT_EQ(done, 0) << "a refused peek never signals";

    // 2000 words changed on the emulation side alone: samples at the 1st, 978th and 1955th.
    gl_renderer_sync_cpu();
    uint16_t* v = gpu_get_vram();
    // Flipping a bit changes a word whatever its seed. The 2000 words run on from row 10 into row
    // 11, and the sync above keeps the earlier fill out of the count.
    for (int i = 0; i < 2000; i++) v[kW * 10 + i] ^= 1;
    // The result is one more than the number of samples written: three samples, 977 differences
    // apart, give 4.
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, xy, val), 4);
    EXPECT_EQ(count, 2000u);
    const int at[3] = {0, 977, 1954};
    for (int k = 0; k < 3; k++) {
        const int i = kW * 10 + at[k];
        EXPECT_EQ(xy[2 * k], i % kW);
        EXPECT_EQ(xy[2 * k + 1], i / kW);
        // The high half is the emulation side's word and the low half is OpenGL's, which is still
        // the value before the flip.
        EXPECT_EQ(val[k], (uint32_t)v[i] << 16 | (uint16_t)(v[i] ^ 1));
    }
}

TEST_F(GlVram, EventRingAndCounters) {
    double share = 1;
    // Nothing has been drawn yet, so the share must come back as 0.0 and not as zero divided by
    // zero.
    EXPECT_EQ(gl_renderer_perf_prim_split(&share), 0u);
    EXPECT_EQ(share, 0.0);
    const uint64_t n = gl_renderer_coh_total();
    gl->fill_rect(1000, 500, 48, 20, 0x1111);
    GlCohEvent e{};
    ASSERT_EQ(gl_renderer_coh_total(), n + 1);
    ASSERT_EQ(gl_renderer_coh_get(n, &e), 1);
    EXPECT_EQ(e.kind, 2);
    EXPECT_EQ(e.x0, 1000);
    EXPECT_EQ(e.y0, 500);
    // Recorded as requested, with inclusive corners and no wrapping: 1000 + 48 - 1 = 1047, past
    // the last column, 1023.
    EXPECT_EQ(e.x1, 1047);
    EXPECT_EQ(e.y1, 519);
    EXPECT_EQ(gl_renderer_coh_get(n + 1, &e), 0) << "not recorded yet";
    // Old events drop out once the ring has gone round.
    for (int i = 0; i < GL_COH_RING; i++) gl->fill_rect(i & 1023, 0, 1, 1, 0);
    const uint64_t total = gl_renderer_coh_total();
    // The oldest event still held is exactly one ring length behind the total. At least one event
    // came before the loop, so the subtraction on the next line cannot go below zero.
    EXPECT_EQ(gl_renderer_coh_get(total - GL_COH_RING, &e), 1);
    EXPECT_EQ(gl_renderer_coh_get(total - GL_COH_RING - 1, &e), 0);

    gl->draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x1F);
    gl->draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 480, 0x0A);
    uint64_t all = 0, tex = 0;
    gl_renderer_scene_prim_counts(&all, &tex);
    // The many fills above are not counted as primitives; only the two triangles are, and one
    // textured out of two gives the share of 0.5.
    EXPECT_EQ(all, 2u);
    EXPECT_EQ(tex, 1u);
    EXPECT_EQ(gl_renderer_perf_prim_split(&share), 2u);
    EXPECT_EQ(share, 0.5);
}

// The runtime report's upload figures: kept with PSX_RUNTIME_PERF_DIAG on (ctest runs this case
// once more with it), never without. One flush and one rectangle an upload that reached the GL
// side, as the event ring saw them, pixels from the rectangles.
TEST_F(GlVram, UploadDiagnosticsFollowTheSwitch) {
    const char* env = getenv("PSX_RUNTIME_PERF_DIAG");
    // Unset, empty or starting with 0 means off; anything else means on.
    const bool on = env && env[0] && env[0] != '0';
    uint64_t a[6], b[6];
    gl_renderer_runtime_diag(a);
    const uint64_t n = gl_renderer_coh_total();
    gl->vram_transfer_in(10, 20, 4, 3, kBlock);
    gl->vram_transfer_in(1022, 510, 4, 3, kBlock);  // wraps at both edges
    uint64_t rects = 0, pixels = 0;
    GlCohEvent e{};
    for (uint64_t i = n; i < gl_renderer_coh_total(); i++)
        if (gl_renderer_coh_get(i, &e) && e.kind == 1) {
            rects++;
            // Corners are inclusive, hence the + 1: columns 10..13 and rows 20..22 give 4 * 3 = 12
            // pixels.
            pixels += (uint64_t)(e.x1 - e.x0 + 1) * (uint64_t)(e.y1 - e.y0 + 1);
        }
    // At least one rectangle per upload, so the comparisons below cannot pass on zero. The number
    // is left open because the wrapping upload may be split.
    ASSERT_GE(rects, 2u);
    gl_renderer_runtime_diag(b);
    EXPECT_EQ(b[0] - a[0], on ? rects : 0u);
    EXPECT_EQ(b[1] - a[1], on ? rects : 0u);
    EXPECT_EQ(b[2] - a[2], on ? pixels : 0u);
    EXPECT_EQ(b[3], a[3]) << "the words go up unconverted";
    if (!on) {
        EXPECT_EQ(b[4], a[4]);
        EXPECT_EQ(b[5], a[5]);
    }
    gl_renderer_runtime_diag(nullptr);  // no output, nothing written
}

}  // namespace

namespace {

// How many uploads into the GL side `ops` caused.
template <class F>
int uploads_during(F ops) {
    // Counts by log position, so operations that record more events than the ring holds would be
    // undercounted.
    const uint64_t n = gl_renderer_coh_total();
    ops();
    int k = 0;
    GlCohEvent e{};
    for (uint64_t i = n; i < gl_renderer_coh_total(); i++)
        if (gl_renderer_coh_get(i, &e) && e.kind == 1) k++;
    return k;
}

TEST_F(GlVram, MovieFramesOnTheTwentyFourBitBandStayOutOfTheGlSide) {
    run(gl, [](Table) {});
    gpu_write_gp1(0x05000000);  // display at 0,0
    gpu_write_gp1(0x08000011);  // 320 wide, 24-bit colour
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.height, 240);
    std::vector<uint16_t> frame(1024 * 512);
    // Multiplying by a large odd constant scatters the values, so a shifted or misplaced row is
    // unlikely to match by chance.
    for (size_t i = 0; i < frame.size(); i++) frame[i] = (uint16_t)(i * 2654435761u >> 7);
    struct Upload {
        const char* what;
        int x, y, w, h, uploaded;
    };
    // The band is 480 words wide because 320 pixels of 3 bytes make 960 bytes a line. Order
    // matters: the last frame follows a full upload, which must not end the holding back, and its
    // words are the ones checked below.
    const Upload ups[] = {
        {"a frame on the band", 0, 0, 480, 240, 0},
        {"a small transfer", 0, 0, 64, 64, 1},
        {"a frame beside the band", 600, 0, 300, 240, 1},
        {"all of VRAM", 0, 0, 1024, 512, 1},
        {"the next frame", 0, 0, 480, 240, 0},
    };
    for (const Upload& u : ups)
        EXPECT_EQ(uploads_during([&] { gl->vram_transfer_in(u.x, u.y, u.w, u.h, frame.data()); }) > 0, u.uploaded != 0)
            << u.what;
    // Draws in the mode reach the emulation side at once (nothing is read back over the frames).
    gl->draw_flat_rect(500, 300, 8, 8, 0x7C00);
    // Read straight from the array with no sync before it, so the draw must already have arrived
    // there.
    EXPECT_EQ(gpu_get_vram()[300 * 1024 + 500], 0x7C00);
    int32_t dirty = -1;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    EXPECT_EQ(dirty, 0);
    // The frame's rows are 480 words apart, the width of the transfer, while VRAM rows are 1024
    // apart.
    EXPECT_EQ(gl->vram_read(10, 10), frame[10 * 480 + 10]);

    // Leaving the mode brings the band onto the GL side word for word.
    gpu_write_gp1(0x08000001);
    uint32_t count = 1;
    // A result of 1 with a zero count means both sides agree everywhere. The details are not
    // wanted here, so those outputs are null.
    EXPECT_EQ(gl_renderer_vram_diff(&count, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0u);
    // Checked as well because agreement alone would also hold if old OpenGL words had replaced the
    // frame.
    EXPECT_EQ(gpu_get_vram()[10 * 1024 + 10], frame[10 * 480 + 10]);
}

}  // namespace
