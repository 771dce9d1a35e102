// The render-pass checkpoint of the emulated machine: what a pass could change (CPU record, RAM,
// scratchpad, instruction-cache tags, interrupt and timer state, DMA, GPU registers, the host's
// nesting counters, the GTE's render pose and precision shadows, mod arenas) saved before the
// pass and put back after it, and the state hash that verification compares. Devices that are not
// saved here (SPU, CD-ROM drive, controller ports, MDEC) are kept out of a pass by the access
// policy. One checkpoint per process; the RAM copy lives for the process and only grows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom/cdrom.h"
#include "cop/gte.h"
#include "cop/gte_precision.h"
#include "cop/mdec.h"
#include "core/dma.h"
#include "core/guest_context.h"
#include "core/interrupts.h"
#include "core/io_dispatch.h"
#include "core/memory.h"
#include "core/memory_arenas.h"
#include "core/memory_hooks.h"
#include "core/psx_cycle_scale.h"
#include "core/psx_icache.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "enhance/render_pass_internal.h"
#include "exec/dirty_ram_interp.h"
#include "exec/irq_delivery.h"
#include "exec/overlay_loader.h"
#include "gpu/gpu.h"
#include "mods/mod_plugins.h"
#include "sio/sio_snapshot.h"
#include "spu/spu.h"

// The code copies the emulated machine into one static record and two growing heap buffers, and
// writes it back after a pass. rp_checkpoint_take must succeed before checkpoint_restore or
// rp_nesting_balanced means anything, because both read what it left in s_ck. The balance check
// has to run before the restore, which puts the saved counters back and so removes the differences
// it looks for. state_hash reads only the live machine, so its value can be compared before and
// after a pass. The size assertion stops the build when the CPU record changes, since the copies
// here and the fields picked for the hash depend on its layout.
static_assert(sizeof(CPUState) == 648, "the checkpoint copies the whole CPU record");

namespace {

// Host-side counters and hooks that the guest's own memory and registers do not show. nesting_now
// gathers them, nesting_put writes them back and rp_nesting_balanced compares them, so a new field
// has to be considered in all three.
struct Nesting {
    int32_t call_unit;  // interpreter nesting (mixed-mode depth)
    int32_t dma_depth;
    int32_t store_depth;
    int32_t interp_active;
    int32_t exec_phase;
    int32_t precise;
    uint32_t safe_resume_pc;
    int32_t exception_nest;
    uint32_t host_call_depth;
    void (*flush_hook)(void);
    uint32_t span_lo, span_hi;
    ModHookContext mod;
    // Recorded but not written back by nesting_put; the balance check holds the current value
    // against g_rp.freeze instead.
    int32_t cycle_defer;
    DirtyRamLdDelay ld_delay;  // a load the pass's first instructions would have completed
    int32_t native_depth;
    uint32_t native_entry;
};

// The part of the checkpoint whose size is fixed at build time. RAM and DMA sizes are asked for at
// run time, so their bytes live in separate buffers and only their lengths are kept here.
struct RenderPassCheckpoint {
    CPUState cpu;
    uint8_t scratchpad[1024];
    uint32_t icache_tv[PSX_ICACHE_WORDS];
    uint32_t i_stat, i_mask;
    uint32_t since_vblank;
    uint16_t counters[3], targets[3];
    uint32_t modes[3], toggles[3], remainders[3];
    uint64_t store_count, mmio_count;
    uint32_t last_store_pc, current_function;
    uint32_t dma_size;
    // Bytes of RAM the last take stored, which can be less than s_ram_copy_cap. The restore copies
    // this many.
    uint32_t ram_size;
    Nesting nesting;
    GteRenderPose pose;
};

RenderPassCheckpoint s_ck;
uint8_t* s_ram_copy = nullptr;
// Allocated size, not the valid length: after a take of 8 MiB, one of 2 MiB keeps the larger
// buffer and only ram_size drops.
size_t s_ram_copy_cap = 0;
uint8_t* s_dma_copy = nullptr;
size_t s_dma_copy_cap = 0;

// Used both for the saved record and for the later comparison, so both sides are gathered in the
// same way.
Nesting nesting_now() {
    Nesting n{};
    n.call_unit = interp_state().g_mixed_depth;
    n.dma_depth = dma_exec_depth();
    n.store_depth = memory_host_store_depth();
    n.interp_active = interp_state().g_dirty_interp_active;
    n.exec_phase = cpu_exec_phase();
    n.precise = interp_state().g_precise_mode;
    n.safe_resume_pc = interp_state().g_dirty_safe_resume_pc;
    n.exception_nest = irq_exception_nest_depth();
    n.host_call_depth = irq_snapshot_host_call_depth();
    n.flush_hook = memory_overlay_flush();
    dirty_ram_span_get(&n.span_lo, &n.span_hi);
    mod_runtime_function_entry_context_save(&n.mod);
    n.cycle_defer = psx_cycles_block_defer();
    dirty_ram_ld_delay_save(&n.ld_delay);
    overlay_loader_native_nesting(&n.native_depth, &n.native_entry);
    return n;
}

void nesting_put(const Nesting& n) {
    interp_set_nesting(n.call_unit, n.interp_active, n.precise, n.safe_resume_pc);
    dma_set_exec_depth(n.dma_depth);
    memory_set_host_store_depth(n.store_depth);
    cpu_set_exec_phase(n.exec_phase);
    irq_set_nesting(n.exception_nest, n.host_call_depth);
    memory_set_overlay_flush(n.flush_hook);
    // Comes after the store depth and the flush hook are set, so that the refresh runs with the
    // restored values and not those of the pass.
    memory_store_modes_refresh();
    dirty_ram_span_set(n.span_lo, n.span_hi);
    mod_runtime_function_entry_context_restore(&n.mod);
    dirty_ram_ld_delay_restore(&n.ld_delay);
    overlay_loader_set_native_nesting(n.native_depth, n.native_entry);
}

// FNV-1a, 64-bit words and single bytes, from the offset basis.
struct Fnv {
    uint64_t h = 0xcbf29ce484222325ull;
    // Mixes eight bytes with a single multiply, so the result differs from FNV-1a run byte by byte
    // over the same data. Hashes compare only with others made by this code.
    void word(uint64_t w) { h = (h ^ w) * 0x100000001b3ull; }
    void byte(uint8_t b) { h = (h ^ b) * 0x100000001b3ull; }
    // Takes whole words first and the rest as single bytes: 12 bytes make one word step and four
    // byte steps. Splitting the same data over two calls can therefore change the hash. The memcpy
    // allows a pointer that is not aligned to eight bytes.
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            word(w);
        }
        for (; i < n; i++) byte(b[i]);
    }
};

// Hashes a device through a temporary copy of its snapshot; a size of 0 adds nothing. The writer
// is a plain function pointer, so the lambdas passed in cannot capture, which is why the DMA one
// asks for its size again.
void hash_device(Fnv& f, uint32_t size, void (*write)(uint8_t*)) {
    if (size == 0) return;
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(size));
    if (!buf) return;
    write(buf);
    f.bytes(buf, size);
    std::free(buf);
}

void add_item(std::string& out, const char* text) {
    if (!out.empty()) out += ", ";
    out += text;
}

}  // namespace

// True when both buffers exist and the last take used the sizes the machine has now. It says
// nothing about whether the contents are still current.
int rp_checkpoint_copies_ready(void) {
    return s_ram_copy && s_dma_copy && s_ck.ram_size == psx_ram_size() &&
           s_ck.dma_size == uint32_t(dma_snapshot_bytes());
}

uint64_t rp_checkpoint_ram_bytes(void) { return psx_ram_size(); }

// Everything that can fail comes first: the two buffers, then the GPU save. An early return
// therefore leaves the fields of s_ck as they were, and past the GPU save the function always
// reaches its end.
int rp_checkpoint_take(CPUState* cpu, const char** why) {
    const size_t ram = psx_ram_size();
    if (s_ram_copy_cap < ram) {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // allocated; the old buffer and its capacity stay usable.
        void* grown = std::realloc(s_ram_copy, ram);
        // The comma expression stores the reason in *why and then returns 0.
        if (!grown) return *why = "checkpoint_ram", 0;
        s_ram_copy = static_cast<uint8_t*>(grown);
        s_ram_copy_cap = ram;
    }
    const int dma_bytes = dma_snapshot_bytes();
    // The null test forces an allocation on the first take even if the size were 0, where the
    // capacity comparison alone would be false.
    if (!s_dma_copy || s_dma_copy_cap < size_t(dma_bytes)) {
        void* grown = std::realloc(s_dma_copy, size_t(dma_bytes));
        if (!grown) return *why = "checkpoint_dma", 0;
        s_dma_copy = static_cast<uint8_t*>(grown);
        s_dma_copy_cap = size_t(dma_bytes);
    }
    if (!gpu_pass_checkpoint_save()) return *why = "checkpoint_gpu", 0;
    RenderPassCheckpoint& c = s_ck;
    std::memcpy(&c.cpu, cpu, sizeof c.cpu);
    c.ram_size = uint32_t(ram);
    std::memcpy(s_ram_copy, memory_get_ram_ptr(), ram);
    std::memcpy(c.scratchpad, memory_get_scratchpad_ptr(), sizeof c.scratchpad);
    std::memcpy(c.icache_tv, psx_icache_tags(), sizeof c.icache_tv);
    c.i_stat = interrupts_stat();
    c.i_mask = interrupts_mask();
    c.since_vblank = interrupts_get_cycles_since_vblank();
    timers_get_snapshot(c.counters, c.modes, c.targets, c.toggles, c.remainders);
    c.dma_size = uint32_t(dma_bytes);
    dma_snapshot_write(s_dma_copy, s_dma_copy_cap);
    c.store_count = memory_guest_store_count();
    c.mmio_count = io_dispatch_access_count();
    c.last_store_pc = memory_last_store_pc();
    c.current_function = psx_current_function();
    c.nesting = nesting_now();
    gte_render_pose_get(&c.pose);
    // Starts the precision checkpoint that checkpoint_restore ends with its rollback.
    gte_precision_checkpoint_begin();
    return 1;
}

// CPU, RAM, timers and the rest of s_ck stay as the last full take stored them, so the machine
// must still match that take when this is called. If the GPU save fails, the precision checkpoint
// is not started again.
int rp_checkpoint_retake_baseline(const char** why) {
    if (!gpu_pass_checkpoint_save()) return *why = "checkpoint_gpu", 0;
    gte_precision_checkpoint_begin();
    return 1;
}

// Needs a successful take. It reads s_ck without changing it, so the saved values are still there
// for a later rp_checkpoint_retake_baseline.
void checkpoint_restore(CPUState* cpu) {
    const RenderPassCheckpoint& c = s_ck;
    gpu_pass_checkpoint_restore();
    dma_snapshot_read(s_dma_copy, c.dma_size);
    timers_set_snapshot(c.counters, c.modes, c.targets, c.toggles, c.remainders);
    interrupts_set_cycles_since_vblank(c.since_vblank);
    interrupts_set_stat(c.i_stat);
    interrupts_set_mask(c.i_mask);
    std::memcpy(memory_get_ram_ptr(), s_ram_copy, c.ram_size);
    // The copy above writes through the raw RAM pointer, past the guest store functions, so the
    // whole range is reported as written here.
    dirty_ram_note_ram_written(0, c.ram_size);
    std::memcpy(memory_get_scratchpad_ptr(), c.scratchpad, sizeof c.scratchpad);
    psx_icache_restore_tags(c.icache_tv);
    // Must precede the Cause change below, which edits the register just copied. With i_stat 0x1
    // and i_mask 0x9 the AND is nonzero and bit 0x400 is set; with i_mask 0x8 it is zero and the
    // bit is cleared.
    std::memcpy(cpu, &c.cpu, sizeof c.cpu);
    // The interrupt-pending bit follows the restored controller, not what the pass left.
    if (c.i_stat & c.i_mask) cpu->cop0[PSX_COP0_CAUSE] |= 0x400u;
    else cpu->cop0[PSX_COP0_CAUSE] &= ~0x400u;
    // The store and access counters go back as well, so the pass does not show in them.
    memory_set_guest_store_count(c.store_count);
    io_dispatch_set_access_count(c.mmio_count);
    memory_set_last_store_pc(c.last_store_pc);
    psx_set_current_function(c.current_function);
    nesting_put(c.nesting);
    gte_render_pose_set(&c.pose);
    // The arenas and the precision shadows are not held in s_ck; their own modules roll them back.
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
}

// Returns 1 when no item was added to the list. A null cpu skips the pending-load test, and a null
// detail or zero size skips only the text. The safe resume PC, the load delay record and the
// native entry are saved and restored but not compared here.
int rp_nesting_balanced(const CPUState* cpu, char* detail, size_t size) {
    const Nesting now = nesting_now(), &was = s_ck.nesting;
    std::string out;
    char item[64];
    // Reports current minus saved: a call unit of 3 against a saved 2 gives "call unit +1". The
    // shared item buffer can be reused because add_item appends its text at once.
    auto delta = [&](const char* name, int32_t a, int32_t b) {
        if (a == b) return;
        std::snprintf(item, sizeof item, "%s %+d", name, int(a - b));
        add_item(out, item);
    };
    delta("cycle deferral", now.cycle_defer, g_rp.freeze.bb_defer);
    delta("call unit", now.call_unit, was.call_unit);
    delta("exception nest", now.exception_nest, was.exception_nest);
    if (now.flush_hook != was.flush_hook) add_item(out, "shard cycle hook");
    delta("DMA depth", now.dma_depth, was.dma_depth);
    delta("host store depth", now.store_depth, was.store_depth);
    if (now.interp_active != was.interp_active) add_item(out, "interpreter flag");
    if (now.precise != was.precise) add_item(out, "precise flag");
    if (now.exec_phase != was.exec_phase) {
        std::snprintf(item, sizeof item, "exec phase %d->%d", now.exec_phase, was.exec_phase);
        add_item(out, item);
    }
    if (cpu && cpu->delay_reg != s_ck.cpu.delay_reg) add_item(out, "pending load");
    // The two depths are added together and reported as one item.
    delta("mod entries", now.mod.function_entry_depth + now.mod.replacement_depth,
          was.mod.function_entry_depth + was.mod.replacement_depth);
    if (now.mod.current_plugin != was.mod.current_plugin) add_item(out, "mod owner");
    if (now.mod.token != was.mod.token || now.mod.finished != was.mod.finished) add_item(out, "mod completion context");
    if (now.host_call_depth != was.host_call_depth) {
        std::snprintf(item, sizeof item, "host adapter depth %u->%u", was.host_call_depth, now.host_call_depth);
        add_item(out, item);
    }
    if (now.span_lo != was.span_lo || now.span_hi != was.span_hi) add_item(out, "guest span");
    // A long list is cut to the caller's buffer; the return value still uses the full one.
    if (detail && size) std::snprintf(detail, size, "%s", out.c_str());
    return out.empty();
}

// The order and grouping of the steps are part of the value, so moving a line changes every hash.
// Beyond what the checkpoint restores, it covers the cycle count and the CD-ROM, SPU, SIO and MDEC
// snapshots, so a pass that disturbed those shows up as a difference.
uint64_t state_hash(const CPUState* cpu) {
    Fnv f;
    // Two registers per word, the even one in the low half: values 1 and 2 give
    // 0x0000000200000001.
    for (int i = 0; i < 32; i += 2) f.word(uint64_t(cpu->gpr[i]) | uint64_t(cpu->gpr[i + 1]) << 32);
    f.bytes(&cpu->hi, 4);
    f.bytes(&cpu->lo, 4);
    f.bytes(cpu->cop0, 96 * 4);
    f.bytes(memory_get_ram_ptr(), psx_ram_size());
    f.bytes(memory_get_scratchpad_ptr(), 1024);
    f.word(render_pass_mod_arenas_hash());
    f.bytes(psx_icache_tags(), PSX_ICACHE_WORDS * sizeof(uint32_t));
    const uint32_t is = interrupts_stat(), im = interrupts_mask(), sv = interrupts_get_cycles_since_vblank();
    f.bytes(&is, 4);
    f.bytes(&im, 4);
    f.bytes(&sv, 4);
    f.word(psx_get_cycle_count());
    // Zeroed first so that a field the snapshot leaves unset does not bring stack contents into
    // the hash.
    PsxGuestCycleScaleRecord scale{};
    psx_guest_cycle_scale_snapshot(&scale);
    f.bytes(&scale, sizeof scale);
    uint16_t counters[3], targets[3];
    uint32_t modes[3], toggles[3], rem[3];
    timers_get_snapshot(counters, modes, targets, toggles, rem);
    f.bytes(counters, sizeof counters);
    f.bytes(modes, sizeof modes);
    f.bytes(targets, sizeof targets);
    f.bytes(toggles, sizeof toggles);
    f.bytes(rem, sizeof rem);
    hash_device(f, uint32_t(dma_snapshot_bytes()), [](uint8_t* b) { dma_snapshot_write(b, size_t(dma_snapshot_bytes())); });
    f.word(gpu_pass_state_hash());
    hash_device(f, cdrom_snapshot_bytes(), [](uint8_t* b) { cdrom_snapshot_write(b); });
    hash_device(f, uint32_t(spu_snapshot_bytes()), [](uint8_t* b) { spu_snapshot_write(b); });
    hash_device(f, sio_snapshot_bytes(), [](uint8_t* b) { sio_snapshot_write(b); });
    hash_device(f, mdec_snapshot_bytes(), [](uint8_t* b) { mdec_snapshot_write(b); });
    return f.h;
}

// The table is static, so the returned pointer stays valid, and the count follows from the array
// when a row is added.
const PsxStateRecord* rp_checkpoint_state_records(size_t* count) {
    // The machine an open pass returns to, kept with the pass itself.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("render_pass.checkpoint", s_ck, PSX_STATE_SESSION),
        PSX_STATE_RECORD("render_pass.checkpoint_ram", s_ram_copy, PSX_STATE_SESSION),
        PSX_STATE_RECORD("render_pass.checkpoint_ram_capacity", s_ram_copy_cap, PSX_STATE_SESSION),
        PSX_STATE_RECORD("render_pass.checkpoint_dma", s_dma_copy, PSX_STATE_SESSION),
        PSX_STATE_RECORD("render_pass.checkpoint_dma_capacity", s_dma_copy_cap, PSX_STATE_SESSION),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
