// The GPU's hook points: the GP0 observer list (order, duplicates, detach, capacity, what an
// observer sees of a command) and content hooks reached from the drawing wrappers.
#include <vector>

#include "gpu/gpu_hooks_internal.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_render.h"
#include "tests/gpu/gpu_fixture.h"

using psx_test::gp0;

namespace {

// One observer call as recorded. The words are copied into a vector, so later checks do not depend
// on what the buffer behind c->words holds by then.
struct Seen {
    int who;
    uint8_t op;
    std::vector<uint32_t> words;
    uint32_t addr;
    int left;
};
std::vector<Seen> g_seen;

// Each N gives a separate function with its own address, which is what lets the tests attach,
// repeat and detach observers individually. A plain function pointer carries no state, so N stands
// in for the identity and the records go to the global g_seen.
template <int N>
void observer(const GpuGp0Command* c) {
    g_seen.push_back({N, c->op, std::vector<uint32_t>(c->words, c->words + c->word_count), c->source_addr,
                      c->draw_area_left});
}

class GpuHooksTest : public GpuTest {
protected:
    // The observer list and the content hooks are global and outlive a test, so whatever a test
    // attached is taken off here, even after a failed assertion ended it early. All nine observers
    // are detached whether or not they were attached.
    void TearDown() override {
        for (GpuGp0Observer fn : {observer<0>, observer<1>, observer<2>, observer<3>, observer<4>, observer<5>,
                                  observer<6>, observer<7>, observer<8>})
            gpu_gp0_detach(fn);
        gpu_set_content_hooks(nullptr);
        g_seen.clear();
        GpuTest::TearDown();
    }
};

TEST_F(GpuHooksTest, ObserversSeeEachCommandOnceInAttachOrder) {
    EXPECT_EQ(gpu_gp0_observers.count, 0);
    ASSERT_TRUE(gpu_gp0_attach(observer<1>));
    ASSERT_TRUE(gpu_gp0_attach(observer<2>));
    ASSERT_TRUE(gpu_gp0_attach(observer<1>));  // a second attach keeps one entry
    EXPECT_EQ(gpu_gp0_observers.count, 2);
    // Moves the drawing area's left edge to 64. The records for this command must still show 0 and
    // those for the triangle after it 64: observers run before a command takes effect.
    gp0({0xE3000000u | 64u});
    gpu_set_gp0_source(0x80001000u);
    gp0({0x20112233u, gpu_vtx(1, 2), gpu_vtx(30, 2), gpu_vtx(1, 40)});
    // 0xFFFFFFFF means no known source; the first command, sent before any source was set, is
    // expected to report the same value.
    gpu_set_gp0_source(0xFFFFFFFFu);
    const struct { int who; uint8_t op; size_t words; uint32_t addr; int left; } want[] = {
        {1, 0xE3, 1, 0xFFFFFFFFu, 0}, {2, 0xE3, 1, 0xFFFFFFFFu, 0},
        {1, 0x20, 4, 0x80001000u, 64}, {2, 0x20, 4, 0x80001000u, 64},
    };
    // This must stop the test on a mismatch, since the loop below indexes want by the size of
    // g_seen.
    ASSERT_EQ(g_seen.size(), std::size(want));
    for (size_t i = 0; i < g_seen.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_seen[i].who, want[i].who);
        EXPECT_EQ(g_seen[i].op, want[i].op);
        EXPECT_EQ(g_seen[i].words.size(), want[i].words);
        EXPECT_EQ(g_seen[i].addr, want[i].addr);
        EXPECT_EQ(g_seen[i].left, want[i].left);
    }
    // Record 2 is observer 1's view of the triangle; word 0 is the command and colour, so word 2
    // is the second vertex.
    EXPECT_EQ(g_seen[2].words[2], gpu_vtx(30, 2));
    // Observer 1 was attached twice, yet one detach must remove it completely.
    gpu_gp0_detach(observer<1>);
    g_seen.clear();
    gp0({0xE1000000u});
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].who, 2);
}

TEST_F(GpuHooksTest, ObserverTableRefusesBeyondCapacity) {
    const GpuGp0Observer fns[] = {observer<0>, observer<1>, observer<2>, observer<3>, observer<4>,
                                  observer<5>, observer<6>, observer<7>, observer<8>};
    // The test needs exactly one observer more than fits. If the capacity changes, this stops the
    // build until the list here, and the one in TearDown, are adjusted.
    static_assert(std::size(fns) == kGpuGp0ObserversMax + 1);
    for (int i = 0; i < kGpuGp0ObserversMax; i++) EXPECT_TRUE(gpu_gp0_attach(fns[i])) << i;
    EXPECT_FALSE(gpu_gp0_attach(fns[kGpuGp0ObserversMax]));
    EXPECT_FALSE(gpu_gp0_attach(nullptr));
    EXPECT_EQ(gpu_gp0_observers.count, kGpuGp0ObserversMax);
}

// With HD textures active the wrappers report every VRAM write region; unset, nothing is asked.
TEST_F(GpuHooksTest, ContentHooksSeeUploadsOnlyWhileActive) {
    // Static, because the hooks are plain function pointers: only lambdas without captures convert
    // to them, and those can still reach static locals.
    static std::vector<std::vector<int>> got;
    static int active;
    got.clear();
    GpuContentHooks h = {};
    h.hd_active = [] { return active; };
    h.hd_begin_upload = [](int x, int y, int w, int hh) { got.push_back({x, y, w, hh}); };
    // The leading -1 tells this hook's entries from those of hd_begin_upload, so one list checks
    // both the regions and the order of the calls.
    h.vram_uploaded = [](int x, int y, int w, int hh) { got.push_back({-1, x, y, w, hh}); };
    gpu_set_content_hooks(&h);
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        active = on;
        got.clear();
        // Uploads 2 x 1 pixels to (8, 4). Two 16-bit pixels fit in one data word, so the transfer
        // is complete within this call.
        gp0({0xA0000000u, 8u | (4u << 16), 2u | (1u << 16), 0x11112222u});
        std::vector<std::vector<int>> want;
        if (on) want.push_back({8, 4, 2, 1});
        want.push_back({-1, 8, 4, 2, 1});  // the text translator is told regardless
        EXPECT_EQ(got, want);
    }
}

}  // namespace

// A shaded textured triangle whose packet carries a mod texture bank is drawn only with that bank
// selected in the renderer, which goes back to bank 0 afterwards; a bank the renderer refuses, or
// a renderer without banks, leaves the triangle out rather than drawing it from VRAM.
namespace bank_hooks {
std::vector<int> g_selected;
bool g_accept = true;
// Gives bank 7 only to a nine-word packet with opcode 0x34 from source 0x80002000; 0 means the
// packet has no bank.
uint32_t bank_of(uint32_t source, const uint32_t* words, int count) {
    return source == 0x80002000u && count == 9 && (words[0] >> 24) == 0x34 ? 7u : 0u;
}
// Bank 0 is accepted even when g_accept is false. The call is recorded before the answer, so
// refused requests show up in g_selected too.
int select(int bank) {
    g_selected.push_back(bank);
    return g_accept || bank == 0;
}
}  // namespace bank_hooks

TEST_F(GpuHooksTest, ATrianglesTextureBankIsSelectedForItsDrawOrItIsLeftOut) {
    struct Case {
        const char* what;
        uint32_t source;
        bool renderer_banks, accept;
        // The exact sequence of select calls: {7, 0} is select and restore, while a refused bank
        // gives {7} alone, with no return to bank 0.
        std::vector<int> selected;
        bool drawn;
    } cases[] = {
        {"no bank: VRAM as usual", 0x80003000u, true, true, {}, true},
        {"bank accepted", 0x80002000u, true, true, {7, 0}, true},
        {"bank refused", 0x80002000u, true, false, {7}, false},
        {"renderer without banks", 0x80002000u, false, true, {}, false},
    };
    // TearDown does not restore the renderer hooks, so the test saves them and puts them back
    // itself.
    const GpuRendererHooks saved = gpu_renderer_hooks;
    gpu_hooks.texture_packet_bank = bank_hooks::bank_of;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case afresh: the pixel checked below was drawn by the accepted case and must
        // read 0 again for the refused one.
        gpu_init();
        gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u});
        gp0({0x02FFFFFFu, 0u, (64u << 16) | 64u});  // white texels at the page origin
        gpu_renderer_hooks.select_texture_bank = c.renderer_banks ? bank_hooks::select : nullptr;
        bank_hooks::g_selected.clear();
        bank_hooks::g_accept = c.accept;
        gpu_set_gp0_source(c.source);
        // Page 0x0100 is the 15-bit page at (0, 0), and the texture coordinates reach 32, inside
        // the 64 x 64 white block.
        gp0({0x34808080u, gpu_vtx(100, 100), 0u, 0x808080u, gpu_vtx(140, 100), (0x0100u << 16) | 32u, 0x808080u,
             gpu_vtx(100, 140), 32u << 8});
        gpu_set_gp0_source(0xFFFFFFFFu);
        EXPECT_EQ(bank_hooks::g_selected, c.selected);
        EXPECT_EQ(px(105, 105) != 0, c.drawn);
    }
    gpu_hooks.texture_packet_bank = nullptr;
    gpu_renderer_hooks = saved;
}

// A bank triangle with a precision trailer is drawn from the trailer's sub-pixel vertices (moved
// by the drawing offset) and perspective weights; the next triangle is back to its own.
namespace precision_hooks {
bool g_has = true;
// -1 means the hook was never called, as distinct from 0, called to switch the feature off.
int g_precise = -1, g_perspective = -1;
int32_t g_xy16[6];
float g_q[3];
// Returning 0 leaves both outputs untouched; returning 1 fills three weights and three x, y pairs.
int trailer(uint32_t source, float* weights, float* positions) {
    if (!g_has || source != 0x80002000u) return 0;
    const float w[3] = {1.0f, 0.5f, 0.25f}, p[6] = {10.25f, 20.5f, 60.75f, 20.0f, 10.0f, -2048.0f};
    for (int i = 0; i < 3; i++) weights[i] = w[i];
    for (int i = 0; i < 6; i++) positions[i] = p[i];
    return 1;
}
void precise(int on, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    g_precise = on;
    const int32_t v[6] = {x0, y0, x1, y1, x2, y2};
    for (int i = 0; i < 6; i++) g_xy16[i] = v[i];
}
void perspective(int on, float q0, float q1, float q2) {
    g_perspective = on;
    g_q[0] = q0, g_q[1] = q1, g_q[2] = q2;
}
}  // namespace precision_hooks

TEST_F(GpuHooksTest, ABankTrianglesPrecisionTrailerGivesItsVerticesAndWeights) {
    namespace ph = precision_hooks;
    const GpuRendererHooks saved = gpu_renderer_hooks;
    // A copy of the software backend with two entries replaced, so everything else still draws as
    // usual.
    GpuRenderBackend table = SW_BACKEND;
    table.set_precise_triangle = ph::precise;
    table.set_perspective_triangle = ph::perspective;
    gr_set_backend_table(&table, GPU_BACKEND_SOFTWARE);
    gpu_hooks.texture_packet_bank = bank_hooks::bank_of;
    gpu_hooks.texture_packet_precision = ph::trailer;
    gpu_renderer_hooks.select_texture_bank = bank_hooks::select;
    bank_hooks::g_accept = true;
    const auto triangle = [](uint32_t source) {
        gpu_set_gp0_source(source);
        gp0({0x34808080u, gpu_vtx(100, 100), 0u, 0x808080u, gpu_vtx(140, 100), (0x0100u << 16) | 32u, 0x808080u,
             gpu_vtx(100, 140), 32u << 8});
        gpu_set_gp0_source(0xFFFFFFFFu);
    };
    gpu_init();
    gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10), 0xE5000000u | 8u | (4u << 11)});  // offset (8, 4)
    triangle(0x80002000u);
    EXPECT_EQ(ph::g_precise, 1);
    // Trailer position plus offset in 16.16 fixed point: 10.25 + 8 = 18.25, times 65536 is
    // 1196032. The last y, -2048 + 4 = -2044, checks a negative value. The fractions are quarters,
    // so nothing is rounded.
    const int32_t want[6] = {int32_t(18.25 * 65536), int32_t(24.5 * 65536), int32_t(68.75 * 65536),
                             int32_t(24.0 * 65536), int32_t(18.0 * 65536), int32_t(-2044.0 * 65536)};
    for (int i = 0; i < 6; i++) EXPECT_EQ(ph::g_xy16[i], want[i]) << i;
    EXPECT_EQ(ph::g_perspective, 1);
    EXPECT_FLOAT_EQ(ph::g_q[0], 1.0f);
    EXPECT_FLOAT_EQ(ph::g_q[1], 0.5f);
    EXPECT_FLOAT_EQ(ph::g_q[2], 0.25f);
    // Without a trailer (another packet, or the hook says none) the triangle is its own again.
    for (bool has : {true, false}) {
        ph::g_has = has;
        triangle(has ? 0x80003000u : 0x80002000u);
        EXPECT_EQ(ph::g_precise, 0) << has;
        EXPECT_EQ(ph::g_perspective, 0) << has;
    }
    ph::g_has = true;
    gpu_hooks.texture_packet_bank = nullptr;
    gpu_hooks.texture_packet_precision = nullptr;
    gpu_renderer_hooks = saved;
    gr_set_backend_table(nullptr, GPU_BACKEND_SOFTWARE);
}
