// Drive test harness (see the header): the register sequences of guest code, and images made
// with the disc-image builder.
#include "tests/support/cdrom_drive.h"
#include <fstream>
#include "cdrom/cdrom.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "spu/spu.h"

namespace cdrom_test {

// Works the CD-ROM drive through its registers at 0x1F801800 to 0x1F801803 while the test moves
// guest time by hand. The index written to 0x1F801800 decides what the other addresses mean, so
// helpers that depend on it select it first and leave it selected. A test calls reset, sends a
// command, lets run or run_until_irq step clock and drive together, then reads the responses and
// acknowledges. The clock, drive and SPU are global state shared by these helpers.
void reset(const std::filesystem::path& image) {
    psx_cycles_set_count(0);
    spu_init();
    // A path that cannot open unmounts any earlier image.
    cdrom_init(image.empty() ? "/nonexistent/none.cue" : image.c_str());
    // Settings that start-up owns and cdrom_init keeps.
    cdrom_set_instant_rate(32);
    cdrom_set_game_speed(1);
    // The CD volume matrix survives cdrom_init as on the console: put it back to unity.
    const uint8_t unity[4][3] = {{2, 2, 0x80}, {2, 3, 0x00}, {3, 2, 0x00}, {3, 1, 0x80}};
    // Each row is index, register offset, value: {2, 3, 0x00} selects index 2 and writes 0 to
    // 0x1F801803.
    for (const auto& w : unity) {
        cdrom_write(0x1F801800u, w[0]);
        cdrom_write(0x1F801800u + w[1], w[2]);
    }
    cdrom_write(0x1F801800u, 3);
    // The volumes written above take effect only with this apply bit, at index 3.
    cdrom_write(0x1F801803u, 0x20);
    cdrom_write(0x1F801800u, 0);
    // Comes last, so interrupt bits raised during the set-up are dropped too.
    interrupts_set_stat(0);
}

static void index(uint8_t i) { cdrom_write(0x1F801800u, i); }

void command(uint8_t cmd, const std::vector<uint8_t>& params) {
    index(0);
    // Parameters go in before the command byte, because writing the command starts it with what
    // the FIFO holds.
    for (uint8_t p : params) cdrom_write(0x1F801802u, p);
    cdrom_write(0x1F801801u, cmd);
}

uint8_t irq_type() {
    index(1);
    // At index 1 this register holds the interrupt flags; the low three bits are the type, and the
    // mask drops the others.
    return (uint8_t)(cdrom_read(0x1F801803u) & 7);
}

void ack(uint8_t bits) {
    index(1);
    cdrom_write(0x1F801803u, bits);
}

std::vector<uint8_t> responses() {
    // Status bit 5 stays set while response bytes wait, so the loop empties the FIFO; with none
    // waiting the result is empty.
    std::vector<uint8_t> r;
    while (cdrom_read(0x1F801800u) & 0x20) r.push_back((uint8_t)cdrom_read(0x1F801801u));
    return r;
}

uint8_t status_reg() { return (uint8_t)cdrom_read(0x1F801800u); }

void set_request(uint8_t v) {
    index(0);
    cdrom_write(0x1F801803u, v);
}

bool line2_raised() {
    bool r = interrupts_stat() & 4;
    // Writes the other pending bits back as they were, so only the CD-ROM's bit is cleared.
    interrupts_set_stat(interrupts_stat() & (~4u));
    return r;
}

uint64_t now() { return psx_cycles_count(); }

static void step_once(uint64_t max_step) {
    uint32_t d = cdrom_cycles_to_irq(0xFFFFFFFFu);
    // A deadline of 0 still moves one cycle, or the loops in run and run_until_irq would never
    // end. With no deadline near, run(50000) takes steps of 20000, 20000 and 10000.
    uint64_t s = d == 0 ? 1 : d;
    if (s > max_step) s = max_step;
    if (s > 20000) s = 20000; // CD-DA adds no deadline: keep steps short enough to pace it
    psx_cycles_set_count(psx_cycles_count() + (s));
    cdrom_advance((uint32_t)s);
}

void run(uint64_t cycles) {
    cdrom_advance(0);
    uint64_t end = psx_cycles_count() + cycles;
    while (psx_cycles_count() < end) step_once(end - psx_cycles_count());
}

uint64_t run_until_irq(uint64_t limit) {
    uint64_t start = psx_cycles_count();
    cdrom_advance(0);
    // The interrupt is tested before the limit, so one raised on the last allowed cycle still
    // counts, and one already pending returns 0.
    while (irq_type() == 0) {
        if (psx_cycles_count() - start >= limit) return UINT64_MAX;
        step_once(limit - (psx_cycles_count() - start));
    }
    return psx_cycles_count() - start;
}

uint8_t ack_and_wait(uint64_t limit) {
    // Without this the wait would end at once on the old interrupt.
    ack();
    if (run_until_irq(limit) == UINT64_MAX) return 0;
    return irq_type();
}

uint32_t cd_input_frames() {
    std::vector<uint8_t> snap(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(snap.data());
    // The snapshot is 4 leading bytes, then 4 bytes per stereo frame.
    return (uint32_t)(snap.size() - 4) / 4;
}

std::vector<int16_t> cd_input_tail(uint32_t frames) {
    std::vector<uint8_t> snap(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(snap.data());
    uint32_t have = (uint32_t)(snap.size() - 4) / 4;
    uint32_t n = frames < have ? frames : have;
    std::vector<int16_t> out(2 * (size_t)n);
    // Skips the leading bytes and the older frames: with 10 waiting and 3 asked for, reading
    // starts at byte 4 + 4 * 7 = 32.
    const uint8_t* p = snap.data() + 4 + 4 * (size_t)(have - n);
    for (size_t i = 0; i < out.size(); ++i) out[i] = (int16_t)(p[2 * i] | p[2 * i + 1] << 8);
    return out;
}

static std::string msf(uint32_t lba) {
    char b[16];
    // 75 sectors make a second and 4500 a minute, so 4650 gives 01:02:00.
    snprintf(b, sizeof b, "%02u:%02u:%02u", lba / 4500, (lba / 75) % 60, lba % 75);
    return b;
}

std::filesystem::path write_disc(const std::filesystem::path& dir, const std::string& name,
                                 const std::vector<uint8_t>& data_raw, const std::vector<std::vector<uint8_t>>& audio_tracks) {
    std::vector<uint8_t> bin(data_raw);
    std::string cue = "FILE \"" + name + ".bin\" BINARY\n";
    uint32_t lba = 0;
    if (!data_raw.empty()) {
        cue += "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        lba = (uint32_t)(data_raw.size() / 2352);
    }
    int track = data_raw.empty() ? 1 : 2;
    for (const auto& pcm : audio_tracks) {
        // Buffers must hold whole 2352-byte sectors: a remainder would be written but not counted,
        // putting later tracks' INDEX times off.
        uint32_t n = (uint32_t)(pcm.size() / 2352);
        char t[64];
        snprintf(t, sizeof t, "  TRACK %02d AUDIO\n    INDEX 01 %s\n", track, msf(lba).c_str());
        cue += t;
        bin.insert(bin.end(), pcm.begin(), pcm.end());
        lba += n;
        ++track;
    }
    std::ofstream(dir / (name + ".bin"), std::ios::binary).write((const char*)bin.data(), (std::streamsize)bin.size());
    std::ofstream(dir / (name + ".cue")) << cue;
    return dir / (name + ".cue");
}

} // namespace cdrom_test
