// Interrupt delivery on the execution spine's scripted backend: entry and exit of the handler,
// vectors, delay slots and the reference GPU timing's rules, nesting and cooldowns, the delivery
// record ring, the timing wire and the idle detector, and a shared session's presents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/source_gpu_runtime.h"
#include "exec/idle_skip.h"
#include "core/interrupt_state.h"
#include "core/interrupts.h"
#include "exec/irq_delivery_internal.h"
#include "core/psx_video_timing.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/netplay_probe.h"
#include "gpu/gpu.h"
#include "diag/guest_traces.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_fiber.h"
#include "tests/exec/spine_fixture.h"
#include "tests/support/spine_fake_backend.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

using psx_test::g_fake_dispatch;
using psx_test::g_fake_log;
using spine_test::Spine;

// ---- interrupt delivery ----

TEST_F(Spine, DeliveryEntersTheHandlerWithEpcCauseAndPushedSr) {
    w(0x80000080u, 0x3C1A8002u);  // lui k0, 0x8002
    w(0x80000084u, 0x275A0100u);  // addiu k0, k0, 0x100
    static CPUState seen;
    g_fake_dispatch = [](CPUState* c, uint32_t) { seen = *c; };
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.delay_reg = 5;
    cpu.delay_value = 0xABCD;
    cpu.gpr[5] = 1;
    pend_vblank();
    psx_check_interrupts_at(&cpu, 0x80010040u);
    ASSERT_EQ(g_fake_log.dispatches.size(), 1u);
    EXPECT_EQ(g_fake_log.dispatches[0], 0x80020100u);
    EXPECT_EQ(seen.cop0[PSX_COP0_EPC], 0x80010040u);
    EXPECT_EQ(seen.cop0[PSX_COP0_CAUSE] & 0x7C, 0u) << "ExcCode 0: interrupt";
    EXPECT_EQ(seen.cop0[PSX_COP0_CAUSE] & 0x400, 0x400u) << "IP2";
    EXPECT_EQ(seen.cop0[PSX_COP0_SR], 0x404u);
    EXPECT_EQ(seen.gpr[5], 0xABCDu) << "load delay committed at entry";
    EXPECT_EQ(seen.gpr[26], 0x80020100u) << "the stub's register holds the handler";
    EXPECT_EQ(g_irq_delivery_counts.g_irq_deliver_count, 1u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u) << "popped at exit";
}

TEST_F(Spine, VectorThatIsNotALuiAddiuPairRunsAsCode) {
    const uint32_t vectors[][2] = {
        {0x3C1A8002u, 0x375A0100u},  // lui + ori: not the decoded pair
        {0x241A8002u, 0x275A0100u},  // addiu + addiu
        {0x3C1A8002u, 0x277A0100u},  // addiu k0, k1: from another register
    };
    cpu.cop0[PSX_COP0_SR] = 0x401;
    for (const auto& v : vectors) {
        g_fake_log.dispatches.clear();
        w(0x80000080u, v[0]);
        w(0x80000084u, v[1]);
        pend_vblank();
        irq_delivery_reset();
        psx_check_interrupts_at(&cpu, 0x80010040u);
        ASSERT_EQ(g_fake_log.dispatches.size(), 1u);
        EXPECT_EQ(g_fake_log.dispatches[0], 0x80000080u) << std::hex << v[0] << " " << v[1];
    }
}

TEST_F(Spine, BevDeliveryEntersTheRomVectorAndMaskedLinesWait) {
    cpu.cop0[PSX_COP0_SR] = 0x400401u;
    pend_vblank();
    psx_check_interrupts_at(&cpu, 0x80010040u);
    ASSERT_EQ(g_fake_log.dispatches.size(), 1u);
    EXPECT_EQ(g_fake_log.dispatches[0], 0xBFC00180u);
    for (uint32_t sr : {0x400u, 0x001u}) {
        irq_delivery_reset();
        cpu.cop0[PSX_COP0_SR] = sr;
        psx_check_interrupts_at(&cpu, 0x80010040u);
        EXPECT_EQ(g_irq_delivery_counts.g_irq_deliver_count, 0u);
        EXPECT_EQ(g_irq_delivery_counts.s_irq_path_fast_sr, 1u);
    }
}

TEST_F(Spine, DelaySlotDeliveryReportsTheBranch) {
    static CPUState seen;
    g_fake_dispatch = [](CPUState* c, uint32_t) { seen = *c; };
    for (int taken = 0; taken < 2; ++taken) {
        irq_delivery_reset();
        cpu.cop0[PSX_COP0_SR] = 0x401;
        pend_vblank();
        EXPECT_EQ(psx_check_interrupts_delay_slot(&cpu, 0x80010044u, 0x80010100u, taken, 0), 1);
        EXPECT_EQ(seen.cop0[PSX_COP0_EPC], 0x80010040u);
        EXPECT_EQ(seen.cop0[PSX_COP0_CAUSE] >> 31, 1u) << "BD";
        EXPECT_EQ((seen.cop0[PSX_COP0_CAUSE] >> 30) & 1, uint32_t(taken)) << "BT";
        EXPECT_EQ(seen.cop0[6], 0x80010100u);
    }
}

// Under the reference GPU timing an interrupt waits while the resume instruction is a GTE one
// (in a delay slot too), and the resume instruction's coprocessor number reaches Cause.
TEST_F(Spine, ReferenceGpuTimingTakesNoInterruptInFrontOfACop2Instruction) {
    static CPUState seen;
    g_fake_dispatch = [](CPUState* c, uint32_t) { seen = *c; };
    const uint32_t kCop2 = 0x4A180001u, kCop1Word = 0x44000000u, kNop = 0;
    struct Case {
        int reference_gpu;
        uint32_t word;
        uint64_t delivered;
        uint32_t cop_bits;
    } const cases[] = {
        {0, kCop2, 1, 0}, {1, kCop2, 0, 0}, {1, kNop, 1, 0}, {1, kCop1Word, 1, 0x10000000u},
    };
    for (const Case& c : cases) {
        irq_delivery_reset();
        reference_gpu_set_active(c.reference_gpu);
        w(0x80010040u, c.word);
        cpu.cop0[PSX_COP0_SR] = 0x401;
        pend_vblank();
        EXPECT_EQ(psx_irq_opcode_eligible(0x80010040u), c.reference_gpu && c.word == kCop2 ? 0 : 1);
        psx_check_interrupts_at(&cpu, 0x80010040u);
        EXPECT_EQ(g_irq_delivery_counts.g_irq_deliver_count, c.delivered) << c.reference_gpu << " " << c.word;
        if (c.delivered) {
            EXPECT_EQ(seen.cop0[PSX_COP0_CAUSE] & 0x30000000u, c.cop_bits) << c.word;
        }
        // The same instruction in a branch-delay slot.
        irq_delivery_reset();
        cpu.cop0[PSX_COP0_SR] = 0x401;
        pend_vblank();
        EXPECT_EQ(psx_check_interrupts_delay_slot(&cpu, 0x80010044u, 0x80010100u, 0, c.word), int(c.delivered));
    }
    reference_gpu_set_active(0);
}

// Under the reference GPU timing the delivery first fetches the resume instruction: through the
// interpreter's checkpoint (which names the resume PC) and the instruction cache, then one pipeline
// step: one cycle, or nothing while a load in flight counts down.
TEST_F(Spine, ReferenceGpuTimingFetchesTheResumeInstructionBeforeTheHandler) {
    g_fake_dispatch = [](CPUState*, uint32_t) {};
    static uint32_t boundary_pc, checkpoint_pc, delivering;
    static int boundaries;
    const PsxStepBoundaryFn saved_boundary = psx_cpu_step_boundary_hook();
    const int32_t saved_icache = psx_icache_active();
    psx_cpu_set_step_boundary_hook([](CPUState*, uint32_t pc, uint64_t) {
        ++boundaries;
        boundary_pc = pc;
        checkpoint_pc = dirty_ram_checkpoint_pc(0);
        delivering = g_irq_delivery.g_psx_irq_delivering;
    });
    psx_icache_set_active(1);
    w(0x80010040u, 0);
    // Cycles one delivery at 0x80010040 costs; the load-use interlock is armed on register 5
    // with `wait` cycles left when `wait` is non-zero.
    auto delivery_cycles = [&](int reference_gpu, uint8_t wait) {
        irq_delivery_reset();
        reference_gpu_set_active(reference_gpu);
        cpu.load_wait_reg = wait ? 5 : 0;
        cpu.load_ready[0] = 0;
        cpu.load_ready[5] = wait;
        cpu.cop0[PSX_COP0_SR] = 0x401;
        pend_vblank();
        psx_cycles_settle();
        const uint64_t before = psx_get_cycle_count();
        psx_check_interrupts_at(&cpu, 0x80010040u);
        psx_cycles_settle();
        EXPECT_EQ(g_irq_delivery_counts.g_irq_deliver_count, 1u);
        return psx_get_cycle_count() - before;
    };
    boundaries = 0;
    const uint64_t native = delivery_cycles(0, 0);
    EXPECT_EQ(boundaries, 0);
    psx_icache_reset();
    const uint64_t miss = delivery_cycles(1, 0);
    EXPECT_EQ(boundaries, 1);
    EXPECT_EQ(boundary_pc, 0x80010040u);
    EXPECT_EQ(checkpoint_pc, 0x80010040u);
    EXPECT_EQ(delivering, 1u);
    EXPECT_EQ(g_irq_delivery.g_psx_irq_delivering, 0u);
    EXPECT_EQ(dirty_ram_checkpoint_pc(0), 0u);
    EXPECT_GT(miss, native + 1);  // the line fill, then the step
    EXPECT_EQ(delivery_cycles(1, 0), native + 1);  // the line is cached now
    EXPECT_EQ(delivery_cycles(1, 3), native);      // the step overlaps the load in flight
    EXPECT_EQ(cpu.load_ready[5], 2);
    // A resume PC outside RAM and the BIOS ROM is not fetched.
    irq_delivery_reset();
    boundaries = 0;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    pend_vblank();
    psx_check_interrupts_at(&cpu, 0x1F800010u);
    EXPECT_EQ(boundaries, 0);
    cpu.load_wait_reg = 0;
    cpu.load_ready[5] = 0;
    reference_gpu_set_active(0);
    psx_icache_reset();  // before the switch goes back: the reset would settle an unset switch to on
    psx_icache_set_active(saved_icache);
    psx_cpu_set_step_boundary_hook(saved_boundary);
}

TEST_F(Spine, NoResumePcUsesTheStubAndAThirdNestedEntryIsRefused) {
    static uint32_t epc_seen;
    g_fake_dispatch = [](CPUState* c, uint32_t) { epc_seen = c->cop0[PSX_COP0_EPC]; };
    w(0x80000048u, 0x12345678u);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    pend_vblank();
    psx_check_interrupts(&cpu);
    EXPECT_EQ(epc_seen, 0x80000048u);
    EXPECT_EQ(r(0x80000048u), 0u) << "resume stub written as a NOP";

    irq_delivery_reset();
    static int depth_seen;
    depth_seen = 0;
    g_fake_dispatch = [](CPUState* c, uint32_t) {
        ++depth_seen;
        c->cop0[PSX_COP0_SR] |= 1;  // the handler re-enables interrupts
        psx_check_interrupts_at(c, 0x80020000u);
    };
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_check_interrupts_at(&cpu, 0x80010040u);
    EXPECT_EQ(depth_seen, 2) << "one nested entry, the third refused";
    EXPECT_EQ(g_irq_delivery_counts.g_nestgate_depth, 1u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(Spine, CooldownsFollowTheAcknowledgement) {
    struct Case {
        const char* name;
        uint32_t ack;  // bits the handler clears
        uint64_t blocked;
    };
    const Case cases[] = {
        {"not acknowledged", 0, 0x2000},
        {"acknowledged", 1, 0x80},
        {"controller port acknowledged", 0x80, 0},
    };
    for (const Case& c : cases) {
        irq_delivery_reset();
        static uint32_t ack;
        ack = c.ack;
        g_fake_dispatch = [](CPUState*, uint32_t) { interrupts_set_stat(interrupts_stat() & (~ack)); };
        cpu.cop0[PSX_COP0_SR] = 0x401;
        interrupts_set_stat(c.ack == 0x80 ? 0x81 : 1);
        interrupts_set_mask(interrupts_stat());
        psx_check_interrupts_at(&cpu, 0x80010040u);
        EXPECT_EQ(g_irq_delivery_counts.g_irq_deliver_count, 1u) << c.name;
        interrupts_set_stat(1);
        EXPECT_EQ(psx_interrupt_cooldown_active(), c.blocked != 0) << c.name;
        if (c.blocked) {
            psx_cycles_settle();
            psx_advance_cycles(uint32_t(c.blocked) - 8);
            psx_check_interrupts_at(&cpu, 0x80010040u);
            EXPECT_EQ(g_irq_delivery_counts.g_irq_deliver_count, 1u) << c.name << ": still cooling down";
            psx_advance_cycles(16);
            psx_check_interrupts_at(&cpu, 0x80010040u);
            EXPECT_EQ(g_irq_delivery_counts.g_irq_deliver_count, 2u) << c.name << ": delivered after the cooldown";
        }
    }
}

TEST_F(Spine, RfeEscapeLeavesTheHandlerAndRestoresTheContext) {
    g_fake_dispatch = [](CPUState* c, uint32_t) {
        c->gpr[16] = 0xDEAD;
        interrupts_set_stat(0);
        c->cop0[PSX_COP0_SR] = cpu_sr_pop(c->cop0[PSX_COP0_SR]);
        c->pc = c->cop0[PSX_COP0_EPC];
        psx_rfe_mark_escape();
        psx_rfe_escape_check(c);
        ADD_FAILURE() << "the escape did not leave the handler";
    };
    cpu.gpr[16] = 7;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    pend_vblank();
    psx_check_interrupts_at(&cpu, 0x80010040u);
    EXPECT_EQ(cpu.pc, 0x80010040u);
    EXPECT_EQ(cpu.gpr[16], 7u) << "returned to EPC: registers back";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(g_irq_delivery.g_exc_escape_reason, 0u);
}

// ---- delivery record ring ----

// One delivery's entry: the entry fields as the machine stood, the exit fields as the handler left
// it, and the handler's cycles booked to the line that was pending.
TEST_F(Spine, DeliveryRecordHoldsEntryAndExitFields) {
    thread_tables();
    w(0x80079D44u, 0xD44D44u);
    g_fake_dispatch = [](CPUState* c, uint32_t) {
        c->gpr[2] = 0x1111;
        c->gpr[3] = 0x2222;
        c->gpr[31] = 0x3333;
        c->pc = c->cop0[PSX_COP0_EPC];
        interrupts_set_stat(0);
        psx_advance_cycles(300);
        psx_cycles_settle();
    };
    cpu.gpr[2] = 0xA;
    cpu.gpr[3] = 0xB;
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[31] = 0xC;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    psx_cycles_settle();
    const uint64_t at = psx_get_cycle_count();
    pend_vblank();
    psx_check_interrupts_at(&cpu, 0x80010040u);
    ASSERT_EQ(g_irq_delivery_counts.g_irqctx_seq, 1u);
    const PsxIrqCtxEntry* e = psx_irqctx_entry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->seq, 0u);
    EXPECT_EQ(e->cycle, at);
    EXPECT_EQ(e->istat, 1u);
    EXPECT_EQ(e->imask, 1u);
    EXPECT_EQ(e->sr, 0x401u) << "SR before the push";
    EXPECT_EQ(e->d44, 0xD44D44u);
    EXPECT_EQ(e->vblank, 1u);
    EXPECT_EQ(e->take_pc, 0x80010040u);
    EXPECT_EQ(e->real_epc, 0x80010040u);
    EXPECT_EQ(e->entry_sp, 0x801FFF00u);
    EXPECT_EQ((std::vector<uint32_t>{e->v0_saved, e->v1_saved, e->ra_saved}), (std::vector<uint32_t>{0xA, 0xB, 0xC}));
    EXPECT_EQ((std::vector<uint32_t>{e->v0_exit, e->v1_exit, e->ra_exit}),
              (std::vector<uint32_t>{0x1111, 0x2222, 0x3333}));
    EXPECT_EQ(e->exit_pc, 0x80010040u);
    EXPECT_EQ(e->restored, 1u);
    EXPECT_EQ(e->same_thread, 1u);
    EXPECT_EQ(e->exit_reason, 0u);
    EXPECT_GE(e->exit_cycle, at + 300);
    EXPECT_EQ(g_irq_delivery_counts.g_exc_cycles_total, e->exit_cycle - e->cycle);
    EXPECT_EQ(g_irq_delivery_counts.g_exc_src_cycles[0], g_irq_delivery_counts.g_exc_cycles_total);
    EXPECT_EQ(g_irq_delivery_counts.g_exc_src_deliveries[0], 1u);
    EXPECT_EQ(cpu.gpr[2], 0xAu) << "registers restored after the record kept the handler's";
}

// The ring keeps the newest 4,096 deliveries under a sequence that never wraps; older entries
// are gone, not aliased.
TEST_F(Spine, DeliveryRingWrapsKeepingTheNewest4096) {
    g_fake_dispatch = [](CPUState* c, uint32_t) { c->gpr[2] = uint32_t(g_irq_delivery_counts.g_irqctx_seq); };
    cpu.cop0[PSX_COP0_SR] = 0x401;
    constexpr uint64_t kTotal = PSX_IRQCTX_RING_SIZE + 5;
    for (uint64_t i = 0; i < kTotal; ++i) {
        pend_vblank();
        interrupt_state_set_cooldown_end(0);
        psx_check_interrupts_at(&cpu, 0x80010040u);
    }
    ASSERT_EQ(g_irq_delivery_counts.g_irqctx_seq, kTotal);
    EXPECT_EQ(g_irq_delivery_counts.g_irq_deliver_count, kTotal);
    for (uint64_t gone : {uint64_t(0), uint64_t(4), kTotal})
        EXPECT_EQ(psx_irqctx_entry(gone), nullptr) << gone;
    for (uint64_t kept : {uint64_t(5), uint64_t(4096), kTotal - 1}) {
        const PsxIrqCtxEntry* e = psx_irqctx_entry(kept);
        ASSERT_NE(e, nullptr) << kept;
        EXPECT_EQ(e->seq, kept);
        EXPECT_EQ(e->v0_exit, uint32_t(kept + 1)) << "exit fields land in the delivery's own entry";
    }
    std::vector<PsxIrqCtxEntry> all(PSX_IRQCTX_RING_SIZE + 10);
    ASSERT_EQ(psx_irqctx_dump(all.data(), uint32_t(all.size())), PSX_IRQCTX_RING_SIZE);
    for (uint32_t i = 0; i < PSX_IRQCTX_RING_SIZE; ++i) ASSERT_EQ(all[i].seq, 5u + i) << "oldest first";
    PsxIrqCtxEntry last[2];
    ASSERT_EQ(psx_irqctx_dump(last, 2), 2u);
    EXPECT_EQ(last[1].seq, kTotal - 1);
}

TEST_F(Spine, SoftwareInterruptIsBookedToTheNoLineSlot) {
    cpu.cop0[PSX_COP0_SR] = 0x101;
    cpu.cop0[PSX_COP0_CAUSE] = 0x100;
    g_fake_dispatch = [](CPUState* c, uint32_t) { c->cop0[PSX_COP0_CAUSE] = 0; };
    psx_check_interrupts_at(&cpu, 0x80010040u);
    ASSERT_EQ(g_irq_delivery_counts.g_irq_deliver_count, 1u);
    EXPECT_EQ(g_irq_delivery_counts.g_exc_src_deliveries[PSX_IRQ_SOURCE_SLOTS - 1], 1u);
    EXPECT_EQ(psx_irqctx_entry(0)->vblank, 0u);
}

// A state load inside the handler re-dispatches at the loaded PC within the same delivery, and
// the record counts it.
TEST_F(Spine, StateLoadInsideTheHandlerCountsARedirect) {
    static int calls;
    calls = 0;
    g_fake_dispatch = [](CPUState* c, uint32_t) {
        if (++calls == 1) {
            c->pc = 0x80030000u;
            psx_restore_state_escape();
        }
        interrupts_set_stat(0);
    };
    cpu.cop0[PSX_COP0_SR] = 0x401;
    pend_vblank();
    psx_check_interrupts_at(&cpu, 0x80010040u);
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(g_fake_log.dispatches.size(), 2u);
    EXPECT_EQ(g_fake_log.dispatches[1], 0x80030000u);
    EXPECT_EQ(psx_irqctx_entry(0)->redirects, 1u);
    EXPECT_EQ(psx_restore_state_escape(), 0) << "outside a handler a state load is no escape";
}

TEST_F(Spine, LastVblankDeliveryLogLooksBackPastOtherLines) {
    g_fake_dispatch = [](CPUState* c, uint32_t) {
        c->pc = c->cop0[PSX_COP0_EPC];
        interrupts_set_stat(0);
    };
    cpu.cop0[PSX_COP0_SR] = 0x401;
    testing::internal::CaptureStderr();
    interrupts_log_last_vblank_irqctx("empty");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing without a VBlank delivery";

    pend_vblank();
    psx_check_interrupts_at(&cpu, 0x80010040u);  // seq 0: VBlank
    interrupt_state_set_cooldown_end(0);
    interrupts_set_stat(4);
    interrupts_set_mask(4);
    psx_check_interrupts_at(&cpu, 0x80010080u);  // seq 1: CD-ROM
    ASSERT_EQ(g_irq_delivery_counts.g_irqctx_seq, 2u);
    for (const char* tag : {"f7", static_cast<const char*>(nullptr)}) {
        testing::internal::CaptureStderr();
        interrupts_log_last_vblank_irqctx(tag);
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.rfind(std::string("ambertide: rb irqctx ") + (tag ? tag : "?") + " vb seq=0 cyc=", 0), 0u) << out;
        EXPECT_NE(out.find("restored=1 same_thr=0 reason=0 exit_pc=80010040 epc=80010040"), std::string::npos)
            << out;
    }
}

// The timing wire and the restore resync act on delivery's own cooldown and deferred switch.
TEST_F(Spine, TimingWireAndResyncReachDelivery) {
    g_fake_dispatch = [](CPUState*, uint32_t) {};  // leaves the line pending: long cooldown
    cpu.cop0[PSX_COP0_SR] = 0x401;
    pend_vblank();
    psx_check_interrupts_at(&cpu, 0x80010040u);
    ASSERT_TRUE(psx_interrupt_cooldown_active());
    uint8_t wire[64];
    ASSERT_EQ(interrupts_timing_wire_write(wire), wire + 64);
    interrupts_init();
    EXPECT_FALSE(psx_interrupt_cooldown_active());
    ASSERT_EQ(interrupts_timing_wire_read(wire, 64), 1);
    EXPECT_TRUE(psx_interrupt_cooldown_active()) << "the loaded cooldown holds delivery back";
    pend_vblank();
    psx_check_interrupts_at(&cpu, 0x80010040u);
    EXPECT_EQ(g_irq_delivery_counts.g_irq_deliver_count, 1u);

    interrupts_resync_after_restore();
    EXPECT_FALSE(psx_interrupt_cooldown_active());
    EXPECT_EQ(psx_last_irq_check_cycle(), ~0ull);
    EXPECT_EQ(interrupts_timing_perturb("irq_cooldown"), 1);
    EXPECT_TRUE(psx_interrupt_cooldown_active()) << "the negative control perturbs the real cooldown";
}

// With idle skip on, a quiet check point is where a wait loop is recognised.
TEST_F(Spine, QuietCheckPointsFeedTheIdleDetector) {
    psx_idle_skip_set_switch(1);
    psx_idle_skip_clear_counts();
    cpu.cop0[PSX_COP0_SR] = 0x401;
    interrupts_set_mask(1);
    psx_advance_cycles(1);
    psx_cycles_settle();
    interrupts_set_cycles_since_vblank(PSX_NTSC_VBLANK_CYCLES - 20000);
    for (int i = 0; i < 6; ++i) {
        psx_advance_cycles(100);
        psx_check_interrupts_at(&cpu, 0x80012340u);
    }
    EXPECT_EQ(psx_idle_skip_counts().g_idle_skip_count, 1u);
    psx_idle_skip_set_switch(-1);
}

}  // namespace

// Under a shared session a VBlank present waits for the next check point that is not inside a
// handler; at the two hold addresses a lone VBlank is left for a later check.
TEST_F(Spine, ASharedSessionPresentsAtTheNextCheckPointOutsideAHandler) {
    static int presents, dispatches;
    presents = dispatches = 0;
    static int netplay;
    psx_session_set_netplay_probe([] { return netplay; });
    gpu_set_vblank_callback([] { return ++presents; });
    g_fake_dispatch = [](CPUState*, uint32_t) { ++dispatches; };
    struct Case {
        int netplay;
        uint32_t in_exception, sr, pc;
        int presents, dispatches;
    } const cases[] = {
        {0, 0, 0x000, 0x80010000u, 0, 0},  // alone, the tick presented at once: nothing deferred
        {1, 0, 0x000, 0x80010000u, 1, 0},
        {1, 1, 0x000, 0x80010000u, 0, 0},  // inside a handler the present waits
        {1, 0, 0x401, 0x80010000u, 1, 1},  // presented before the delivery
        {1, 0, 0x401, 0x8006CD54u, 1, 0},  // a lone VBlank at a hold address goes no further
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "netplay " << c.netplay << " in handler " << c.in_exception << " pc " << std::hex << c.pc);
        irq_delivery_reset();
        gpu_vblank_clear_deferred_present();
        netplay = c.netplay;
        gpu_vblank_tick();  // raises VBlank; arms one deferred present under a shared session
        interrupts_set_mask(1);
        presents = dispatches = 0;
        cpu.cop0[PSX_COP0_SR] = c.sr;
        interrupts_set_in_exception(c.in_exception);
        psx_check_interrupts_at(&cpu, c.pc);
        interrupts_set_in_exception(0);
        EXPECT_EQ(presents, c.presents);
        EXPECT_EQ(dispatches, c.dispatches);
    }
    netplay = 0;
    psx_session_set_netplay_probe(nullptr);
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_clear_deferred_present();
}
