// Compiled code modules end to end inside the machine: modules made by the test generator from
// our guest functions, found in the cache, loaded, validated against RAM and dispatched, checked
// against the interpreter running the same program.
#include <malloc.h>

#include <cstring>
#include <fstream>
#include <string>

#include "cop/gte.h"
#include "cop/gte_hooks.h"
#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "core/crc32.h"
#include "core/dirty_ram.h"
#include "core/psx_cycles.h"
#include "exec/lockstep.h"
#include "exec/overlay_cache.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_service_hooks.h"
#include "exec/irq_service_internal.h"
#include "exec/overlay_internal.h"
#include "exec/overlay_loader.h"
#include "exec/overlay_loader_diag.h"
#include "tests/exec/interp_fixture.h"
#include "tests/support/module_gen.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

using namespace mips;

extern "C" void overlay_shadow_forget(void);

namespace {

constexpr uint32_t kMain = 0x80100000u, kSum = 0x80100100u, kFill = 0x80100200u;
constexpr uint32_t kTable = 0x80180000u, kOut = 0x80190000u, kReturn = 0x80001000u;
constexpr uint32_t kHash = 0x1234ABCDu;
const char* const kGame = "GAME";

inline uint32_t JAL(uint32_t target) { return J(3, target); }
inline uint32_t LUI(uint32_t t, uint32_t imm) { return I(0x0F, 0, t, int32_t(imm)); }
inline uint32_t ORI(uint32_t t, uint32_t s, uint32_t imm) { return I(0x0D, s, t, int32_t(imm)); }
inline uint32_t SUBU(uint32_t d, uint32_t s, uint32_t t) { return R(0x23, s, t, d); }

// sum(a0 = words, a1 = count, a2 = out): v0 = sum, stored at out.
const std::vector<uint32_t> kSumCode = {
    ADDIU(2, 0, 0),
    LW(8, 0, 4),        // loop:
    ADDIU(5, 5, -1),
    ADDU(2, 2, 8),      // kSum + 12: the instruction the faulty module gets wrong
    ADDIU(4, 4, 4),
    BNE(5, 0, -5),
    NOP,
    SW(2, 0, 6),
    JR(31),
    NOP,
};
// fill(a0 = dst, a1 = count, a2 = value): dst[i] = value + i.
const std::vector<uint32_t> kFillCode = {
    ADDIU(8, 0, 0),
    ADDU(9, 6, 8),      // loop:
    SW(9, 0, 4),
    ADDIU(8, 8, 1),
    ADDIU(4, 4, 4),
    BNE(8, 5, -5),
    NOP,
    JR(31),
    NOP,
};
// main: fill the table, sum it twice into two outputs, return.
std::vector<uint32_t> main_code() {
    return {
        ADDIU(29, 29, -16), SW(31, 12, 29),
        LUI(4, kTable >> 16), ADDIU(5, 0, 64), ADDIU(6, 0, 100), JAL(kFill), NOP,
        LUI(4, kTable >> 16), ADDIU(5, 0, 64), LUI(6, kOut >> 16), JAL(kSum), NOP,
        ADDU(16, 2, 0),
        LUI(4, kTable >> 16), ADDIU(5, 0, 32), LUI(6, kOut >> 16), ORI(6, 6, 4), JAL(kSum), NOP,
        SUBU(17, 16, 2),
        LW(31, 12, 29), ADDIU(29, 29, 16), JR(31), NOP,
    };
}

struct RunResult {
    uint32_t gpr[32], hi, lo, pc;
    uint32_t ram_crc;
    uint64_t cycles;
};

class OverlayModules : public InterpTest {
protected:
    psx_test::TempDir dir;

    void SetUp() override {
        InterpTest::SetUp();
        overlay_loader_forget();
        overlay_shadow_forget();
        ls_reset();
    }
    void TearDown() override {
        overlay_loader_forget();
        InterpTest::TearDown();
    }
    std::filesystem::path tier(const char* t = "gcc") { return psx_test::module_tier_dir(dir.path(), kGame, t, kHash); }
    static std::string name_for(uint32_t region, const std::vector<uint32_t>& words) {
        char b[32];
        std::snprintf(b, sizeof b, "%08X_%08X.so", region & 0x1FFFF000u, crc32_compute(words.data(), words.size() * 4));
        return b;
    }
    // One module with the two leaf functions, as the compiler would publish it.
    std::filesystem::path build_leaf_module(psx_test::ModuleRecipe recipe = {}) {
        recipe.functions = {{kSum, kSumCode}, {kFill, kFillCode}};
        std::vector<uint32_t> region(kSumCode);
        const std::filesystem::path so = tier() / name_for(kSum, region);
        const std::string err = psx_test::module_build(recipe, so);
        EXPECT_EQ(err, "");
        return so;
    }
    void load_program() {
        std::vector<uint32_t> m = main_code();
        for (size_t i = 0; i < m.size(); ++i) psx_host_write_word(kMain + 4 * uint32_t(i), m[i]);
        for (size_t i = 0; i < kSumCode.size(); ++i) psx_host_write_word(kSum + 4 * uint32_t(i), kSumCode[i]);
        for (size_t i = 0; i < kFillCode.size(); ++i) psx_host_write_word(kFill + 4 * uint32_t(i), kFillCode[i]);
        dirty_ram_mark_executable_range(kMain & 0x1FFFFFu, 0x300);
    }
    RunResult run_program() {
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = kReturn;
        const uint64_t c0 = psx_get_cycle_count();
        EXPECT_EQ(dirty_ram_dispatch(&cpu, kMain, 0), 1);
        RunResult r{};
        std::memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
        r.hi = cpu.hi, r.lo = cpu.lo, r.pc = cpu.pc;
        r.ram_crc = crc32_compute(memory_get_ram_ptr(), memory_get_ram_bytes());
        r.cycles = psx_get_cycle_count() - c0;
        return r;
    }
    void fresh_machine() {
        InterpTest::SetUp();
        load_program();
    }
    void init_loader() { overlay_loader_init(dir.path().c_str(), kGame, kHash); }
};

uint64_t native_dispatches() {
    OverlayLoaderCounters c{};
    overlay_loader_get_counters(&c);
    return c.dispatch_native;
}

}  // namespace

// The main path: the interpreter runs main, whose calls into the two functions run natively;
// registers, RAM and guest time equal a run without native code.
TEST_F(OverlayModules, ProgramWithNativeFunctionsMatchesTheInterpreter) {
    load_program();
    const RunResult interp = run_program();
    ASSERT_EQ(interp.pc, kReturn);
    ASSERT_EQ(interp.gpr[17], (100u * 64 + 63 * 64 / 2) - (100u * 32 + 31 * 32 / 2)) << "the program itself is wrong";

    build_leaf_module();
    fresh_machine();
    init_loader();
    const RunResult native = run_program();
    EXPECT_EQ(native_dispatches(), 3u) << overlay_loader_last_msg();
    EXPECT_EQ(std::memcmp(native.gpr, interp.gpr, sizeof native.gpr), 0);
    EXPECT_EQ(native.hi, interp.hi);
    EXPECT_EQ(native.lo, interp.lo);
    EXPECT_EQ(native.pc, interp.pc);
    EXPECT_EQ(native.ram_crc, interp.ram_crc);
    EXPECT_EQ(native.cycles, interp.cycles);
}

// Native code that calls guest functions goes through the table's slot 0: the boundary probe
// notes a watched target before the call and after its return. (This fixture has no BIOS
// backend, so the call itself runs nothing: only the crossing is looked at.)
TEST_F(OverlayModules, CallsOutOfNativeCodeAreNotedByTheBoundaryProbe) {
    load_program();
    psx_test::ModuleRecipe recipe;
    recipe.functions = {{kMain, main_code()}};
    ASSERT_EQ(psx_test::module_build(recipe, tier() / name_for(kMain, main_code())), "");
    fresh_machine();
    init_loader();
    dirty_ram_xprobe_watch_set("0x80100200");  // fill
    dirty_ram_xprobe_arm(0, 0, 0);
    run_program();
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(native_dispatches(), 1u) << overlay_loader_last_msg();
    static char json[1 << 16];
    dirty_ram_xprobe_json(json, sizeof json);
    const std::string j = json;
    const size_t before = j.find("\"site\": 20, \"src\": \"0x8010001C\", \"tgt\": \"0x80100200\"");
    const size_t after = j.find("\"site\": 21, \"src\": \"0x8010001C\", \"tgt\": \"0x80100200\"");
    EXPECT_NE(before, std::string::npos) << j;
    EXPECT_NE(after, std::string::npos) << j;
    EXPECT_LT(before, after) << j;
}

// A module whose generated code is wrong (one ADDU computed as SUBU): with the shadow comparison
// on, the recorded accesses of the interpreted call expose the wrong store, the interpreter's
// result stands, and the function never runs natively again.
TEST_F(OverlayModules, ShadowComparisonCatchesAnAlteredModule) {
    load_program();
    const RunResult interp = run_program();
    psx_test::ModuleRecipe bad;
    bad.corrupt_addu_at = kSum + 12;
    build_leaf_module(bad);
    fresh_machine();
    init_loader();
    overlay_loader_set_diff_mode(1);
    const RunResult shadowed = run_program();
    EXPECT_EQ(std::memcmp(shadowed.gpr, interp.gpr, sizeof shadowed.gpr), 0);
    EXPECT_EQ(shadowed.ram_crc, interp.ram_crc);
    std::string dump(65536, '\0');
    dump.resize(size_t(overlay_loader_dump_shadow(dump.data(), int(dump.size()))));
    EXPECT_NE(dump.find("\"addr\":\"0x00100100\",\"kind\":16"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"trace_kind\":3"), std::string::npos) << "the wrong value reached a store: " << dump;
    std::string at(4096, '\0');
    at.resize(size_t(overlay_loader_dump_candidates_at(kSum, at.data(), int(at.size()))));
    EXPECT_NE(at.find("\"device_touch\":1"), std::string::npos) << at;

    // Marked: later calls of sum are refused with the shadow mark; main still gives the same result.
    overlay_loader_set_diff_mode(0);
    fresh_machine();
    const RunResult after = run_program();
    EXPECT_EQ(std::memcmp(after.gpr, interp.gpr, sizeof after.gpr), 0);
    uint64_t misses[11], kernel[11];
    overlay_loader_get_miss_reasons(misses, kernel);
    EXPECT_GE(misses[4], 2u) << "both calls of sum refused for the shadow mark";
}

// Code that changed in RAM after the module was compiled (self-modified): validation refuses the
// candidate and the interpreter runs the code now in RAM.
TEST_F(OverlayModules, ModuleWhoseRangeNoLongerMatchesRamIsRefused) {
    build_leaf_module();
    load_program();
    init_loader();
    run_program();
    ASSERT_EQ(native_dispatches(), 3u) << "loaded while RAM matched";
    // fill now stores value - i: its manifest CRC no longer matches RAM.
    psx_host_write_word(kFill + 4, SUBU(9, 6, 8));
    dirty_ram_mark_executable_range(kFill & 0x1FFFFFu, 0x40);
    cpu.pc = 0;
    const RunResult r = run_program();
    EXPECT_EQ(psx_read_word(kTable + 4 * 63), 100u - 63u) << "the interpreter ran the modified fill";
    EXPECT_EQ(r.gpr[17], (100u * 64 - 63 * 64 / 2) - (100u * 32 - 31 * 32 / 2));
    uint64_t misses[11], kernel[11];
    overlay_loader_get_miss_reasons(misses, kernel);
    EXPECT_GE(misses[2], 1u) << "fill: a candidate exists but does not match RAM";
    EXPECT_EQ(native_dispatches(), 5u) << "sum still matches and runs natively";
    OverlayLoaderCounters c{};
    overlay_loader_get_counters(&c);
    EXPECT_EQ(c.invalidations, 1u);
}

// Damaged inputs are refused with their reason and leave the code to the interpreter.
TEST_F(OverlayModules, DamagedManifestOrModuleIsRefusedWithItsReason) {
    const std::filesystem::path so = build_leaf_module();
    std::string ranges = so.string();
    ranges.replace(ranges.size() - 3, 3, ".ranges");
    load_program();

    // A manifest with a zero-length range: not indexed, and an explicit load names it.
    std::ofstream(ranges) << "F 80100100 1\nR 80100100 0\n";
    init_loader();
    EXPECT_EQ(overlay_loader_is_candidate(kSum), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("refused (range of length 0)"), std::string::npos) << overlay_loader_last_msg();
    PublishedShard* shard = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(shard, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(shard), 0);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("range of length 0"), std::string::npos) << overlay_loader_last_msg();
    EXPECT_EQ(run_program().gpr[17], (100u * 64 + 63 * 64 / 2) - (100u * 32 + 31 * 32 / 2));
    EXPECT_EQ(native_dispatches(), 0u);

    // A module file that is no shared object: the lazy load fails with the loader's reason.
    build_leaf_module();
    std::ofstream(so, std::ios::binary | std::ios::trunc) << "not an ELF object";
    fresh_machine();
    init_loader();
    EXPECT_EQ(overlay_loader_is_candidate(kSum), 1) << "the manifest is fine and indexed";
    run_program();
    EXPECT_EQ(native_dispatches(), 0u);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("dlopen("), std::string::npos) << overlay_loader_last_msg();

    // A module built for another interface tag is swept out of the index.
    psx_test::ModuleRecipe old;
    old.abi = 36;
    build_leaf_module(old);
    std::filesystem::remove(tier() / ".abi_00000025.ok");  // a swept folder is not tested again
    fresh_machine();
    init_loader();
    EXPECT_EQ(overlay_loader_abi_rejected(), 1);
    EXPECT_NE(std::string(overlay_loader_stale_cache_msg()).find("ABI/flavor mismatch: runtime=0x25 module=0x24"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(tier() / ".abi_00000025.ok"));
    EXPECT_TRUE(std::filesystem::exists(so)) << "files are never deleted";
}

// With the fingerprint log on, a dispatched call that a module covers is logged when it ends:
// natively run (native 1) or, the module failing to load, interpreted (native 0), each with the
// registers at entry and at return. Off, nothing is logged. (The switch is read once a process:
// ctest runs this test a second time with it on.)
TEST_F(OverlayModules, TheFingerprintLogHoldsEachCoveredCallWhenSwitchedOn) {
    struct Case {
        bool loadable;
        int native;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        SCOPED_TRACE(c.native ? "native" : "interpreted");
        const std::filesystem::path so = build_leaf_module();
        if (!c.loadable) std::ofstream(so, std::ios::binary | std::ios::trunc) << "not an ELF object";
        fresh_machine();
        overlay_shadow_forget();
        init_loader();
        ASSERT_EQ(overlay_loader_is_candidate(kSum), 1);
        for (uint32_t i = 0; i < 4; ++i) poke(kTable + 4 * i, 10 * (i + 1));
        cpu.gpr[4] = kTable, cpu.gpr[5] = 4, cpu.gpr[6] = kOut, cpu.gpr[31] = kReturn, cpu.gpr[29] = 0x801FFF00u;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, kSum, kReturn), 1);
        ASSERT_EQ(cpu.gpr[2], 100u) << "the call itself is wrong";
        EXPECT_EQ(native_dispatches(), uint64_t(c.native));

        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        const int records = overlay_loader_write_fp_file(f);
        std::rewind(f);
        std::string json;
        for (int ch; (ch = std::fgetc(f)) != EOF;) json += char(ch);
        std::fclose(f);
        if (!overlay_fp_enabled()) {
            EXPECT_EQ(records, 0) << json;
            continue;
        }
        ASSERT_EQ(records, 1) << json;
        EXPECT_NE(json.find("\"addr\":\"0x00100100\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"native\":" + std::to_string(c.native)), std::string::npos) << json;
        // Entry registers a0-a2 (words 4-6) and, at return, v0 (word 2) holding the sum.
        EXPECT_NE(json.find("\"in_regs\":[\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x00000000\",\"0x80180000\",\"0x00000004\",\"0x80190000\""),
                  std::string::npos) << json;
        EXPECT_NE(json.find("\"out_regs\":[\"0x00000000\",\"0x00000000\",\"0x00000064\""), std::string::npos) << json;
    }
}

// Start-up queues the boot text's modules (region 0x00010000) for the warm-up thread, which maps
// them later; the switch turns that off, and modules of other regions are never queued.
TEST_F(OverlayModules, TheBootTextsModulesAreQueuedForWarmUpUnlessSwitchedOff) {
    psx_test::ModuleRecipe boot;
    boot.functions = {{0x80010000u, kSumCode}};
    ASSERT_EQ(psx_test::module_build(boot, tier() / name_for(0x80010000u, kSumCode)), "");
    build_leaf_module();
    struct Case {
        const char* value;  // null: unset
        long pending;
    } cases[] = {{nullptr, 1}, {"yes", 1}, {"1", 1}, {"no", 0}, {"0", 0}, {"N", 0}, {"never", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        overlay_loader_forget();
        if (c.value) ::setenv("PSX_OVERLAY_IMAGE_WARM", c.value, 1);
        else ::unsetenv("PSX_OVERLAY_IMAGE_WARM");
        init_loader();
        ::unsetenv("PSX_OVERLAY_IMAGE_WARM");
        long loaded = -1, pending = -1;
        overlay_loader_image_warm(&loaded, &pending);
        // The thread waits five seconds after start-up before it maps anything.
        EXPECT_EQ(pending, c.pending);
        EXPECT_EQ(loaded, 0);
    }
}

// Publication only maps files inside the cache that follow the module name grammar.
TEST_F(OverlayModules, PublicationStaysInsideTheCache) {
    const std::filesystem::path so = build_leaf_module();
    psx_test::TempDir outside;
    const std::filesystem::path foreign = outside / so.filename().string();
    std::filesystem::copy_file(so, foreign);
    std::filesystem::create_symlink(foreign, tier() / "00200000_00000000.so");
    std::filesystem::copy_file(so, tier() / "not_a_module.so");
    load_program();
    init_loader();
    EXPECT_EQ(overlay_loader_prepare_published(foreign.c_str()), nullptr);
    EXPECT_EQ(overlay_loader_prepare_published((tier() / "00200000_00000000.so").c_str()), nullptr) << "a link leading outside";
    EXPECT_EQ(overlay_loader_prepare_published((tier() / "not_a_module.so").c_str()), nullptr);
    PublishedShard* first = overlay_loader_prepare_published(so.c_str());
    PublishedShard* second = overlay_loader_prepare_published(so.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(overlay_loader_commit_published(first), 2);
    EXPECT_EQ(overlay_loader_commit_published(second), 0) << "already loaded";
}

// While a replay holds the interpreter tier nothing native runs or loads, and the witness shows it.
TEST_F(OverlayModules, TierHoldKeepsExecutionInterpretedAndWitnessesIt) {
    build_leaf_module();
    load_program();
    init_loader();
    EXPECT_EQ(overlay_loader_tier_hold(2), 0);
    ASSERT_EQ(overlay_loader_tier_hold(0), 1);
    ASSERT_EQ(overlay_loader_tier_hold(1), 1);
    overlay_loader_tier_release(0);
    overlay_loader_set_native_exec(1);
    const RunResult r = run_program();
    EXPECT_EQ(r.gpr[17], (100u * 64 + 63 * 64 / 2) - (100u * 32 + 31 * 32 / 2));
    EXPECT_EQ(native_dispatches(), 0u);
    OverlayTierWitness w{};
    overlay_loader_tier_witness(&w);
    EXPECT_EQ(w.holders[1], 1);
    EXPECT_EQ(w.native_exec, 0);
    EXPECT_EQ(w.blocked_flag_changes, 1u);
    EXPECT_GE(w.blocked_dispatches, 3u);
    overlay_loader_rescan();
    overlay_loader_tier_witness(&w);
    EXPECT_EQ(w.blocked_admissions, 1u) << "the rescan was refused";
    EXPECT_EQ(w.violations, 0u);
    overlay_loader_tier_release(1);
    EXPECT_EQ(overlay_loader_get_native_exec(), 1) << "restored after the last release";
    char json[2048];
    ASSERT_GT(overlay_loader_tier_witness_json(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"holders\":{\"replay\":0,\"netplay\":0}"), std::string::npos) << json;
    EXPECT_EQ(overlay_loader_tier_witness_json(json, 40), 0);
    EXPECT_EQ(json[0], 0);
}

namespace {

constexpr uint32_t kProject = 0x80100300u, kProjectMain = 0x80100400u;
inline uint32_t MTC2(uint32_t t, uint32_t d) { return (0x12u << 26) | (4u << 21) | (t << 16) | (d << 11); }
inline uint32_t MFC2(uint32_t t, uint32_t d) { return (0x12u << 26) | (t << 16) | (d << 11); }
constexpr uint32_t RTPS = (0x12u << 26) | (1u << 25) | 0x0180001u;

// project(a0 = VXY0, a1 = VZ0, a2 = out): one perspective transform, SXY2 stored at out.
const std::vector<uint32_t> kProjectCode = {
    MTC2(4, 0), MTC2(5, 1), NOP, RTPS, NOP, NOP, MFC2(2, 14), NOP, SW(2, 0, 6), JR(31), NOP,
};
std::vector<uint32_t> project_main_code() {
    return {
        ADDIU(29, 29, -16), SW(31, 12, 29),
        LUI(4, 0x0020), ORI(4, 4, 0x0040), ADDIU(5, 0, 0x300), LUI(6, kOut >> 16), JAL(kProject), NOP,
        LW(31, 12, 29), ADDIU(29, 29, 16), JR(31), NOP,
    };
}

// What the GTE keeps outside the CPU record: the depth statistics and PGXP's screen FIFO.
struct GteSideState {
    int32_t sz_n = 0, sz_min = 0;
    uint32_t word[3] = {};
    int32_t x[3] = {}, y[3] = {};
    int valid[3] = {};
    bool operator==(const GteSideState&) const = default;
};
GteSideState gte_side_state() {
    GteSideState g;
    gte_ws_get_sz_stats(&g.sz_min, nullptr, &g.sz_n, nullptr);
    for (int i = 0; i < 3; ++i) {
        pgxp_test_get_gte_sxy(i, &g.word[i], &g.x[i], &g.y[i], nullptr, &g.valid[i]);
        if (!g.valid[i]) g.word[i] = 0, g.x[i] = g.y[i] = 0;  // a stale slot keeps an earlier run's values
    }
    return g;
}

}  // namespace

// The shadow comparison runs a GTE function twice (interpreted, then native on a copy); only the
// interpreted run may leave its precision notes, so the GTE's state outside the CPU record is the
// one a plain interpreted call leaves.
TEST_F(OverlayModules, ShadowedGteCallLeavesThePrecisionStateOfOneCall) {
    const auto load = [&] {
        for (size_t i = 0; i < kProjectCode.size(); ++i) psx_host_write_word(kProject + 4 * uint32_t(i), kProjectCode[i]);
        const std::vector<uint32_t> m = project_main_code();
        for (size_t i = 0; i < m.size(); ++i) psx_host_write_word(kProjectMain + 4 * uint32_t(i), m[i]);
        dirty_ram_mark_executable_range(kProject & 0x1FFFFFu, 0x200);
    };
    const auto run = [&] {
        gte_reset_runtime();
        pgxp_invalidate_all();
        gte_ws_set_suppress(1);  // counts the depths of wide projections
        gte_set_display_aspect(16, 9);
        for (auto [n, v] : {std::pair{0u, 0x1000u}, {2u, 0x1000u}, {4u, 0x1000u}, {7u, 0x100u}, {26u, 0x100u}})
            gte_write_ctrl(&cpu, n, v);
        cpu.cop0[PSX_COP0_SR] |= 0x40000000u;  // GTE usable, as a game's start-up makes it
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = kReturn;
        EXPECT_EQ(dirty_ram_dispatch(&cpu, kProjectMain, 0), 1);
        return std::pair{gte_side_state(), psx_read_word(kOut)};
    };
    struct Restore {
        ~Restore() {
            overlay_loader_set_diff_mode(0);
            pgxp_set_enabled(0);
            gte_reset_settings();
        }
    } restore;
    pgxp_set_enabled(1);
    load();
    const auto [interp, interp_sxy] = run();
    ASSERT_EQ(interp.sz_n, 1) << "one projection noted";
    ASSERT_EQ(interp.valid[2], 1) << "PGXP followed the projection";

    psx_test::ModuleRecipe recipe;
    recipe.functions = {{kProject, kProjectCode}};
    ASSERT_EQ(psx_test::module_build(recipe, tier() / name_for(kProject, kProjectCode)), "");
    InterpTest::SetUp();
    load();
    init_loader();
    overlay_loader_set_diff_mode(1);
    const auto [shadowed, shadowed_sxy] = run();
    std::string dump(65536, '\0');
    dump.resize(size_t(overlay_loader_dump_shadow(dump.data(), int(dump.size()))));
    EXPECT_NE(dump.find("\"shadow_calls\":1,"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"skipped_device\":0"), std::string::npos) << "the call was recorded whole: " << dump;
    EXPECT_EQ(dump.find("\"kind\":16"), std::string::npos) << "the native side ran: " << dump;
    EXPECT_EQ(shadowed_sxy, interp_sxy);
    const auto show = [](const GteSideState& g) {
        std::string t = "depths " + std::to_string(g.sz_n) + " min " + std::to_string(g.sz_min) + "; FIFO";
        for (int i = 0; i < 3; ++i)
            t += " [" + std::to_string(g.valid[i]) + " " + std::to_string(g.word[i]) + " " + std::to_string(g.x[i]) + "," +
                 std::to_string(g.y[i]) + "]";
        return t;
    };
    EXPECT_TRUE(shadowed == interp) << show(shadowed) << "\nwithout the native run: " << show(interp);
}

// An escape out of a shadowed call's native side (a thread switch at the scheduler, an exception)
// reaches the loader's clean-up, which closes the GTE sandbox the call opened: PGXP follows the
// game again afterwards.
TEST_F(OverlayModules, AnEscapeOutOfTheShadowClosesTheGteSandbox) {
    const IrqServiceHooks saved = irq_service_hooks;
    init_loader();
    pgxp_set_enabled(1);
    for (int scheduler = 0; scheduler < 2; ++scheduler) {
        ovl::g_shadow_active = 1;
        ASSERT_EQ(gte_replay_side_effects_begin(), 1);
        ASSERT_EQ(pgxp_active(), 0);
        if (scheduler) irq_service_hooks.shadow_scheduler_escape_fixup();
        else irq_service_hooks.shadow_escape_fixup(0);
        EXPECT_EQ(ovl::g_shadow_active, 0) << scheduler;
        EXPECT_EQ(pgxp_active(), 1) << scheduler;
        EXPECT_EQ(gte_replay_side_effects_begin(), 1) << "the sandbox was closed: " << scheduler;
        gte_replay_side_effects_end();
    }
    pgxp_set_enabled(0);
    irq_service_set_hooks(&saved);
}

// The machine tells the GTE when a shadowed call runs: its NCLIP then leaves the precision
// notes alone, as the replayed side must not change them.
TEST(OverlayShadowGte, TheAssembledMachineTellsTheGteOfAShadowedCall) {
    psx_test::TestCpu cpu{};
    psx_test::spine_machine_reset(cpu);
    ovl::g_shadow_active = 1;
    EXPECT_EQ(gte_hook_shadow_diff_active(), 1);
    ovl::g_shadow_active = 0;
    EXPECT_EQ(gte_hook_shadow_diff_active(), 0);
}

// A session that loads no module asks the loader on every transfer out of the fast page; those
// questions must not make its tables (2 MiB of indexes and rings) for nothing.
TEST(OverlayLoaderUnmade, TheDispatchQuestionsMakeNoLoader) {
    overlay_loader_forget();
    CPUState cpu{};
    const auto in_use = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t before = in_use();
    for (uint32_t target : {0x80010000u, 0x80100000u, 0xBFC00000u}) {
        EXPECT_EQ(overlay_loader_dispatch(&cpu, target), 0);
        EXPECT_EQ(overlay_loader_call_native(&cpu, target), 0);
        EXPECT_EQ(overlay_loader_is_candidate(target), 0);
        uint8_t resident = 1;
        EXPECT_EQ(psx_overlay_resident_crc_at(target, &resident), 0u);
        EXPECT_EQ(resident, 0);
    }
    // Far below one table of the loader (256 KiB), far above what the checks themselves allocate.
    EXPECT_LT(in_use() - before, size_t(64) << 10) << "a question made the loader";
}
