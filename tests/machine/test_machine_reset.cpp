// The machine reset after a run: every store and diagnostic ring a run dirtied reads clean again,
// though the reset now writes only the pages a run touched and the rings take memory on their
// first record. A fresh process's rings read empty until used.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_debug.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "gpu/gpu.h"
#include "machine/machine.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "spu/spu.h"
#include "tests/support/invariant_halt.h"
#include "tests/support/sio_bus.h"

namespace {

bool all_zero(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// Records [from, to) of a ring (wrapped at cap) read as zero; a ring never allocated is clean.
template <class T>
bool ring_clean(const T* ring, uint64_t from, uint64_t to, uint64_t cap) {
    if (!ring) return true;
    for (uint64_t i = from; i < to && i - from < cap; ++i)
        if (!all_zero(&ring[i % cap], sizeof(T))) return false;
    return true;
}

void spu_key_on_voice0() {
    spu_write(0x1F801C06u, 0x1000 / 8);
    spu_write(0x1F801D88u, 1);
}

void cdrom_get_stat() {
    cdrom_write(0x1F801800u, 0);
    cdrom_write(0x1F801801u, 0x01);
    (void)cdrom_read(0x1F801800u);
}

struct Module {
    const char* name;
    std::function<void()> dirty;  // what a run does to it
    std::function<bool()> clean;  // after the reset; may read what dirty() left in `seen`
};

TEST(MachineReset, SecondResetClearsWhatTheFirstRunDirtied) {
    uint64_t seen = 0;  // a ring's count before the reset
    std::vector<uint8_t> rom(512 * 1024, 0x5A);
    const Module modules[] = {
        {"RAM",
         [] {
             for (uint32_t a = 0; a < 0x200000u; a += 0x1000u) psx_write_word(a, 0xDEADBEEFu);
             memory_get_ram_ptr()[0x7FFFFF] = 1;  // the top of the 8 MiB store
         },
         [] { return all_zero(memory_get_ram_ptr(), 0x800000); }},
        {"BIOS ROM", [&rom] { memory_init_with_image(rom.data(), rom.size()); },
         [] { return all_zero(memory_get_bios_rom_ptr(), 512 * 1024); }},
        {"dirty-RAM bitmaps",
         [] {
             dirty_ram_mark_executed(65535u << 7);
             dirty_ram_mark_dispatched(12345u << 7, 0);
             dirty_ram_mark_dispatched(65535u << 7, 2);
         },
         [] {
             return all_zero(dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap, sizeof dirty_ram_marks()->g_dirty_ram_exec_pc_bitmap) &&
                    all_zero(dirty_ram_marks()->g_dirty_ram_dispatch_pc_bitmap, sizeof dirty_ram_marks()->g_dirty_ram_dispatch_pc_bitmap) &&
                    all_zero(dirty_ram_marks()->g_dirty_ram_dispatch_seg_bitmap, sizeof dirty_ram_marks()->g_dirty_ram_dispatch_seg_bitmap);
         }},
        {"VRAM",
         [] {
             uint16_t* v = gpu_get_vram_ptr();
             for (uint32_t i = 0; i < gpu_get_vram_bytes() / 2; i += 997) v[i] = 0x7FFF;
         },
         [] { return all_zero(gpu_get_vram_ptr(), gpu_get_vram_bytes()); }},
        {"sound RAM",
         [] {
             for (uint32_t i = 0; i < spu_get_ram_bytes(); i += 4099) spu_get_ram()[i] = 0xA5;
         },
         [] { return all_zero(spu_get_ram(), spu_get_ram_bytes()); }},
        {"SPU event ring", [&seen] { spu_key_on_voice0(); seen = spu_event_total(); },
         [] {
             SpuEvent e;
             return spu_event_total() == 0 && spu_event_get(&e, 1) == 0;
         }},
        {"SIO byte and interrupt rings",
         [&seen] {
             sio_bus::reset();
             sio_bus::transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
             seen = sio_get_seq();
         },
         [&seen] {
             const SioTraceEntry* trace = nullptr;
             const SioIrqEntry* irq = nullptr;
             return seen > 0 && sio_get_trace(&trace, nullptr) == 0 && sio_get_irq_ring(&irq, nullptr) == 0 &&
                    ring_clean(trace, 0, seen, SIO_TRACE_CAP) && ring_clean(irq, 0, seen, SIO_IRQ_CAP);
         }},
        {"drive trace and command history",
         [&seen] {
             cdrom_get_stat();
             seen = cdrom_debug_get_trace(nullptr);
         },
         [&seen] {
             const CdromTraceEntry* trace = nullptr;
             const CdromCommandHistoryEntry* commands = nullptr;
             const uint64_t kept = cdrom_debug_get_trace(&trace);  // the reset's own entry
             return seen > kept && cdrom_debug_get_command_history(&commands) == 0 &&
                    ring_clean(trace, kept, seen, CDROM_TRACE_CAPACITY) &&
                    ring_clean(commands, 0, CDROM_HISTORY_CAPACITY, CDROM_HISTORY_CAPACITY);
         }},
        {"DMA trace",
         [&seen] {
             psx_write_word(0x1F8010F4u, 0x00800000u);
             psx_write_word(0x1F8010F4u, 0u);
             seen = dma_debug_get_trace(nullptr);
         },
         [&seen] {
             const DmaTraceEntry* trace = nullptr;
             return seen > 0 && dma_debug_get_trace(&trace) == 0 && ring_clean(trace, 0, seen, DMA_TRACE_ENTRIES);
         }},
    };
    for (const Module& m : modules) {
        machine_reset();
        m.dirty();
        machine_reset();
        EXPECT_TRUE(m.clean()) << m.name;
    }
}

// Run in a process of its own: 0 when every ring reads empty before its first record and holds
// the record after.
int fresh_process_rings() {
    int bad = 0;
    auto check = [&bad](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "ring fault: %s\n", what);
            ++bad;
        }
    };
    const SioTraceEntry* sio_trace = nullptr;
    check(sio_get_trace(&sio_trace, nullptr) == 0 && !sio_trace, "SIO trace before use");
    SpuEvent ev;
    check(spu_event_total() == 0 && spu_event_get(&ev, 1) == 0, "SPU events before use");
    const CdromCommandHistoryEntry* commands = nullptr;
    check(cdrom_debug_get_command_history(&commands) == 0 && !commands, "drive commands before use");
    const DmaTraceEntry* dma_trace = nullptr;
    check(dma_debug_get_trace(&dma_trace) == 0 && !dma_trace, "DMA trace before use");
    uint32_t imask_total = 0;
    check(!memory_get_imask_trace(nullptr, &imask_total) && imask_total == 0, "I_MASK trace before use");

    machine_reset();
    sio_bus::reset();
    sio_bus::transfer(0, {0x01, 0x42});
    check(sio_get_trace(&sio_trace, nullptr) == 2 && sio_trace && sio_trace[1].tx == 0x42, "SIO trace after use");
    spu_key_on_voice0();
    check(spu_event_get(&ev, 1) == 1 && ev.kind == 1 && ev.voice == 0, "SPU events after use");
    cdrom_get_stat();
    check(cdrom_debug_get_command_history(&commands) >= 1 && commands && commands[0].cmd == 0x01,
          "drive commands after use");
    psx_write_word(0x1F8010F4u, 0x00800000u);
    check(dma_debug_get_trace(&dma_trace) >= 1 && dma_trace, "DMA trace after use");
    psx_write_word(0x1F801074u, 0x0Du);
    const PsxImaskTraceRecord* imask = memory_get_imask_trace(nullptr, &imask_total);
    check(imask_total == 1 && imask && imask[0].new_mask == 0x0Du, "I_MASK trace after use");
    return bad;
}

TEST(MachineRings, EmptyBeforeFirstUseThenHoldRecords) {
    // The threadsafe style runs the check in a freshly started copy of this binary, so no earlier
    // test has written a ring yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(fresh_process_rings()), ::testing::ExitedWithCode(0), "");
}

void no_reset() {}

// Fills the host-side list with entries of their own names, replacing one on the way: every one
// up to the capacity is listed, the one past it halts start-up.
void fill_host_list() {
    static std::vector<std::string> names;
    names.reserve(256);  // the entries keep pointers to the names
    size_t listed = 0;
    machine_host_state_entries(&listed);
    for (size_t i = 0; listed < 192; ++i) {
        names.push_back("filler." + std::to_string(i));
        const MachineStateEntry e{names.back().c_str(), no_reset, nullptr};
        if (!machine_host_state_register(&e)) std::exit(4);
        if (!machine_host_state_register(&e)) std::exit(5);  // the same name again replaces
        machine_host_state_entries(&listed);
    }
    const MachineStateEntry unnamed{nullptr, no_reset, nullptr};
    if (machine_host_state_register(&unnamed)) std::exit(6);
    const MachineStateEntry again{names.front().c_str(), no_reset, nullptr};
    if (!machine_host_state_register(&again)) std::exit(7);
    const MachineStateEntry extra{"filler.extra", no_reset, nullptr};
    machine_host_state_register(&extra);
    std::exit(0);
}

// The layers' list: the same rule, at its own capacity.
void fill_layer_list() {
    static std::vector<std::string> names;
    names.reserve(128);
    for (size_t i = 0; i < 128; ++i) {
        names.push_back("layer_filler." + std::to_string(i));
        const MachineStateEntry e{names.back().c_str(), no_reset, nullptr};
        machine_state_register(&e);
    }
    std::exit(0);
}

TEST(MachineLayerList, AFullListStopsStartUp) {
    psx_test::InvariantHalt halt;
    PSX_EXPECT_INVARIANT_HALT(halt, fill_layer_list(),
                              "the layers' state list is full \\([0-9]+ entries\\): \"layer_filler\\.[0-9]+\" has no room",
                              "listed ||");
}

TEST(MachineHostList, AFullListStopsStartUp) {
    psx_test::InvariantHalt halt;
    PSX_EXPECT_INVARIANT_HALT(halt, fill_host_list(),
                              "the host-side state list is full \\(192 entries\\): \"filler.extra\" has no room",
                              "listed ||");
}

// A change to either list is checked against both as the whole check would: each bad entry halts
// start-up with its own line (a layer's record over a machine record: tests/core).
uint8_t s_own_bytes[16];
const PsxStateRecord* own_overlapping(size_t* n) {
    static const PsxStateRecord r[] = {{"own.a", s_own_bytes, 8, PSX_STATE_GUEST, nullptr},
                                       {"own.b", s_own_bytes + 4, 8, PSX_STATE_GUEST, nullptr}};
    *n = 2;
    return r;
}
const PsxStateRecord* a_session_record(size_t* n) {
    static const PsxStateRecord r[] = {{"session", s_own_bytes + 12, 4, PSX_STATE_SESSION, nullptr}};
    *n = 1;
    return r;
}
uint8_t s_other_bytes[4];
const PsxStateRecord* disjoint(size_t* n) {
    static const PsxStateRecord r[] = {{"disjoint", s_other_bytes, 4, PSX_STATE_GUEST, nullptr}};
    *n = 1;
    return r;
}
// A sound entry first, and again in its own place (its records leave the checked ones before
// they come back), which must pass; then the one under test.
void register_after_a_sound_one(const MachineStateEntry& entry, bool host) {
    const MachineStateEntry fine{"fine", no_reset, disjoint};
    if (!machine_host_state_register(&fine) || !machine_host_state_register(&fine)) std::exit(2);
    if (host)
        machine_host_state_register(&entry);
    else
        machine_state_register(&entry);
    std::exit(0);
}

TEST(MachineStateCheck, AnEntryThatBreaksTheListsHaltsStartUp) {
    struct Case {
        const char* what;
        MachineStateEntry entry;
        bool host;
        const char* message;
        const char* condition;
    };
    size_t entries = 0;
    const char* machine_name = machine_state_entries(&entries)[0].name;
    const Case cases[] = {
        {"a machine entry's name on the host list", {machine_name, no_reset, nullptr}, true, "listed twice", "std::strcmp"},
        {"two records of one entry", {"own", no_reset, own_overlapping}, true,
         "state records \"own.a\" and \"own.b\" overlap", "spans[k - 1].at"},
        {"a host session record on the machine's list", {"sessioned", no_reset, a_session_record}, false,
         "machine state record \"session\" of the host's session", "host ||"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_test::InvariantHalt halt;
        PSX_EXPECT_INVARIANT_HALT(halt, register_after_a_sound_one(c.entry, c.host), c.message, c.condition);
    }
}

}  // namespace
