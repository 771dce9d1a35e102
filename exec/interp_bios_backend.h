/* The interpreter BIOS backend: this build's built-in backend. It runs every guest PC through the
 * MIPS interpreter (dirty RAM through the dispatcher, anything else - BIOS ROM, kernel RAM -
 * one instruction at a time), boots a PS-X EXE or the BIOS ROM, and without a BIOS image serves
 * a minimal kernel at the A0h/B0h/C0h vectors. Start-up activates it; main thread only. */
#ifndef PSX_EXEC_INTERP_BIOS_BACKEND_H
#define PSX_EXEC_INTERP_BIOS_BACKEND_H

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PsxBiosBackend;
extern const struct PsxBiosBackend psx_interp_bios_backend;
/* The interpreter's own backend, the one a session falls back to. */
static inline const struct PsxBiosBackend* psx_interp_bios(void) { return &psx_interp_bios_backend; }

#define PSX_INTERP_BIOS_ID "AMBERTIDE-INTERP"
/* Kernel-area return addresses the backend owns: a program's top-level return and the return of
 * host-called event handlers. Reaching either ends the dispatch that waits for it. */
#define PSX_INTERP_EXIT_PC 0x80000F00u
#define PSX_INTERP_EVENT_RET 0x80000F10u
/* Where an EXE booted through a ROM image finds its header (our test ROM reads it there). */
#define PSX_INTERP_EXE_HEADER_COPY 0x8000F800u

void psx_interp_dispatch(CPUState* cpu, uint32_t pc);
void psx_interp_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ra);
int psx_interp_is_entry(uint32_t pc);

/* Loads a PS-X EXE with host writes, marks its pages as loaded code and sets pc, gp, sp, fp and
 * ra (the program's return ends the run). 0 with a message in err when malformed. */
int psx_interp_load_exe(CPUState* cpu, const uint8_t* exe, size_t size, char* err, size_t err_size);
/* Boot: with a BIOS ROM in memory, the EXE (when given) is loaded and its header copied for the
 * ROM, and the CPU starts at the reset vector; without one, the minimal kernel is set up and the
 * EXE entered directly. Returns 0 when the EXE is malformed or there is neither ROM nor EXE. */
int psx_interp_boot(CPUState* cpu, const uint8_t* exe, size_t size, char* err, size_t err_size);
/* The BOOT line of a SYSTEM.CNF text: the file name after "cdrom:" with its leading backslashes
 * and the ";1" version dropped, in out. 0 when there is no BOOT line. */
int psx_interp_system_cnf_boot_path(const char* text, size_t len, char* out, size_t out_size);
/* A BIOS image is in memory and holds code (see psx_interp_bios_image_has_code). */
int psx_interp_bios_present(void);
/* A ROM image of `size` bytes holds code: its first instruction, at the reset address, is not
 * zero (a zeroed image would sweep NOPs through the address space). */
int psx_interp_bios_image_has_code(const uint8_t* rom, size_t size);
/* The interpreter can run the image's code at the reset address (its straight run up to the first
 * jump and that jump's delay slot); else 0, with the instruction it would stop on in `why` in the
 * words of the run's own stop ("unsupported instruction ... at ..."). An image without code runs. */
int psx_interp_bios_image_runs(const uint8_t* rom, size_t size, char* why, size_t why_size);
int psx_interp_minimal_kernel_active(void);

int psx_interp_program_exited(void);
uint32_t psx_interp_exit_code(void);
/* Why the last run stopped when it did not return normally ("" when it did). */
const char* psx_interp_last_stop(void);
uint64_t psx_interp_unserved_calls(void);

/* Tests and boot: exit state, call log and mode cleared. */
void psx_interp_bios_reset(void);
const struct PsxStateRecord* psx_interp_bios_state_records(size_t* count);

#ifdef __cplusplus
}
#endif

#endif
