// Least form of the BIOS HLE layer and backend registry; the execution spine replaces it.
#include "host/leastform_entry_bios_hle.h"

// Works out which BIOS shortcuts a start can use and keeps the two switches that configure sets
// and the queries report. Planning changes neither switch.
static int s_kernel_hle = 0, s_boot_skip = 0;

PsxBiosHlePlan psx_bios_hle_plan(PsxBiosHlePlanInputs in) {
    PsxBiosHlePlan p{};
    p.kernel_hle = in.hle_requested && in.deliver_event_anchor;
    p.kernel_tier_unavailable = in.hle_requested && !in.deliver_event_anchor;
    // fast_boot wants the skip even when keep_intro is set. With shell_anchor 0 that wish sets
    // boot_skip_unavailable; with entry_known 0 both skip fields stay 0.
    const bool skip_wanted = (in.hle_requested && !in.keep_intro) || in.fast_boot;
    if (skip_wanted && in.entry_known) {
        p.boot_skip = in.shell_anchor ? 1 : 0;
        p.boot_skip_unavailable = in.shell_anchor ? 0 : 1;
    }
    return p;
}

void psx_bios_hle_configure(int kernel_hle, int boot_skip) {
    s_kernel_hle = kernel_hle;
    s_boot_skip = boot_skip;
}
int psx_bios_hle_enabled(void) { return s_kernel_hle; }
int psx_bios_hle_boot_skip_enabled(void) { return s_boot_skip; }
const char* psx_bios_hle_backend_name(void) {
    return s_kernel_hle ? "HLE (LLE fallback)" : "LLE (recompiled BIOS)";
}
int psx_hle_scheduler_enabled(void) { return 0; }
int psx_bios_registry_count(void) { return 0; }
