// Player 1's pad pipeline over a scripted host table: where the pad comes from (the local view or
// a mod's controller), what a mod's transform may change, and what the guard and the mouse get.
#include <gtest/gtest.h>

#include "host/input/pad_external_input.h"

namespace {

// Scripts and logs the host at once: the callbacks answer from some fields and write seen and the
// counters. The defaults describe a neutral, valid local pad with no source, so a test sets just
// what differs from that.
struct Host {
    int guard = 0;
    int local_ok = 1;
    // Buttons are active low, so 0xFFFF means nothing held, and 0x80 centres an axis. After the
    // four axes come type and valid.
    PsxNetPad local{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1};
    int source = 0;  // 1: the source speaks
    int released = 0;
    DAREruControllerState state{28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};
    // 0 and -1 differ: 0 installs a transform that is called and declines, while -1 leaves the
    // slot null.
    int transform = -1;  // -1: no transform slot; else its answer
    DAREruPadOutput answer{};
    DAREruPadFrame seen{};
    int host_pad = 0;
    int mouse_resets = 0, folds = 0, releases = 0;
};

// The table keeps a pointer to h, so h must outlive it. Most callbacks read h when they run, but
// transform and host_pad also decide here whether their slots are filled, so set them before this
// call.
PadExtOps ops_for(Host& h) {
    PadExtOps o{};
    o.user = &h;
    o.guard_active = [](void* u) { return static_cast<Host*>(u)->guard; };
    o.capture_local = [](void* u, int, PsxNetPad* out, int) {
        *out = static_cast<Host*>(u)->local;
        return static_cast<Host*>(u)->local_ok;
    };
    o.source_sample = [](void* u, int, DAREruControllerState* st, int* released) {
        Host& h = *static_cast<Host*>(u);
        *st = h.state;
        *released = h.released;
        return h.source;
    };
    o.source_release = [](void* u, int, PsxNetPad* out) {
        static_cast<Host*>(u)->releases++;
        *out = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
    };
    // Fills the sticks, type and valid but not the buttons, which the tests expect to be merged
    // outside this callback.
    o.source_resolve = [](void*, int, DAREruControllerState st, int, PsxNetPad* out) {
        out->lx = uint8_t(st.left_x), out->ly = uint8_t(st.left_y), out->rx = uint8_t(st.right_x), out->ry = uint8_t(st.right_y);
        out->type = 1;
        out->valid = 1;
    };
    o.mouse_reset = [](void* u) { static_cast<Host*>(u)->mouse_resets++; };
    // 0x11 is a marker that no script supplies as a stick value, so finding it in rx proves that
    // the fold reached the resolved pad.
    o.mouse_fold = [](void* u, int, int, uint16_t, uint8_t* rx, uint8_t*) {
        static_cast<Host*>(u)->folds++;
        *rx = 0x11;
    };
    if (h.transform >= 0)
        o.pad_transform = [](void* u, int, DAREruPadFrame f, DAREruPadOutput, DAREruPadOutput* out) {
            Host& h = *static_cast<Host*>(u);
            // Recorded before answering, so a transform that declines still leaves its frame for
            // the test to check.
            h.seen = f;
            *out = h.answer;
            return h.transform;
        };
    if (h.host_pad)
        o.host_pad = [](void*, int, uint16_t* b, uint8_t s[4]) {
            *b = 0xFFFE;
            // Off-centre values, unlike a neutral digital pad's 0x80, show whether the frame took
            // its sticks from this slot.
            s[0] = 1, s[1] = 2, s[2] = 3, s[3] = 4;
            return 1;
        };
    return o;
}

TEST(PadExternalInput, WhereThePadComesFrom) {
    {
        Host h;
        h.local_ok = 0;
        const PadExtOps o = ops_for(h);
        PsxNetPad pad;
        EXPECT_EQ(pad_ext_resolve(&o, 0, &pad), 0) << "no local pad and no source: the port is left alone";
        EXPECT_EQ(h.mouse_resets, 1);
    }
    {
        Host h;
        // A source that speaks but has released gets its pad from source_release, not from state,
        // and the mouse is reset instead of folded.
        h.source = 1, h.released = 1;
        const PadExtOps o = ops_for(h);
        PsxNetPad pad;
        ASSERT_EQ(pad_ext_resolve(&o, 0, &pad), 1);
        EXPECT_EQ(h.releases, 1);
        EXPECT_EQ(pad.buttons, 0xFFFF);
        EXPECT_EQ(h.mouse_resets, 1);
        EXPECT_EQ(h.folds, 0);
    }
    {
        Host h;
        h.source = 1;
        h.state.buttons = 0xFFFE;  // the mod holds one button
        h.state.left_x = 0x00;
        h.local.buttons = 0xFFFD;  // the player holds another on the keyboard
        const PadExtOps o = ops_for(h);
        PsxNetPad pad;
        ASSERT_EQ(pad_ext_resolve(&o, 0, &pad), 1);
        // With active-low buttons, ANDing two pads holds the buttons of both: 0xFFFE & 0xFFFD =
        // 0xFFFC.
        EXPECT_EQ(pad.buttons, 0xFFFC) << "the local keyboard and gamepad keep working beside the mod";
        EXPECT_EQ(pad.lx, 0x00);
        EXPECT_EQ(h.folds, 1) << "the mouse may still take the right stick";
        EXPECT_EQ(pad.rx, 0x11);
    }
}

TEST(PadExternalInput, TheTransformSeesThePadAndMayRewriteIt) {
    struct Case {
        const char* what;
        int guard, transform, host_pad, source;
        PsxNetPad local;
        DAREruPadOutput answer;
        PsxNetPad expected;
        // The seen fields describe the frame handed to the transform, and expected describes the
        // pad after its answer. They can differ even when it declines: the host's sticks show in
        // the frame while the pad keeps its own.
        uint32_t seen_buttons, seen_lx, seen_flags;
    };
    // An answer lists its size, buttons, type and seven axes. For type 3 the first axis becomes lx
    // and the last three become ly, rx and ry, so {0x40, 0, 0, 0, 0xA0, 0xB0, 0xC0} gives 0x40,
    // 0xA0, 0xB0, 0xC0. Under the guard the transform still sees the real pad, but only the type
    // of its answer survives, with nothing held.
    const Case cases[] = {
        {"declines: the pad stays", 0, 0, 0, 0, {0xFFF0, 1, 2, 3, 4, 1, 1}, {}, {0xFFF0, 1, 2, 0x11, 4, 1, 1}, 0xFFF0, 1, 0},
        {"analog answer", 0, 1, 0, 0, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1}, {40, 0xBFFF, 1, {9, 8, 7, 6, 0, 0, 0}},
         {0xBFFF, 9, 8, 0x11, 6, 1, 1}, 0xFFFF, 0x80, 0},
        {"negCon answer: twist and I, II, L", 0, 1, 0, 0, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1},
         {40, 0xFFFF, 3, {0x40, 0, 0, 0, 0xA0, 0xB0, 0xC0}}, {0xFFFF, 0x40, 0xA0, 0xB0, 0xC0, 3, 1}, 0xFFFF, 0x80, 0},
        {"digital answer centres the sticks", 0, 1, 0, 0, {0xFFFF, 1, 2, 3, 4, 1, 1}, {40, 0xFFFE, 0, {1, 2, 3, 4, 0, 0, 0}},
         {0xFFFE, 0x80, 0x80, 0x11, 0x80, 0, 1}, 0xFFFF, 1, 0},
        {"digital pad shows the mod the host's sticks", 0, 0, 1, 0, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1}, {},
         {0xFFFF, 0x80, 0x80, 0x11, 0x80, 0, 1}, 0xFFFE, 1, 0},
        {"guarded answer is neutral of its type", 1, 1, 1, 0, {0xFFF0, 1, 2, 3, 4, 0, 1},
         {40, 0x0000, 3, {9, 9, 9, 9, 9, 9, 9}}, {0xFFFF, 0x80, 0, 0, 0, 3, 1}, 0xFFF0, 1, 0},
        {"a source pad is marked", 0, 0, 1, 1, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1}, {},
         {0xFFFF, 0x80, 0x80, 0x11, 0x80, 1, 1}, 0xFFFF, 0x80, DARERU_PAD_HOST_FROM_SOURCE},
    };
    for (const Case& c : cases) {
        Host h;
        // These must be set before ops_for, which picks the optional slots from them.
        h.guard = c.guard, h.transform = c.transform, h.host_pad = c.host_pad, h.source = c.source;
        h.local = c.local, h.answer = c.answer;
        const PadExtOps o = ops_for(h);
        PsxNetPad pad{};
        ASSERT_EQ(pad_ext_resolve(&o, 0, &pad), 1) << c.what;
        EXPECT_EQ(pad.buttons, c.expected.buttons) << c.what;
        EXPECT_EQ(pad.type, c.expected.type) << c.what;
        EXPECT_EQ(pad.lx, c.expected.lx) << c.what;
        EXPECT_EQ(pad.ly, c.expected.ly) << c.what;
        EXPECT_EQ(pad.ry, c.expected.ry) << c.what;
        // seen starts zeroed, so a filled-in size also proves that the transform was called.
        EXPECT_EQ(h.seen.struct_size, 44u) << c.what;
        EXPECT_EQ(h.seen.buttons, c.seen_buttons) << c.what;
        EXPECT_EQ(h.seen.left_x, c.seen_lx) << c.what;
        EXPECT_EQ(h.seen.host_flags, c.seen_flags) << c.what;
        if (c.guard) {
            EXPECT_EQ(h.mouse_resets, 1) << c.what;
        }
    }
}

}  // namespace
