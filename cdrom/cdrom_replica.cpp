// Replica timing switches of the drive: the PSX_CD_ variables that make the drive answer as a
// reference drive does, read once by cdrom_init, and the replica command handlers the command
// engine offers every command to first (source_exec_command, cdrom_replica_commands.cpp).
// Emulation thread only. A switch that selects a replica model this build lacks ends the run
// rather than run with other timing than the route it replays was made with.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cdrom/cdrom_internal.h"
#include "core/psx_sha256.h"
#include "core/state_contents.h"

namespace cdrom_detail {

// Holds the switch word: bit n is set when the CD_REPLICA_ model numbered n is on.
// cdrom_replica_init fills it once the switches have passed their checks.
DriveReplica g_cdrom_replica;
// Recorded words that source_clock_random draws in order. One extra or missing draw shifts the
// later ones, so the order in which handlers draw is part of the timing.
ClockTape g_cdrom_tape;

namespace {

const char kTapeMagic[16] = {'P', 'S', 'X', '-', 'C', 'D', '-', 'R', 'N', 'G', '1', 0, 0, 0, 0, 0};
// Checked before the loader allocates: the largest accepted tape needs a raw buffer of 4 MiB.
constexpr uint32_t kTapeMaxWords = 1048576;

// A variable set to an empty string counts as unset.
bool on(const char* v) { return v && *v; }

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// SHA-256 of a tape header for `count` words followed by the first `count` words of `words`.
void tape_identity(const uint32_t* words, uint32_t count, uint8_t out[32]) {
    // Numbers are hashed as little-endian bytes whatever the host. For a whole tape the digest
    // therefore equals the SHA-256 of the tape file itself.
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, kTapeMagic, 16);
    const uint8_t n[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24)};
    psx_sha256_update(&ctx, n, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t w[4] = {uint8_t(words[i]), uint8_t(words[i] >> 8), uint8_t(words[i] >> 16), uint8_t(words[i] >> 24)};
        psx_sha256_update(&ctx, w, 4);
    }
    psx_sha256_final(&ctx, out);
}

}  // namespace

// Returns 1 on success. On failure *tape keeps its old contents, because the words are gathered
// locally and moved in last.
int cd_tape_load(ClockTape* tape, const char* path) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return 0;
    uint8_t head[20];
    bool ok = fread(head, 1, 20, f) == 20 && memcmp(head, kTapeMagic, 16) == 0;
    const uint32_t n = ok ? le32(head + 16) : 0;
    ok = ok && n >= 1 && n <= kTapeMaxWords;
    std::vector<uint32_t> words;
    if (ok) {
        std::vector<uint8_t> raw(4ull * n);
        // The fgetc must hit the end of the file, so its length is exactly 20 + 4n bytes: 3 words
        // make 32 bytes, and a 33rd byte is refused.
        ok = fread(raw.data(), 1, raw.size(), f) == raw.size() && fgetc(f) == EOF;
        words.resize(n);
        for (uint32_t i = 0; ok && i < n; ++i) words[i] = le32(raw.data() + 4ull * i);
    }
    fclose(f);
    if (!ok) return 0;
    tape->words = std::move(words);
    tape->position = 0;
    // Hashes tape->words, since the local vector was moved from above.
    tape_identity(tape->words.data(), n, tape->identity);
    return 1;
}

// Tells whether a tape of `count` words with this identity is the loaded tape or a prefix of it,
// and whether `position` lies inside it. With 1000 words loaded and count 600, the first 600 are
// hashed under a header that says 600, so an identity made before the tape was extended still
// matches.
int cd_tape_identity_matches(const ClockTape& tape, const uint8_t identity[32], uint32_t count, uint32_t position) {
    const uint32_t have = (uint32_t)tape.words.size();
    if (count == 0 || count > have || position > count || have == 0) return 0;
    if (count == have) return memcmp(identity, tape.identity, 32) == 0;
    uint8_t prefix[32];
    tape_identity(tape.words.data(), count, prefix);
    return memcmp(identity, prefix, 32) == 0;
}

// Returns a value from 0 to `limit` by rejection. The shifts fill the mask below the highest set
// bit: limit 25000 gives mask 32767, and masked words from 25001 to 32767 are skipped. One call
// can thus use several words, while source_clock_calls rises by one.
uint32_t source_clock_random(uint32_t limit) {
    uint32_t mask = limit | limit >> 1 | limit >> 2 | limit >> 3;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    ClockTape& t = g_cdrom_tape;
    while (t.position < t.words.size()) {
        const uint32_t v = t.words[t.position++] & mask;
        if (v <= limit) {
            g_cdrom.source_clock_calls++;
            return v;
        }
    }
    // No value can be made up here without leaving the recorded timing, so the run ends.
    fprintf(stderr, "[CDROM] Source clock random tape exhausted at word %u\n", t.position);
    fflush(stderr);
    exit(2);
}

// Returns nullptr on success, or the text held in *message, which stays valid while that string is
// unchanged. *flags and *tape_out are written on success alone. The order of the checks matters:
// the clock needs the seek and pipeline bits, the drive needs the clock, and the draw order and
// tray need the drive.
const char* cdrom_replica_switches_check(const char* (*get)(const char* name), uint32_t* flags, std::string* message,
                                         ClockTape* tape_out) {
    uint32_t f = 0;
    auto fail = [&](std::string m) {
        *message = std::move(m);
        return message->c_str();
    };
    struct Named {
        const char* name;
        int bit;
    } named[] = {{"PSX_CD_FIRMWARE_MODEL", CD_REPLICA_FIRMWARE},   {"PSX_CD_XA_EOF_MODEL", CD_REPLICA_XA_EOF},
                 {"PSX_CD_COLD_STATUS_MODEL", CD_REPLICA_COLD_STATUS}, {"PSX_CD_TOC_SEEK_MODEL", CD_REPLICA_TOC_SEEK},
                 {"PSX_CD_EXPLICIT_SEEK_MODEL", CD_REPLICA_EXPLICIT_SEEK}};
    for (const Named& n : named) {
        const char* v = get(n.name);
        if (!on(v) || !strcmp(v, "default")) continue;
        if (strcmp(v, "quartzline-2.2.2") != 0) return fail(std::string("[CDROM] Unsupported ") + n.name + "=" + v + "\n");
        f |= 1u << n.bit;
    }
    const char* pipeline = get("PSX_CD_READ_START_MODEL");
    // Another value leaves this switch off without an error, unlike the named switches above.
    if (pipeline && !strcmp(pipeline, "quartzline-2.2.2-pipeline")) f |= 1u << CD_REPLICA_READ_PIPELINE;
    const char* tape_path = get("PSX_CD_SOURCE_CLOCK_TAPE");
    ClockTape tape;
    if (on(tape_path)) {
        const uint32_t need = (1u << CD_REPLICA_EXPLICIT_SEEK) | (1u << CD_REPLICA_TOC_SEEK) | (1u << CD_REPLICA_READ_PIPELINE);
        // The tape is opened only when the three bits in `need` are set.
        if ((f & need) != need || !cd_tape_load(&tape, tape_path))
            return fail("[CDROM] Source clock needs a valid tape, source seek models and source pipeline\n");
        f |= 1u << CD_REPLICA_CLOCK;
    }
    const char* ext = get("PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION");
    if (on(ext)) {
        ClockTape longer;
        // The extension must be strictly longer and its leading words must hash to the first
        // tape's identity, so draws already made from the shorter tape would come out the same.
        if (!(f & (1u << CD_REPLICA_CLOCK)) || !cd_tape_load(&longer, ext) || longer.words.size() <= tape.words.size() ||
            !cd_tape_identity_matches(longer, tape.identity, (uint32_t)tape.words.size(), 0))
            return fail("[CDROM] Source clock extension must preserve the entire original tape prefix\n");
        tape = std::move(longer);
    }
    const char* drive = get("PSX_CD_DRIVE_MODEL");
    bool drive_27 = false;
    if (on(drive)) {
        static const char* const kDrives[] = {"quartzline-2.7", "quartzline-2.4.2", "quartzline-2.6.2", "nimbusline-1.29.0",
                                              "nimbusline-1.32.1"};
        // The index into kDrives selects the bits below, so the order of the names matters: 0 to 2
        // draw jitter first and have a lid model of their own, while 3 and 4 set just the drive
        // bit.
        int which = -1;
        for (int i = 0; i < 5; ++i)
            if (!strcmp(drive, kDrives[i])) which = i;
        if (which < 0) return fail(std::string("[CDROM] Unsupported PSX_CD_DRIVE_MODEL=") + drive + "\n");
        if (!(f & (1u << CD_REPLICA_CLOCK))) return fail("[CDROM] PSX_CD_DRIVE_MODEL needs the source clock tape\n");
        f |= 1u << CD_REPLICA_DRIVE;
        if (which < 3) f |= 1u << CD_REPLICA_DRAW_FIRST;
        if (which == 0) f |= 1u << CD_REPLICA_LID_27, drive_27 = true;
        if (which == 1) f |= 1u << CD_REPLICA_LID_242;
        if (which == 2) f |= 1u << CD_REPLICA_LID_262;
    }
    const char* order = get("PSX_CD_INIT_DRAW_ORDER");
    // Overrides the draw order that the drive model chose above, in either direction.
    if (on(order)) {
        if (!(f & (1u << CD_REPLICA_DRIVE))) return fail("[CDROM] PSX_CD_INIT_DRAW_ORDER needs PSX_CD_DRIVE_MODEL\n");
        if (!strcmp(order, "jitter-first")) f |= 1u << CD_REPLICA_DRAW_FIRST;
        else if (!strcmp(order, "floor-first")) f &= ~(1u << CD_REPLICA_DRAW_FIRST);
        else return fail(std::string("[CDROM] Unsupported PSX_CD_INIT_DRAW_ORDER=") + order + "\n");
    }
    const char* cdda = get("PSX_CD_CDDA_MODEL");
    if (on(cdda)) {
        if (strcmp(cdda, "quartzline-2.3") != 0 || !(f & (1u << CD_REPLICA_CLOCK)))
            return fail("[CDROM] Invalid source CDDA model or missing clock\n");
        f |= 1u << CD_REPLICA_CDDA;
    }
    const char* dma = get("PSX_CD_DMA_MODEL");
    if (dma && !strcmp(dma, "quartzline-2.2.2")) f |= 1u << CD_REPLICA_FIFO;
    const char* tray = get("PSX_CD_TRAY_MODEL");
    // Takes effect only with the first drive in kDrives, so this bit comes together with
    // CD_REPLICA_LID_27.
    if (tray && !strcmp(tray, "quartzline-2.10") && drive_27) f |= 1u << CD_REPLICA_LID_210;
    *flags = f;
    // A caller that just wants the switches checked may pass null. Without a tape path the tape
    // handed over is empty.
    if (tape_out) *tape_out = std::move(tape);
    return nullptr;
}

void cdrom_replica_init() {
    psx_record_reset(g_cdrom_replica);
    uint32_t flags = 0;
    std::string message;
    // Clearing the tape first puts the read position back to zero at each drive start.
    g_cdrom_tape = ClockTape();
    if (cdrom_replica_switches_check([](const char* name) -> const char* { return getenv(name); }, &flags, &message,
                                     &g_cdrom_tape)) {
        fputs(message.c_str(), stderr);
        fflush(stderr);
        exit(2);
    }
    g_cdrom_replica.flags = flags;
}

// The tape as its file and read position: the words are reloaded at every drive start, so the
// addresses of their storage are no part of it.
void psx_contents(std::string& out, const ClockTape& t) { psx_contents_of(out, t.words, t.position, t.identity); }

PsxStateRecord cdrom_tape_state_record() {
    return PSX_STATE_OBJECT("cdrom.tape", g_cdrom_tape, PSX_STATE_GUEST);
}

}  // namespace cdrom_detail

extern "C" uint32_t source_snapshot_flags(void) { return cdrom_detail::g_cdrom_replica.flags; }
