// The device state the older sections miss, through the whole machine (SIO1, the port's mouse
// and its inputs, the CD-audio ring position, the GPU's drawing time; the devices' own tests cover
// the card's hold, the lid and the warm route): a load brings it back byte for byte, a state
// without it still loads, and a damaged entry is refused with the machine unchanged while a later
// build's is skipped.
#include <gtest/gtest.h>

#include <vector>

#include "core/psx_cycles.h"
#include "gpu/gpu.h"
#include "machine/machine.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "tests/state/state_fixture.h"
#include "tests/support/sio_bus.h"
#include "tests/support/state_records.h"

using namespace state_test;

namespace {

// Fields the older sections drop, away from their reset values.
void set_missed_state() {
    sio_write(0x1F801058u, 0x004Eu);
    sio_write(0x1F80105Au, 0x0013u);
    sio_write(0x1F80105Eu, 0x00DCu);
    sio_set_port_device(0, SIO_DEV_MOUSE);
    sio_mouse_add_motion(0, 37, -12);
    sio_set_mouse_buttons(0, 1, 0);
    // Overfill the ring so that its read position moves off 0 and every frame is a waiting one.
    std::vector<int16_t> frames(2 * SPU_CD_RING_FRAMES);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = (int16_t)(i * 31 + 5);
    spu_cd_audio_push(frames.data(), (int)SPU_CD_RING_FRAMES - 10);
    spu_cd_audio_push(frames.data() + 2 * 1000, 110);
    ASSERT_EQ(spu_cd_ring_position(), 100u);
    // A fill of 64 x 64 the GPU is still drawing.
    for (uint32_t w : {0x02000000u, 0u, 64u | 64u << 16}) gpu_write_gp0(w);
    ASSERT_EQ(gpu_read_gpustat() & (1u << 26), 0u);
}

bool guest(const PsxStateRecord& r) { return r.kind == PSX_STATE_GUEST; }
bool port2(const PsxStateRecord& r) { return std::string(r.name) == "sio.pad2"; }

// Port 2's pad in each state a game leaves it in between frames or mid poll.
struct Port2Case {
    const char* what;
    void (*set)();
};
const Port2Case kPort2Cases[] = {
    {"analog mode",
     [] {
         sio_set_pad_analog(1, 1, 0x10, 0x20, 0x30, 0x40);
         sio_set_pad_state_slot(1, 0xBFFF);
     }},
    {"config mode",
     [] {
         sio_bus::transfer(1, {0x01, 0x43, 0x00, 0x01, 0x00});  // enter configuration
         ASSERT_EQ(sio_get_pad_config_mode(1), 1);
     }},
    {"mid transfer",
     [] {
         sio_set_pad_analog(1, 1, 0x11, 0x22, 0x33, 0x44);
         sio_bus::select(1);
         sio_bus::exchange(0x01);
         ASSERT_EQ(sio_bus::exchange(0x42).rx, 0x73);  // the analog pad's ID; the rest is owed
     }},
};

// Offset of the entry tagged `tag` in an extras payload, or its size when there is none.
size_t entry_at(const std::vector<uint8_t>& payload, const char* tag) {
    size_t off = 0;
    for (; off + 8 <= payload.size(); off += 8 + le32(payload, off + 4))
        if (std::string(payload.begin() + off, payload.begin() + off + 4) == tag) return off;
    return payload.size();
}

// The image's extras payload without the entry tagged `tag`.
std::vector<uint8_t> without_entry(const std::vector<uint8_t>& payload, const char* tag) {
    std::vector<uint8_t> out;
    for (size_t off = 0; off + 8 <= payload.size();) {
        const size_t n = 8 + le32(payload, off + 4);
        if (std::string(payload.begin() + off, payload.begin() + off + 4) != tag)
            out.insert(out.end(), payload.begin() + off, payload.begin() + off + n);
        off += n;
    }
    return out;
}

struct Extras : ::testing::Test {
    Machine m;
    void TearDown() override { machine_reset(); }
    // The image with section 34's payload replaced (or the section left out when `payload` is null).
    static std::vector<uint8_t> with_extras(const std::vector<uint8_t>& img, const std::vector<uint8_t>* payload) {
        std::vector<uint8_t> out(img.begin(), img.begin() + BOOT_STATE_HEADER_BYTES);
        for (const SectionAt& s : sections(img)) {
            std::vector<uint8_t> body(img.begin() + s.header, img.begin() + s.header + 16 + s.stored);
            if (s.id == 34) {
                if (!payload) continue;
                body.resize(16);
                set32(body, 8, (uint32_t)payload->size()), set32(body, 12, 0);
                body.insert(body.end(), payload->begin(), payload->end());
            }
            out.insert(out.end(), body.begin(), body.end());
        }
        set32(out, 28, (uint32_t)sections(img).size() - (payload ? 0 : 1));
        return out;
    }
    static std::vector<uint8_t> extras_of(const std::vector<uint8_t>& img) {
        for (const SectionAt& s : sections(img))
            if (s.id == 34) return {img.begin() + s.header + 16, img.begin() + s.header + 16 + s.stored};
        return {};
    }
};

TEST_F(Extras, MissedDeviceStateComesBackByteForByte) {
    set_missed_state();
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw image" : "slot image");
        const auto img = m.image(raw);
        const auto saved = psx_test::take_machine_records(guest);
        psx_advance_cycles(200000);
        machine_reset();
        ASSERT_TRUE(m.load(img)) << boot_state_last_error();
        EXPECT_EQ(psx_test::records_differing(saved), "") << "guest records a load did not bring back";
    }
}

TEST_F(Extras, AStateWithoutThemLoadsAndKeepsTheLiveValues) {
    const auto old = with_extras(m.image(true), nullptr);  // the image as earlier builds wrote it
    for (const SectionAt& s : sections(old)) ASSERT_NE(s.id, 34u);
    set_missed_state();
    ASSERT_TRUE(m.load(old)) << boot_state_last_error();
    EXPECT_EQ(sio_get_port_device(0), SIO_DEV_MOUSE);
    EXPECT_EQ(sio_read(0x1F80105Eu), 0x00DCu);
}

// Port 2's machine comes back as saved into a machine whose port 2 is elsewhere (a plain digital
// pad that has just been polled), and a state written before it travelled leaves port 2 live.
TEST_F(Extras, Port2sPadMachineComesBackExactlyAndOlderStatesLeaveItLive) {
    for (const Port2Case& c : kPort2Cases) {
        SCOPED_TRACE(c.what);
        machine_reset();
        sio_connect_pad(1);
        c.set();
        const auto saved = psx_test::take_machine_records(port2);
        const auto img = m.image(true);
        sio_bus::deselect();
        machine_reset();
        sio_connect_pad(1);
        sio_set_pad_state_slot(1, 0xFFFE);
        sio_bus::transfer(1, {0x01, 0x42, 0x00, 0x00, 0x00});
        const auto live = psx_test::take_machine_records(port2);
        ASSERT_NE(psx_test::records_differing(saved), "");
        const auto old_payload = without_entry(extras_of(img), "SIP2");
        ASSERT_LT(old_payload.size(), extras_of(img).size());
        ASSERT_TRUE(m.load(with_extras(img, &old_payload))) << boot_state_last_error();
        EXPECT_EQ(psx_test::records_differing(live), "") << "a state without port 2 changed it";
        ASSERT_TRUE(m.load(img)) << boot_state_last_error();
        EXPECT_EQ(psx_test::records_differing(saved), "");
    }
}

TEST_F(Extras, ADamagedEntryIsRefusedAndALaterBuildsEntryIsSkipped) {
    set_missed_state();
    const auto good = m.image(true);
    const auto payload = extras_of(good);
    ASSERT_GE(payload.size(), 16u);
    ASSERT_EQ(std::string(payload.begin(), payload.begin() + 4), "SIOX");
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        bool loads;
    };
    std::vector<Case> cases;
    auto kind = payload;
    kind[8 + 6] = 9;  // SIOX: a port device that does not exist
    cases.push_back({"unknown port device", kind, false});
    auto cut = payload;
    cut.resize(cut.size() - 1);
    cases.push_back({"last entry cut short", cut, false});
    auto twice = payload;
    twice.insert(twice.end(), payload.begin(), payload.begin() + 8 + le32(payload, 4));
    cases.push_back({"an entry twice", twice, false});
    const size_t sip2 = entry_at(payload, "SIP2");
    ASSERT_LT(sip2, payload.size());
    auto pad2 = payload;
    pad2[sip2 + 8 + 3] = 7;  // SIP2: port 2's machine in a state it has not (after mode, mode, connected)
    cases.push_back({"port 2 machine state that does not exist", pad2, false});
    auto pad2_len = payload;
    pad2_len[sip2 + 8 + 12] = 9;  // SIP2: a reply longer than the pad's eight bytes
    cases.push_back({"port 2 reply length", pad2_len, false});
    auto later = payload;
    const uint8_t future[] = {'N', 'E', 'W', '1', 3, 0, 0, 0, 1, 2, 3};
    later.insert(later.end(), std::begin(future), std::end(future));
    cases.push_back({"an entry of a later build", later, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = m.image(true);
        EXPECT_EQ(m.load(with_extras(good, &c.payload)), c.loads ? 1 : 0);
        if (!c.loads) {
            EXPECT_EQ(m.image(true), before) << "a refused load changed the machine";
        }
    }
}

}  // namespace
