// Interpreter test harness (see interp_harness.h).
#include "tests/support/interp_harness.h"

#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "exec/dirty_ram_interp.h"
#include "core/dirty_ram.h"
#include "core/kernel_patch_ranges.h"
#include "core/leastform_mem_startup.h"
#include "core/psx_ram_geometry.h"

namespace psx_test {

namespace {
// Runs a PS-X EXE in the interpreter: reset the machine, load the image, then run, in that order,
// since the reset clears RAM and the registers the loader sets. The run loop alternates between
// dispatching guest code and answering putchar calls itself, and ends at the sentinel address, on
// an error or at the dispatch limit. Bytes are assembled one at a time here, so neither host byte
// order nor alignment matters; the caller checks bounds.
uint32_t le32(const std::string& b, size_t off) {
    auto u = [&](size_t i) { return uint32_t(static_cast<uint8_t>(b[off + i])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}
}  // namespace

void interp_machine_reset(CPUState& cpu) {
    cpu_state_reset(&cpu);
    cpu.read_word = psx_read_word;
    cpu.write_word = psx_write_word;
    cpu.read_half = psx_read_half;
    cpu.write_half = psx_write_half;
    cpu.read_byte = psx_read_byte;
    cpu.write_byte = psx_write_byte;
    std::memset(memory_get_ram_ptr(), 0, memory_get_ram_bytes());
    // Hands over the address of a field inside cpu, so the record must stay alive and in place
    // while the memory code uses it.
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_cycles_reset_for_boot();
    dirty_ram_interp_reset();
    dirty_ram_reset_for_boot();
}

bool interp_load_exe(CPUState& cpu, const std::string& exe, std::string* error) {
    if (exe.size() < 2048 || exe.compare(0, 8, "PS-X EXE") != 0) {
        if (error) *error = "not a PS-X EXE";
        return false;
    }
    uint32_t pc0 = le32(exe, 0x10), t_addr = le32(exe, 0x18), t_size = le32(exe, 0x1C);
    if (exe.size() < 2048u + t_size) {
        if (error) *error = "EXE body shorter than t_size";
        return false;
    }
    // The body starts after the 2048-byte header and is copied in whole words.
    for (uint32_t i = 0; i + 4 <= t_size; i += 4) psx_host_write_word(t_addr + i, le32(exe, 2048 + i));
    // The program is code loaded at run time: every RAM page may be interpreted.
    dirty_ram_mark_executable_range(0, g_psx_ram_size);
    cpu.pc = pc0;
    cpu.gpr[29] = 0x801FFF00u;
    cpu.gpr[28] = 0;
    // gpr[31] is the return address: when the entry function returns, the PC lands on the sentinel
    // and interp_run stops.
    cpu.gpr[31] = kInterpSentinel;
    return true;
}

InterpRunResult interp_run(CPUState& cpu, uint64_t max_dispatches) {
    InterpRunResult r;
    char msg[160];
    while (r.dispatches < max_dispatches) {
        uint32_t pc = cpu.pc;
        if (pc == kInterpSentinel) {
            r.returned = true;
            r.exit_value = cpu.gpr[2];
            return r;
        }
        // Drops the segment bits, so 0x800000A0 and 0xA00000A0 are both recognised as vector 0xA0.
        uint32_t phys = pc & 0x1FFFFFFFu;
        if (phys == 0xA0 || phys == 0xB0 || phys == 0xC0) {
            uint32_t fn = cpu.gpr[9];
            // Settles a load still waiting in its delay slot before the argument and return
            // address are read below.
            cpu_commit_load_delay(&cpu);
            if ((phys == 0xA0 && fn == 0x3C) || (phys == 0xB0 && fn == 0x3D)) {
                r.tty.push_back(char(cpu.gpr[4] & 0xFF));
                // Acts as the BIOS routine would: the character is the return value and control
                // goes back to the caller. Served calls don't count as dispatches.
                cpu.gpr[2] = cpu.gpr[4];
                cpu.pc = cpu.gpr[31];
                continue;
            }
            std::snprintf(msg, sizeof msg, "unserved BIOS call %02Xh function %02Xh", phys, fn);
            r.error = msg;
            return r;
        }
        ++r.dispatches;
        if (!dirty_ram_dispatch(&cpu, pc, 0)) {
            std::snprintf(msg, sizeof msg, "dispatch refused at %08X (%s)", pc, g_unsupported_reason);
            r.error = msg;
            return r;
        }
        // A dispatch can succeed and still leave PC 0, which is treated as a failed run; the
        // globals printed here tell where and why.
        if (cpu.pc == 0) {
            std::snprintf(msg, sizeof msg, "run from %08X ended with PC 0 (%s at %08X)", pc,
                          g_dirty_ram_last_unsupported_reason, g_dirty_ram_last_unsupported_pc);
            r.error = msg;
            return r;
        }
    }
    // Reached only when the budget runs out; text collected so far is still in r.tty.
    r.error = "dispatch limit reached";
    return r;
}

}  // namespace psx_test
