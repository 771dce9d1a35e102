// Debug host input injection: each request lands on SDL's queue as the events a person would
// make, in order, for the window and player 1's gamepad; unknown names queue nothing.
#include <gtest/gtest.h>

#include <vector>

#include "host/input/debug_input.h"
#include "host/input/player_devices.h"
#include "host/input/player_devices_internal.h"
#include "tests/support/input_virtual_pad.h"

using namespace input_test;

namespace {

// Sends requests through the psx_debug_push_host calls and reads back what arrived on SDL's real
// event queue. A test makes its request, empties the queue with drain() and compares the returned
// events field by field, so their order and number matter as well as their contents. The queue and
// g_players are shared by the whole process, which is why the fixture resets both around a test.
// drain() takes events one at a time until SDL hands out none. SDL_PeepEvents does not pump, so
// reading gathers no new device input between two events.
std::vector<SDL_Event> drain() {
    std::vector<SDL_Event> out;
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) out.push_back(e);
    return out;
}

class DebugHostInput : public ::testing::Test {
protected:
    void SetUp() override {
        sdl_test_init();
        // Its own hold on the event queue: a suite run before this one may have let the queue go
        // while video stayed up, and pushes then fail.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // The flush comes after the reset, so events queued by the steps above it cannot be
        // counted by a test's first drain().
        input_player_devices_reset();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        // Runs even when an ASSERT has ended the test early, so a pad opened by the test does not
        // stay with player 1.
        close_player(&g_players[0]);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // Gives back the hold taken in SetUp. SDL counts the holds on a subsystem, so other users
        // of the event queue keep theirs.
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }
};

TEST_F(DebugHostInput, KeysResolveByNameAndCarryStateAndModifiers) {
    struct Case {
        const char* name;
        int pressed;
        uint16_t mods;
        int ok;
        Uint32 type;
        SDL_Scancode sc;
    } cases[] = {
        {"Return", 1, 0, 1, SDL_KEYDOWN, SDL_SCANCODE_RETURN},
        {"Return", 0, 0, 1, SDL_KEYUP, SDL_SCANCODE_RETURN},
        {"Left Shift", 1, KMOD_LSHIFT, 1, SDL_KEYDOWN, SDL_SCANCODE_LSHIFT},
        {"NoSuchKey", 1, 0, 0, 0, SDL_SCANCODE_UNKNOWN},
        {"", 1, 0, 0, 0, SDL_SCANCODE_UNKNOWN},
        {nullptr, 1, 0, 0, 0, SDL_SCANCODE_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(psx_debug_push_host_key(c.name, c.pressed, c.mods), c.ok);
        const auto ev = drain();
        if (!c.ok) {
            EXPECT_TRUE(ev.empty());
            continue;
        }
        // Fatal on purpose: the checks below index ev[0], which does not exist if nothing was
        // queued.
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].type, c.type);
        EXPECT_EQ(ev[0].key.keysym.scancode, c.sc);
        EXPECT_EQ(ev[0].key.keysym.sym, SDL_GetKeyFromScancode(c.sc));
        EXPECT_EQ(ev[0].key.keysym.mod, c.mods);
        EXPECT_EQ(ev[0].key.state, c.pressed ? SDL_PRESSED : SDL_RELEASED);
        EXPECT_EQ(ev[0].key.repeat, 0);
    }
}

TEST_F(DebugHostInput, ButtonsGoToPlayerOnesGamepad) {
    // No pad open: the event names no instance.
    ASSERT_EQ(psx_debug_push_host_button("a", 1), 1);
    auto ev = drain();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].cbutton.which, -1);

    VirtualPad* pad = attach_pad("Debug Pad");
    set_player_device(&g_players[0], "gamepad", 1);
    refresh_player_devices();
    ASSERT_EQ(g_players[0].instance, int(SDL_JoystickInstanceID(pad->joy)));
    // Attaching and opening the pad may queue device events of their own. They are removed here so
    // that the count of two below covers the button requests alone.
    drain();
    ASSERT_EQ(psx_debug_push_host_button("a", 1), 1);
    ASSERT_EQ(psx_debug_push_host_button("start", 0), 1);
    EXPECT_EQ(psx_debug_push_host_button("nobutton", 1), 0);
    // Three requests give two events, because the unknown button is refused with 0 and queues
    // nothing.
    ev = drain();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, Uint32(SDL_CONTROLLERBUTTONDOWN));
    EXPECT_EQ(ev[0].cbutton.button, SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(ev[0].cbutton.which, g_players[0].instance);
    EXPECT_EQ(ev[1].type, Uint32(SDL_CONTROLLERBUTTONUP));
    EXPECT_EQ(ev[1].cbutton.button, SDL_CONTROLLER_BUTTON_START);
    close_player(&g_players[0]);
    detach_pad(pad);
}

TEST_F(DebugHostInput, MouseMovesThenClicksOrScrolls) {
    ASSERT_EQ(psx_debug_push_host_mouse(12.0f, 34.0f, 0), 1);
    auto ev = drain();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].type, Uint32(SDL_MOUSEMOTION));
    EXPECT_EQ(ev[0].motion.x, 12);
    EXPECT_EQ(ev[0].motion.y, 34);
    EXPECT_EQ(ev[0].motion.xrel, 0);
    EXPECT_EQ(ev[1].type, Uint32(SDL_MOUSEBUTTONDOWN));
    EXPECT_EQ(ev[2].type, Uint32(SDL_MOUSEBUTTONUP));
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(ev[k].button.button, SDL_BUTTON_LEFT);
        EXPECT_EQ(ev[k].button.clicks, 1);
        EXPECT_EQ(ev[k].button.x, 12);
        EXPECT_EQ(ev[k].button.y, 34);
    }

    // A non-zero third argument scrolls in place of the click: -2 gives one motion and one wheel
    // event with y = -2, sign kept, and no button events.
    ASSERT_EQ(psx_debug_push_host_mouse(5.0f, 6.0f, -2), 1);
    ev = drain();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, Uint32(SDL_MOUSEMOTION));
    EXPECT_EQ(ev[1].type, Uint32(SDL_MOUSEWHEEL));
    EXPECT_EQ(ev[1].wheel.y, -2);
    EXPECT_EQ(ev[1].wheel.mouseX, 5);
    EXPECT_EQ(ev[1].wheel.mouseY, 6);
}

}  // namespace
