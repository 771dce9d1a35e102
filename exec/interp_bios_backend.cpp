// The interpreter BIOS backend (see interp_bios_backend.h). dispatch runs from a PC until the
// code returns to the address its host caller waits for (or the program ends); escapes leave it
// by long jump like any generated backend.
#include "exec/interp_bios_backend.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "core/dirty_ram.h"
#include "core/guest_tty.h"
#include "exec/irq_delivery_internal.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "exec/bios_hle_internal.h"
#include "exec/dirty_ram_interp.h"
#include "exec/interp_internal.h"
#include "exec/psx_bios_backend.h"
#include "exec/scheduler_internal.h"
#include "exec/traps_internal.h"

namespace {

const PsxBiosImage kImage = {0, 0, 0, 0, PSX_INTERP_EVENT_RET, 0x80000u, 0, 0, "", PSX_INTERP_BIOS_ID, 1};

// The run's kernel mode and outcome; the event blocks themselves live in guest RAM.
struct InterpBiosState {
    bool minimal_kernel = false;
    bool exited = false;
    uint32_t exit_code = 0;
    const char* last_stop = "";  // "" or stop_text
    char stop_text[160] = {};
    uint64_t unserved = 0;
};
InterpBiosState s;
// (vector << 8 | function) already reported: a set, so outside the record; the reset clears it.
std::set<uint32_t> s_logged_calls;

// The minimal kernel's event control block table (what the BIOS would allocate in kernel RAM).
constexpr uint32_t kEvcbTable = 0x8000E000u;
constexpr uint32_t kEvcbCount = 16;

void stop(const char* fmt, uint32_t a, uint32_t b = 0) {
    std::snprintf(s.stop_text, sizeof s.stop_text, fmt, a, b);
    s.last_stop = s.stop_text;
}

bool is_vector(uint32_t phys) { return phys == 0xA0u || phys == 0xB0u || phys == 0xC0u; }

void end_program(CPUState* cpu, uint32_t code) {
    s.exited = true;
    s.exit_code = code;
    cpu->pc = PSX_INTERP_EXIT_PC;
}

// A kernel call arriving at its vector. Returns true when it was served here (cpu.pc set to where
// the guest continues); false lets the code at the vector run.
bool kernel_call(CPUState* cpu, uint32_t vector) {
    cpu_commit_load_delay(cpu);
    uint32_t* g = cpu->gpr;
    const uint32_t fn = g[9];
    const bool putchar = (vector == 0xA0u && fn == 0x3Cu) || (vector == 0xB0u && fn == 0x3Du);
    if (putchar) psx_guest_tty_putchar(int(g[4] & 0xFF));
    if (g_bios_hle.g_psx_bios_hle_hook && g_bios_hle.g_psx_bios_hle_hook(cpu, vector)) {
        cpu->pc = g[31];
        return true;
    }
    if (!s.minimal_kernel) return false;
    if (putchar) {
        g[2] = g[4];
    } else if ((vector == 0xA0u && fn == 0x06u) || (vector == 0xB0u && fn == 0x38u)) {
        end_program(cpu, g[4]);
        return true;
    } else {
        ++s.unserved;
        if (s_logged_calls.insert(vector << 8 | (fn & 0xFF)).second)
            std::fprintf(stderr, "interp-bios: unserved BIOS call %02Xh function %02Xh (minimal kernel)\n", vector, fn);
        g[2] = 0;
    }
    cpu->pc = g[31];
    return true;
}

// Code the dispatcher refuses (BIOS ROM, kernel RAM, clean RAM): one instruction at a time, with
// a check point at every control transfer. Leaves cpu.pc where the main loop continues.
void step_run(CPUState* cpu, uint32_t pc, uint32_t ret) {
    const int saved_active = g_interp.g_dirty_interp_active, saved_phase = cpu_exec_phase();
    g_interp.g_dirty_interp_active = 1;
    cpu_set_exec_phase(1);
    for (uint64_t n = 0;; ++n) {
        if ((ret && pc == ret) || pc == PSX_INTERP_EXIT_PC || pc == 0 || pc == PSX_EXCEPTION_SENTINEL) break;
        const uint32_t phys = pc & 0x1FFFFFFFu;
        if (n && (is_vector(phys) || (interp_is_ram(pc) && interp_ram_offset(pc) >= 0x10000u && dirty_ram_is_dirty(pc))))
            break;
        if (pc & 3) {
            stop("misaligned PC %08X", pc);
            pc = 0;
            break;
        }
        uint32_t next = pc + 4;
        g_interp_counts.g_unsupported_seen = 0;
        int res = interp_fetch_faults(cpu, pc) ? 1 : exec_one_fetched_context(cpu, pc, cpu->read_word(pc), &next, 0, 0, 0);
        if (!res) {
            pc = next;
            if ((n & 1023) == 1023) {
                if (dirty_ram_pump_boundary(cpu, pc, 4)) { pc = cpu->pc; break; }
            }
            continue;
        }
        if (g_interp_counts.g_unsupported_seen) {
            stop("unsupported instruction %08X at %08X", g_interp_counts.g_unsupported_insn, g_interp_counts.g_unsupported_pc);
            pc = 0;
            break;
        }
        interp_settle_cycles();
        if (g_scheduler.g_psx_call_bail) { pc = cpu->pc; break; }
        if (g_irq_delivery.g_rfe_escape_pending) psx_rfe_escape_check(cpu);
        pc = cpu->pc;
        if (pc == 0) break;
        if (dirty_ram_pump_boundary(cpu, pc, 1)) { pc = cpu->pc; break; }
        pc = cpu->pc;
    }
    interp_settle_cycles();
    cpu->pc = pc;
    g_interp.g_dirty_interp_active = saved_active;
    cpu_set_exec_phase(saved_phase);
}

void run(CPUState* cpu, uint32_t pc, uint32_t ret) {
    ++g_scheduler.g_psx_dispatch_depth;
    cpu->pc = pc;
    for (;;) {
        pc = cpu->pc;
        if (ret && pc == ret) break;
        if (pc == PSX_INTERP_EXIT_PC) {
            if (!s.exited) {
                s.exited = true;
                s.exit_code = cpu->gpr[2];
            }
            break;
        }
        if (pc == 0) {
            if (!*s.last_stop) {
                // Usually a jump through a null pointer or a return with nothing to return to; an
                // instruction the interpreter gave up on just before is the likelier cause.
                const char* why = g_interp_counts.g_dirty_ram_last_unsupported_reason;
                if (why && *why)
                    std::snprintf(s.stop_text, sizeof s.stop_text,
                                  "guest code ended with PC 0 after an instruction it could not run (%s at %08X)",
                                  why, g_interp_counts.g_dirty_ram_last_unsupported_pc);
                else
                    std::snprintf(s.stop_text, sizeof s.stop_text,
                                  "guest code ended with PC 0: it jumped to address 0, where there is no code");
                s.last_stop = s.stop_text;
            }
            break;
        }
        if (g_scheduler.g_psx_call_bail) break;
        const uint32_t phys = pc & 0x1FFFFFFFu;
        if (is_vector(phys) && kernel_call(cpu, phys)) continue;
        // A zeroed ROM holds no code: running it would sweep NOPs through the whole address space.
        if ((phys & 0x1FF80000u) == 0x1FC00000u && !psx_interp_bios_present()) {
            stop("no BIOS code at %08X", pc);
            break;
        }
        // The minimal kernel has no exception handler of its own: an exception the program did
        // not install a handler for ends the run instead of running zeroed kernel RAM.
        if (s.minimal_kernel && (pc == PSX_EXCEPTION_VECTOR || pc == PSX_EXCEPTION_VECTOR_BEV) &&
            cpu->read_word(PSX_EXCEPTION_VECTOR) == 0) {
            stop("exception (Cause %08X, EPC %08X) with no guest handler installed", cpu->cop0[PSX_COP0_CAUSE],
                 cpu->cop0[PSX_COP0_EPC]);
            cpu->pc = 0;
            break;
        }
        if (pc == PSX_EXCEPTION_SENTINEL) {
            if (psx_get_in_exception()) {
                cpu->pc = 0;
                psx_exception_longjmp();
            }
            if (g_traps.g_async_rfe_resume_pc) {
                cpu->pc = g_traps.g_async_rfe_resume_pc;
                continue;
            }
            stop("resume stub %08X reached outside a handler", pc);
            break;
        }
        if (interp_is_ram(pc) && interp_ram_offset(pc) >= 0x10000u && dirty_ram_dispatch(cpu, pc, ret)) continue;
        step_run(cpu, pc, ret);
    }
    --g_scheduler.g_psx_dispatch_depth;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void setup_minimal_kernel(CPUState* cpu) {
    (void)cpu;
    for (uint32_t i = 0; i < kEvcbCount * 28; i += 4) psx_host_write_word(kEvcbTable + i, 0);
    psx_host_write_word(0x80000120u, kEvcbTable);
    psx_host_write_word(0x80000124u, kEvcbCount * 28);
    psx_bios_hle_configure(1, 0);
}

}  // namespace

const PsxBiosBackend psx_interp_bios_backend = {
    &kImage, psx_interp_dispatch, psx_interp_dispatch_call, nullptr, 0, nullptr, 0, psx_interp_is_entry,
};

void psx_interp_dispatch(CPUState* cpu, uint32_t pc) {
    run(cpu, pc, 0);
}

void psx_interp_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ra) {
    run(cpu, target, ra);
    // Returned to the caller: the interpreter's call contract reads PC 0 as "continue at ra".
    if (cpu->pc == ra) cpu->pc = 0;
}

int psx_interp_is_entry(uint32_t pc) { return psx_is_dispatchable(pc) && !(pc & 3); }

int psx_interp_load_exe(CPUState* cpu, const uint8_t* exe, size_t size, char* err, size_t err_size) {
    auto fail = [&](const char* m) {
        if (err && err_size) std::snprintf(err, err_size, "%s", m);
        return 0;
    };
    if (!exe || size < 2048 || std::memcmp(exe, "PS-X EXE", 8) != 0) return fail("not a PS-X EXE");
    const uint32_t pc0 = le32(exe + 0x10), gp0 = le32(exe + 0x14), t_addr = le32(exe + 0x18),
                   t_size = le32(exe + 0x1C), b_addr = le32(exe + 0x28), b_size = le32(exe + 0x2C),
                   s_addr = le32(exe + 0x30), s_size = le32(exe + 0x34);
    if (size - 2048 < t_size) return fail("EXE body shorter than t_size");
    const uint32_t t_off = t_addr & 0x1FFFFFFFu;
    if ((t_addr & 3) || (t_size & 3) || t_off >= psx_ram_size() || t_size > psx_ram_size() - t_off)
        return fail("EXE text outside RAM");
    for (uint32_t i = 0; i < t_size; i += 4) psx_host_write_word(t_addr + i, le32(exe + 2048 + i));
    if (b_size && (b_addr & 0x1FFFFFFFu) < psx_ram_size())
        for (uint32_t i = 0; i + 4 <= b_size && ((b_addr + i) & 0x1FFFFFFFu) < psx_ram_size(); i += 4)
            psx_host_write_word(b_addr + i, 0);
    dirty_ram_mark_executable_range(t_off & psx_ram_mask(), t_size);
    cpu->pc = pc0;
    cpu->gpr[28] = gp0;
    cpu->gpr[29] = s_addr ? s_addr + s_size : 0x801FFFF0u;
    cpu->gpr[30] = cpu->gpr[29];
    cpu->gpr[31] = PSX_INTERP_EXIT_PC;
    return 1;
}

int psx_interp_boot(CPUState* cpu, const uint8_t* exe, size_t size, char* err, size_t err_size) {
    psx_interp_bios_reset();
    s.minimal_kernel = !psx_interp_bios_present();
    if (!s.minimal_kernel) {
        if (exe) {
            if (!psx_interp_load_exe(cpu, exe, size, err, err_size)) return 0;
            for (uint32_t i = 0; i < 2048; i += 4) psx_host_write_word(PSX_INTERP_EXE_HEADER_COPY + i, le32(exe + i));
        }
        std::memset(cpu->gpr, 0, sizeof cpu->gpr);
        cpu_state_set_boot_vector(cpu);
        return 1;
    }
    if (!exe) {
        if (err && err_size) std::snprintf(err, err_size, "no BIOS image and no program to run");
        return 0;
    }
    setup_minimal_kernel(cpu);
    if (!psx_interp_load_exe(cpu, exe, size, err, err_size)) return 0;
    cpu->cop0[PSX_COP0_SR] = 0;
    return 1;
}

int psx_interp_system_cnf_boot_path(const char* text, size_t len, char* out, size_t out_size) {
    size_t i = 0;
    while (i < len) {
        size_t e = i;
        while (e < len && text[e] != '\n' && text[e] != '\r') ++e;
        size_t p = i;
        while (p < e && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (e - p >= 4 && std::strncmp(text + p, "BOOT", 4) == 0) {
            p += 4;
            while (p < e && (text[p] == ' ' || text[p] == '\t' || text[p] == '=')) ++p;
            if (e - p >= 6 && std::strncmp(text + p, "cdrom:", 6) == 0) p += 6;
            else if (e - p >= 6 && std::strncmp(text + p, "CDROM:", 6) == 0) p += 6;
            while (p < e && (text[p] == '\\' || text[p] == '/')) ++p;
            size_t q = p;
            // A NUL ends the name too: a name made of what follows one would be empty to its readers.
            while (q < e && text[q] != ';' && text[q] != ' ' && text[q] != '\t' && text[q] != '\0') ++q;
            if (q == p || q - p >= out_size) return 0;
            std::memcpy(out, text + p, q - p);
            out[q - p] = 0;
            return 1;
        }
        i = e + 1;
    }
    return 0;
}

int psx_interp_bios_present(void) { return psx_interp_bios_image_has_code(memory_get_bios_rom_ptr(), 4); }
int psx_interp_bios_image_has_code(const uint8_t* rom, size_t size) { return rom && size >= 4 && le32(rom) != 0; }

// Which words the interpreter stops on, by the reason it stops with; this follows the dispatch in
// interp_exec_inline.h (primary opcodes, REGIMM rt, COP0 and COP2 moves) and must change with it.
static const char* interp_word_stop_reason(uint32_t w) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    const bool move = rs == 0 || rs == 2 || rs == 4 || rs == 6;
    switch (op) {
    case 0x01: return rt == 0 || rt == 1 || rt == 16 || rt == 17 ? nullptr : "REGIMM rt";
    case 0x10: return move || (rs == 16 && (w & 63) == 16) ? nullptr : "COP0 op";
    case 0x12: return move || ((w >> 25) & 1) ? nullptr : "COP2 op";
    case 0x11: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17: case 0x18: case 0x19: case 0x1A:
    case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x27: case 0x2C: case 0x2D: case 0x2F:
    case 0x30: case 0x31: case 0x33: case 0x34: case 0x35: case 0x36: case 0x37: case 0x38: case 0x39:
    case 0x3B: case 0x3C: case 0x3D: case 0x3E: case 0x3F:
        return "primary opcode";
    default: return nullptr;
    }
}

static bool interp_word_transfers(uint32_t w) {
    const uint32_t op = w >> 26;
    return (op >= 0x01 && op <= 0x07) || (op == 0 && ((w & 63) == 0x08 || (w & 63) == 0x09));
}

int psx_interp_bios_image_runs(const uint8_t* rom, size_t size, char* why, size_t why_size) {
    if (why && why_size) why[0] = 0;
    if (!psx_interp_bios_image_has_code(rom, size)) return 1;
    // The straight run from the reset address up to its first jump and that jump's delay slot:
    // every image the console boots starts with it, and a file that is no BIOS fails in it.
    for (size_t off = 0; off + 4 <= size && off < 256; off += 4) {
        const uint32_t w = le32(rom + off), pc = 0xBFC00000u + uint32_t(off);
        const char* reason = interp_word_stop_reason(w);
        if (reason) {
            if (why && why_size) std::snprintf(why, why_size, "unsupported instruction %08X at %08X", w, pc);
            return 0;
        }
        if (!interp_word_transfers(w)) continue;
        if (off + 8 > size) return 1;
        const uint32_t slot = le32(rom + off + 4);
        if (interp_word_stop_reason(slot) || interp_word_transfers(slot)) {
            if (why && why_size) std::snprintf(why, why_size, "unsupported instruction %08X at %08X", slot, pc + 4);
            return 0;
        }
        return 1;
    }
    return 1;
}
int psx_interp_minimal_kernel_active(void) { return s.minimal_kernel; }
int psx_interp_program_exited(void) { return s.exited; }
uint32_t psx_interp_exit_code(void) { return s.exit_code; }
const char* psx_interp_last_stop(void) { return s.last_stop; }
uint64_t psx_interp_unserved_calls(void) { return s.unserved; }

void psx_interp_bios_reset(void) {
    psx_record_reset(s);
    s_logged_calls.clear();
}

const PsxStateRecord* psx_interp_bios_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("interp_bios", s, PSX_STATE_SCRATCH),
    };
    if (count) *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
