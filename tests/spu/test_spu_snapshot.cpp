// SPU snapshots (write, read and continue is bit-identical to an uninterrupted run; refusals leave
// the SPU alone), host sample banks and private voices, and the event ring.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "core/psx_cycles.h"
#include "spu/spu.h"
#include "tests/support/spu_harness.h"

using namespace spu_test;

namespace {

// Builds 96 bytes: six 16-byte ADPCM blocks of 28 samples. Block 0 carries the loop-start flag
// (0x04) and block 5 end plus repeat (0x03), so a voice cycles through 168 samples until it is
// keyed off.
std::vector<uint8_t> looped_sample() {
    std::vector<uint8_t> d;
    for (int b = 0; b < 6; b++) {
        int nib[28];
        // 7 is odd, so 16 successive samples take all 16 nibble values, and adding b shifts the
        // pattern from block to block.
        for (int i = 0; i < 28; i++) nib[i] = ((i + b) * 7) & 0xF;
        auto blk = adpcm_block(b % 4, b % 5, b == 0 ? 0x04 : (b == 5 ? 0x03 : 0x00), nib);
        d.insert(d.end(), blk.begin(), blk.end());
    }
    return d;
}

// A busy SPU: several voices with sweeps, noise, modulation, reverb and CD audio.
void busy_setup() {
    reset();
    upload(0x2000, looped_sample());
    wr(0x180, 0x3FFF);
    wr(0x182, 0x8000 | 0x4000 | 0x20);  // exponential increase sweep on the right main volume
    wr(0x184, 0x3000);
    wr(0x186, 0x3000);
    wr(0x1A2, 0xE000);
    wr(0x1C0 + 2 * 2, 0x5000);  // vIIR
    wr(0x1C0 + 2 * 3, 0x4000);  // vCOMB1
    wr(0x1C0 + 2 * 10, 0x200);  // mLSAME
    wr(0x1C0 + 2 * 12, 0x180);  // mLCOMB1
    // Reverb input volumes, vLIN and vRIN; left at 0 they would let nothing into the network.
    wr(0x1C0 + 2 * 30, 0x6000);
    wr(0x1C0 + 2 * 31, 0x6000);
    for (int v = 0; v < 6; v++) {
        // Odd voices sweep their left volume and even ones hold 0x2000, so voices 1, 3 and 5 give
        // the mask 0x2A that the SpuDiag test expects.
        wv(v, 0, v & 1 ? (uint16_t)(0x8000 | 0x10) : (uint16_t)0x2000);
        wv(v, 1, 0x2800);
        wv(v, 2, (uint16_t)(0x0800 + 0x300 * v));
        wv(v, 3, 0x2000 / 8);
        // The voice number lands in the decay bits, so the six envelopes drift apart and a mix-up
        // of voices would show in the output.
        wv(v, 4, (uint16_t)(0x3A00 | (v << 4) | 0x8));
        wv(v, 5, 0x5FC5);
    }
    wr(0x190, 0x0004);  // voice 2 modulated by voice 1
    wr(0x194, 0x0020);  // voice 5 noise
    wr(0x198, 0x003F);
    // 0xC0C5 turns on the SPU, unmute, reverb writes, the IRQ, CD into reverb and CD audio; the
    // shifted parts set noise step 3 and shift 5.
    wr(0x1AA, 0xC0C5 | (3 << 8) | (5 << 10));
    wr(0x1B0, 0x3000);
    wr(0x1B2, 0x3000);
    // 3000 stereo frames outlast the 700 + 1500 + 500 samples of the bit-identity test, so CD
    // audio is still playing when its comparison ends.
    std::vector<int16_t> cd(2 * 3000);
    for (size_t i = 0; i < cd.size(); i++) cd[i] = (int16_t)((i * 37) & 0x3FFF);
    spu_cd_audio_push(cd.data(), 3000);
    // Key-on comes last, so the six voices start with every register above already in place.
    wr(0x188, 0x003F);
}

}  // namespace

// Records a continuation, wrecks the SPU state, restores and runs the same steps again; the two
// outputs must match sample for sample.
TEST(SpuSnapshot, WriteReadContinueIsBitIdentical) {
    busy_setup();
    run_samples(700);
    advance_cycles(300);  // the snapshot falls inside a sample
    // Empties the ring so that `want` holds just what follows the snapshot, as `got` will after
    // the restore.
    drain();
    std::vector<uint8_t> block(spu_snapshot_bytes());
    ASSERT_EQ(block.size(), 3332u);
    uint32_t sub = spu_snapshot_write(block.data());
    // A sample lasts 768 cycles, so after 700 whole samples the 300 extra cycles are the remainder
    // that the write returns.
    EXPECT_EQ(sub, 300u);
    // Sound RAM and the CD ring are not in the block; they are saved separately and must be
    // restored with it.
    std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + spu_get_ram_bytes());
    std::vector<uint8_t> cd(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(cd.data());
    uint64_t at = psx_cycles_count();

    // Uninterrupted run.
    run_samples(1500);
    // Keying off voices 0 and 1 partway brings their release phase into the comparison too.
    wr(0x18C, 0x0003);
    run_samples(500);
    auto want = drain();

    // Another SPU state entirely, then restore and continue from the same cycle.
    busy_setup();
    // Keys on voices 4 to 7, so two voices run that the snapshot never had on; a restore that left
    // them running would be heard.
    wr(0x188, 0x00F0);
    run_samples(123);
    // The clock goes back before the block is read, because the read places the next sample
    // relative to the current cycle count. Set afterwards, the count would move the remaining 468
    // cycles of the split sample.
    psx_cycles_set_count(at);
    memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    ASSERT_TRUE(spu_cd_snapshot_read(cd.data(), cd.size()));
    ASSERT_TRUE(spu_snapshot_len_ok(block.size()));
    ASSERT_TRUE(spu_snapshot_read(block.data(), block.size()));
    EXPECT_EQ(spu_output_available(), 0u);
    run_samples(1500);
    wr(0x18C, 0x0003);
    run_samples(500);
    auto got = drain();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    int nonzero = 0;
    for (auto s : want) nonzero += s != 0;
    EXPECT_GT(nonzero, 1000) << "the comparison must cover real output";
}

TEST(SpuSnapshot, RefusalsChangeNothing) {
    busy_setup();
    run_samples(100);
    std::vector<uint8_t> block(spu_snapshot_bytes());
    spu_snapshot_write(block.data());
    // Copies the good block and overwrites four bytes at `off`, so each case differs from a valid
    // snapshot in one field.
    auto corrupt = [&](size_t off, uint32_t v) {
        auto b = block;
        memcpy(b.data() + off, &v, 4);
        return b;
    };
    // Each value is the first one out of range: a sub-sample position runs 0 to 767 and a bank
    // number stops at 31. The bank offsets point into voice 3's record, the records being 114
    // bytes each from byte 512.
    struct { const char* name; std::vector<uint8_t> b; } bad[] = {
        {"sub-sample 768", corrupt(block.size() - 4, 768)},
        {"reserved 768", corrupt(block.size() - 12, 768)},
        {"bank 32", corrupt(512 + 3 * 114 + 12, 32)},
        {"next bank 32", corrupt(512 + 3 * 114 + 16, 32)},
        {"short", std::vector<uint8_t>(block.begin(), block.end() - 1)},
        {"source model length", std::vector<uint8_t>(5433, 0)},
    };
    std::vector<uint8_t> before(spu_snapshot_bytes());
    for (auto& c : bad) {
        EXPECT_FALSE(spu_snapshot_validate(c.b.data(), c.b.size())) << c.name;
        EXPECT_FALSE(spu_snapshot_read(c.b.data(), c.b.size())) << c.name;
    }
    // The length is the valid one here, so the refusal has to come from the null pointer.
    EXPECT_FALSE(spu_snapshot_read(nullptr, 3332));
    std::vector<uint8_t> after(spu_snapshot_bytes());
    // No cycles pass between the two writes, so any difference from `block` would come from a
    // refused read.
    spu_snapshot_write(after.data());
    EXPECT_EQ(after, block);
    // 767 is accepted and re-bases the clock: the next sample comes one cycle later.
    auto ok = corrupt(block.size() - 4, 767);
    ASSERT_TRUE(spu_snapshot_read(ok.data(), ok.size()));
    advance_cycles(1);
    spu_catch_up();
    // Exactly one frame also shows that the read emptied the ring, which still held the 100
    // samples run earlier.
    EXPECT_EQ(spu_output_available(), 1u);
}

// The block has two lengths. With a private voice in use it grows by 24 records of 131 bytes, 3332
// + 3144 = 6476; reading the short form stops the private voices and reading the long form brings
// them back.
TEST(SpuSnapshot, PrivateVoicesChangeTheBlock) {
    reset();
    std::vector<uint8_t> bank = looped_sample();
    ASSERT_EQ(spu_register_sample_bank(5, bank.data(), (uint32_t)bank.size()), 1);
    EXPECT_EQ(spu_snapshot_bytes(), 3332u);
    std::vector<uint8_t> base(3332);
    spu_snapshot_write(base.data());
    SpuPrivateVoiceRegs regs = {0x3FFF, 0x3FFF, 0x1000, 0, 0x000F, 0x1FC0, 0, 0};
    ASSERT_EQ(spu_private_voice_play(3, 5, &regs, 0), 1);
    EXPECT_EQ(spu_snapshot_bytes(), 6476u);
    std::vector<uint8_t> full(6476);
    spu_snapshot_write(full.data());
    EXPECT_EQ(spu_private_voice_active(), 1u << 3);
    ASSERT_TRUE(spu_snapshot_read(base.data(), base.size()));
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(spu_snapshot_bytes(), 3332u);
    ASSERT_TRUE(spu_snapshot_read(full.data(), full.size()));
    EXPECT_EQ(spu_private_voice_active(), 1u << 3);
    auto bad = full;
    // Private records start at byte 3312, ahead of the 20-byte tail. Voice 2 is idle here, yet its
    // mode is still checked.
    bad[3312 + 131 * 2 + 16] = 4;  // mode 4
    EXPECT_FALSE(spu_snapshot_validate(bad.data(), bad.size()));
    uint32_t d[3] = {1, 1, 1};
    spu_snapshot_part_digests(d);
    EXPECT_NE(d[0], 0u);
    EXPECT_NE(d[2], 0u);
}

TEST(SpuBanks, RegistrationRules) {
    reset();
    std::vector<uint8_t> a(32, 0x11), b(32, 0x22);
    EXPECT_EQ(spu_register_sample_bank(5, a.data(), 32), 1);
    // Registering the same bytes again under a taken number succeeds; different bytes under it are
    // refused.
    EXPECT_EQ(spu_register_sample_bank(5, a.data(), 32), 1);
    EXPECT_EQ(spu_register_sample_bank(5, b.data(), 32), 0);
    // 24 is not a whole number of 16-byte blocks, and 524304 is one block more than the size of
    // sound RAM. The latter must be refused before the data is read, as the vector holds only 32
    // bytes.
    EXPECT_EQ(spu_register_sample_bank(6, a.data(), 24), 0);
    EXPECT_EQ(spu_register_sample_bank(6, a.data(), 524304), 0);
    EXPECT_EQ(spu_register_sample_bank(0, a.data(), 32), 0);
    EXPECT_EQ(spu_register_sample_bank(32, a.data(), 32), 0);
    EXPECT_EQ(spu_register_sample_bank(6, nullptr, 32), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(0, 5), 1);
    // Bank 0 means no bank, so binding it is accepted although it can't be registered.
    EXPECT_EQ(spu_bind_next_voice_bank(0, 0), 1);
    EXPECT_EQ(spu_bind_next_voice_bank(0, 7), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(24, 5), 0);
    uint32_t epoch = spu_sample_bank_epoch();
    spu_init();
    EXPECT_NE(spu_sample_bank_epoch(), epoch);
    EXPECT_NE(spu_sample_bank_epoch(), 0u);
    EXPECT_EQ(spu_register_sample_bank(5, b.data(), 32), 1) << "reset frees every number";
}

// Uses voice 1 because the SPU captures its output into sound RAM from 0x800, two bytes a sample;
// the test can look there without setting the main volume.
TEST(SpuBanks, BoundGuestVoicePlaysBankNotRam) {
    reset();
    auto data = looped_sample();
    ASSERT_EQ(spu_register_sample_bank(2, data.data(), (uint32_t)data.size()), 1);
    wr(0x1AA, 0x8000);
    wv(1, 0, 0x3FFF);
    wv(1, 2, 0x1000);
    wv(1, 3, 0);
    wv(1, 4, 0x000F);
    wv(1, 5, 0x1FC0);
    // The binding is taken by the next key-on only, so it has to come before the write to 0x188.
    ASSERT_EQ(spu_bind_next_voice_bank(1, 2), 1);
    wr(0x188, 2);
    run_samples(40);
    int nonzero = 0;
    for (int k = 0; k < 40; k++) nonzero += spu_get_ram()[0x800 + 2 * k] != 0;
    EXPECT_GT(nonzero, 10) << "sound RAM at 0 is silent; the bank is not";
    // The next key-on takes no bank: sound RAM again (silent, and the voice keeps running).
    wr(0x188, 2);
    // Zeroed RAM decodes as blocks without an end flag, so the voice stays on while silent.
    SpuVoiceState st;
    run_samples(2);
    EXPECT_EQ(spu_get_voice_state(1, &st)->on, 1u);
}

TEST(SpuBanks, PrivateVoicePastBankEndStops) {
    reset();
    wr(0x1AA, 0x8000);
    std::vector<uint8_t> data = looped_sample();
    ASSERT_EQ(spu_register_sample_bank(9, data.data(), (uint32_t)data.size()), 1);
    // Start 0x100 lies beyond the 96-byte bank, counted in bytes or in 8-byte units. The play call
    // still returns 1; the voice stops once it runs.
    SpuPrivateVoiceRegs regs = {0x3FFF, 0x3FFF, 0x1000, 0x100, 0x000F, 0x1FC0, 0, 0};
    EXPECT_EQ(spu_private_voice_play(24, 9, &regs, 0), 0);
    EXPECT_EQ(spu_private_voice_play(0, 10, &regs, 0), 0);
    EXPECT_EQ(spu_private_voice_play(0, 9, &regs, 4), 0);
    EXPECT_EQ(spu_private_voice_play(0, 9, nullptr, 0), 0);
    ASSERT_EQ(spu_private_voice_play(0, 9, &regs, 0), 1);
    run_samples(40);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    // In range, it plays and is heard; stop releases it.
    regs.start = 0;
    ASSERT_EQ(spu_private_voice_play(3, 9, &regs, 2), 1);
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    // Drops the samples made so far, so the count below covers only voice 3 under the new main
    // volume.
    drain();
    run_samples(50);
    auto out = drain();
    int nonzero = 0;
    for (auto s : out) nonzero += s != 0;
    EXPECT_GT(nonzero, 20);
    EXPECT_EQ(spu_private_voice_volume(24, 0, 0), 0);
    EXPECT_EQ(spu_private_voice_volume(3, 0x1000, 0x1000), 1);
    spu_private_voice_stop(1u << 3);
    SpuEvent ev[16];
    uint32_t n = spu_event_get(ev, 16);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(ev[n - 1].kind, 2);
    // Events number private voices after the 24 guest voices, so private voice 3 appears as 24 + 3
    // = 27. The stop event carries the volume set just before it.
    EXPECT_EQ(ev[n - 1].voice, 27);
    EXPECT_EQ(ev[n - 1].vol_l, 0x1000);
    bool saw_keyon_27 = false;
    for (uint32_t i = 0; i < n; i++)
        if (ev[i].kind == 1 && ev[i].voice == 27 && ev[i].pitch == 0x1000 && ev[i].adsr == 0x1FC0000Fu) saw_keyon_27 = true;
    EXPECT_TRUE(saw_keyon_27);
}

TEST(SpuEvents, RingKeepsNewestAndSkipsTornSlots) {
    reset();
    // One record more than fits: sequence 0 is overwritten, leaving 1 to SPU_EVENT_CAPACITY, while
    // the total still counts them all.
    for (uint32_t i = 0; i < SPU_EVENT_CAPACITY + 1; i++) spu_event_record(4, 1, i);
    EXPECT_EQ(spu_event_total(), SPU_EVENT_CAPACITY + 1ull);
    std::vector<SpuEvent> ev(SPU_EVENT_CAPACITY + 10);
    uint32_t n = spu_event_get(ev.data(), (uint32_t)ev.size());
    ASSERT_EQ(n, SPU_EVENT_CAPACITY);
    EXPECT_EQ(ev[0].sequence, 1u);
    EXPECT_EQ(ev[0].value, 1u);
    EXPECT_EQ(ev[n - 1].sequence, SPU_EVENT_CAPACITY);
    EXPECT_EQ(spu_event_get(nullptr, 5), 0u);
    EXPECT_EQ(spu_event_get(ev.data(), 0), 0u);
    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
    EXPECT_EQ(spu_event_get(ev.data(), 5), 0u);
}

// One thread writes while another copies out. The reset starts sequences at 0, so record i has the
// value 3 * i and a record mixed from two writes breaks that relation.
TEST(SpuEvents, ConcurrentReaderNeverSeesTornRecords) {
    reset();
    std::atomic<bool> done{false};
    std::atomic<uint64_t> bad{0}, seen{0};
    std::thread reader([&] {
        std::vector<SpuEvent> ev(64);
        while (!done.load()) {
            uint32_t n = spu_event_get(ev.data(), 64);
            for (uint32_t i = 0; i < n; i++) {
                // Every record's payload is derived from its sequence.
                if (ev[i].value != (uint32_t)(ev[i].sequence * 3) || ev[i].kind != 4) bad++;
                seen++;
            }
        }
    });
    for (uint32_t i = 0; i < 3000000; i++) spu_event_record(4, 7, i * 3);
    // Must be set before the join, as the reader loops until it sees it.
    done = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0u);
    EXPECT_GT(seen.load(), 0u);
}

TEST(SpuDiag, RecordsDescribeState) {
    busy_setup();
    run_samples(10);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.voices_on, 0x3Fu);
    EXPECT_EQ(info.key_on_count, 6u);
    EXPECT_EQ(info.frames, 10u);
    EXPECT_EQ(info.main_vol_l, 0x3FFF);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    // Bit 1 stands for the right main volume, the only one that busy_setup sweeps.
    EXPECT_EQ(gs.main_sweep_modes, 2u);
    EXPECT_EQ(gs.sweep_l_voices, 0x2Au);
    EXPECT_EQ(gs.reverb_base, 0xE000u * 8);
    EXPECT_EQ(gs.reverb_writes, 1);
    SpuVoiceState vs;
    EXPECT_EQ(spu_get_voice_state(2, &vs), &vs);
    // 0x0800 + 2 * 0x300 = 0x0E00; the fixed volume 0x2000 reads back doubled, as 0x4000.
    EXPECT_EQ(vs.pitch, 0x0E00);
    EXPECT_EQ(vs.cur_vol_l, 0x4000);
    // `vs` still holds voice 2, which is on, so the 0 shows that an out-of-range voice overwrites
    // the record.
    spu_get_voice_state(24, &vs);
    EXPECT_EQ(vs.on, 0u);
    spu_debug_info(nullptr);
    spu_get_global_state(nullptr);
}
