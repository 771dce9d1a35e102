// The core's hook tables for the subsystems above it: a filled entry sees exactly the accesses its
// flag admits, a partial table keeps the other defaults, and null puts the plain machine back.
#include <gtest/gtest.h>

#include <vector>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_hooks.h"
#include "core/trace_hooks.h"
#include "tests/support/mem_fakes.h"

namespace {

// Hooks are installed as lambdas without captures, which convert to plain function pointers and so
// cannot carry test state; what they see goes into static storage such as g_notes. Each test sets
// a table, drives guest accesses or interrupt raises through the normal entry points, then
// compares what was recorded or returned. A mode flag written to g_memory_modes is followed by
// memory_store_modes_refresh before the next access. Tables and flags are global, so tests end by
// putting defaults back and the fixture resets them around each one.
struct Note {
    uint32_t addr;
    int width;
    bool write;
};
std::vector<Note> g_notes;

class CoreHooks : public ::testing::Test {
protected:
    // Runs before each test so that hooks or notes left by an earlier one cannot be counted.
    void SetUp() override {
        mem_test::reset_neighbours();
        g_notes.clear();
    }
    void TearDown() override {
        // A failed ASSERT leaves the test body at once, possibly with a mode still on. TearDown
        // runs even then, so the flags are cleared here and the refresh follows to make the change
        // take effect.
        g_memory_modes.g_ds_recording = 0;
        g_memory_modes.g_ls_mode = 0;
        memory_store_modes_refresh();
        mem_test::reset_neighbours();
    }
};

TEST_F(CoreHooks, ShardNotesSeeEveryGuestAccessOnlyWhileRecording) {
    // Value-initialising the table makes every entry null, and a null entry means "keep the
    // default", so only the two note hooks set below are replaced.
    MemoryHooks h{};
    h.shard_note_read = [](uint32_t a, int w) { g_notes.push_back({a, w, false}); };
    h.shard_note_write = [](uint32_t a, int w) { g_notes.push_back({a, w, true}); };
    memory_set_hooks(&h);
    struct Case {
        int recording;
        size_t notes;
    } cases[] = {{0, 0}, {1, 6}};
    // The hooks stay installed for both cases, so the flag alone decides: 0 gives no notes, 1
    // gives six, from three stores and three loads.
    for (const Case& c : cases) {
        g_notes.clear();
        g_memory_modes.g_ds_recording = c.recording;
        memory_store_modes_refresh();
        psx_write_word(0x80002000u, 1);
        psx_write_half(0x80002004u, 2);
        psx_write_byte(0x80002006u, 3);
        (void)psx_read_word(0x80002000u);
        (void)psx_read_half(0x80002004u);
        (void)psx_read_byte(0x80002006u);
        g_memory_modes.g_ds_recording = 0;
        memory_store_modes_refresh();
        ASSERT_EQ(g_notes.size(), c.notes) << "recording " << c.recording;
    }
    const struct {
        uint32_t addr;
        int width;
    } want[] = {{0x2000u, 4}, {0x2004u, 2}, {0x2006u, 1}, {0x2000u, 4}, {0x2004u, 2}, {0x2006u, 1}};
    // g_notes still holds the recording case, since that one ran last and the list is cleared at
    // the start of each case.
    for (size_t i = 0; i < g_notes.size(); ++i) {
        // The mask drops the segment bits, 0x80002000 becoming 0x2000, so the check holds whether
        // a hook is given the virtual or the physical address.
        EXPECT_EQ(g_notes[i].addr & 0x1FFFFFFFu, want[i].addr) << i;
        EXPECT_EQ(g_notes[i].width, want[i].width) << i;
        EXPECT_EQ(g_notes[i].write, i < 3) << "stores first, then loads: " << i;
    }
}

TEST_F(CoreHooks, PartialTableKeepsDefaultsAndNullRestoresThem) {
    psx_write_word(0x80001000u, 0x1234u);
    MemoryHooks h{};
    h.lockstep_read = [](uint32_t, int, uint32_t) -> uint32_t { return 0xCAFEu; };
    memory_set_hooks(&h);
    ASSERT_NE(g_memory_hooks.hooks.render_pass_store_to, nullptr) << "unfilled entries keep their default";
    ASSERT_NE(g_memory_hooks.hooks.shard_note_read, nullptr);
    // The mode stays at 2 across both reads. The first is answered by the filled hook; the second,
    // after the null table, by the default. Getting 0 there instead of the stored 0x1234 shows
    // that the read still took the replay path.
    g_memory_modes.g_ls_mode = 2;
    memory_store_modes_refresh();
    const uint32_t replayed = psx_read_word(0x80001000u);
    memory_set_hooks(nullptr);
    const uint32_t plain_replay = psx_read_word(0x80001000u);
    g_memory_modes.g_ls_mode = 0;
    memory_store_modes_refresh();
    EXPECT_EQ(replayed, 0xCAFEu) << "the filled replay hook answers";
    EXPECT_EQ(plain_replay, 0u) << "the default replay answers the value it is given";
    // With the mode off the word comes from RAM again, unchanged by the two replayed reads.
    EXPECT_EQ(psx_read_word(0x80001000u), 0x1234u);
}

// Subsystems fill their own entries at different times: a later fill must not undo an earlier
// one's entries or the read trace's switch.
TEST_F(CoreHooks, FillReplacesOnlyTheGivenEntriesAndKeepsTheSwitches) {
    using Read = uint32_t (*)(uint32_t, int, uint32_t);
    using NoteFn = void (*)(uint32_t, int);
    using Trace = void (*)(uint32_t, uint32_t, uint32_t);
    const Read replay = [](uint32_t, int, uint32_t) -> uint32_t { return 1; };
    const NoteFn first = [](uint32_t, int) {}, second = [](uint32_t a, int) { g_notes.push_back({a, 0, false}); };
    const Trace trace = [](uint32_t, uint32_t, uint32_t) {};
    MemoryHooks base{};
    base.lockstep_read = replay;
    base.shard_note_read = first;
    base.mmio_read_trace = trace;
    memory_set_hooks(&base);
    ASSERT_EQ(memory_mmio_read_traced(), 1);
    // Copied by value, so the fill below cannot alter the defaults that the later comparison
    // relies on.
    const MemoryHooks before = *memory_hooks();
    MemoryHooks own{};
    own.shard_note_read = second;
    memory_hooks_fill(&own);
    const MemoryHooks after = *memory_hooks();
    EXPECT_EQ(after.shard_note_read, second);
    EXPECT_EQ(after.lockstep_read, replay) << "another subsystem's entry stays";
    EXPECT_EQ(after.mmio_read_trace, trace);
    EXPECT_EQ(after.render_pass_store_to, before.render_pass_store_to) << "a default stays";
    EXPECT_EQ(memory_mmio_read_traced(), 1) << "the switch is the trace owner's";
    // Null means opposite things to the two calls: a fill with null changes nothing, while setting
    // a null table restores the defaults and turns the read trace off.
    memory_hooks_fill(nullptr);
    EXPECT_EQ(memory_hooks()->shard_note_read, second);
    memory_set_hooks(nullptr);
    EXPECT_EQ(memory_mmio_read_traced(), 0);
}

TEST_F(CoreHooks, DeviceTraceSeesRaisedLinesUntilTheTableIsCleared) {
    // Static so that the captureless lambda can reach it. It therefore survives a repeated run of
    // the test and has to be cleared first.
    static std::vector<std::pair<int, int>> seen;
    seen.clear();
    CoreTraceHooks t{};
    t.device = [](int line, int source) { seen.push_back({line, source}); };
    core_trace_set_hooks(&t);
    psx_irq_raise(0, 7);
    psx_irq_raise(3, 2);
    core_trace_set_hooks(nullptr);
    // Raised after the table was cleared, so it must not become a third entry in seen.
    psx_irq_raise(4, 1);
    g_interrupts.i_stat = 0;
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(0, 7));
    EXPECT_EQ(seen[1], std::make_pair(3, 2));
    event_ring_record_aux(1, 2, 3);  // unset entries are safe to call
    gpu_timeline_note(1, 2, 3);
}

}  // namespace
