// Least form of the BIOS HLE layer and backend registry of the execution spine: the plan
// decision itself, a registry holding no backend and the LLE thread scheduler.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosHlePlanInputs {
    uint32_t hle_requested, keep_intro, fast_boot, deliver_event_anchor, shell_anchor, entry_known;
} PsxBiosHlePlanInputs;

typedef struct PsxBiosHlePlan {
    uint32_t kernel_hle, boot_skip, kernel_tier_unavailable, boot_skip_unavailable;
} PsxBiosHlePlan;

PsxBiosHlePlan psx_bios_hle_plan(PsxBiosHlePlanInputs in);
void psx_bios_hle_configure(int kernel_hle, int boot_skip);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
const char* psx_bios_hle_backend_name(void);
int psx_hle_scheduler_enabled(void);
int psx_bios_registry_count(void);

#ifdef __cplusplus
}
#endif
