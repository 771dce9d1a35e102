// The execution spine on a scripted backend: scheduler turns and escapes, BIOS threads, system
// calls and stub decoding, the misalignment report, BIOS HLE event calls and the backend registry.
#include <gtest/gtest.h>

#include <csetjmp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/fatal_stop.h"
#include "gpu/source_gpu_runtime.h"
#include "core/interrupts.h"
#include "exec/irq_delivery_internal.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "diag/guest_traces.h"
#include "exec/bios_hle_internal.h"
#include "exec/exec_hooks.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_fiber.h"
#include "exec/scheduler_internal.h"
#include "exec/traps.h"
#include "platform/fiber.h"
#include "tests/exec/spine_fixture.h"
#include "tests/support/spine_fake_backend.h"
#include "tests/support/spine_machine.h"
#include "tests/support/test_paths.h"

namespace {

using psx_test::g_fake_dispatch;
using psx_test::g_fake_log;
using spine_test::Spine;
using spine_test::Halt;

// The path is relative, so this reads from the current working directory. When the file does not
// exist the result is an empty string, so a missing report fails an expectation instead of
// stopping the test.
std::string crash_file() {
    std::ifstream f("psx_crash.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// ---- scheduler ----

TEST_F(Spine, SchedulerWithoutThreadTablesDispatchesCpuPcAndEnds) {
    // Without thread tables there is no current TCB to take a PC from, so cpu.pc is what gets
    // dispatched. The scripted dispatch returns at once, which ends the loop with escape kind 3
    // and a result of 0.
    cpu.pc = 0xBFC00000u;
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    ASSERT_EQ(g_fake_log.dispatches.size(), 1u);
    EXPECT_EQ(g_fake_log.dispatches[0], 0xBFC00000u);
    EXPECT_EQ(g_scheduler.g_sched_escape.kind, 3u);
    EXPECT_EQ(g_scheduler.g_in_scheduler_run, 0);
}

TEST_F(Spine, ResumeEscapeWithPcZeroResumesFromTheCurrentThread) {
    thread_tables();
    w(kTcb0 + 0x88, 0x80012340u);
    // The restore pops the interrupt-enable stack as RFE does: the low four bits become bits 2 to
    // 5. Here 0x40C keeps 0x400, and 0x0C >> 2 gives 3, hence 0x403.
    w(kTcb0 + 0x94, 0x0000040Cu);  // pushed SR: restored 0x403
    cpu.pc = 0x80010000u;
    g_fake_dispatch = [](CPUState*, uint32_t pc) {
        if (pc == 0x80010000u) {
            g_scheduler.g_sched_escape = {2, 0, 0};
            psx_sched_escape_longjmp();
        }
    };
    // The first dispatch goes to the current TCB's PC already: make the TCB invalid for it.
    w(0x80000114u, 0);
    // With a table size of 0 the first dispatch falls back to cpu.pc. This script then makes the
    // table valid and escapes with kind 2 and PC 0, so the only usable resume address left is the
    // one saved in the TCB. The long jump does not return, and the second dispatch, at 0x80012340,
    // matches no branch and ends the run normally.
    g_fake_dispatch = [this](CPUState*, uint32_t pc) {
        if (pc == 0x80010000u) {
            w(0x80000114u, 4 * PSX_TCB_SIZE);
            g_scheduler.g_sched_escape = {2, 0, 0};
            psx_sched_escape_longjmp();
        }
    };
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    ASSERT_EQ(g_fake_log.dispatches.size(), 2u);
    EXPECT_EQ(g_fake_log.dispatches[1], 0x80012340u) << "not address 0";
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x403u);
    EXPECT_EQ(cpu.gpr[26], 0x80012340u) << "k0 holds the resume PC";
}

// The sentinel address can arrive by two routes, as an explicit resume PC or as the PC saved in a
// TCB, and both must stop with their own message. The old report is deleted first so that the
// exact comparison cannot be met by a file left from an earlier run.
TEST_F(Spine, ResumeAtTheSentinelIsAFatalStop) {
    std::remove("psx_crash.txt");
    EXPECT_THROW(psx_scheduler_resume_at(0x80000048u), Halt);
    EXPECT_EQ(crash_file(), "savestate restore: non-dispatchable resume PC 0x80000048\n");
    thread_tables();
    w(kTcb0 + 0x88, 0x80000048u);
    EXPECT_THROW(psx_scheduler_run(&cpu), Halt);
    EXPECT_NE(crash_file().find("exception sentinel 0x80000048 persisted in TCB 0x80002000"), std::string::npos);
}

TEST_F(Spine, LobbyRequestOutsideTheLoopOnlySetsTheFlagInsideItEndsTheLoop) {
    psx_request_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    // Cleared so that the flag and the result 4 checked below can only come from the request made
    // inside the dispatch. Ending the loop does not clear the flag: it still reads 1 after the
    // run.
    psx_clear_return_to_lobby();
    cpu.pc = 0x80010000u;
    g_fake_dispatch = [](CPUState*, uint32_t) { psx_request_return_to_lobby(); };
    EXPECT_EQ(psx_scheduler_run(&cpu), 4);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
}

TEST_F(Spine, SchedulerSnapshotRefusesReservedWordsAcceptsNoReturnThread) {
    uint8_t buf[16] = {};
    EXPECT_EQ(psx_scheduler_snapshot_validate(buf, 16, &cpu), 1) << "return TCB 0 without TCB array";
    // Byte 4 lies in a reserved word. A nonzero value there must be refused by the validator and
    // by the reader alike, although the rest of the buffer is still the zeros accepted above.
    buf[4] = 1;
    EXPECT_EQ(psx_scheduler_snapshot_validate(buf, 16, &cpu), 0);
    EXPECT_EQ(psx_scheduler_snapshot_read(buf, 16, &cpu), 0);
    thread_tables();
    g_scheduler.g_sched_return_tcb = kTcb1;
    psx_scheduler_snapshot_write(buf, 16);
    // Zeroed between write and read so that the value checked afterwards must have come out of the
    // buffer.
    g_scheduler.g_sched_return_tcb = 0;
    EXPECT_EQ(psx_scheduler_snapshot_read(buf, 16, &cpu), 1);
    EXPECT_EQ(g_scheduler.g_sched_return_tcb, kTcb1);
}

// ---- BIOS threads ----

TEST_F(Spine, TcbChangeThreadSavesTheCallerAndTheSwitchBackRestoresIt) {
    // Three dispatches are expected. The first runs the caller, whose system call saves its
    // registers in TCB 0 and leaves by an escape instead of returning. The second runs the target
    // at 0x80030000, which returns at once. The scheduler then goes back to TCB 0 and dispatches
    // 0x80010100, which the script lets fall through, ending the run.
    thread_tables();
    w(kTcb0 + 0x88, 0x80010000u);
    w(kTcb1 + 0x88, 0x80030000u);
    w(kTcb1 + 0x94, 0x404u);
    cpu.pc = 0x80010000u;
    g_fake_dispatch = [](CPUState* c, uint32_t pc) {
        if (pc == 0x80010000u) {  // the caller: ChangeThread(TCB 1)
            c->gpr[4] = 3;
            c->gpr[5] = kTcb1;
            c->gpr[16] = 0x1234;
            // The return address, not the PC of the call, is what must be saved as the resume PC:
            // TCB 0 ends up with 0x80010100 and not 0x80010040.
            c->gpr[31] = 0x80010100u;
            c->pc = 0x80010040u;
            psx_syscall(c, 0);
            ADD_FAILURE() << "ChangeThread returned in the TCB model";
        }
        // 0x80030000: the target thread returns to its host caller at once.
    };
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    ASSERT_EQ(g_fake_log.dispatches.size(), 3u);
    EXPECT_EQ(g_fake_log.dispatches[1], 0x80030000u);
    EXPECT_EQ(g_fake_log.dispatches[2], 0x80010100u) << "the caller continues after its call";
    EXPECT_EQ(r(kTcb0 + 0x88), 0x80010100u);
    // General registers are saved from offset 8, four bytes each, so register 16 lies at 8 + 64 =
    // 0x48.
    EXPECT_EQ(r(kTcb0 + 8 + 4 * 16), 0x1234u);
    EXPECT_EQ(cpu.gpr[16], 0x1234u);
    EXPECT_EQ(psx_sched_current_tcb(&cpu), kTcb0);
}

// The parity trace sees a TCB-model thread switch as a yield into the target, read through guest
// memory after the switch; a ChangeThread to the running thread switches nothing and records nothing.
TEST_F(Spine, TcbChangeThreadRecordsAParityYieldIntoTheTarget) {
    thread_tables();
    w(kTcb0 + 0x88, 0x80010000u);
    w(kTcb1 + 0x88, 0x80030000u);
    w(0x80040000u, 0xCAFEu);
    // Holds the trace wiring for the length of the test. The destructor also runs when an ASSERT
    // leaves the test early, so neither the armed trace nor the changed hook leaks into later
    // tests. The current hooks are copied first and just one entry is replaced, which keeps the
    // others working while the scheduler runs.
    struct Armed {
        ExecHooks saved = *exec_hooks_get();
        Armed() {
            ExecHooks hooks = saved;
            hooks.parity_record = parity_trace_record;  // as the diagnostics' session start wires it
            exec_set_hooks(&hooks);
            const uint32_t watch[1] = {0x80040000u};
            parity_trace_config(0, 0, 0x88, 0x94, watch, 1);  // any thread
            parity_trace_reset();
            parity_trace_arm(1);
        }
        ~Armed() {
            parity_trace_arm(0);
            parity_trace_reset();
            exec_set_hooks(&saved);
        }
    } armed;

    // The running thread is TCB 0, so this call names itself as the target and returns normally;
    // it can therefore be made directly, outside the scheduler loop.
    cpu.gpr[4] = 3;
    cpu.gpr[5] = kTcb0;
    cpu.pc = 0x80010040u;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(parity_trace_total(), 0u) << "no switch, no yield";

    cpu.pc = 0x80010000u;
    g_fake_dispatch = [](CPUState* c, uint32_t pc) {
        // The target and the resumed caller are dispatched through this script too. Leaving early
        // for them keeps it to one switch request, so exactly one entry is expected. The buffer
        // has room for two, so a surplus entry would show in the count.
        if (pc != 0x80010000u) return;
        c->gpr[4] = 3;
        c->gpr[5] = kTcb1;
        c->gpr[29] = 0x801FFF00u;
        c->gpr[31] = 0x80010100u;
        c->pc = 0x80010040u;
        psx_syscall(c, 0);
    };
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    ParityEntry e[2] = {};
    ASSERT_EQ(parity_trace_get(e, 2), 1u);
    EXPECT_EQ(e[0].kind, 3u) << parity_kind_str(e[0].kind);
    EXPECT_EQ((std::vector<uint32_t>{e[0].value, e[0].b, e[0].c, e[0].d}),
              (std::vector<uint32_t>{0x80010040u, 0x80010100u, 0x801FFF00u, kTcb1}))
        << "pc of the call, ra, sp, target";
    EXPECT_EQ(e[0].tcb, kTcb1) << "recorded once the target is current";
    EXPECT_EQ(e[0].watch_value[0], 0xCAFEu) << "watched words read from guest memory";
}

// Switching to oneself has nothing to escape to, so unlike a real switch this call comes back to
// its host caller. The TCB's PC word must still be 0, which shows that the save step was skipped
// as well.
TEST_F(Spine, ChangeThreadToTheCurrentThreadReturnsZeroWithPcZero) {
    thread_tables();
    cpu.gpr[4] = 3;
    cpu.gpr[5] = kTcb0;
    cpu.pc = 0x80010040u;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(r(kTcb0 + 0x88), 0u) << "nothing saved";
}

TEST_F(Spine, FiberModelHolds32ThreadsAndStopsAtThe33rd) {
    // The environment is set before the resets, and the assertion below confirms that the fiber
    // model is in force before any thread is started.
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    setenv("PSX_FIBER_STACK_KB", "256", 1);
    psx_scheduler_reset();
    psx_threads_reset();
    ASSERT_EQ(psx_hle_scheduler_enabled(), 0);
    // 34 TCBs, all in use; each thread's code switches straight on to the next one.
    w(0x80000108u, 0x80001000u);
    w(0x80000110u, kTcb0);
    w(0x80000114u, 40 * PSX_TCB_SIZE);
    w(0x80001000u, kTcb0);
    // Forty slots are filled, more than the 32 threads the host table can hold, so the switch that
    // finds the table full still names a valid TCB. Each thread gets its own entry address, 16
    // bytes apart, from which the script recovers its index: 0x80100020 gives 2 and switches on to
    // TCB 3.
    for (uint32_t i = 0; i < 40; ++i) {
        w(kTcb0 + i * PSX_TCB_SIZE, 0x4000);
        w(kTcb0 + i * PSX_TCB_SIZE + 0x88, 0x80100000u + i * 16);
    }
    static int s_switches;
    s_switches = 0;
    g_fake_dispatch = [](CPUState* c, uint32_t pc) {
        uint32_t i = (pc - 0x80100000u) / 16;
        ++s_switches;
        c->gpr[4] = 3;
        c->gpr[5] = kTcb0 + (i + 1) * PSX_TCB_SIZE;
        c->gpr[31] = pc + 8;
        c->pc = pc;
        psx_syscall(c, 0);
    };
    std::remove("psx_crash.txt");
    cpu.pc = 0x80100000u;
    // The stop happens on a thread fiber: the halt comes back to this frame by a long jump.
    static jmp_buf s_back;
    // A C++ exception cannot be relied on to unwind from a fiber's stack into this frame, so the
    // usual throwing hook is replaced by a jump. The buffer is static so that a lambda without
    // captures can reach it. On the jump setjmp yields 1 and the block below is skipped.
    psx_fatal_set_halt_hook([](const char*) { longjmp(s_back, 1); });
    if (setjmp(s_back) == 0) {
        psx_dispatch(&cpu, 0x80100000u);
        ADD_FAILURE() << "no fatal stop";
    }
    // The long jump went round the fiber layer's own switch, so its record of the current fiber
    // has to be dropped by hand before anything else uses fibers. After that the throwing hook is
    // put back for the tests that follow.
    psx_fiber_forget_current();
    psx_fatal_set_halt_hook([](const char* r) { throw Halt(r); });
    EXPECT_EQ(crash_file(), "BIOS thread fiber table full\n");
    // Every entry of the table holds a thread; 32 threads were switched through.
    int used = 0;
    for (uint32_t i = 0; i < PSX_HOST_THREAD_MAX; ++i) used += psx_host_thread_table()[i].used;
    EXPECT_EQ(used, 32);
    // Both variables must go before the reset, so that the next test starts in the default model.
    unsetenv("PSX_HLE_SCHEDULER");
    unsetenv("PSX_FIBER_STACK_KB");
    psx_scheduler_reset();
}

TEST_F(Spine, ReturnToLobbyFromAThreadFiberLeavesThroughTheMainFiber) {
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    psx_scheduler_reset();
    psx_threads_reset();
    thread_tables();
    w(kTcb0 + 0x88, 0x80010000u);
    w(kTcb1 + 0x88, 0x80030000u);
    // Static so that the captureless script can store into it. It is cleared here because a static
    // keeps its value if the test is repeated in one process.
    static PsxFiber s_seen_on;
    s_seen_on = nullptr;
    g_fake_dispatch = [](CPUState* c, uint32_t pc) {
        if (pc == 0x80010000u) {  // main thread: switch to thread 1 (its own fiber)
            c->gpr[4] = 3;
            c->gpr[5] = kTcb1;
            c->gpr[31] = 0x80010100u;
            c->pc = 0x80010040u;
            psx_syscall(c, 0);
            ADD_FAILURE() << "the caller resumed";
        } else if (pc == 0x80030000u) {
            // Recorded before the request, because the request leaves this fiber and does not come
            // back. The scheduler loop lives on the main fiber, so control has to return there
            // before the run can end with 4; the first thread stays suspended inside its system
            // call and must not resume.
            s_seen_on = psx_fiber_current();
            psx_request_return_to_lobby();
        }
    };
    EXPECT_EQ(psx_scheduler_run(&cpu), 4);
    EXPECT_NE(s_seen_on, nullptr);
    EXPECT_NE(s_seen_on, psx_fiber_convert_thread()) << "the request came from a thread fiber";
    EXPECT_EQ(psx_fiber_current(), psx_fiber_convert_thread()) << "back on the main fiber";
    unsetenv("PSX_HLE_SCHEDULER");
    psx_scheduler_reset();
    psx_threads_reset();
}

// Unlike the plain switch, this one happens with an interrupted thread underneath. Neither the
// handler nor the interrupted code may continue on the host stack, so the scheduler drops both and
// dispatches the target. There are three dispatches and not four: the run ends in the target, and
// TCB 1 stays current.
TEST_F(Spine, ChangeThreadInsideAHandlerLeavesThroughTheSchedulerToTheTarget) {
    thread_tables();
    w(kTcb0 + 0x88, 0x80010000u);
    w(kTcb1 + 0x88, 0x80030000u);
    g_fake_dispatch = [this](CPUState* c, uint32_t pc) {
        if (pc == 0x80010000u) {
            pend_vblank();
            // 0x401 sets the global enable (bit 0) and the hardware interrupt mask (bit 10); with
            // either clear the pending VBlank would not be taken.
            c->cop0[PSX_COP0_SR] = 0x401;
            psx_check_interrupts_at(c, 0x80010040u);
            ADD_FAILURE() << "the interrupted thread continued";
        } else if (pc == PSX_EXCEPTION_VECTOR) {  // the handler switches threads
            // Acknowledges the interrupt, so that it is not still pending when the target thread
            // runs.
            interrupts_set_stat(0);
            c->gpr[4] = 3;
            c->gpr[5] = kTcb1;
            c->pc = 0x80000090u;
            psx_syscall(c, 0);
            ADD_FAILURE() << "ChangeThread returned inside the handler";
        }
    };
    EXPECT_EQ(psx_scheduler_run(&cpu), 0);
    ASSERT_EQ(g_fake_log.dispatches.size(), 3u);
    EXPECT_EQ(g_fake_log.dispatches[1], PSX_EXCEPTION_VECTOR);
    EXPECT_EQ(g_fake_log.dispatches[2], 0x80030000u);
    EXPECT_EQ(psx_sched_current_tcb(&cpu), kTcb1);
    // Offset 0x10 is 8 + 4 * 2, the slot of register 2, v0.
    EXPECT_EQ(r(kTcb0 + 0x10), 1u) << "the old thread resumes with v0 = 1";
    EXPECT_EQ(psx_get_in_exception(), 0);
    uint32_t stats[6];
    psx_changethread_in_handler_stats(stats);
    EXPECT_EQ(stats[0], 1u);
}

// ---- system calls and stubs ----

TEST_F(Spine, CriticalSectionCallsFlipIEcAndMask) {
    // Enter (a0 = 1) clears only bit 0, so 0x401 becomes 0x400, and v0 = 1 reports that interrupts
    // had been enabled. Exit (a0 = 2) starts from 0 here to show that it sets both bit 0 and mask
    // bit 10. Both calls are completed on the host and leave PC 0.
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[4] = 1;
    cpu.pc = 0x80010000u;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x400u);
    EXPECT_EQ(cpu.pc, 0u);
    cpu.gpr[4] = 2;
    cpu.pc = 0x80010000u;
    cpu.cop0[PSX_COP0_SR] = 0;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
}

// A nonzero word at the vector counts as an installed handler. Entering it puts code 8 (system
// call) in Cause bits 2 to 6 and pushes the SR enable stack by two bits, so a low part of 0x01
// becomes 0x04. With the word back at 0 the same call is a fatal stop.
TEST_F(Spine, OtherSyscallsEnterTheInstalledGuestVector) {
    w(0x80000080u, 0x3C1A8001u);
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[4] = 0;
    cpu.pc = 0x80010040u;
    EXPECT_EQ(psx_syscall(&cpu, 0), 1);
    EXPECT_EQ(g_fake_log.dispatches.back(), 0x80000080u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010040u);
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, 8u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3F, 0x04u);
    w(0x80000080u, 0);
    EXPECT_THROW(psx_syscall(&cpu, 0), Halt) << "no handler installed";
}

// The guest-exception syscall model: the reference GPU timing keeps only Cause's pending bits.
TEST_F(Spine, GuestExceptionSyscallCauseFollowsTheGpuTiming) {
    setenv("PSX_SYSCALL_MODEL", "guest-exception", 1);
    struct Case {
        int reference_gpu;
        // The exception code goes from 1 to 8, which turns 0x04 into 0x20, and the pending bits
        // 0xF00 survive in both cases. Bit 30 shows the difference: it is kept with the reference
        // timing off and cleared with it on.
        uint32_t cause_before, cause_after;
    } const cases[] = {{0, 0x40000F04u, 0x40000F20u}, {1, 0x40000F04u, 0x00000F20u}};
    for (const Case& c : cases) {
        // The first case leaves SR, Cause and PC changed, so the machine is reset before each one.
        psx_test::spine_machine_reset(cpu);
        reference_gpu_set_active(c.reference_gpu);
        w(0x80000080u, 0x3C1A8001u);
        cpu.cop0[PSX_COP0_SR] = 0x401;
        cpu.cop0[PSX_COP0_CAUSE] = c.cause_before;
        cpu.gpr[4] = 7;
        cpu.pc = 0x80010040u;
        EXPECT_EQ(psx_syscall(&cpu, 0), 1);
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80010040u);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], c.cause_after) << "reference GPU " << c.reference_gpu;
    }
    reference_gpu_set_active(0);
    unsetenv("PSX_SYSCALL_MODEL");
}

// The stub is decoded from guest RAM, and only cpu.pc is set; nothing is dispatched. For J, the
// field 0x4000 times 4 is 0x10000, joined with the stub address's top four bits to give
// 0x80010000. ADDIU sign-extends, so 0xFFF0 is -16 and 0x80020000 becomes 0x8001FFF0. The table
// form scales t0 = 2 to 8 and loads the word at 0x80050008.
TEST_F(Spine, UnknownDispatchResolvesJumpStubs) {
    struct Case {
        const char* name;
        uint32_t words[7];
        uint32_t pc;
    };
    cpu.gpr[8] = 2;  // t0: jump-table index
    w(0x80050008u, 0x80077777u);
    const Case cases[] = {
        {"J", {0x08004000u}, 0x80010000u},
        {"LUI/ORI/JR", {0x3C0A8002u, 0x354A1234u, 0x01400008u}, 0x80021234u},
        {"LUI/ADDIU/JR negative", {0x3C0A8002u, 0x254AFFF0u, 0x01400008u}, 0x8001FFF0u},
        {"jump table with NOP", {0x3C0A8005u, 0x354A0000u, 0x00084880u, 0x01495020u, 0x8D4A0000u, 0, 0x01400008u}, 0x80077777u},
    };
    for (const Case& c : cases) {
        // All seven words are written each time; the zeros after a short stub overwrite what a
        // longer one left behind.
        for (int i = 0; i < 7; ++i) w(0x80040000u + 4 * i, c.words[i]);
        cpu.pc = 0;
        psx_unknown_dispatch(&cpu, 0x80040000u, 0x40000u);
        EXPECT_EQ(cpu.pc, c.pc) << c.name;
    }
    // The A0h/B0h stub forms: ADDIU t2, zero, vector; JR t2; ADDIU t1, zero, function.
    for (uint32_t v : {0xA0u, 0xB0u}) {
        w(0x80040000u, 0x240A0000u | v);
        w(0x80040004u, 0x01400008u);
        // This instruction sits in the delay slot of the JR, so it takes effect before the jump
        // lands and t1 must hold the function number 0x3D.
        w(0x80040008u, 0x2409003Du);
        cpu.gpr[9] = 0;
        cpu.gpr[10] = 0x55;
        psx_unknown_dispatch(&cpu, 0x80040000u, 0x40000u);
        EXPECT_EQ(cpu.pc, v);
        EXPECT_EQ(cpu.gpr[9], 0x3Du);
        EXPECT_EQ(cpu.gpr[10], 0x55u) << "the jump register is not written";
    }
    // Anything else stops fast, or continues with PC 0 when fail-fast is off.
    w(0x80040000u, 0x00851021u);
    EXPECT_THROW(psx_unknown_dispatch(&cpu, 0x80040000u, 0x40000u), Halt);
}

// The vector's stub is decoded to find where it leads before anything is entered. 0x80010000 +
// 0x100 lies in game RAM, so the exception is taken with code 9 (breakpoint) and PC at the vector.
// Changing only the LUI moves the target to 0x80000100, and the call returns 0.
TEST_F(Spine, BreakReachesOnlyAStubIntoGameRam) {
    cpu.cop0[PSX_COP0_SR] = 0x401;
    w(0x80000080u, 0x3C1A8001u);  // lui k0, 0x8001
    w(0x80000084u, 0x275A0100u);  // addiu k0, k0, 0x100
    w(0x80000088u, 0x03400008u);  // jr k0
    EXPECT_EQ(psx_break_enter_guest_vector(&cpu, 0x80010040u), 1);
    EXPECT_EQ(cpu.pc, 0x80000080u);
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31, 9u);
    w(0x80000080u, 0x3C1A8000u);  // target 0x80000100: the kernel area
    cpu.cop0[PSX_COP0_SR] = 0x401;
    EXPECT_EQ(psx_break_enter_guest_vector(&cpu, 0x80010040u), 0);
}

// ---- misalignment report ----

TEST_F(Spine, MisalignedDispatchReportsRegistersDispatchTailAndRamHits) {
    const uint32_t target = 0x80040002u;
    // Twenty copies, 8 bytes apart, exceed the limit of 16 hits per scan. The 16th is at
    // 0x80003000 + 15 * 8 = 0x80003078, and the 17th, at 0x80003080, must be absent. The aligned
    // form gets a scan of its own, which finds the single copy at 0x80004000.
    for (uint32_t i = 0; i < 20; ++i) w(0x80003000u + 8 * i, target);
    w(0x80004000u, target & ~3u);
    cpu.gpr[25] = 0x7979;
    cpu.cop0[PSX_COP0_EPC] = 0x80010040u;
    testing::internal::CaptureStderr();
    EXPECT_THROW(psx_unknown_dispatch(&cpu, target, target & 0x1FFFFFFFu), Halt);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string note = crash_file();
    EXPECT_EQ(note.rfind("DISPATCH FATAL: misaligned target 0x80040002\n  aligned form: 0x80040000\n", 0), 0u) << note;
    for (const char* part : {"  $t9:          0x00007979\n", "  COP0_EPC:     0x80010040\n",
                             "\n  dispatch_tail (last 0 of 0):\n", "\n  RAM scan for 0x80040002:\n",
                             "    RAM[0x80003000] = 0x80040002\n", "\n  RAM scan for 0x80040000:\n",
                             "    RAM[0x80004000] = 0x80040000\n"})
        EXPECT_NE(note.find(part), std::string::npos) << part;
    EXPECT_NE(note.find("    RAM[0x80003078] = 0x80040002\n"), std::string::npos) << "the 16th hit";
    EXPECT_EQ(note.find("    RAM[0x80003080] = 0x80040002\n"), std::string::npos) << "no 17th hit";
    // Only the first 200 characters are compared, enough to show that the same report reached both
    // places.
    EXPECT_NE(err.find(note.substr(0, 200)), std::string::npos) << "the report also goes to stderr";

    w(0x80004000u, 0);
    EXPECT_THROW(psx_unknown_dispatch(&cpu, 0x80050001u, 0x50001u), Halt);
    EXPECT_NE(crash_file().find("  RAM scan for 0x80050000:\n    (not found in live PSX RAM)\n"), std::string::npos);
}

// ---- BIOS HLE ----

class SpineHle : public Spine {
protected:
    static constexpr uint32_t kTable = 0x80003000u;
    void SetUp() override {
        Spine::SetUp();
        w(0x80000120u, kTable);
        // The size is in bytes: 4 entries of 28 bytes each, so valid slot numbers are 0 to 3. The
        // table is written after the base SetUp and before the HLE is configured.
        w(0x80000124u, 4 * 28);
        psx_bios_hle_configure(1, 0);
        ASSERT_TRUE(psx_bios_hle_enabled());
    }
    // Makes a B0h call as a guest would: function number in t1, arguments in a0 to a3, result in
    // v0. The hook must return 1, meaning that it handled the call.
    uint32_t b0(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
        cpu.gpr[9] = fn;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        EXPECT_EQ(g_bios_hle.g_psx_bios_hle_hook(&cpu, 0xB0u), 1);
        return cpu.gpr[2];
    }
};

// Handles are 0xF1000000 plus the slot number, so four opens fill slots 0 to 3. The failing fifth
// open is charged 40 cycles plus 6 for each of the 4 slots, 64 in all. Cycles are settled before
// both readings so that earlier charges do not fall into the difference.
TEST_F(SpineHle, OpenEventOnAFullTableReturnsMinusOneWithItsCost) {
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(b0(8, 0xF0000001u, 2 + i, 0x2000), 0xF1000000u | i);
    psx_cycles_settle();
    uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(b0(8, 0xF0000001u, 9, 0x2000), 0xFFFFFFFFu);
    psx_cycles_settle();
    EXPECT_EQ(psx_get_cycle_count() - before, 40u + 6 * 4);
}

// The event has to be opened, enabled (function 12) and then delivered before a test can succeed.
// Delivery sets the status word at offset 4 to 0x4000. The first test consumes it, so the second
// returns 0.
TEST_F(SpineHle, TestEventReportsAnOccurredEventOnce) {
    uint32_t h = b0(8, 0xF0000001u, 2, 0x2000);
    b0(12, h);
    b0(7, 0xF0000001u, 2);  // DeliverEvent: mode 0x2000 marks it occurred
    EXPECT_EQ(r(kTable + 4), 0x4000u);
    EXPECT_EQ(b0(11, h), 1u);
    EXPECT_EQ(b0(11, h), 0u);
}

TEST_F(SpineHle, OutOfRangeHandlesAreRefusedWithoutWritingPastTheTable) {
    // Handle 0xF1000004 means slot 4, one past the end, and this is where its status word would
    // lie. The planted 0x4000 looks like an occurred event, so a missing range check would make
    // the test call return 1 or change the word.
    w(kTable + 4 * 28 + 4, 0x4000);  // the word just past the table
    for (uint32_t fn : {9u, 11u, 12u, 13u}) EXPECT_EQ(b0(fn, 0xF1000004u), 0u) << fn;
    EXPECT_EQ(r(kTable + 4 * 28 + 4), 0x4000u);
}

TEST_F(SpineHle, IdenticalCallsFoldIntoOneRingEntry) {
    const uint64_t start = psx_hle_ring_seq();
    b0(11, 0xF1000000u);
    b0(11, 0xF1000000u);
    ASSERT_EQ(psx_hle_ring_seq(), start + 1);
    EXPECT_EQ(psx_hle_ring_entry(start)->count, 2u);
    // The second argument differs in each call, so the eight calls add eight entries even where
    // the handle repeats. With the folded first entry that makes nine. The original call then no
    // longer finds its match among the recent entries and becomes the tenth.
    for (uint32_t i = 1; i <= 8; ++i) b0(11, 0xF1000000u + (i % 4), i);
    b0(11, 0xF1000000u);
    EXPECT_EQ(psx_hle_ring_seq(), start + 10) << "an identical call after eight others is new";
}

TEST(SpineHlePlan, FastBootWithUnknownEntryNeitherSkipsNorRefuses) {
    uint32_t out[4];
    const uint32_t in[6] = {0, 0, 1, 1, 0, 0};
    psx_bios_hle_plan(out, in);
    // The OR is 0 only when both outputs are 0, so one check covers both.
    EXPECT_EQ(out[1] | out[3], 0u);
    const uint32_t in2[6] = {1, 0, 0, 0, 0, 1};
    psx_bios_hle_plan(out, in2);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[2], 1u) << "call HLE refused";
    EXPECT_EQ(out[3], 1u) << "call HLE without keep-intro wants boot skip";
}

// ---- registry ----

TEST(SpineRegistry, SeedsOnlyTheFirstEightAndRegistersOnce) {
    // The registry has eight places. Slots 0 to 7 are taken from the table, less the null one,
    // which gives 7; entries 8 and 9 are not seeded. Registering b[0] again succeeds without using
    // a place, b[9] takes the last one, and b[1] is then refused.
    static const PsxBiosImage img = {0, 0, 0, 0, 0, 0x80000u, 0, 0, "", "X", 1};
    static PsxBiosBackend b[10];
    for (PsxBiosBackend& x : b) x = PsxBiosBackend{&img, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr};
    const PsxBiosBackend* table[10];
    for (int i = 0; i < 10; ++i) table[i] = &b[i];
    table[1] = nullptr;  // skipped, still counts as a slot
    psx_bios_registry_reset_for_tests(table, 10);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 7u);
    EXPECT_EQ(psx_bios_register(&b[0]), 1);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 7u);
    EXPECT_EQ(psx_bios_register(&b[9]), 1);
    EXPECT_EQ(psx_bios_register(&b[1]), 0) << "registry full";
    EXPECT_EQ(psx_bios_find("nope"), nullptr);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    // Resetting with no table brings back the built-in backends, as the two lookups show. It comes
    // last so that later tests do not see the entries made here.
    psx_bios_registry_reset_for_tests(nullptr, 0);
    EXPECT_NE(psx_bios_find("AMBERTIDE-INTERP"), nullptr);
    EXPECT_NE(psx_bios_bundled(), nullptr);
}

}  // namespace
