// Input routes against a toy program that reads the controller port each frame: the input word
// and sticks are folded into RAM and the cycle counter advances by an amount that depends on
// the buttons, so a route that delivers other input ends in another state. Covers recording a
// route and playing it back frame for frame, markers against RAM checkpoints, identity
// admission, the reader's refusals, the capture observer and the full-audit folder rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/fatal_stop.h"
#include "cdrom/cdrom.h"
#include "host/disc/disc_roster.h"
#include "host/input/input_route.h"
#include "sio/sio.h"
#include "state/disc_digest_cache.h"
#include "state/input_route_session.h"
#include "state/savestate.h"
#include "tests/support/cdrom_drive.h"
#include "tests/support/discsel_fixtures.h"
#include "tests/support/test_paths.h"

namespace {

using namespace psx;

// The 2 MiB of main RAM; the toy's buffer, its digest and the checkpoints all rely on this size.
constexpr size_t kRam = 2u * 1024 * 1024;

// The guest's whole state is ram and cycle; the other fields record what the host callbacks were
// told. ended stays -1 until the session or the observer ends the run with a code.
struct Toy {
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRam, 0);
    uint64_t cycle = 500;
    int ended = -1;
    std::string origin;
    int events = 0;
    // One frame of the guest: read port 1 as a game would and fold it into RAM.
    void frame() {
        // A cleared bit is a pressed button, so 0xFFFF means that nothing is held.
        const uint16_t w = (uint16_t)sio_get_pad_buttons_slot(0);
        uint8_t st[4];
        sio_get_pad_sticks(0, st);
        // Taking the remainder by kRam - 8 keeps the six bytes touched below, at to at + 5, inside
        // the buffer. At the starting cycle of 500 they are ram[500] to ram[505].
        const uint32_t at = (uint32_t)(cycle % (kRam - 8));
        ram[at] ^= (uint8_t)w, ram[at + 1] ^= (uint8_t)(w >> 8);
        for (int i = 0; i < 4; ++i) ram[at + 2 + i] += st[i];
        // The step depends on the input: with nothing pressed and st[0] at 0x80 it is 33868 + 0 +
        // 2, and any press adds 11. As cycle also picks the next address, one wrong input moves
        // all later writes.
        cycle += 33868 + (w != 0xFFFF ? 11 : 0) + st[0] % 3;
    }
    // Folding in the low 32 bits of the cycle counter makes a timing difference show even where
    // RAM happens to agree.
    uint32_t digest() const { return crc32_compute(ram.data(), kRam) ^ (uint32_t)cycle; }
};
// The host callbacks are plain functions without captures, so they reach the current machine
// through this pointer. It is valid only between SetUp and TearDown.
Toy* toy = nullptr;

// The picture callback returns a 4 by 2 grey image, 4 * 2 * 3 = 24 bytes. The end callback stores
// the code and its origin, so a finished route does not stop the test process. The event callback
// counts and reports 1 without touching a drive.
const RouteHost kToyHost = {
    {[] { return (const uint8_t*)toy->ram.data(); }, [] { return toy->cycle; },
     [](std::vector<uint8_t>* rgb, uint32_t* w, uint32_t* h) { *w = 4, *h = 2, rgb->assign(24, 0x40); return true; },
     [](int, std::vector<uint8_t>*) { return 0; }, nullptr, nullptr},
    [](int code, const char* origin) { toy->ended = code, toy->origin = origin; },
    nullptr,
    [](uint8_t, uint8_t, const char*, char*, size_t) { ++toy->events; return 1; },
};

// Null removes the variable, while "" sets it to an empty value; the two differ for the capture
// folder, where an empty name is refused.
void set_env(const char* name, const char* value) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

// Cleared before and after each test, so neither the caller's environment nor an earlier test
// leaks in. A test that sets a variable outside this list has to unset it itself.
const char* kRouteEnv[] = {"PSX_INPUT_ROUTE_CAPTURE_DIR", "PSX_INPUT_ROUTE_CAPTURE_EVERY", "PSX_INPUT_ROUTE_NEUTRAL_TAIL",
                           "PSX_INPUT_ROUTE_FULL_AUDIT", "PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS",
                           "PSX_INPUT_ROUTE_MODE_MODEL", "PSX_INPUT_ROUTE_AXIS_MODEL", "PSX_SOURCE_TERMINAL_RETURN",
                           "PSX_INPUT_ROUTE_PORT2"};

// The scripted pad: presses on some frames, sticks that move on DualShock routes.
RouteRecord script(uint32_t f, RouteLayout layout) {
    RouteRecord r;
    // Buttons are held in the second of every three groups of five frames: 5 to 9, 20 to 24 and so
    // on. One of bits 4 to 7 is cleared; frame 5 clears bit 5 and gives 0xFFDF.
    r.word = (f / 5) % 3 == 1 ? (uint16_t)~(1u << (4 + f % 4)) : 0xFFFF;
    // axes[0] moves between 0x80 and 0xB6, and axes[1] wraps at 256, so frame 7 gives 259 - 256 =
    // 3.
    if (layout == RouteLayout::kDualShock) r.axes[0] = (uint8_t)(0x80 + (f % 7) * 9), r.axes[1] = (uint8_t)(f * 37);
    return r;
}

// Each test gets a fresh toy, a 70,000-byte disc image and a route path in its own folder. The
// session keeps its state outside the fixture, so SetUp and TearDown both reset it, and a test
// that admits a second route has to reset it in between.
class InputRoute : public ::testing::Test {
protected:
    psx_test::TempDir tmp;
    Toy machine;
    // Both paths are built from tmp, so tmp has to be declared before them.
    std::string disc = (tmp / "game.bin").string(), path = (tmp / "run.route").string();
    void SetUp() override {
        for (const char* e : kRouteEnv) unsetenv(e);
        toy = &machine;
        sio_init();
        std::ofstream(disc, std::ios::binary) << std::string(70000, 'd');
        // One byte in every 4,093 gets a value taken from its address, so the RAM the checkpoints
        // hash is not uniform.
        for (size_t i = 0; i < kRam; i += 4093) machine.ram[i] = (uint8_t)(i >> 3);
        input_route_session_reset(&kToyHost);
        input_route_session_set_product("SLUS_000.01", disc.c_str(), "bios/SCPH1001.BIN");
    }
    void TearDown() override {
        // The host is detached before toy is cleared, because its callbacks dereference toy.
        input_route_session_reset(nullptr);
        for (const char* e : kRouteEnv) unsetenv(e);
        toy = nullptr;
    }
    // Asks the session for the identity it would itself demand, so a route carrying the result is
    // admitted as the same product. The two 1 arguments are the ones the tests later pass to the
    // identity check.
    ReplayIdentity product_identity() {
        ReplayIdentity id;
        std::string err;
        EXPECT_EQ(input_route_session_identity(&id, 1, 1, &err), 1) << err;
        return id;
    }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // route is admitted from it.
    void write(const std::vector<uint8_t>& b) { std::ofstream(path, std::ios::binary).write((const char*)b.data(), b.size()); }
    // One presented frame as the host runs it: boundary, release, port, then the guest.
    int step() {
        // The boundary comes before the release and the guest frame. Markers are therefore
        // compared with the RAM as it was before this frame's input, which is also when the
        // recording takes its checkpoints.
        const int end = input_route_session_boundary();
        const int word = input_route_session_release_override();
        // A negative word means there is no override, and the port keeps what it had. Otherwise
        // the DualShock release is tried first, and the plain word is set only when that returns
        // 0.
        if (word >= 0 && !input_route_session_release_dualshock((uint16_t)word)) sio_set_pad_state_slot(0, (uint16_t)word);
        // The guest reads the port after it is set, and it runs this frame even when the boundary
        // has just returned an end code.
        machine.frame();
        return end;
    }
};

// Records the script live on the toy with a marker and RAM checkpoint every 20 frames, writes it
// as a route carrying this build's identity, and plays it on a fresh machine: the state digest
// is the recorded one at every frame and every marker matches.
TEST_F(InputRoute, RecordedRoutePlaysBackFrameForFrame) {
    for (RouteLayout layout : {RouteLayout::kDigital, RouteLayout::kDualShock}) {
        SCOPED_TRACE(layout == RouteLayout::kDigital ? "digital" : "dualshock");
        // Recording changes the toy, so its start is kept here and put back before playback. Each
        // layout starts from wherever the one before it left the machine.
        const std::vector<uint8_t> start_ram = machine.ram;
        const uint64_t start_cycle = machine.cycle;
        constexpr uint32_t kFrames = 90;
        RouteData meta;
        meta.identity = product_identity();
        std::vector<RouteRecord> records;
        std::vector<uint32_t> live;
        for (uint32_t f = 0; f < kFrames; ++f) {
            if (f % 20 == 0) {
                // Markers fall on frames 0, 20, 40, 60 and 80; the first is of kind 1 and the
                // others are of kind 2.
                meta.extras.markers.push_back({f, f == 0 ? 1u : 2u});
                RouteCheckpoint cp;
                // Taken before the frame's input reaches the port, to match the place of the
                // boundary in step().
                replay_checkpoint_fill(&cp, f, machine.cycle, machine.ram.data());
                meta.checkpoints.push_back(cp);
            }
            const RouteRecord r = script(f, layout);
            records.push_back(r);
            sio_set_pad_state_slot(0, r.word);
            // axes[1] goes in first and axes[0] second, both through route_axis_scale. Playback
            // must put the same stick bytes on the port, or the digests part from the first frame
            // that differs.
            sio_set_pad_sticks(0, route_axis_scale(r.axes[1]), route_axis_scale(r.axes[0]), 0x80, 0x80);
            machine.frame();
            live.push_back(machine.digest());
        }
        const char* err = nullptr;
        write(route_encode(layout, records, meta, &err));
        ASSERT_EQ(err, nullptr);

        // RAM and cycle must both go back, since the cycle decides where the next frame writes.
        machine.ram = start_ram, machine.cycle = start_cycle;
        sio_init();
        input_route_session_reset(&kToyHost);
        // Set before admission; with it, the boundary that handles the last marker returns the
        // run's result instead of -1.
        set_env("PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS", "1");
        ASSERT_EQ(input_route_session_admit(path.c_str()), 1) << input_route_session_last_refusal();
        std::string report;
        EXPECT_EQ(input_route_session_verify_identity(1, 1, &report), 1) << report;
        EXPECT_EQ(input_route_session_armed(), 1);
        int end = -1;
        for (uint32_t f = 0; f < kFrames && end < 0; ++f) {
            end = step();
            // The frame in which the run ends is not compared: once the boundary returns a code,
            // the loop stops after that step.
            if (end < 0) { ASSERT_EQ(machine.digest(), live[f]) << "frame " << f; }
        }
        EXPECT_EQ(end, 0) << "the last marker ends the run with every checkpoint matched";
        std::filesystem::remove(path);
    }
}

// A marker whose checkpoint was taken from another state is a mismatch (exit code 3); a route of
// 10 records hands out 0xFFFF once it is used up.
TEST_F(InputRoute, MismatchedCheckpointAndExhaustedRoute) {
    RouteData meta;
    // The only marker sits on frame 9, which belongs to the last of the 10 records.
    meta.extras.markers.push_back({9, 2});
    RouteCheckpoint cp;
    std::vector<uint8_t> other = machine.ram;
    // One flipped bit at offset 12,288 is enough to make the checkpoint describe another RAM.
    other[4096 * 3] ^= 1;
    replay_checkpoint_fill(&cp, 9, 1, other.data());
    meta.checkpoints.push_back(cp);
    std::vector<RouteRecord> records(10);
    // 0xFFBF has bit 6 cleared, so a word from the route can be told from the 0xFFFF that follows
    // its end.
    for (auto& r : records) r.word = 0xFFBF;
    const char* err = nullptr;
    write(route_encode(RouteLayout::kDigital, records, meta, &err));
    set_env("PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS", "1");
    ASSERT_EQ(input_route_session_admit(path.c_str()), 1) << input_route_session_last_refusal();
    EXPECT_EQ(input_route_session_verify_identity(1, 1), 1) << "a route without identity passes";
    std::vector<int> words;
    int end = -1;
    // Boundary and release are called directly rather than through step(), so the guest never runs
    // and RAM stays as SetUp left it. Thirteen rounds go three past the 10 records.
    for (int f = 0; f < 13; ++f) {
        const int r = input_route_session_boundary();
        // The code is kept and the loop goes on, so that the words after the mismatch and after
        // the last record are seen too.
        if (r >= 0) end = r;
        words.push_back(input_route_session_release_override());
    }
    EXPECT_EQ(end, 3);
    EXPECT_EQ(words[9], 0xFFBF);
    EXPECT_EQ(words[10], 0xFFFF);
    EXPECT_EQ(input_route_session_admit(path.c_str()), 0) << "admission is once per process";
    EXPECT_EQ(input_route_session_last_refusal(), "a route is already armed");
}

// A route of another product is refused before boot with each differing field named; one of
// this build, disc and BIOS plays, whatever the letter case of the BIOS stem.
TEST_F(InputRoute, IdentityAdmission) {
    // Each row changes one thing in a matching identity, so a refusal can come only from that
    // field.
    struct Case {
        const char* name;
        void (*change)(ReplayIdentity*);
        const char* field;  // null: plays
    };
    const Case cases[] = {
        {"same product", [](ReplayIdentity*) {}, nullptr},
        {"bios case", [](ReplayIdentity* id) { id->bios_stem = "scph1001"; }, nullptr},
        {"another build", [](ReplayIdentity* id) { id->revision = std::string(40, 'e'); }, "pin"},
        {"another game", [](ReplayIdentity* id) { id->serial = "SLES_999.99"; }, "disc"},
        {"another bios", [](ReplayIdentity* id) { id->bios_stem = "SCPH7502"; }, "bios"},
        {"another boot", [](ReplayIdentity* id) { id->boot_mode = "lle"; }, "boot"},
        {"another image", [](ReplayIdentity* id) { id->digest[5] ^= 1; }, "disc hash"},
        {"cue image", [](ReplayIdentity* id) { id->digest_kind = 1; }, "disc hash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A route is admitted once per session, so each row needs a reset one.
        input_route_session_reset(&kToyHost);
        input_route_session_set_product("SLUS_000.01", disc.c_str(), "bios/SCPH1001.BIN");
        RouteData meta;
        meta.identity = product_identity();
        // Only the copy written into the route is changed; the running product stays the same.
        c.change(&meta.identity);
        const char* err = nullptr;
        write(route_encode(RouteLayout::kDigital, std::vector<RouteRecord>(3), meta, &err));
        // Admission succeeds even for another product's route, because the identity is compared by
        // the separate call below.
        ASSERT_EQ(input_route_session_admit(path.c_str()), 1) << input_route_session_last_refusal();
        std::string report;
        const int ok = input_route_session_verify_identity(1, 1, &report);
        if (!c.field) {
            EXPECT_EQ(ok, 1) << report;
            continue;
        }
        EXPECT_EQ(ok, 0);
        EXPECT_NE(report.find("input route refused: it was recorded on a different product"), std::string::npos);
        EXPECT_NE(report.find(std::string("  ") + c.field), std::string::npos) << report;
    }
}

// Builds one extension entry: tag, payload length, payload, then zeros up to a multiple of four.
// The length leaves the padding out: "SLU" gives 8 + 3 + 1 = 12 bytes with a stored length of 3.
std::vector<uint8_t> entry(uint32_t tag, std::vector<uint8_t> payload) {
    // The third tag byte is fixed at 0, so only tags whose bits 16 to 23 are clear can be built
    // here.
    std::vector<uint8_t> b = {(uint8_t)tag, (uint8_t)(tag >> 8), 0, (uint8_t)(tag >> 24)};
    const uint32_t n = (uint32_t)payload.size();
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(n >> (8 * i)));
    b.insert(b.end(), payload.begin(), payload.end());
    while (b.size() % 4) b.push_back(0);
    return b;
}

// A container with `ext` as its extension area and `frames` neutral 8-byte records.
std::vector<uint8_t> container(const std::vector<uint8_t>& ext, uint32_t frames = 4, uint32_t record = 8) {
    // The header is 28 bytes: the 8-byte magic and five little-endian words, the last being the
    // extension length. With no extension, 4 frames and 8-byte records the file is 28 + 32 = 60
    // bytes.
    std::vector<uint8_t> b = {'P', 'S', 'X', 'R', 'T', 'I', '3', 0};
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i))); };
    u32(3), u32(record), u32(frames), u32(0), u32((uint32_t)ext.size());
    b.insert(b.end(), ext.begin(), ext.end());
    // Records are numbered from 1, then hold the neutral word and zeros up to the record size. The
    // numbering is kept for odd record sizes, so that the size is the fault to be found.
    for (uint32_t k = 1; k <= frames; ++k) {
        u32(k), b.push_back(0xFF), b.push_back(0xFF);
        for (uint32_t i = 6; i < record; ++i) b.push_back(0);
    }
    return b;
}

// An 8-byte payload: the frame as a little-endian word, the kind, then three zeros. Only the low
// 16 bits of the frame are written, so it must stay below 65,536.
std::vector<uint8_t> marker(uint32_t frame, uint8_t kind) {
    return entry(0x80000110, {(uint8_t)frame, (uint8_t)(frame >> 8), 0, 0, kind, 0, 0, 0});
}

// Every refusal names its fault, and nothing of a refused route stays armed.
TEST(InputRouteReader, RefusesWhatIsWrong) {
    std::vector<uint8_t> checkpoint_at_3(4144, 0);
    // The checkpoint claims frame 3, while the markers it is joined to stand at frames 2 and 4.
    checkpoint_at_3[0] = 3;
    std::vector<uint8_t> two_markers = marker(2, 1);
    const std::vector<uint8_t> m4 = marker(4, 2);
    two_markers.insert(two_markers.end(), m4.begin(), m4.end());
    std::vector<uint8_t> cp_case = two_markers;
    const std::vector<uint8_t> cp = entry(0x80000111, checkpoint_at_3);
    cp_case.insert(cp_case.end(), cp.begin(), cp.end());
    // Two markers on frame 2, with different kinds, show that marker frames must strictly rise.
    std::vector<uint8_t> same_frame = marker(2, 1);
    const std::vector<uint8_t> again = marker(2, 2);
    same_frame.insert(same_frame.end(), again.begin(), again.end());
    std::vector<uint8_t> padded = entry(0x80000102, {'S', 'L', 'U'});
    // The entry has 8 header bytes and 3 payload bytes, so index 11 is its one padding byte.
    padded[8 + 3] = 1;
    // One byte is added to a valid 60-byte container, whose header still promises 60.
    std::vector<uint8_t> long_size = container({});
    long_size.push_back(0);
    // A format 1 file has a shorter header of 24 bytes and no extension length. One 8-byte record
    // follows, and the final 7 is the byte too many.
    std::vector<uint8_t> v1 = {'P', 'S', 'X', 'R', 'T', 'I', '1', 0, 1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                               1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 7};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"one byte more than promised", long_size, "file size"},
        {"serial alone", container(entry(0x80000102, {'S', 'L', 'U', 'S'})), "partial identity"},
        {"checkpoint between markers", container(cp_case), "checkpoint without marker"},
        {"marker at the same frame", container(same_frame), "marker order"},
        {"a replay's END marker", container(marker(4, 3)), "marker kind"},
        {"padding byte 1", container(padded), "extension padding"},
        {"optional 0x106", container(entry(0x80000106, {1})), "unsupported identity/marker tag"},
        {"mandatory 0x205", container(entry(0x0205, {1})), "unsupported mandatory extension tag"},
        {"a replay anchor", container(entry(0x0301, {1})), "unsupported mandatory extension tag"},
        {"events without disc set", container(entry(0x0202, {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0})), "console events require disc set"},
        {"three ports", container(entry(0x0201, {3, 0, 0, 0, 1, 1})), "port layout"},
        {"port layout of 7 bytes", container(entry(0x0201, {2, 0, 0, 0, 1, 1, 1})), "port layout length"},
        {"record size 10", container({}, 4, 10), "record size"},
        {"format 1 trailing byte", v1, "trailing bytes/read error"},
        {"unknown magic", {'P', 'S', 'X', 'R', 'T', 'I', '9', 0, 0, 0, 0, 0}, "unsupported route format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RouteData d;
        // route_decode returns null when it admits a route and a fixed reason when it refuses. A
        // refusal must leave no steps in the result.
        const char* err = route_decode(c.bytes.data(), c.bytes.size(), &d);
        EXPECT_STREQ(err ? err : "(admitted)", c.reason);
        EXPECT_TRUE(d.steps.empty());
    }
    RouteData ok;
    // A tag with the top bit set is optional and may be skipped when unknown, whereas an unknown
    // tag without it, such as 0x0205, is refused. 0x80000106 above is the exception: it has the
    // top bit and is refused all the same.
    const std::vector<uint8_t> skip = container(entry(0x80000499, {1, 2, 3}));
    EXPECT_EQ(route_decode(skip.data(), skip.size(), &ok), nullptr) << "an unknown optional entry is skipped";
}

// 65,536 steps fit; the record that would start step 65,537 is refused; over 1,000,000 frames
// need the capacity entry.
TEST(InputRouteReader, StepAndFrameCapacity) {
    for (uint32_t steps : {65536u, 65537u}) {
        std::vector<RouteRecord> records(steps);
        // The word alternates between 0xFFEF and 0xFFFF, so each record differs from the one
        // before and starts a step of its own.
        for (uint32_t i = 0; i < steps; ++i) records[i].word = (uint16_t)(i & 1 ? 0xFFFF : 0xFFEF);
        records.push_back(records.back());  // equal to the one before: never a new step
        const char* err = nullptr;
        const std::vector<uint8_t> b = route_encode(RouteLayout::kDigital, records, RouteData(), &err);
        RouteData d;
        const char* reason = route_decode(b.data(), b.size(), &d);
        EXPECT_STREQ(reason ? reason : "(admitted)", steps == 65536 ? "(admitted)" : "step capacity");
    }
    // One frame over the limit. All the records are alike, so the step limit plays no part in this
    // refusal.
    std::vector<uint8_t> b = container({}, 1000001);
    RouteData d;
    EXPECT_STREQ(route_decode(b.data(), b.size(), &d), "long route lacks capacity admission");
    // The second word of the entry is 0x003D0900 = 4,000,000, well above the 1,000,001 frames of
    // this route.
    b = container(entry(0x0204, {1, 0, 0, 0, 0x00, 0x09, 0x3D, 0x00}), 1000001);
    EXPECT_EQ(route_decode(b.data(), b.size(), &d), nullptr);
    EXPECT_EQ(d.recorded_frames(), 1000001u);
}

// Under observation every input is checked on its way to the port and the audit lands in the
// capture folder; a port that receives another word fails the capture with code 3.
TEST_F(InputRoute, CaptureObservesEveryDelivery) {
    std::vector<RouteRecord> records;
    // The offset of 5 picks script frames 5 to 9, where a button is always held, so every record
    // differs from 0xFFFF.
    for (uint32_t f = 0; f < 5; ++f) records.push_back(script(f + 5, RouteLayout::kDigital));
    const char* err = nullptr;
    write(route_encode(RouteLayout::kDigital, records, RouteData(), &err));
    const std::filesystem::path dir = tmp / "capture";
    std::filesystem::create_directory(dir);
    set_env("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str());
    // With an interval of 2, frames 0, 2 and 4 are captured, and the end at frame 5 is captured as
    // well. That makes the four pictures and the four checkpoint rows expected below.
    set_env("PSX_INPUT_ROUTE_CAPTURE_EVERY", "2");
    ASSERT_EQ(input_route_session_admit(path.c_str()), 1) << input_route_session_last_refusal();
    // Eight rounds only bound the loop; the end callback stops it once the five inputs are used
    // up.
    for (int f = 0; f < 8 && machine.ended < 0; ++f) step();
    EXPECT_EQ(machine.ended, 0);
    EXPECT_EQ(machine.origin, "input_route_capture_complete");
    for (const char* name : {"checkpoints.jsonl", "input-end.json", "complete.json", "frame-000000.png", "frame-000002.png",
                             "frame-000004.png", "frame-000005.png"})
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
    std::ifstream rows(dir / "checkpoints.jsonl");
    int lines = 0;
    for (std::string line; std::getline(rows, line);) ++lines;
    EXPECT_EQ(lines, 4);

    // The same route again, into a fresh folder, with a port that drops the presses.
    input_route_session_reset(&kToyHost);
    machine.ended = -1;
    const std::filesystem::path dir2 = tmp / "capture2";
    std::filesystem::create_directory(dir2);
    set_env("PSX_INPUT_ROUTE_CAPTURE_DIR", dir2.c_str());
    ASSERT_EQ(input_route_session_admit(path.c_str()), 1);
    // The released word is ignored and 0xFFFF is set instead, so already the first delivery
    // differs from its record.
    for (int f = 0; f < 8 && machine.ended < 0; ++f) {
        input_route_session_boundary();
        input_route_session_release_override();
        sio_set_pad_state_slot(0, 0xFFFF);
    }
    EXPECT_EQ(machine.ended, 3);
    EXPECT_EQ(machine.origin, "input_route_capture_failed");
    EXPECT_FALSE(std::filesystem::exists(dir2 / "complete.json"));
    // A failed capture does not free the session: without a reset, another admission is still
    // refused.
    EXPECT_EQ(input_route_session_admit(path.c_str()), 0);
}

// A capture that declares port 2 an idle DualShock checks it at every delivery, and the full
// audit carries port 2's sample beside port 1's in each row.
TEST_F(InputRoute, DeclaredNeutralPort2IsCheckedAndAudited) {
    std::vector<RouteRecord> records;
    for (uint32_t f = 0; f < 4; ++f) records.push_back(script(f + 5, RouteLayout::kDualShock));
    const char* err = nullptr;
    write(route_encode(RouteLayout::kDualShock, records, RouteData(), &err));
    set_env("PSX_INPUT_ROUTE_FULL_AUDIT", "1");
    set_env("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral");
    for (const bool idle : {false, true}) {
        SCOPED_TRACE(idle ? "port 2 idle" : "port 2 empty");
        input_route_session_reset(&kToyHost);
        sio_init();
        machine.ended = -1;
        // Only the connected flag differs between the two runs. The config setting, word and
        // sticks are the same, so the failure comes from the missing pad alone.
        sio_set_pad_connected(1, idle ? 1 : 0);
        sio_set_pad_config_capable(1, 1);
        sio_set_pad_state_slot(1, 0xFFFF);
        sio_set_pad_sticks(1, 0x80, 0x80, 0x80, 0x80);
        const std::filesystem::path dir = tmp / (idle ? "idle" : "empty");
        std::filesystem::create_directory(dir);
        set_env("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str());
        ASSERT_EQ(input_route_session_admit(path.c_str()), 1) << input_route_session_last_refusal();
        // The end callback receives just a code and an origin; the text that names port 2 goes to
        // stderr.
        testing::internal::CaptureStderr();
        for (int f = 0; f < 8 && machine.ended < 0; ++f) step();
        const std::string said = testing::internal::GetCapturedStderr();
        if (!idle) {
            EXPECT_EQ(machine.ended, 3);
            EXPECT_NE(said.find("input route observation failed: declared neutral port 2 delivery differs"), std::string::npos)
                << said;
            continue;
        }
        EXPECT_EQ(machine.ended, 0) << said;
        const std::vector<uint8_t> rows = psx_test::read_bytes(dir / "applied-input-boundaries.bin");
        // Four deliveries give four rows of 32 bytes, 128 in all.
        ASSERT_EQ(rows.size(), 4u * 32) << "a row after each of the four deliveries";
        const std::vector<uint8_t> neutral = {0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80, 0};
        for (size_t r = 0; r < 4; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(rows[r * 32 + 14], 2) << "the row says port 2 is observed";
            // Bytes 23 to 29 of a row are port 2's sample: the word 0xFFFF, four centred sticks
            // and a zero byte.
            EXPECT_EQ(std::vector<uint8_t>(rows.begin() + r * 32 + 23, rows.begin() + r * 32 + 30), neutral);
        }
    }
    set_env("PSX_INPUT_ROUTE_PORT2", nullptr);
}

// A full audit asked for without a capture folder writes nothing, least of all at the file
// system root or in the working folder; an empty folder name refuses the capture.
TEST_F(InputRoute, FullAuditWithoutFolderWritesNothing) {
    // The working folder belongs to the whole process, so it is moved into tmp, where a stray
    // relative file would be counted, and put back at the end.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(tmp.path());
    // Files of these names that are already at the root are noted first, so that only a change
    // counts.
    const bool root_had = std::filesystem::exists("/disc-events.jsonl") || std::filesystem::exists("/applied-input-boundaries.bin");
    set_env("PSX_INPUT_ROUTE_FULL_AUDIT", "1");
    std::vector<RouteRecord> records(4);
    RouteData meta;
    meta.extras.discs.push_back({});
    // Frame 1, event kind 2, disc 0. Events are admitted only along with a disc set, which is why
    // one real disc is described here.
    meta.extras.events.push_back({1, 2, 0});
    int kind = 0;
    meta.extras.discs[0].kind = 2;
    ASSERT_EQ(disc_digest_path(disc, &kind, meta.extras.discs[0].sha256, false), nullptr);
    const char* disc_paths[] = {disc.c_str()};
    ASSERT_EQ(input_route_session_set_disc_roster(disc_paths, 1), 1);
    const char* err = nullptr;
    write(route_encode(RouteLayout::kDualShock, records, meta, &err));
    ASSERT_EQ(input_route_session_admit(path.c_str()), 1) << input_route_session_last_refusal();
    input_route_session_boundary();
    // The receipt is handed in directly and must return 0, since there is no folder to write it
    // to.
    EXPECT_EQ(input_route_session_event_receipt(2, 0, 1, 1, 1, {}, {}, nullptr, 1, ""), 0);
    for (int f = 0; f < 6; ++f) step();
    // Six steps run past the 4 records, yet without a capture folder the end callback is not
    // called.
    EXPECT_EQ(machine.ended, -1);
    EXPECT_EQ(std::filesystem::exists("/disc-events.jsonl") || std::filesystem::exists("/applied-input-boundaries.bin"),
              root_had);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) files += e.path().filename() != "game.bin" && e.path() != path;
    EXPECT_EQ(files, 0);

    input_route_session_reset(&kToyHost);
    input_route_session_set_disc_roster(disc_paths, 1);
    // An empty value counts as a request for a capture, unlike an unset variable, and it is
    // refused with its reason.
    set_env("PSX_INPUT_ROUTE_CAPTURE_DIR", "");
    EXPECT_EQ(input_route_session_admit(path.c_str()), 0);
    EXPECT_EQ(input_route_session_last_refusal(), "the capture directory or interval is not valid: PSX_INPUT_ROUTE_CAPTURE_DIR is empty");
    std::filesystem::current_path(cwd);
}

}  // namespace

namespace {

// The observer's own variables come from outside: each is range-checked when a capture starts,
// and a bad value refuses the route naming the variable.
TEST_F(InputRoute, ObserverVariablesAreRangeChecked) {
    std::vector<RouteRecord> records(6);
    const char* err = nullptr;
    write(route_encode(RouteLayout::kDigital, records, RouteData(), &err));
    std::string many;
    // The 33 addresses 0, 2, up to 64 are even, distinct and in range, so the row can only be
    // refused for their number.
    for (int i = 0; i < 33; ++i) many += (i ? "," : "") + std::to_string(i * 2);
    struct Case {
        const char* var;
        std::string value;
        const char* refused;  // null: admitted
    };
    // Watch addresses must be even, distinct and inside the 2 MiB: 0x1FFFFE is the last one that
    // fits, 0x200000 the first past the end. "16," is refused for its empty last item.
    const Case cases[] = {
        {"PSX_INPUT_ROUTE_WATCH_U16", "0x10,024", nullptr},
        {"PSX_INPUT_ROUTE_WATCH_U16", "0x11", "PSX_INPUT_ROUTE_WATCH_U16"},
        {"PSX_INPUT_ROUTE_WATCH_U16", "16,", "PSX_INPUT_ROUTE_WATCH_U16"},
        {"PSX_INPUT_ROUTE_WATCH_U16", "16,16", "PSX_INPUT_ROUTE_WATCH_U16"},
        {"PSX_INPUT_ROUTE_WATCH_U16", "0x1FFFFE", nullptr},
        {"PSX_INPUT_ROUTE_WATCH_U16", "0x200000", "PSX_INPUT_ROUTE_WATCH_U16"},
        {"PSX_INPUT_ROUTE_WATCH_U16", many, "PSX_INPUT_ROUTE_WATCH_U16"},
        {"PSX_INPUT_ROUTE_CPU_STATE", "2", "PSX_INPUT_ROUTE_CPU_STATE"},
        {"PSX_INPUT_ROUTE_TRACE", "1", nullptr},
        {"PSX_INPUT_ROUTE_NEUTRAL_TAIL", "60001", "PSX_INPUT_ROUTE_NEUTRAL_TAIL"},
        {"PSX_INPUT_ROUTE_CAPTURE_EVERY", "0", "PSX_INPUT_ROUTE_CAPTURE_EVERY"},
        {"PSX_INPUT_ROUTE_CARD1_SHA256", "abc", "initial memory cards"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.var) + "=" + c.value);
        input_route_session_reset(&kToyHost);
        // A new folder for each row, so that no capture meets the files of the one before.
        const std::filesystem::path dir = tmp / ("vars" + std::to_string(n++));
        std::filesystem::create_directory(dir);
        set_env("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str());
        set_env(c.var, c.value.c_str());
        const int ok = input_route_session_admit(path.c_str());
        // Unset straight after admission and before the early continue, so the value cannot reach
        // the next row.
        set_env(c.var, nullptr);
        if (!c.refused) {
            EXPECT_EQ(ok, 1) << input_route_session_last_refusal();
            continue;
        }
        EXPECT_EQ(ok, 0);
        EXPECT_NE(input_route_session_last_refusal().find(c.refused), std::string::npos) << input_route_session_last_refusal();
    }
}

// Kept at file scope because the observer's end callback cannot capture anything; -1 means that
// the capture is still running.
struct Ended {
    int code = -1;
} g_end;

// Two-pad observation proves both ports' words: a capture with every word delivered completes
// with equal supplied and applied port-2 hashes; a port 2 that misses a word fails it. Resume and
// a moved interval end keep the counts exact.
TEST_F(InputRoute, TwoPadObservationResumeAndIntervalEnd) {
    // The observer is driven directly here, without a session or a route file, so this host
    // supplies the RAM, the cycle and the end callback.
    const RouteObserverHost host = {[] { return (const uint8_t*)toy->ram.data(); }, [] { return toy->cycle; }, nullptr,
                                    nullptr, [](int code) { g_end.code = code; }, nullptr};
    struct Case {
        const char* name;
        int bad_port2_at;   // -1: every word delivered
        int resume_at;      // -1: no resume
        int end_at;         // -1: the interval keeps its end
        int code;           // how the capture ends
        const char* shows;  // in the completion record
    };
    const Case cases[] = {
        {"all delivered", -1, -1, -1, 0, nullptr},
        {"port 2 misses a word", 3, -1, -1, 3, nullptr},
        {"resumed at 2", -1, 2, -1, 0, "\"resumed_inputs\":2"},
        {"interval ends at 4", -1, -1, 4, 0, "\"frame\":4"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An observation left running would make the init below return 0, as the second init
        // shows.
        input_route_observer_reset();
        route_observer_set_host(&host);
        g_end = Ended();
        const std::filesystem::path dir = tmp / ("two" + std::to_string(n++));
        std::filesystem::create_directory(dir);
        set_env("PSX_INPUT_ROUTE_CAPTURE_DIR", dir.c_str());
        ASSERT_EQ(input_route_observer_two_digital_init(6), 1) << input_route_observer_start_error();
        EXPECT_EQ(input_route_observer_two_digital_init(6), 0) << "one observation at a time";
        uint32_t f = 0;
        // After a resume at 2 the loop also starts at 2; inputs 0 and 1 are counted as resumed
        // rather than delivered again.
        if (c.resume_at >= 0) input_route_observer_resume((uint32_t)c.resume_at), f = (uint32_t)c.resume_at;
        // Six inputs, 0 to 5, need a seventh boundary at 6, which is the terminal one and takes no
        // input.
        for (; f <= 6 && g_end.code < 0; ++f) {
            // The end is moved just before the boundary of the same frame, so boundary 4 becomes
            // the terminal one after inputs 0 to 3.
            if (c.end_at >= 0 && f == (uint32_t)c.end_at) input_route_observer_set_end(f);
            input_route_observer_boundary(f, f);
            if (g_end.code >= 0 || input_route_observer_terminal_frame()) break;
            // The ports get different words in every frame, so a swap would show. At frame 3 port
            // 1 gets 0xFFF7 and port 2 gets 0xFFE7.
            const uint16_t w1 = (uint16_t)(0xFFFF ^ (1u << f)), w2 = (uint16_t)(0xFFFF ^ (3u << f));
            input_route_observer_input(w1);
            input_route_observer_port2_input(w2);
            // Both words are supplied before either is reported as applied. In the bad row, port 2
            // reports 0xFFFF at frame 3 where 0xFFE7 was supplied, and the capture ends before
            // port 1 reports.
            input_route_observer_port2_applied((int)f == c.bad_port2_at ? 0xFFFF : w2, 1, 0);
            if (g_end.code >= 0) break;
            input_route_observer_applied(w1, 1, 0);
        }
        EXPECT_EQ(g_end.code, c.code);
        const bool complete = std::filesystem::exists(dir / "complete.json");
        EXPECT_EQ(complete, c.code == 0);
        if (!complete) continue;
        std::ifstream in(dir / "complete.json");
        std::string line;
        std::getline(in, line);
        EXPECT_NE(line.find("\"port_layout\":\"two-digital\""), std::string::npos) << line;
        const auto hash = [&](const char* key) {
            const size_t at = line.find(key);
            // The 3 skips the closing quote, the colon and the opening quote after the key; the
            // next 64 characters are the hex digest.
            return at == std::string::npos ? std::string() : line.substr(at + std::strlen(key) + 3, 64);
        };
        EXPECT_EQ(hash("applied_port2_words_sha256"), hash("supplied_port2_words_sha256"));
        if (c.shows) {
            EXPECT_NE(line.find(c.shows), std::string::npos) << line;
        }
    }
    input_route_observer_reset();
}

}  // namespace

namespace {

// Thrown by the halt hook, so that a fatal stop comes back to the test instead of ending the
// process.
struct Halted {
    std::string reason;
};

// Start-up arming: the reference GPU model needs its raster field model (a fatal halt without
// it), and with it the run goes on to the model's start-up; a resume state asked
// for at a route frame the route does not have is refused before the run starts.
TEST_F(InputRoute, StartUpArmingRefusals) {
    struct Case {
        const char* gpu;
        const char* field;
        int result;
        const char* halt;
    };
    const Case cases[] = {
        {nullptr, nullptr, -1, nullptr},
        {"quartzline-2.2.2-vram-upload", nullptr, -1, nullptr},
        {"quartzline-2.2.2-bounded-quad", "quartzline-2.2.2-ntsc-raster", -1, nullptr},
        {"quartzline-2.2.2-bounded-quad", nullptr, -2, "source GPU model requires the source NTSC raster selector"},
    };
    psx_fatal_set_halt_hook([](const char* reason) { throw Halted{reason}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gpu ? c.gpu : "(unset)");
        set_env("PSX_GPU_DMA_MODEL", c.gpu);
        set_env("PSX_INPUT_ROUTE_FIELD_MODEL", c.field);
        // -2 is no result of the call itself: it stays only when the halt hook throws before the
        // call returns.
        int result = -2;
        std::string halted;
        try {
            result = input_route_host_reference_timing();
        } catch (const Halted& h) {
            halted = h.reason;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(halted, c.halt ? c.halt : "");
    }
    // The hook is removed before the next part, where nothing would catch the exception.
    psx_fatal_set_halt_hook(nullptr);
    set_env("PSX_GPU_DMA_MODEL", nullptr);
    set_env("PSX_INPUT_ROUTE_FIELD_MODEL", nullptr);

    const char* err = nullptr;
    write(route_encode(RouteLayout::kDigital, std::vector<RouteRecord>(10), RouteData(), &err));
    // The route has 10 records, so 5 is accepted while 0 and 11 lie outside it. "05" is refused
    // for its form, a missing path is refused, and game.bin is the disc image that SetUp wrote. A
    // result of -1 lets the run go on and 2 refuses it.
    const struct {
        const char* at;
        const char* state_path;
        int result;
    } tas[] = {{"5", "s.tas", -1}, {"0", "s.tas", 2}, {"11", "s.tas", 2}, {"05", "s.tas", 2}, {"5", nullptr, 2},
               {"5", "game.bin", 2}};
    set_env("PSX_INPUT_ROUTE_FILE", path.c_str());
    for (const auto& t : tas) {
        SCOPED_TRACE(std::string(t.at) + " " + (t.state_path ? t.state_path : "(no path)"));
        input_route_session_reset(nullptr);
        set_env("PSX_TAS_SAVE_STATE_AT", t.at);
        set_env("PSX_TAS_SAVE_STATE_PATH", t.state_path ? (tmp / t.state_path).c_str() : nullptr);
        EXPECT_EQ(input_route_host_start(disc, "SLUS_000.01", "", nullptr), t.result);
    }
    for (const char* v : {"PSX_INPUT_ROUTE_FILE", "PSX_TAS_SAVE_STATE_AT", "PSX_TAS_SAVE_STATE_PATH"}) set_env(v, nullptr);
}

// The host's console events on a real drive: a set disc selected from the route is identified,
// becomes the save-state layer's disc and the replay identity's (with the serial the image itself
// boots), and a disc number outside the set, a missing path or an unknown kind is refused
// without touching the drive.
TEST_F(InputRoute, DiscEventsAgainstTheSet) {
    const std::string a = psx_test::make_ps1_disc(tmp.path(), "a.iso", "SLES_111.11").string();
    // The extra 20,000 bytes give the two images different sector counts, so the count alone tells
    // which disc is in the drive.
    const std::string b = psx_test::make_ps1_disc(tmp.path(), "b.iso", "SLES_222.22", std::string(20000, 'x')).string();
    // Static, so that the follower can reach it without a capture; it is emptied before each row.
    static std::vector<std::pair<std::string, std::string>> followed;
    input_route_host_set_disc_follower([](const std::string& serial, const std::string& image) {
        followed.emplace_back(serial, image);
    });
    disc_roster_set_metadata_roster({a, b});
    struct Case {
        const char* name;
        uint8_t kind, disc;
        const char* path;
        std::vector<std::string> serials;
        int result;
        const char* reason;
        int scope;  // the save-state layer's disc afterwards
        uint32_t sectors;  // of the disc in the drive afterwards
    };
    const uint32_t sectors_a = (uint32_t)(std::filesystem::file_size(a) / 2048);
    const uint32_t sectors_b = (uint32_t)(std::filesystem::file_size(b) / 2048);
    ASSERT_NE(sectors_a, sectors_b);
    const Case cases[] = {
        {"good change", 4, 2, b.c_str(), {"SLES_111.11", "SLES_222.22"}, 1, "", 2, sectors_b},
        {"serial list shorter than the set", 4, 2, b.c_str(), {"SLES_111.11"}, 1, "", 2, sectors_b},
        // The expected serial only shapes the identity; the replay follows what the image boots.
        {"serial mismatch", 4, 2, b.c_str(), {"SLES_111.11", "SLES_999.99"}, 1, "", 2, sectors_b},
        {"disc past the set", 4, 3, b.c_str(), {}, 0, "unsupported event or disc index", 1, sectors_a},
        {"disc 0", 4, 0, b.c_str(), {}, 0, "unsupported event or disc index", 1, sectors_a},
        {"no path", 4, 2, nullptr, {}, 0, "unsupported event or disc index", 1, sectors_a},
        {"unsupported kind", 5, 2, b.c_str(), {}, 0, "unsupported event or disc index", 1, sectors_a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts with disc a in the drive and scope 1, so a refused event must leave
        // exactly those values.
        cdrom_test::reset(a);
        savestate_reset();
        savestate_set_disc_scope(1);
        disc_roster_set_route_serials(c.serials);
        followed.clear();
        char reason[160] = "";
        // Kind 2 is applied before the event under test, as in the route of the receipt test
        // below, and must succeed in every row.
        ASSERT_EQ(input_route_apply_event(2, 0, nullptr, reason, sizeof reason), 1) << reason;
        EXPECT_EQ(input_route_apply_event(c.kind, c.disc, c.path, reason, sizeof reason), c.result);
        EXPECT_STREQ(reason, c.reason);
        EXPECT_EQ(savestate_disc_scope(), c.scope);
        CdromRouteObservation o{};
        cdrom_route_observe(&o);
        // The count is read from the drive, so it shows which image is really mounted and not just
        // what the event reported.
        EXPECT_EQ((uint32_t)o.sector_count, c.sectors);
        if (c.result) {
            ASSERT_EQ(followed.size(), 1u);
            // The follower gets the serial in the form "SLES-22222", made from the image's
            // SLES_222.22, even in the row where the route lists SLES_999.99.
            EXPECT_EQ(followed[0].first, "SLES-22222");
            EXPECT_EQ(followed[0].second, b);
        } else {
            EXPECT_TRUE(followed.empty());
        }
    }
    // The follower, the roster and the save-state scope outlive the fixture, so they are put back
    // here for later tests.
    input_route_host_set_disc_follower(nullptr);
    disc_roster_reset_for_tests();
    savestate_reset();
}

// A full audit's receipt of a disc select names the data file the drive now reads, the BIN
// beside the roster's cue sheet, and says it was found.
TEST_F(InputRoute, DiscSelectReceiptNamesTheMountedDataFile) {
    // Discs of 30 and 40 raw sectors of 2,352 bytes, each filled with its own byte value, so their
    // digests differ.
    const std::filesystem::path a = cdrom_test::write_disc(tmp.path(), "a", std::vector<uint8_t>(2352 * 30, 1), {});
    const std::filesystem::path b = cdrom_test::write_disc(tmp.path(), "b", std::vector<uint8_t>(2352 * 40, 2), {});
    disc_roster_set_metadata_roster({a, b});
    cdrom_test::reset(a);
    // Takes the toy's observer and end callback but the real event function, so that the events
    // reach the drive.
    const RouteHost host = {kToyHost.observer, kToyHost.end, nullptr, input_route_apply_event};
    input_route_session_reset(&host);
    input_route_session_set_product("SLUS_000.01", disc.c_str(), "bios/SCPH1001.BIN");
    const std::string roster[] = {a.string(), b.string()};
    // These pointers refer to the strings in roster, which must stay alive while they are used.
    const char* paths[] = {roster[0].c_str(), roster[1].c_str()};
    ASSERT_EQ(input_route_session_set_disc_roster(paths, 2), 1);
    RouteData meta;
    meta.extras.discs.resize(2);
    for (int i = 0; i < 2; ++i) {
        int kind = 0;
        ASSERT_EQ(disc_digest_path(roster[i], &kind, meta.extras.discs[i].sha256, false), nullptr);
        meta.extras.discs[i].kind = (uint8_t)kind;
    }
    // Each event is frame, kind and disc: kind 2 at frame 1, the select of disc 2 at frame 2, and
    // kind 3 at frame 3. The select is therefore the second row of the audit.
    meta.extras.events = {{1, 2, 0}, {2, 4, 2}, {3, 3, 2}};
    const char* err = nullptr;
    write(route_encode(RouteLayout::kDigital, std::vector<RouteRecord>(6), meta, &err));
    set_env("PSX_INPUT_ROUTE_FULL_AUDIT", "1");
    set_env("PSX_INPUT_ROUTE_CAPTURE_DIR", tmp.path().c_str());
    ASSERT_EQ(input_route_session_admit(path.c_str()), 1) << input_route_session_last_refusal();
    // Five steps pass frame 3, the last event, but stop short of the 6 records, so the capture has
    // not ended yet.
    for (int f = 0; f < 5; ++f) step();
    EXPECT_EQ(machine.ended, -1);
    // The session is closed before its audit file is read back.
    input_route_session_reset(nullptr);
    std::ifstream in(tmp / "disc-events.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    const std::string bin = (tmp / "b.bin").string();
    EXPECT_NE(lines[1].find("\"event\":4,\"disc_index\":2,"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"result\":1,"), std::string::npos) << lines[1];
    // The two keys are searched as one string, so the found flag and the path must stand side by
    // side in the same receipt.
    EXPECT_NE(lines[1].find("\"actual_source_available\":1,\"actual_bin_path\":\"" + bin + "\""), std::string::npos)
        << lines[1];
    disc_roster_reset_for_tests();
}

}  // namespace
