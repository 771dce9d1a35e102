// Replica timing switches of the drive: the PSX_CD_ variables that make the drive answer as a
// reference drive does, read once by cdrom_init, and the replica command handlers the command
// engine offers every command to first (source_exec_command). Emulation thread only. Of the
// replica pieces, the firmware answer, the cold status and the XA end-of-file rule are built; a
// switch that selects any other piece ends the run rather than run with other timing than the
// route it replays was made with.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "cdrom/cdrom_internal.h"

namespace cdrom_detail {

DriveReplica g_cdrom_replica;

namespace {

const char kTapeMagic[16] = {'P', 'S', 'X', '-', 'C', 'D', '-', 'R', 'N', 'G', '1', 0, 0, 0, 0, 0};
constexpr uint32_t kTapeMaxWords = 1048576;

bool on(const char* v) { return v && *v; }

// Words of a valid clock tape file, or 0 when it is not one.
uint32_t tape_words(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    uint8_t head[20];
    uint32_t n = 0;
    if (fread(head, 1, 20, f) == 20 && memcmp(head, kTapeMagic, 16) == 0) {
        n = uint32_t(head[16]) | uint32_t(head[17]) << 8 | uint32_t(head[18]) << 16 | uint32_t(head[19]) << 24;
        if (n < 1 || n > kTapeMaxWords) n = 0;
        else if (fseek(f, 0, SEEK_END) != 0 || ftell(f) != long(20 + 4ull * n)) n = 0;
    }
    fclose(f);
    return n;
}

// Whether the longer tape begins with every word of the shorter one.
bool tape_prefix_matches(const char* shorter, const char* longer, uint32_t words) {
    FILE* a = fopen(shorter, "rb");
    FILE* b = fopen(longer, "rb");
    bool same = a && b && fseek(a, 20, SEEK_SET) == 0 && fseek(b, 20, SEEK_SET) == 0;
    for (uint32_t i = 0; same && i < 4 * words; ++i) same = fgetc(a) == fgetc(b);
    if (a) fclose(a);
    if (b) fclose(b);
    return same;
}

// Which replica pieces this build has (switch bits 0, 1 and 9).
constexpr uint32_t kBuilt = (1u << CD_REPLICA_FIRMWARE) | (1u << CD_REPLICA_COLD_STATUS) | (1u << CD_REPLICA_XA_EOF);

// The name of the switch behind each bit, for the refusal of a piece that is not built.
const char* switch_name(int bit) {
    switch (bit) {
    case CD_REPLICA_TOC_SEEK: return "PSX_CD_TOC_SEEK_MODEL";
    case CD_REPLICA_EXPLICIT_SEEK: return "PSX_CD_EXPLICIT_SEEK_MODEL";
    case CD_REPLICA_READ_PIPELINE: return "PSX_CD_READ_START_MODEL";
    case CD_REPLICA_CLOCK: return "PSX_CD_SOURCE_CLOCK_TAPE";
    case CD_REPLICA_CDDA: return "PSX_CD_CDDA_MODEL";
    case CD_REPLICA_FIFO: return "PSX_CD_DMA_MODEL";
    case CD_REPLICA_LID_210: return "PSX_CD_TRAY_MODEL";
    default: return "PSX_CD_DRIVE_MODEL";
    }
}

}  // namespace

const char* cdrom_replica_switches_check(const char* (*get)(const char* name), uint32_t* flags, std::string* message) {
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
    if (pipeline && !strcmp(pipeline, "quartzline-2.2.2-pipeline")) f |= 1u << CD_REPLICA_READ_PIPELINE;
    const char* tape = get("PSX_CD_SOURCE_CLOCK_TAPE");
    uint32_t words = 0;
    if (on(tape)) {
        const uint32_t need = (1u << CD_REPLICA_EXPLICIT_SEEK) | (1u << CD_REPLICA_TOC_SEEK) | (1u << CD_REPLICA_READ_PIPELINE);
        words = tape_words(tape);
        if ((f & need) != need || !words)
            return fail("[CDROM] Source clock needs a valid tape, source seek models and source pipeline\n");
        f |= 1u << CD_REPLICA_CLOCK;
    }
    const char* ext = get("PSX_CD_SOURCE_CLOCK_TAPE_EXTENSION");
    if (on(ext)) {
        const uint32_t longer = tape_words(ext);
        if (!(f & (1u << CD_REPLICA_CLOCK)) || longer <= words || !tape_prefix_matches(tape, ext, words))
            return fail("[CDROM] Source clock extension must preserve the entire original tape prefix\n");
    }
    const char* drive = get("PSX_CD_DRIVE_MODEL");
    bool drive_27 = false;
    if (on(drive)) {
        static const char* const kDrives[] = {"quartzline-2.7", "quartzline-2.4.2", "quartzline-2.6.2", "nimbusline-1.29.0",
                                              "nimbusline-1.32.1"};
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
    if (tray && !strcmp(tray, "quartzline-2.10") && drive_27) f |= 1u << CD_REPLICA_LID_210;
    *flags = f;
    if (const uint32_t missing = f & ~kBuilt) {
        const int bit = __builtin_ctz(missing);
        const char* name = switch_name(bit);
        const char* v = get(name);
        return fail(std::string("[CDROM] ") + name + "=" + (v ? v : "") +
                    " selects a replica drive model this build does not have\n");
    }
    return nullptr;
}

void cdrom_replica_init() {
    psx_record_reset(g_cdrom_replica);
    uint32_t flags = 0;
    std::string message;
    if (cdrom_replica_switches_check([](const char* name) -> const char* { return getenv(name); }, &flags, &message)) {
        fputs(message.c_str(), stderr);
        fflush(stderr);
        exit(2);
    }
    g_cdrom_replica.flags = flags;
}

bool cdrom_replica(int bit) { return (g_cdrom_replica.flags >> bit) & 1u; }

int source_exec_command(uint8_t cmd) {
    if (cmd == 0x19 && cdrom_replica(CD_REPLICA_FIRMWARE)) {
        static const uint8_t kReferenceFirmware[4] = {0x97, 0x01, 0x10, 0xC2};
        answer_test(kReferenceFirmware);
        return 1;
    }
    if (cmd == 0x01 && cdrom_replica(CD_REPLICA_COLD_STATUS)) {
        clear_response();
        const bool disc = g_cdrom_mount.iso != nullptr, open = g_cdrom.lid.open != 0;
        if (disc && !open) {
            g_cdrom.stat_reg |= 0x02;
            push_response(g_cdrom.stat_reg);
            g_cdrom.stat_reg &= 0xEF;  // the shell-open bit is reported once
        } else {
            g_cdrom.stat_reg |= 0x10;
            push_response(g_cdrom.stat_reg);
            if (!disc && !open && g_cdrom.lid.latch) {
                g_cdrom.lid.latch = 0;
                g_cdrom.stat_reg &= 0xEF;
            }
        }
        set_irq(3, 5000);
        return 1;
    }
    return 0;
}

}  // namespace cdrom_detail

extern "C" uint32_t source_snapshot_flags(void) { return cdrom_detail::g_cdrom_replica.flags; }
