// The projective redraw of textured polygons at 16:9 native-wide: which polygons are drawn again
// from their recorded projections, and what the renderer is handed. The renderer is a recorder.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cop/pgxp.h"
#include "core/psx_cycles.h"
#include "enhance/widescreen_native_view.h"
#include "gpu/gpu_render.h"
#include "mods/mod_host_api.h"
#include "tests/enhance/wide_gameplay_fixture.h"

namespace {

constexpr uint32_t kNode = 0x80010000u;

struct Drawn {
    std::vector<GpuWsProjectedVertex> v;
    uint16_t texpage, clut_x, clut_y;
    int raw, semi;
};
std::vector<Drawn> g_drawn;
int g_supported = 1;

int supported() { return g_supported; }
void draw(const GpuWsProjectedVertex* v, uint16_t tp, uint16_t cx, uint16_t cy, int raw, int semi, int) {
    g_drawn.push_back(Drawn{{v[0], v[1], v[2]}, tp, cx, cy, raw, semi});
}

// A vertex word and what the GTE recorded for it: projected x and y (times W), W and h / 2.
struct Vert {
    int x, y;
    float px, py, w, half_h;
    bool recorded = true;
};
uint32_t xy(int x, int y) { return (uint32_t)(x & 0x7FF) | (uint32_t)(y & 0x7FF) << 16; }

void offset(int x, int y) {
    GpuDrawAreaRecord a = gpu_draw_area();
    a.offset_x = x, a.offset_y = y;
    gpu_stage_draw_area(&a);
}

class Projective : public wide_test::WideGameplay {
protected:
    void SetUp() override {
        WideGameplay::SetUp();
        table_ = SW_BACKEND;
        gr_set_backend_table(&table_, GPU_BACKEND_OPENGL);
        GpuWsRendererHooks h{supported, draw};
        gpu_set_ws_renderer_hooks(&h);
        psx_mod_set_native_wide_projection_correction(1);
        pgxp_set_cpu_mode(0);
        g_drawn.clear();
        g_supported = 1;
        offset(160, 8);
    }
    void TearDown() override {
        psx_mod_set_native_wide_projection_correction(0);
        gpu_set_ws_renderer_hooks(nullptr);
        gr_set_backend_table(nullptr, GPU_BACKEND_SOFTWARE);
        offset(0, 0);
        WideGameplay::TearDown();
    }
    // A textured polygon (op 0x24 flat, 0x2C flat quad, 0x34 shaded) placed and executing, with
    // the vertex records stored at its vertex words.
    std::vector<uint32_t> polygon(uint8_t op, const std::vector<Vert>& vs) {
        const int stride = (op & 0x10) ? 3 : 2;
        std::vector<uint32_t> w(1 + stride * vs.size());
        w[0] = (uint32_t)op << 24 | 0x102030u;
        for (size_t i = 0; i < vs.size(); i++) {
            const size_t vi = 1 + stride * i;
            if (stride == 3 && i > 0) w[vi - 1] = 0x00FF0000u | (uint32_t)(40 * i);
            w[vi] = xy(vs[i].x, vs[i].y);
            w[vi + 1] = (uint32_t)(16 * i) | (uint32_t)(8 * i) << 8;
        }
        w[2] |= (5u | 200u << 6) << 16;                        // CLUT (80, 200)
        w[1 + stride + 1] |= (3u | 1u << 4 | 1u << 5) << 16;  // page (192, 256), blend mode 1
        place(kNode, w);
        for (size_t i = 0; i < vs.size(); i++) {
            if (!vs[i].recorded) continue;
            const uint32_t word = w[1 + stride * i];
            pgxp_gte_push_sxy(vs[i].x << 16, vs[i].y << 16, 100, word);
            const float rec[4] = {vs[i].px, vs[i].py, vs[i].w, vs[i].half_h};
            pgxp_gte_set_projection(rec);
            pgxp_store_gte_reg(kNode + 4 + 4 * (uint32_t)(1 + stride * i), 14);
        }
        execute(kNode, (int)w.size());
        return w;
    }
    int redraw() {
        return native_wide_projective_draw(gpu_ws_command_source(), gpu_ws_command_words(), gpu_ws_command_word_count());
    }
    GpuRenderBackend table_{};
};

const Vert kPlain[3] = {{10, 10, 1000, 1000, 100, 60}, {50, 10, 5000, 1000, 100, 60}, {10, 50, 1000, 5000, 100, 60}};

// Redrawn exactly when some vertex was clamped or cut at the near plane and every vertex has a
// record; anything else leaves the polygon to the ordinary draw.
TEST_F(Projective, RedrawsOnlyClampedOrNearVertices) {
    Vert clamped = kPlain[1];
    clamped.x = 1023;
    Vert clamped_y = kPlain[2];
    clamped_y.y = -1024;
    Vert near = kPlain[2];
    near.w = 40;
    Vert missing = kPlain[2];
    missing.recorded = false;
    missing.x = 12;  // a word no earlier case recorded
    const struct {
        const char* what;
        std::vector<Vert> vs;
        int drawn;
    } cases[] = {
        {"nothing clamped", {kPlain[0], kPlain[1], kPlain[2]}, 0},
        {"x clamped to 1023", {kPlain[0], clamped, kPlain[2]}, 1},
        {"y clamped to -1024", {kPlain[0], kPlain[1], clamped_y}, 1},
        {"W below h / 2", {kPlain[0], kPlain[1], near}, 1},
        {"a vertex without a record", {kPlain[0], clamped, missing}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_drawn.clear();
        polygon(0x24, c.vs);
        EXPECT_EQ(redraw(), c.drawn);
        EXPECT_EQ(g_drawn.size(), static_cast<size_t>(c.drawn));
    }
}

// Switched off, presented 4:3, without projected triangles or off OpenGL: never redrawn.
TEST_F(Projective, GatesKeepThePlainDraw) {
    Vert near = kPlain[2];
    near.w = 40;
    const std::vector<Vert> vs = {kPlain[0], kPlain[1], near};
    polygon(0x24, vs);
    ASSERT_EQ(redraw(), 1);
    psx_mod_set_native_wide_projection_correction(0);
    EXPECT_EQ(pgxp_projection_tracking(), 0);
    EXPECT_EQ(redraw(), 0) << "switch off";
    psx_mod_set_native_wide_projection_correction(1);
    EXPECT_EQ(pgxp_projection_tracking(), 1);
    polygon(0x24, vs);  // switching drops the records: record again
    g_supported = 0;
    EXPECT_EQ(redraw(), 0) << "no projected triangles";
    g_supported = 1;
    gr_set_backend_table(&table_, GPU_BACKEND_SOFTWARE);
    EXPECT_EQ(redraw(), 0) << "software renderer";
    gr_set_backend_table(&table_, GPU_BACKEND_OPENGL);
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(redraw(), 0) << "4:3: no native-wide offset";
}

// The renderer gets x and y moved by the drawing offset times W, the texture page, CLUT, blend
// mode and raw flag of the command, and per-vertex colours; a quad is drawn as (0 1 2), (2 1 3).
TEST_F(Projective, HandsTheRecordedProjectionToTheRenderer) {
    Vert near = kPlain[2];
    near.w = 40;
    const Vert fourth{50, 50, 5000, 5000, 100, 60};
    polygon(0x2C, {kPlain[0], kPlain[1], near, fourth});
    ASSERT_EQ(redraw(), 1);
    ASSERT_EQ(g_drawn.size(), 2u);
    const GpuWsProjectedVertex& a = g_drawn[0].v[0];
    EXPECT_DOUBLE_EQ(a.x, 160.0 * 100 + 1000);
    EXPECT_DOUBLE_EQ(a.y, 8.0 * 100 + 1000);
    EXPECT_DOUBLE_EQ(a.w, 100);
    EXPECT_DOUBLE_EQ(g_drawn[0].v[2].w, 40);
    EXPECT_EQ(g_drawn[0].texpage, 3 | 1 << 4 | 1 << 5);
    EXPECT_EQ(g_drawn[0].clut_x, 80);
    EXPECT_EQ(g_drawn[0].clut_y, 200);
    EXPECT_EQ(g_drawn[0].semi, -1) << "the command is opaque";
    EXPECT_EQ(gpu_texpage().x, 3);
    const double second_u[3] = {32, 16, 48};
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(g_drawn[1].v[static_cast<size_t>(i)].u, second_u[i]);
    EXPECT_DOUBLE_EQ(g_drawn[0].v[1].r, 0x30 / 255.0) << "flat: the command's colour";
    // Shaded and semi-transparent: each vertex its own colour, the page's blend mode.
    g_drawn.clear();
    std::vector<uint32_t> w = polygon(0x36, {kPlain[0], kPlain[1], near});
    ASSERT_EQ(redraw(), 1);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0].semi, 1);
    EXPECT_DOUBLE_EQ(g_drawn[0].v[1].r, 40 / 255.0);
    EXPECT_DOUBLE_EQ(g_drawn[0].v[2].r, 80 / 255.0);
    EXPECT_DOUBLE_EQ(g_drawn[0].v[0].r, 0x30 / 255.0);
}

std::map<std::string, uint64_t> projective_counters() {
    const char* names[128];
    uint64_t values[128];
    const int n = psx_mod_counters_snapshot(names, values, nullptr, 128, nullptr);
    std::map<std::string, uint64_t> out;
    for (int i = 0; i < n && i < 128; i++)
        if (std::string(names[i]).rfind("vr.projective.", 0) == 0) out[names[i]] = values[i];
    return out;
}

// Under a render pass with projective rendering every textured polygon is redrawn, clamped or
// not, and each packet, miss by vertex and draw is counted; native-wide's own path counts nothing.
TEST_F(Projective, RenderPassRedrawsEveryPolygonAndCountsIt) {
    psx_mod_counters_clear_for_tests();
    polygon(0x24, {kPlain[0], kPlain[1], kPlain[2]});
    ASSERT_EQ(redraw(), 0);
    EXPECT_TRUE(projective_counters().empty());

    pgxp_render_projective_allow(1);
    pgxp_render_scope_begin();
    psx_cycles_set_render_pass(1);
    ASSERT_EQ(pgxp_render_projective_enabled(), 1);
    polygon(0x24, {kPlain[0], kPlain[1], kPlain[2]});
    EXPECT_EQ(redraw(), 1) << "nothing clamped, yet redrawn";
    EXPECT_EQ(g_drawn.size(), 1u);
    for (int missing = 0; missing < 3; missing++) {
        Vert vs[3] = {kPlain[0], kPlain[1], kPlain[2]};
        vs[missing].recorded = false;
        vs[missing].x = 20 + missing;  // a word no earlier polygon recorded
        polygon(0x24, {vs[0], vs[1], vs[2]});
        EXPECT_EQ(redraw(), 0);
    }
    // A quad whose fourth vertex has no record counts as a miss of "vertex 2 or later".
    Vert fourth{51, 51, 5000, 5000, 100, 60};
    fourth.recorded = false;
    polygon(0x2C, {kPlain[0], kPlain[1], kPlain[2], fourth});
    EXPECT_EQ(redraw(), 0);
    const std::map<std::string, uint64_t> want = {{"vr.projective.packet", 5},
                                                  {"vr.projective.draw", 1},
                                                  {"vr.projective.miss0", 1},
                                                  {"vr.projective.miss1", 1},
                                                  {"vr.projective.miss2", 2}};
    EXPECT_EQ(projective_counters(), want);
    uint64_t corrected = 0;
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(&corrected), 1);
    EXPECT_EQ(corrected, 3u) << "the redrawn triangle's three vertices";
    psx_cycles_set_render_pass(0);
    pgxp_render_scope_end();
    pgxp_render_projective_allow(0);
    psx_mod_set_native_wide_projection_correction(0);
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(&corrected), 0);
    EXPECT_EQ(corrected, 0u);
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(nullptr), 0);
}

}  // namespace
