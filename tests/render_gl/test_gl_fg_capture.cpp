// Frame-generation hooks of the replay without OpenGL: what the capture keeps of each record,
// the per-triangle correspondence records, the draw-buffer bookkeeping, and the present step's
// exits (every path without a plan presents plainly or skips as stale; a pending plan holds).
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "render_gl/gl_fg_capture.h"
#include "render_gl/gl_fg_internal.h"
#include "render_gl/gl_rec.h"

namespace {

// Feeds hand-made command records to the capture and present hooks, then reads the result from the
// shared g_fg state. Tests present an origin first to make it known as a draw buffer, since
// drawing is assigned to a list by the buffer it falls in.
struct FgCaptureSlots : ::testing::Test {
    int presented = 0;
    // The present callback is a lambda without captures, so it reaches the running test's counter
    // through this pointer.
    static FgCaptureSlots* self;
    // At 120 Hz display and 60 Hz guest there are two display slots per guest frame, which leaves
    // room for one generated frame. PresentExits calls this again for each row; it does not clear
    // the presented counter.
    void SetUp() override {
        fg_reset();
        g_fg.guest_hz = 60.0;
        g_fg.refresh_hz = 120.0;
        self = this;
    }
    void TearDown() override { fg_reset(); }

    // Records are made of 32-bit words, so a float travels as its bit pattern and not as a
    // converted integer.
    static int32_t w(float f) { return std::bit_cast<int32_t>(f); }
    void rec(int kind, std::vector<int32_t> a) { gl_fg_capture(kind, a.data(), (uint32_t)(a.size() * 4)); }
    void fill(int x, int y) { rec(RCMD_FILL_RECT, {x, y, 16, 16, 0x1234}); }
    void flat(int x0, int y0, int x1, int y1, int x2, int y2) { rec(RCMD_DRAW_FLAT_TRIANGLE, {x0, y0, x1, y1, x2, y2, 0x7C00}); }
    void area(int x1, int y1, int x2, int y2) { rec(RCMD_SET_DRAW_AREA, {x1, y1, x2, y2}); }
    // Returns the exit chosen by the present step, while the callback counts the times that step
    // showed the real frame itself.
    GlFgExit present(int x, int y, int wd, int ht, int skipping = 0) {
        RenderPresentPayload p{};
        const int32_t a[6] = {x, y, wd, ht, 0, 0};
        memcpy(p.args, a, sizeof a);
        p.count = 6;
        return gl_fg_present(RCMD_PRESENT_VRAM, &p, sizeof p, skipping,
                             [](const void*) { self->presented++; });
    }
    // The reference belongs to the slot that is current now. After a rotation g_fg.cur names
    // another slot, so a test that needs the earlier list must save its index first.
    const FgCapture& cur() const { return g_fg.l[g_fg.cur]; }
    // The kind sits in the low 16 bits of an entry's first word; it is copied out because the list
    // is stored as bytes.
    uint32_t entry_kind(const FgCapture& l, int i) const {
        uint32_t k;
        memcpy(&k, l.data + l.off[i], 4);
        return k & 0xFFFF;
    }
    // One frame drawn into (x, y) and presented from there.
    GlFgExit frame(int x, int y, int wd, int ht) {
        // The area's corners are inclusive, hence the - 1. It must come before the triangle, which
        // is assigned to a buffer by the area's origin.
        area(x, y, x + wd - 1, y + ht - 1);
        fill(x, y);
        flat(x, y, x + 10, y, x, y + 10);
        return present(x, y, wd, ht);
    }
};
FgCaptureSlots* FgCaptureSlots::self = nullptr;

// An entry is an 8-byte head, kind then byte length, followed by the payload. Two words take 8 + 8
// = 16 bytes; 5 bytes take 8 + 5 = 13, padded to 16, while the head still says 5.
TEST_F(FgCaptureSlots, EntriesKeepKindLengthAndPaddedPayload) {
    rec(RCMD_SET_SEMI_TRANSPARENCY, {1, 2});
    rec(RCMD_COPY_RECT, {0, 0, 8, 8, 4, 4});      // VRAM copies are not captured
    rec(RCMD_VRAM_WRITE, {1, 2, 3});              // nor pixel writes
    rec(RCMD_WIDE_CONFIGURE, {368, 24});          // nor the native-wide configuration
    const uint8_t odd[5] = {1, 2, 3, 4, 5};
    gl_fg_capture(RCMD_SET_DITHER, odd, 5);
    const FgCapture& l = cur();
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.off[0], 0u);
    EXPECT_EQ(l.off[1], 16u);
    EXPECT_EQ(l.used, 16u + 16u);
    uint32_t head[2];
    memcpy(head, l.data + 16, 8);
    EXPECT_EQ(head[0], (uint32_t)RCMD_SET_DITHER);
    EXPECT_EQ(head[1], 5u);
    EXPECT_EQ(0, memcmp(l.data + 24, odd, 5));
    // The first padding byte, at 16 + 8 + 5 = 29, is zeroed.
    EXPECT_EQ(l.data[29], 0);
    EXPECT_EQ(l.cap, 1u << 20);
}

// The first payload is 1,200,000 bytes, more than 1,048,576, so the data doubles once to 2 MiB and
// the small entries still fit behind it. The 9001 entries pass 8192, so the offset table ends at
// 16384.
TEST_F(FgCaptureSlots, BuffersDoubleUntilTheEntryFits) {
    std::vector<int32_t> big(300000, 7);  // 1.2 MB: past the first megabyte
    rec(RCMD_DRAW_FLAT_RECT, big);
    for (int i = 0; i < 9000; i++) rec(RCMD_SET_DITHER, {i & 1});
    EXPECT_EQ(cur().cap, 2u << 20);
    EXPECT_EQ(cur().off_cap, 16384);
    EXPECT_EQ(cur().count, 9001);
    EXPECT_EQ(entry_kind(cur(), 9000), (uint32_t)RCMD_SET_DITHER);
}

// Precise positions are 16.16 fixed point: 10 * 65536 + 32768 is 10.5 and 20 * 65536 + 16384 is
// 20.25. A depth below one is stored as 0.
TEST_F(FgCaptureSlots, TriangleSideDataServesOneTriangle) {
    struct Case {
        const char* what;
        int precise;
        float depth;
        float x0, y0, z0;
    } cases[] = {
        {"precise positions", 1, 0.0f, 10.5f, 20.25f, 0.0f},
        {"depth below one", 0, 0.5f, 10.0f, 20.0f, 0.0f},
        {"depth of one", 0, 1.0f, 10.0f, 20.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fg_reset();
        area(0, 0, 319, 239);
        if (c.precise) rec(RCMD_SET_PRECISE_TRIANGLE, {1, 10 * 65536 + 32768, 20 * 65536 + 16384, 30 << 16, 0, 0, 40 << 16});
        if (c.depth > 0) rec(RCMD_SET_DEPTH_TRIANGLE, {1, w(c.depth), w(c.depth), w(c.depth)});
        flat(10, 20, 30, 0, 0, 40);
        // The same triangle again, without side data: it must fall back to whole-pixel corners and
        // zero depth, because the first one used up the records.
        flat(10, 20, 30, 0, 0, 40);
        ASSERT_EQ(g_fg.nraw, 2);
        const FgRaw& r = g_fg.raw[0];
        EXPECT_EQ(r.entry, cur().count - 2);
        EXPECT_FLOAT_EQ(r.x[0], c.x0);
        EXPECT_FLOAT_EQ(r.y[0], c.y0);
        EXPECT_FLOAT_EQ(r.z[0], c.z0);
        EXPECT_FLOAT_EQ(r.z[2], c.z0);
        EXPECT_EQ(r.area[2], 319);
        const FgRaw& next = g_fg.raw[1];
        EXPECT_FLOAT_EQ(next.x[0], 10.0f);
        EXPECT_FLOAT_EQ(next.y[0], 20.0f);
        EXPECT_FLOAT_EQ(next.z[0], 0.0f);
        // The key holds the command kind and the colour but no corners, so a triangle that moves
        // between frames keeps its hash.
        const uint32_t key[2] = {9, 0x7C00};
        EXPECT_EQ(r.hash, fg_hash(0x811C9DC5u, key, 2));
    }
}

// Checks the hash function itself, then the words hashed for three triangle kinds, and how a
// source record is matched to the triangle that follows it by screen position.
TEST_F(FgCaptureSlots, KeyWordsAndSourceMatchByKind) {
    // FNV-1a of the bytes 'a' (one word, low byte first, rest zero) from the usual start.
    const uint32_t a = 'a';
    uint32_t h = 0x811C9DC5u;
    for (int b = 0; b < 4; b++) h = (h ^ ((a >> (8 * b)) & 0xFF)) * 16777619u;
    EXPECT_EQ(fg_hash(0x811C9DC5u, &a, 1), h);

    // Source for vertices at (100,50), (110,50), (100,60); the third one is 2 pixels off below.
    auto source = [&](int y2) {
        // The record has 21 words: three ids, three x, y pairs, nine view values and three
        // distances. The view values run from -5 to 3, so the last one reads back as 3.
        std::vector<int32_t> s = {11, 22, 33, 100, 50, 110, 50, 100, y2};
        for (int i = 0; i < 9; i++) s.push_back(-5 + i);
        s.insert(s.end(), {300, 400, 500});
        rec(kFgKindSource, s);
    };
    // The record's third corner is at y 61 and the triangle's at 60; one pixel of difference still
    // matches.
    source(61);
    rec(RCMD_DRAW_TEXTURED_TRIANGLE, {100, 50, 1, 2, 110, 50, 3, 4, 100, 60, 5, 6, 64, 480, 0x1F});
    source(62);
    rec(RCMD_DRAW_SHADED_TEXTURED_TRIANGLE,
        {100, 50, 1, 2, 0xFF, 110, 50, 3, 4, 0xFF, 100, 60, 5, 6, 0xFF, 64, 480, 0x1F, 1});
    // Both records are counted as seen, although the second finds no match.
    EXPECT_EQ(g_fg.src_seen, 2u);
    ASSERT_EQ(g_fg.nraw, 2);
    // Each u, v pair is packed into one word with v in the high half, followed by the kind and the
    // drawing state. The 0xFF vertex colours of the shaded triangle are not part of its key.
    const uint32_t k11[7] = {1 | 2 << 16, 3 | 4 << 16, 5 | 6 << 16, 11, 64, 480, 0x1F};
    const uint32_t k12[8] = {1 | 2 << 16, 3 | 4 << 16, 5 | 6 << 16, 12, 64, 480, 0x1F, 1};
    EXPECT_EQ(g_fg.raw[0].hash, fg_hash(0x811C9DC5u, k11, 7));
    EXPECT_EQ(g_fg.raw[1].hash, fg_hash(0x811C9DC5u, k12, 8));
    EXPECT_EQ(g_fg.raw[0].keys[2], 33u);
    EXPECT_FLOAT_EQ(g_fg.raw[0].view[8], 3.0f);
    EXPECT_FLOAT_EQ(g_fg.raw[0].dist[1], 400.0f);
    EXPECT_EQ(g_fg.raw[1].keys[0], 0u);  // 2 pixels off: no match
    EXPECT_FLOAT_EQ(g_fg.raw[1].dist[0], 0.0f);

    // The projected triangle: clip-space x and y, texture coordinates at 1/16.
    std::vector<int32_t> p(54, 0);
    // Each vertex takes 16 words, of which five doubles fill the first 10. The u values 0.5, 1.5
    // and 2.5 times 16 give the 8, 24 and 40 in the key, and v 0.25 gives 4.
    for (int v = 0; v < 3; v++) {
        const double d[5] = {1.25 + v, -2.5, 1.0, 0.5 + v, 0.25};
        memcpy(&p[16 * v], d, sizeof d);
    }
    p[48] = 0x1F, p[49] = 64, p[50] = 480, p[51] = 0;
    rec(RCMD_DRAW_PROJECTED_TRIANGLE, p);
    ASSERT_EQ(g_fg.nraw, 3);
    const uint32_t k28[8] = {8 | 4 << 16, 24 | 4 << 16, 40 | 4 << 16, 28, 0x1F, 64, 480, 0};
    EXPECT_EQ(g_fg.raw[2].hash, fg_hash(0x811C9DC5u, k28, 8));
    EXPECT_FLOAT_EQ(g_fg.raw[2].x[2], 3.25f);
    EXPECT_FLOAT_EQ(g_fg.raw[2].y[0], -2.5f);
}

TEST_F(FgCaptureSlots, DrawingIntoAnotherBufferRotatesBeforeCapture) {
    present(0, 0, 320, 240);
    present(0, 256, 320, 240);
    fill(0, 0);  // no current buffer: a list opens
    EXPECT_EQ(g_fg.cur_buf, 0);
    flat(0, 0, 5, 0, 0, 5);
    // Saved before the next fill, which rotates the slots and makes this one the newer capture.
    const int first = g_fg.cur;
    // y 260 lies in the buffer at 256. The rotation comes before the capture, so this fill is the
    // first entry of the new list and the finished one stays at two.
    fill(8, 260);  // the second buffer
    EXPECT_EQ(g_fg.cur_buf, 1);
    EXPECT_EQ(g_fg.newer, first);
    EXPECT_EQ(g_fg.l[first].count, 2);
    EXPECT_EQ(g_fg.l[first].buf_y, 0);
    ASSERT_EQ(cur().count, 1);
    EXPECT_EQ(entry_kind(cur(), 0), (uint32_t)RCMD_FILL_RECT);
    // A draw goes by the drawing-area origin, not its vertices.
    area(0, 0, 319, 239);
    // These corners lie in the second buffer, but the area starts at 0,0, so the first buffer
    // becomes current.
    flat(8, 260, 20, 260, 8, 270);
    EXPECT_EQ(g_fg.cur_buf, 0);
}

TEST_F(FgCaptureSlots, FifthBufferDropsTheOldestAndLeavesNoCurrentBuffer) {
    for (int i = 0; i < 4; i++) present(0, 128 * i, 320, 100);
    // Makes the last of the four buffers current, so that the drop below has a current buffer to
    // clear.
    fill(0, 384);
    EXPECT_EQ(g_fg.cur_buf, 3);
    present(512, 0, 256, 240);
    ASSERT_EQ(g_fg.nbuf, 4);
    // The entry for y 0 is gone and the others moved down one place, so an index kept from before
    // would name a different buffer.
    EXPECT_EQ(g_fg.buf[0][1], 128);
    EXPECT_EQ(g_fg.buf[3][0], 512);
    EXPECT_EQ(g_fg.cur_buf, -1);
    // The same origin at a new size updates the entry in place.
    present(512, 0, 320, 240);
    EXPECT_EQ(g_fg.nbuf, 4);
    EXPECT_EQ(g_fg.buf[3][2], 320);
}

// Each row registers two buffers, captures one frame that has no older list to pair with, then
// presents a second one, where the exit is decided. Forcing makes a plan without a usable camera
// fit, but does not get past a change of display size.
TEST_F(FgCaptureSlots, PresentExits) {
    struct Case {
        const char* what;
        int force, second_h, skipping;
        GlFgExit exit;
        int presented;
        const char* why;
    } cases[] = {
        {"the camera fit finds no projections: a plain present", 0, 240, 0, kFgPresent, 0, ""},
        {"no plan while skipping is a stale skip", 0, 240, 1, kFgStale, 0, ""},
        {"heights differ", 0, 224, 0, kFgPresent, 0, "display size changed"},
        {"heights differ while skipping", 1, 224, 1, kFgStale, 0, "display size changed"},
        {"forced plan shows the real frame and holds", 1, 240, 0, kFgHold, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Reset by hand because the explicit SetUp call leaves it alone.
        presented = 0;
        g_fg.force = c.force;
        present(0, 0, 320, 240);
        present(0, 256, 320, c.second_h);
        EXPECT_EQ(frame(0, 0, 320, 240), kFgPresent);
        EXPECT_STREQ(g_fg.noplan_why, "older list invalid");
        // Written out instead of calling frame(), because this present also passes the skipping
        // flag.
        area(0, 256, 319, 256 + c.second_h - 1);
        fill(0, 256);
        flat(0, 256, 5, 256, 0, 261);
        EXPECT_EQ(present(0, 256, 320, c.second_h, c.skipping), c.exit);
        // The callback runs just for the hold; with a plain present, the exit tells the caller to
        // show the frame.
        EXPECT_EQ(presented, c.presented);
        EXPECT_STREQ(g_fg.noplan_why, c.why);
        if (c.second_h != 240) {
            EXPECT_STREQ(g_fg.noplan_detail, "display size changed 320x240@0,0 -> 320x224@0,256");
        }
        EXPECT_EQ(g_fg.pending, c.exit == kFgHold);
    }
}

// At 240 Hz against 60 there are 240 / 60 = 4 slots: one for the real frame and three for
// generated ones. A repeat of the same picture must not restart or end that run, even while
// skipping.
TEST_F(FgCaptureSlots, RepeatedPresentWhilePendingHolds) {
    g_fg.force = 1;
    g_fg.refresh_hz = 240.0;
    present(0, 0, 320, 240);
    present(0, 256, 320, 240);
    frame(0, 0, 320, 240);
    ASSERT_EQ(frame(0, 256, 320, 240), kFgHold);
    EXPECT_EQ(g_fg.n, 3);  // four display slots per guest frame
    EXPECT_EQ(g_fg.k, 2);  // the present step's own tick used the first slot
    EXPECT_EQ(g_fg.pa, g_fg.older);
    presented = 0;
    EXPECT_EQ(present(0, 256, 320, 240, 1), kFgHold);
    EXPECT_EQ(presented, 0);
    EXPECT_EQ(g_fg.dups, 1u);
    // The next real frame ends the pending one, counted as cut short.
    g_fg.force = 0;
    EXPECT_EQ(frame(0, 0, 320, 240), kFgPresent);
    EXPECT_EQ(g_fg.flushed, 1u);
    EXPECT_EQ(g_fg.pending, 0);
    EXPECT_EQ(g_fg.flip_vb, 2);
    // Without a pending plan a repeat goes the plain way.
    EXPECT_EQ(present(0, 0, 320, 240, 1), kFgStale);
}

}  // namespace
