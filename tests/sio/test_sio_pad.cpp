// Pad protocol through the port registers: polls per mode, configuration mode, mode lock and
// toggles, the rumble map, the mouse, the per-port interface's rules, and the two ports' own machines.
#include <gtest/gtest.h>

#include "sio/sio.h"
#include "tests/support/sio_bus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both helpers talk to port 1, which has index 0, and each call is one whole selection. Use run()
// when the ACK of each byte matters and rx() when the replies are enough.
class SioPad : public ::testing::Test {
protected:
    void SetUp() override { sio_bus::reset(); }
    static std::vector<sio_bus::Byte> run(const Bytes& tx) { return sio_bus::transfer(0, tx); }
    static Bytes rx(const Bytes& tx) { return sio_bus::rx_of(run(tx)); }
};

TEST_F(SioPad, DigitalPollAcksAllButLastByte) {
    sio_set_pad_state(0xBEEF);
    auto r = run({0x01, 0x42, 0, 0, 0});
    // The button word goes out low byte first, so 0xBEEF arrives as EF, BE. The missing ACK on the
    // last byte tells the guest that nothing follows.
    EXPECT_EQ(sio_bus::rx_of(r), (Bytes{0xFF, 0x41, 0x5A, 0xEF, 0xBE}));
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(r[i].ack) << i;
    EXPECT_FALSE(r[4].ack);
}

TEST_F(SioPad, DualShockPollSendsRightStickFirst) {
    sio_set_pad_type(0, SIO_PAD_ANALOG, 0x11, 0x22, 0x33, 0x44);
    sio_set_pad_state(0x1234);
    auto r = run({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    // The low digit of the id counts the 16-bit words after 0x5A: 0x73 promises three, so the poll
    // takes 3 + 6 = 9 bytes. The setter takes the left stick first, the wire carries the right one
    // first.
    EXPECT_EQ(sio_bus::rx_of(r), (Bytes{0xFF, 0x73, 0x5A, 0x34, 0x12, 0x33, 0x44, 0x11, 0x22}));
    EXPECT_FALSE(r.back().ack);
    EXPECT_TRUE(r[7].ack);
}

TEST_F(SioPad, NoPadOrPort2AnswersNothing) {
    auto r = sio_bus::transfer(1, {0x01, 0x42});
    EXPECT_EQ(sio_bus::rx_of(r), (Bytes{0xFF, 0xFF}));
    EXPECT_FALSE(r[0].ack);
    sio_set_pad_connected(0, 0);
    r = run({0x01, 0x42});
    EXPECT_FALSE(r[0].ack);
}

TEST_F(SioPad, ConfigurationModeEnterPollLeave) {
    // Command 0x43 with 1 in its fourth byte enters configuration mode, and with 0 there leaves
    // it. The mode outlasts the selection, so the polls below still see it.
    rx({0x01, 0x43, 0x00, 0x01, 0x00});
    EXPECT_EQ(sio_get_pad_config_mode(0), 1);
    Bytes poll = rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    // The id changes to 0xF3 in this mode, and its low digit 3 makes even a digital pad answer
    // with nine bytes.
    EXPECT_EQ(poll[1], 0xF3);
    EXPECT_EQ(poll.size(), 9u);
    EXPECT_EQ(poll[8], 0x80);  // sticks follow even for a digital pad
    Bytes status = rx({0x01, 0x45, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(status, (Bytes{0xFF, 0xF3, 0x5A, 0x01, 0x02, 0x00, 0x02, 0x01, 0x00}));
    rx({0x01, 0x43, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_config_mode(0), 0);
    EXPECT_EQ(rx({0x01, 0x42, 0, 0, 0})[1], 0x41);
}

TEST_F(SioPad, ConfigCommandsOutsideConfigModeAnswerIdOnly) {
    auto r = run({0x01, 0x45, 0x00});
    EXPECT_EQ(r[1].rx, 0x41);
    // Without an ACK after the id the exchange ends there, so the guest never gets a status block.
    EXPECT_FALSE(r[1].ack);
}

TEST_F(SioPad, SetModeAnalogAndLockDropsPendingToggle) {
    rx({0x01, 0x43, 0x00, 0x01, 0x00});
    // A toggle only notes a request. The return value tells whether it was accepted, not which
    // mode results, and a second call cancels the first, so three calls leave one pending.
    EXPECT_EQ(sio_toggle_pad_mode(0), 1);  // pending toggle
    EXPECT_EQ(sio_toggle_pad_mode(0), 1);  // toggled back to none
    EXPECT_EQ(sio_toggle_pad_mode(0), 1);  // pending again
    // The fourth byte, 1, chooses analog and the fifth, 3, locks the mode.
    rx({0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_ANALOG);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    // While the mode is locked a toggle is refused and returns 0.
    EXPECT_EQ(sio_toggle_pad_mode(0), 0);
    rx({0x01, 0x43, 0x00, 0x00, 0x00, 0, 0, 0, 0});
    // Had the pending toggle survived the lock, this poll would show the digital id 0x41.
    EXPECT_EQ(rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0})[1], 0x73);  // still analog
    // 0x44 with 0x02 unlocks; a later toggle flips at the next select.
    rx({0x01, 0x43, 0x00, 0x01, 0x00});
    rx({0x01, 0x44, 0x00, 0x01, 0x02, 0, 0, 0, 0});
    rx({0x01, 0x43, 0x00, 0x00, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(sio_toggle_pad_mode(0), 1);
    // The select byte of this very poll applies the toggle, so its id is already digital and five
    // bytes are enough.
    EXPECT_EQ(rx({0x01, 0x42, 0, 0, 0})[1], 0x41);
}

TEST_F(SioPad, RumbleMapRoutesPollParameters) {
    sio_set_pad_type(0, SIO_PAD_ANALOG, 0x80, 0x80, 0x80, 0x80);
    rx({0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    // Each map byte assigns the poll byte at the same position: 0x00 stands for the small motor,
    // 0x01 for the large one and 0xFF for none.
    Bytes map = rx({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(map[3], 0xFF);  // the reply carries the old map
    rx({0x01, 0x43, 0x00, 0x00, 0x00, 0, 0, 0, 0});
    // The fifth byte, 0xC8, sits where the map holds 0x01, so it becomes the strength of the large
    // motor.
    rx({0x01, 0x42, 0x00, 0x01, 0xC8, 0, 0, 0, 0});
    uint8_t small = 0, large = 0;
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 1);
    EXPECT_EQ(large, 0xC8);
    // Unplugging must also stop the motors: the getter then returns 0 and overwrites the old
    // strength with 0.
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0);
    EXPECT_EQ(large, 0);
}

TEST_F(SioPad, MouseMotionCarriesOverAndClamps) {
    sio_set_port_device(0, SIO_DEV_MOUSE);
    sio_mouse_add_motion(0, 300, -5000);  // Y clamps to -1024
    sio_set_mouse_buttons(0, 1, 0);
    // A poll can carry only one signed byte per axis, so 300 goes out as 127 + 127 + 46 and the
    // rest waits for later polls.
    const int expect_x[] = {127, 127, 46, 0};
    int y_total = 0;
    for (int x : expect_x) {
        Bytes r = rx({0x01, 0x42, 0, 0, 0, 0, 0});
        EXPECT_EQ(r[1], 0x12);
        EXPECT_EQ(r[4], 0xF4);  // left held, right up
        EXPECT_EQ(int8_t(r[5]), x);
        y_total += int8_t(r[6]);
    }
    EXPECT_EQ(y_total, -128 * 4);
    // The four polls above took 512 of the 1024 steps, and four more take the rest, so ten are
    // more than enough.
    for (int i = 0; i < 10; ++i) rx({0x01, 0x42, 0, 0, 0, 0, 0});
    Bytes last = rx({0x01, 0x42, 0, 0, 0, 0, 0});
    EXPECT_EQ(int8_t(last[6]), 0);  // -1024 drained in 8 full polls
}

TEST_F(SioPad, InterfaceRulesPerPortAndType) {
    // Type 7 is not a known pad type and falls back to digital, yet the stick values given with it
    // are kept, as the last one read below shows.
    sio_set_pad_type(0, 7, 1, 2, 3, 4);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_DIGITAL);
    // A port without a pad reads as all ones, which cannot be mistaken for a 16-bit button word.
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFFFFFFu);
    sio_set_pad_state_slot(1, 0x0000);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFFFFFFu);
    uint8_t st[4];
    sio_get_pad_sticks(1, st);
    EXPECT_EQ(st[0], 0x80);
    sio_get_pad_sticks(0, st);
    EXPECT_EQ(st[3], 4);
    sio_set_multitap(1);
    EXPECT_EQ(sio_get_multitap(), 0);
    // A type request waits for the next select.
    sio_request_pad_type(0, SIO_PAD_ANALOG);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_DIGITAL);
    // The request takes effect at the select byte of this poll, so the analog id is already in its
    // second byte.
    EXPECT_EQ(rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0})[1], 0x73);
}

TEST_F(SioPad, NegconModeAndDevices) {
    sio_set_pad_type(0, SIO_PAD_NEGCON, 0x90, 0x80, 0x80, 0x80);
    sio_set_pad_negcon(0, 1, 2, 3);
    // The first stick value serves as the twist, followed by the three analog button values in the
    // order they were set.
    EXPECT_EQ(rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}),
              (Bytes{0xFF, 0x23, 0x5A, 0xFF, 0xFF, 0x90, 1, 2, 3}));
    sio_set_port_device(0, SIO_DEV_GUNCON);
    sio_set_guncon_state(0, 0x0000, 0x0123, 0x0045);
    // Buttons are active low, but only bits 3, 13 and 14 exist on this device: an input of 0
    // becomes 0x9FF7, sent as F7, 9F. X and Y follow low byte first.
    EXPECT_EQ(rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}),
              (Bytes{0xFF, 0x63, 0x5A, 0xF7, 0x9F, 0x23, 0x01, 0x45, 0x00}));
}

}  // namespace

namespace {

TEST_F(SioPad, ConfigurationRepliesByParameter) {
    struct Case {
        uint8_t cmd, param;
        Bytes reply;  // bytes after the select reply
    } cases[] = {
        {0x46, 0, {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
        {0x46, 1, {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x01, 0x01, 0x14}},
        {0x46, 2, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {0x47, 0, {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
        {0x4C, 0, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
        {0x4C, 1, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00}},
    };
    // Entered once for all the rows, since the mode holds from one selection to the next.
    rx({0x01, 0x43, 0x00, 0x01, 0x00});
    for (const Case& c : cases) {
        Bytes r = rx({0x01, c.cmd, 0x00, c.param, 0, 0, 0, 0, 0});
        EXPECT_EQ(Bytes(r.begin() + 1, r.end()), c.reply) << int(c.cmd) << "/" << int(c.param);
    }
    // The legacy reply set never enters configuration mode.
    rx({0x01, 0x43, 0x00, 0x00, 0x00, 0, 0, 0, 0});
    // Here the reply carries the configuration id 0xF3 while the mode itself stays off, and
    // command 0x44 gets no answer.
    sio_set_legacy_cfg(1);
    Bytes r = rx({0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
    EXPECT_EQ(r[1], 0xF3);
    EXPECT_EQ(sio_get_pad_config_mode(0), 0);
    EXPECT_EQ(rx({0x01, 0x44, 0x00, 0x01})[1], 0xFF);
}

TEST_F(SioPad, JogconPollReportsSteeringAndDirection) {
    sio_set_pad_type(0, SIO_PAD_JOGCON, 0x90, 0x80, 0x80, 0x80);
    Bytes r = rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(r[1], 0xE3);
    // Steering is the first stick value less its centre 0x80, as a signed word with the low byte
    // first: 0x90 gives 0x0010.
    EXPECT_EQ(r[5], 0x10);
    EXPECT_EQ(r[6], 0x00);
    EXPECT_EQ(r[7], 0x01);  // grew since the last poll
    sio_set_pad_sticks(0, 0x70, 0x80, 0x80, 0x80);
    r = rx({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    // 0x70 lies 16 below the centre, which is 0xFFF0 and goes out as F0, FF. The fall from +16
    // gives direction 2.
    EXPECT_EQ(r[5], 0xF0);
    EXPECT_EQ(r[6], 0xFF);
    EXPECT_EQ(r[7], 0x02);
}

}  // namespace

// Each port has a machine of its own: a device plugged into one answers that port's poll with
// its own id and state, and commands sent to one port leave the other's machine as it was.
TEST_F(SioPad, EachPortAnswersWithItsOwnDevice) {
    const Bytes poll9{0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}, poll7{0x01, 0x42, 0, 0, 0, 0, 0};
    const struct {
        const char* why;
        // A plain function pointer, so the lambdas capture nothing; the loop runs each one after
        // the reset, never while the table is built.
        void (*plug)();
        Bytes tx1, rx1, tx2, rx2;
    } cases[] = {
        {"a pad in port 2 alone",
         [] {
             // A reset leaves a pad in port 1, so it has to be pulled out for port 2 to be alone.
             sio_set_pad_connected(0, 0);
             sio_connect_pad(1);
             sio_set_pad_state_slot(1, 0xBFFF);
         },
         {0x01, 0x42}, {0xFF, 0xFF}, {0x01, 0x42, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0xFF, 0xBF}},
        {"the mouse in port 1, an analog pad in port 2",
         [] {
             sio_set_port_device(0, SIO_DEV_MOUSE);
             sio_mouse_add_motion(0, 5, -3);
             sio_set_mouse_buttons(0, 0, 1);
             sio_connect_pad(1);
             sio_set_pad_type(1, SIO_PAD_ANALOG, 0x10, 0x20, 0x30, 0x40);
             sio_set_pad_state_slot(1, 0xFFEF);
         },
         poll7, {0xFF, 0x12, 0x5A, 0xFF, 0xF8, 5, 0xFD},
         poll9, {0xFF, 0x73, 0x5A, 0xEF, 0xFF, 0x30, 0x40, 0x10, 0x20}},
        {"a pad in port 1, the mouse in port 2",
         [] {
             sio_set_pad_state_slot(0, 0xFFFE);
             sio_connect_pad(1);
             sio_set_port_device(1, SIO_DEV_MOUSE);
             sio_mouse_add_motion(1, -7, 9);
             sio_mouse_add_motion(0, 50, 50);  // port 1 holds a pad: no motion to keep
         },
         {0x01, 0x42, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0xFE, 0xFF},
         poll7, {0xFF, 0x12, 0x5A, 0xFF, 0xFC, 0xF9, 9}},
    };
    for (const auto& c : cases) {
        sio_bus::reset();
        c.plug();
        EXPECT_EQ(sio_bus::rx_of(sio_bus::transfer(0, c.tx1)), c.rx1) << c.why;
        EXPECT_EQ(sio_bus::rx_of(sio_bus::transfer(1, c.tx2)), c.rx2) << c.why;
        // Only the id is compared on the second poll of port 1, because a mouse has already given
        // up its motion in the first.
        EXPECT_EQ(sio_bus::rx_of(sio_bus::transfer(0, c.tx1)).at(1), c.rx1.at(1)) << c.why << ": port 1 again";
    }

    // Configuration mode entered on port 2 is port 2's alone.
    sio_bus::reset();
    sio_connect_pad(1);
    sio_bus::transfer(1, {0x01, 0x43, 0x00, 0x01, 0x00});
    EXPECT_EQ(sio_get_pad_config_mode(1), 1);
    EXPECT_EQ(sio_get_pad_config_mode(0), 0);
    // rx() polls port 1, whose id must still be the plain digital one, while port 2 answers with
    // 0xF3 below.
    EXPECT_EQ(rx({0x01, 0x42, 0, 0, 0})[1], 0x41);
    EXPECT_EQ(sio_bus::rx_of(sio_bus::transfer(1, poll9))[1], 0xF3);
}
