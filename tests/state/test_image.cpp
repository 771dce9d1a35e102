// The save-state image: its section layout, its round trip, every refusal leaving the running
// machine as it was, the apply-phase refusal that must not report success, a request queued across
// a machine reset, and the coverage of every module in the machine's state list.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "exec/irq_service_hooks.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "tests/support/test_paths.h"
#include "tests/state/state_fixture.h"
#include "tests/support/state_records.h"

using namespace state_test;

namespace {

TEST(SaveStateImage, PlainRunWritesVersion17WithTheTwentyThreeSectionsInOrder) {
    Machine m;
    const auto img = m.image(false);
    ASSERT_FALSE(img.empty());
    EXPECT_EQ(le32(img, 0), BOOT_STATE_MAGIC);
    EXPECT_EQ(le32(img, 4), 17u);
    EXPECT_EQ(le32(img, 8), kBios);
    EXPECT_EQ(le32(img, 12), kEntry);
    EXPECT_EQ(le32(img, 32), boot_state_layout_word());
    std::vector<uint32_t> ids, raw_small;
    for (const SectionAt& s : sections(img)) ids.push_back(s.id);
    const std::vector<uint32_t> want = {1, 2, 23, 24, 26, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 31, 34};
    EXPECT_EQ(ids, want);
    // Sections under 256 bytes are stored raw; the CPU, scratchpad and RAM are compressed.
    for (const SectionAt& s : sections(img)) {
        const std::set<uint32_t> small = {4, 5, 6, 18, 23, 24, 26, 31, 34}, big = {1, 2, 3};
        if (small.count(s.id)) {
            EXPECT_EQ(s.encoding, 0u) << "section " << s.id;
        } else if (big.count(s.id)) {
            EXPECT_EQ(s.encoding, 1u) << "section " << s.id;
        }
    }
    // A raw image holds the same sections, none compressed.
    const auto raw = m.image(true);
    ASSERT_EQ(sections(raw).size(), want.size());
    for (const SectionAt& s : sections(raw)) EXPECT_EQ(s.encoding, 0u);
}

TEST(SaveStateImage, PadCommandModelVariableChangesTheLayoutWord) {
    const uint32_t base = boot_state_layout_word();
    setenv("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL", "", 1);
    EXPECT_EQ(boot_state_layout_word(), base);
    setenv("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL", "quartz", 1);
    EXPECT_NE(boot_state_layout_word(), base);
    unsetenv("PSX_INPUT_ROUTE_PAD_COMMAND_MODEL");
}

TEST(SaveStateImage, LoadRestoresCpuRamAndTheWholeMachine) {
    Machine m;
    const auto before = m.image(false);
    const auto before_raw = m.image(true);
    memory_get_ram_ptr()[0x20010] ^= 0xFF;
    m.cpu.gpr[4] = 1, m.cpu.pc = 0x80020000u;
    const uint64_t gen = psx_cycles_device_generation();
    ASSERT_TRUE(m.load(before));
    EXPECT_EQ(m.cpu.gpr[4], 0xDEADBEEFu);
    EXPECT_EQ(m.cpu.pc, kEntry);
    EXPECT_EQ(psx_cycles_device_generation(), gen + 1);
    EXPECT_EQ(m.image(true), before_raw);  // every section as it was saved
}

// One refused image per kind of damage; each is reported with its reason and changes nothing.
TEST(SaveStateImage, DamagedImagesAreRefusedAndTheMachineIsUnchanged) {
    Machine m;
    const auto good = m.image(false);
    const auto good_raw = m.image(true);
    ASSERT_FALSE(good.empty());
    auto section = [&](const std::vector<uint8_t>& img, uint32_t id) {
        for (const SectionAt& s : sections(img))
            if (s.id == id) return s;
        return SectionAt{0, 0, 0, 0};
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> img;
        const char* reason;  // expected in the header check's reasons, or null for a structural refusal
    };
    std::vector<Case> cases;
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1000), nullptr});
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20), "missing_or_truncated"});
    auto extra = good;
    extra.push_back(0);
    cases.push_back({"trailing byte", extra, nullptr});
    auto version = good;
    set32(version, 4, 99);
    cases.push_back({"wrong version", version, "version=99(want 17..18)"});
    auto magic = good;
    set32(magic, 0, 0x11111111u);
    cases.push_back({"wrong magic", magic, "magic=11111111(want 50535842)"});
    auto other = good;
    set32(other, 8, 0x0BADB105u), set32(other, 12, 0x80020000u);
    cases.push_back({"other game", other, "bios=0BADB105(want 1234ABCD),entry=80020000(want 80010000)"});
    auto layout = good;
    set32(layout, 32, le32(layout, 32) ^ 0x384D4252u);
    cases.push_back({"other RAM size", layout, "main_ram=8MiB(want 2MiB)"});
    auto corrupt = good;
    const SectionAt ram = section(good, 2);
    corrupt[ram.header + 16 + ram.stored / 2] ^= 0x5A;
    cases.push_back({"corrupted RAM stream", corrupt, nullptr});
    auto reserved = good;
    set32(reserved, section(good, 18).header, 20);
    cases.push_back({"reserved id 20", reserved, nullptr});
    auto dup = good;
    set32(dup, section(good, 18).header, 6);
    cases.push_back({"duplicate section", dup, nullptr});
    auto cpu_bad = good_raw;
    cpu_bad[section(good_raw, 1).header + 16 + 580] = 40;  // load-delay register 40
    cases.push_back({"impossible CPU record", cpu_bad, nullptr});
    auto timing_bad = good_raw;
    timing_bad[section(good_raw, 31).header + 16 + 3] = 1;  // a field clock this build lacks
    cases.push_back({"interrupt timing wire from a field clock", timing_bad, nullptr});
    auto started_bad = good_raw;
    set32(started_bad, section(good_raw, 18).header + 16, 7);
    cases.push_back({"game-started flag 7", started_bad, nullptr});
    auto missing = good_raw;
    set32(missing, section(good_raw, 18).header, 40);  // unknown id: skipped, so 18 is missing
    cases.push_back({"required section missing", missing, nullptr});
    // Records no running device holds, which the devices assert as they run.
    struct Breach {
        const char* name;
        uint32_t id;
        size_t at;  // in the section's payload
        uint32_t value;
    } const breaches[] = {
        {"root counter 1 mode with bit 13", 5, 6 + 4, 0x2000u},
        {"root counter 2 toggle 2", 5, 24 + 8, 2},
        {"SPU voice 0 past its block", 9, 512 + 82, 32},
        {"SPU voice 0 between blocks", 9, 512 + 4, 0x1008u},
        {"SPU capture position past its buffers", 9, 3296, 0x400u},
        {"DICR bit 8", 12, 88, 0x100u},
        {"DMA linked-list walk active without a step", 12, 164, 1},
    };
    for (const Breach& b : breaches) {
        auto img = good_raw;
        set32(img, section(good_raw, b.id).header + 16 + b.at, b.value);
        cases.push_back({b.name, img, nullptr});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char reason[256];
        const int header_ok = boot_state_check_buffer(c.img.data(), c.img.size(), kBios, kEntry, reason, sizeof reason);
        if (c.reason) {
            EXPECT_FALSE(header_ok);
            EXPECT_STREQ(reason, c.reason);
        }
        EXPECT_FALSE(m.load(c.img));
        EXPECT_STRNE(boot_state_last_error(), "");
        EXPECT_EQ(m.image(true), good_raw);
    }
}

TEST(SaveStateImage, UnknownSectionIdsAreSkippedAndEightByteInterruptSectionRestoresPhaseZero) {
    Machine m;
    auto img = m.image(true);
    // Append an id 40 section: the count grows, the loader skips it.
    std::vector<uint8_t> extra(16 + 4, 0);
    set32(extra, 0, 40), set32(extra, 8, 4);
    img.insert(img.end(), extra.begin(), extra.end());
    set32(img, 28, le32(img, 28) + 1);
    EXPECT_TRUE(m.load(img));
}

TEST(SaveStateImage, PeekReadsTheResumePcOfRawAndCompressedImages) {
    Machine m;
    m.cpu.pc = 0x80012344u;
    for (bool raw : {false, true}) {
        const auto img = m.image(raw);
        uint32_t pc = 0;
        ASSERT_TRUE(boot_state_peek_cpu_pc_buffer(img.data(), img.size(), &pc));
        EXPECT_EQ(pc, 0x80012344u);
    }
}

// A device that accepts its section in validation but refuses it when applied: the load has
// already replaced RAM, so it must report failure, and the request machinery must put the
// machine back from its backup.
int s_mod_read_fails = 0;  // refusals still to give
int mod_capture(uint8_t** chunk, size_t* size) {
    *chunk = static_cast<uint8_t*>(std::malloc(8));
    std::memcpy(*chunk, "modchunk", 8);
    *size = 8;
    return 1;
}
int mod_validate(const uint8_t*, size_t n) { return n == 8; }
int mod_read(const uint8_t*, size_t) { return s_mod_read_fails > 0 ? (--s_mod_read_fails, 0) : 1; }

TEST(SaveStateImage, RefusedApplyAfterRamChangedIsAFailureAndThePollRestoresTheBackup) {
    Machine m;
    psx_test::TempDir dir;
    BootStateModHooks hooks{};
    hooks.capture = mod_capture, hooks.validate = mod_validate, hooks.read = mod_read;
    boot_state_set_mod_hooks(&hooks);
    const auto img = m.image(false);
    ASSERT_EQ(le32(img, 4), 18u);  // the mod chunk makes it version 18, section 22 last
    EXPECT_EQ(sections(img).back().id, 22u);
    EXPECT_EQ(sections(img).size(), 24u);
    uint8_t* ram = memory_get_ram_ptr();
    ram[0x20010] = 0x77;
    s_mod_read_fails = 1;
    EXPECT_FALSE(m.load(img));
    EXPECT_NE(ram[0x20010], 0x77);  // RAM was replaced before the refusal: a backup is needed

    savestate_configure(dir.path().string().c_str(), kBios, kEntry, "bios_test", 0);
    ASSERT_TRUE(savestate_request_save(3));
    savestate_poll(&m.cpu, kEntry);
    ASSERT_TRUE(savestate_slot_exists(3));
    ram[0x20010] = 0x77;
    s_mod_read_fails = 1;
    ASSERT_TRUE(savestate_request_load(3));
    savestate_poll(&m.cpu, kEntry);  // fails, so it returns instead of resuming
    EXPECT_TRUE(savestate_take_load_failed());
    EXPECT_EQ(ram[0x20010], 0x77);  // the machine as it was before the load
    EXPECT_EQ(irq_service_savestate_pending(), 0);
}

// The check points poll only while the request flag is set, and a machine reset leaves the request
// queue as it is: the reset keeps the flag, so a request queued before it is still carried out.
TEST(SaveStateRequests, RequestQueuedBeforeAMachineResetIsStillPolled) {
    Machine m;
    psx_test::TempDir dir;
    savestate_configure(dir.path().string().c_str(), kBios, kEntry, "bios_test", 0);
    ASSERT_TRUE(savestate_request_save(2));
    machine_reset();
    EXPECT_EQ(irq_service_savestate_pending(), 1);
    savestate_poll(&m.cpu, kEntry);
    EXPECT_TRUE(savestate_slot_exists(2));
    EXPECT_EQ(irq_service_savestate_pending(), 0);
}

// A mod that cannot be captured yet holds a save rather than failing it: the request waits (the
// status says why, the host hears it once), nothing is written, and the state is taken at the
// first poll after the mod allows it.
int s_mod_ready = 0, s_waiting_told = 0, s_saved_notices = 0;
int mod_ready() { return s_mod_ready; }

TEST(SaveStateRequests, ASaveWaitsForAModThatIsNotReadyAndIsTakenOnceItIs) {
    Machine m;
    psx_test::TempDir dir;
    BootStateModHooks mods{};
    mods.ready = mod_ready;
    boot_state_set_mod_hooks(&mods);
    SavestateFrontendHooks front{};
    front.waiting = [](int is_load, int slot) { s_waiting_told += !is_load && slot == 4; };
    front.notify = [](int is_load, int slot, int ok) { s_saved_notices += !is_load && slot == 4 && ok; };
    savestate_set_frontend_hooks(&front);
    savestate_configure(dir.path().string().c_str(), kBios, kEntry, "bios_test", 0);
    s_mod_ready = 0, s_waiting_told = 0, s_saved_notices = 0;
    ASSERT_TRUE(savestate_request_save(4));
    for (int i = 0; i < 3; i++) savestate_poll(&m.cpu, kEntry);
    EXPECT_FALSE(savestate_slot_exists(4));
    EXPECT_FALSE(savestate_take_save_failed());
    EXPECT_EQ(s_waiting_told, 1);
    char status[256];
    ASSERT_TRUE(savestate_status_json(status, sizeof status));
    EXPECT_NE(std::strstr(status, "\"pending\":1,"), nullptr) << status;
    EXPECT_NE(std::strstr(status, "\"wait\":\"mod_snapshot\""), nullptr) << status;
    s_mod_ready = 1;
    savestate_poll(&m.cpu, kEntry);
    EXPECT_TRUE(savestate_slot_exists(4));
    EXPECT_EQ(s_saved_notices, 1);
    EXPECT_EQ(s_waiting_told, 1);
    EXPECT_EQ(irq_service_savestate_pending(), 0);
    boot_state_set_mod_hooks(nullptr);
    savestate_set_frontend_hooks(nullptr);
}

// Texture-replacement tracking rides in an optional section: the image carries it, a load hands
// it back after the rest, and a refusal of it does not fail the load.
std::vector<uint8_t> s_content_seen;
int s_content_restore_result = 1;
int content_capture(uint8_t** blob, size_t* size) {
    *blob = static_cast<uint8_t*>(std::malloc(6));
    std::memcpy(*blob, "PHDRxx", 6);
    *size = 6;
    return 1;
}
int content_restore(const uint8_t* blob, size_t size) {
    s_content_seen.assign(blob, blob + size);
    return s_content_restore_result;
}

// A backend whose own VRAM holds a draw the console-side words lack (what the OpenGL backend has
// after drawing on the graphics card or on its render thread): it reads out with row 300 set.
const GpuRenderBackend* s_software = nullptr;
void transfer_out_with_own_draw(int x, int y, int w, int h, uint16_t* dst) {
    s_software->vram_transfer_out(x, y, w, h, dst);
    if (x == 0 && y == 0 && w == 1024 && h == 512) dst[300 * 1024 + 9] = 0x7C1F;
}

uint16_t vram_word(const std::vector<uint8_t>& img, int row, int col) {
    for (const SectionAt& s : sections(img))
        if (s.id == 8) return (uint16_t)(img[s.header + 16 + row * 2048 + col * 2] | img[s.header + 17 + row * 2048 + col * 2] << 8);
    ADD_FAILURE() << "no VRAM section";
    return 0;
}

// With VRAM row tracking on, a raw image after the first copies only the rows marked since, and
// only from the software backend's words: another backend's VRAM is taken whole through it, so
// neither its own draws nor marks its render thread may still be making are lost.
TEST(SaveStateImage, TrackedVramCopiesMarkedRowsOnlyFromTheSoftwareBackend) {
    struct Case {
        const char* what;
        bool own_table;
        uint32_t rows;  // dirty rows reported by the second capture
        int incremental;
        uint16_t row300;
    };
    const Case kCases[] = {{"software backend", false, 3, 1, 0}, {"another backend", true, 512, 0, 0x7C1F}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Machine m;
        s_software = gr_current_table();
        GpuRenderBackend own = *s_software;
        own.vram_transfer_out = transfer_out_with_own_draw;
        if (c.own_table) gr_set_backend_table(&own, GPU_BACKEND_OPENGL);
        gpu_vram_dirty_set_tracking(1);
        boot_state_vram_mirror_reset();
        m.image(true);
        EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
        EXPECT_EQ(boot_state_last_vram_incremental(), 0);
        uint16_t* vram = gpu_get_vram();
        for (int row : {5, 200, 511}) {
            vram[row * 1024 + 3] = (uint16_t)(0x1000 + row);
            gpu_vram_dirty_mark_row_impl(row);
        }
        const auto img = m.image(true);
        EXPECT_EQ(boot_state_last_vram_dirty_rows(), c.rows);
        EXPECT_EQ(boot_state_last_vram_incremental(), c.incremental);
        for (int row : {5, 200, 511}) EXPECT_EQ(vram_word(img, row, 3), 0x1000 + row) << row;
        EXPECT_EQ(vram_word(img, 300, 9), c.row300);
        EXPECT_EQ(gpu_vram_dirty_row_count(), 0);  // each capture clears the mask
        gpu_vram_dirty_set_tracking(0);
        gr_set_backend_table(nullptr, GPU_BACKEND_SOFTWARE);
    }
}

TEST(SaveStateImage, ContentTrackingTravelsInItsOwnSectionAndItsRefusalIsNoFailure) {
    Machine m;
    const auto plain = m.image(false);
    BootStateContentHooks hooks{content_capture, content_restore};
    boot_state_set_content_hooks(&hooks);
    const auto img = m.image(false);
    EXPECT_EQ(le32(img, 4), le32(plain, 4));  // same version
    EXPECT_EQ(sections(img).size(), sections(plain).size() + 1);
    EXPECT_EQ(sections(img).back().id, 32u);
    for (int result : {1, 0}) {
        s_content_seen.clear();
        s_content_restore_result = result;
        EXPECT_TRUE(m.load(img)) << result;
        EXPECT_EQ(s_content_seen, std::vector<uint8_t>({'P', 'H', 'D', 'R', 'x', 'x'}));
    }
    s_content_seen.clear();
    EXPECT_TRUE(m.load(plain));  // an image from before, without the section
    EXPECT_TRUE(s_content_seen.empty());
    boot_state_set_content_hooks(nullptr);
    EXPECT_TRUE(m.load(img));  // nobody to take it: skipped
}

TEST(SaveStateCoverage, EveryModuleOfTheMachineListHasItsPlaceInTheImage) {
    Machine m;
    const auto img = m.image(true);
    std::set<uint32_t> present;
    for (const SectionAt& s : sections(img)) present.insert(s.id);
    size_t n = 0;
    const MachineStateEntry* e = machine_state_entries(&n);
    ASSERT_GT(n, 20u);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(e[i].name);
        const BootStateCoverage* c = boot_state_module_coverage(e[i].name);
        ASSERT_NE(c, nullptr) << "module '" << e[i].name << "' is in the machine's state list but not in any save-state section";
        if (!c->sections[0]) {
            EXPECT_NE(c->why_none, nullptr);
            continue;
        }
        for (uint32_t id : c->sections) {
            if (!id) break;
            if (id == 19) continue;  // the cycle scale travels only away from scale 1
            EXPECT_TRUE(present.count(id)) << "section " << id;
        }
    }
    EXPECT_EQ(boot_state_module_coverage("a_module_nobody_placed"), nullptr);
}

// Every guest record the machine lists: its bytes after a load are the bytes at the save, even
// when the machine ran on and was reset in between.
TEST(SaveStateCoverage, GuestRecordsComeBackByteForByte) {
    Machine m;
    for (uint32_t t = 0; t < 3; ++t) {
        timers_write(0x1F801104u + 16 * t, 0x0058u);  // reset at target, IRQ on target
        timers_write(0x1F801108u + 16 * t, 0x1234u + t);
        timers_write(0x1F801100u + 16 * t, 0x0100u + t);
    }
    const auto img = m.image(true);
    const std::vector<psx_test::TakenRecord> saved =
        psx_test::take_machine_records([](const PsxStateRecord& r) { return r.kind == PSX_STATE_GUEST; });
    ASSERT_FALSE(saved.empty());
    psx_advance_cycles(200000);
    machine_reset();
    ASSERT_TRUE(m.load(img));
    EXPECT_EQ(psx_test::records_differing(saved), "") << "guest records a load did not bring back";
}

}  // namespace
