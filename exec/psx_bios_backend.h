/* BIOS backend registry and dispatch: the backends this build knows (built-in table plus modules
 * loaded at run time), the active one, and the two entries every host-to-guest call goes through
 * (psx_dispatch, psx_dispatch_call). Start-up picks the backend; the scheduler, interrupt delivery,
 * the system-call layer and the interpreter's non-local calls dispatch through it. Main thread. */
#ifndef PSX_EXEC_PSX_BIOS_BACKEND_H
#define PSX_EXEC_PSX_BIOS_BACKEND_H

#include <stdint.h>

#include "core/cpu_state.h"
#include "core/state_record.h"
/* PsxBiosImage, the kernel-table records and the active copies live there until the core's copy
 * is retired; this module owns their values. */
#include "core/bios_image.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosBackend {
    const PsxBiosImage* image;
    void (*dispatch)(CPUState* cpu, uint32_t pc);
    void (*dispatch_call)(CPUState* cpu, uint32_t target, uint32_t ra);
    const PsxKernelBody* kernel_bodies;
    uint32_t kernel_body_count;
    const PsxKernelPatchRange* kernel_patch_ranges;
    uint32_t kernel_patch_range_count;
    int (*is_entry)(uint32_t pc);
} PsxBiosBackend;

#define PSX_BIOS_REGISTRY_MAX 8u

typedef struct PsxKnownBiosImage {
    const char* token;
    const char* model_id;
    uint32_t crc32;
    uint32_t size;
} PsxKnownBiosImage;
extern const PsxKnownBiosImage psx_known_bios_images[4];

extern const PsxBiosBackend* const psx_bios_builtin_registry[];
extern const uint32_t psx_bios_builtin_registry_count;
/* The registry: process-wide, it only grows, and a machine reset keeps it. */
typedef struct BiosRegistryState {
    const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
    uint32_t psx_bios_registry_count;
    int s_registry_seeded;
    /* The table seeding reads: the link-time one unless a test replaced it. */
    const PsxBiosBackend* const* builtin;
    uint32_t builtin_count;
} BiosRegistryState;
/* The registered backends, for the pickers that match a file against them. */
uint32_t psx_bios_registry_count(void);
const PsxBiosBackend* psx_bios_registry_at(uint32_t i);

/* The active backend: none until start-up (or a test) activates one after each machine reset. */
typedef struct BiosBackendState {
    const PsxBiosBackend* psx_bios_active;
    /* Test hook: when set, psx_dispatch_call runs it instead of the backend (a scripted callee). */
    void (*g_psx_dispatch_call_hook)(CPUState* cpu, uint32_t target, uint32_t ra);
} BiosBackendState;
/* The active backend (null: none yet). */
const PsxBiosBackend* psx_bios_active_backend(void);

/* The test hook psx_dispatch_call runs instead of the backend (null: none), and its setter. */
typedef void (*PsxDispatchCallHook)(CPUState* cpu, uint32_t target, uint32_t ra);
PsxDispatchCallHook psx_bios_dispatch_call_hook(void);
void psx_bios_set_dispatch_call_hook(PsxDispatchCallHook hook);
/* Machine reset: no active backend, no test hook, as in a fresh process. */
void psx_bios_backend_reset(void);
const struct PsxStateRecord* psx_bios_backend_state_records(size_t* count);

void psx_dispatch(CPUState* cpu, uint32_t pc);
void psx_dispatch_call(CPUState* cpu, uint32_t target, uint32_t ra);
int psx_bios_is_entry(uint32_t pc);

int psx_bios_register(const PsxBiosBackend* backend);
uint32_t psx_bios_registry_seeded_count(void);
const PsxBiosBackend* psx_bios_find(const char* image_id);
const PsxBiosBackend* psx_bios_bundled(void);
int psx_bios_has_selectable(void);
int psx_bios_activate(const PsxBiosBackend* backend);
/* The known retail image with this CRC-32 and size 0x80000, or null. */
const PsxKnownBiosImage* psx_bios_known_image(uint32_t crc32, uint32_t size);

/* Statically linked game text: none in this design. */
int psx_game_address_in_text(uint32_t addr);
int psx_game_text_native_ok(uint32_t addr);
int psx_game_text_native_ok_full(uint32_t addr, uint32_t len);
int psx_game_source_page_crc32(uint32_t* out1, uint32_t* out2, uint32_t* out3);

/* Tests: forget registrations, the active backend and the seeding (the built-in table is seeded
 * again by the next registry call), with `builtin`/`count` replacing the link-time table when
 * non-null. */
void psx_bios_registry_reset_for_tests(const PsxBiosBackend* const* builtin, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif
