// The by-name table of host functions for plug-ins, built from mods/mod_host_exports.h, and its
// lookup, which the host hands plug-ins as PsxModHostApi::host_symbol. It sits at the top of the
// host because the functions it names live in every layer below.
#include "host/startup/mod_host_exports_table.h"

#include <cstring>

#include "cop/ordering_table_hints.h"
#include "core/psx_cycle_scale.h"
#include "enhance/code_patch_sites.h"
#include "enhance/mod_widescreen_forwards.h"
#include "enhance/render_pass.h"
#include "enhance/render_pass_motion.h"
#include "enhance/render_pass_projection.h"
#include "enhance/widescreen_mode.h"
#include "enhance/widescreen_nclip.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ws_hooks.h"
#include "host/frame/mod_host_hooks.h"
#include "host/input/local_mouse.h"
#include "host/input/pad_external_input.h"
#include "host/input/pad_rumble.h"
#include "host/video/display_look.h"
#include "mods/host_enhancements.h"
#include "mods/mod_controller_hooks.h"
#include "mods/mod_disc.h"
#include "mods/mod_function_overrides.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_host_api.h"
#include "mods/mod_host_exports.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_netplay.h"
#include "mods/mod_plugins.h"
#include "mods/mod_resident.h"
#include "mods/mod_snapshot.h"
#include "mods/mod_texture_banks.h"
#include "mods/mod_texture_packs.h"
#include "render_gl/gl_present_xr.h"

namespace {

struct HostExport {
    const char* name;
    void* address;
};

#define PSX_MOD_HOST_EXPORT_ENTRY(name) {#name, reinterpret_cast<void*>(&name)},
const HostExport kHostExports[] = {PSX_MOD_HOST_EXPORTS(PSX_MOD_HOST_EXPORT_ENTRY)};
#undef PSX_MOD_HOST_EXPORT_ENTRY

}  // namespace

extern "C" void* psx_mod_host_symbol(const char* name) {
    if (!name) return nullptr;
    for (const HostExport& e : kHostExports)
        if (std::strcmp(e.name, name) == 0) return e.address;
    return nullptr;
}

uint32_t psx_mod_host_export_count() { return uint32_t(sizeof kHostExports / sizeof kHostExports[0]); }

const char* psx_mod_host_export_name(uint32_t index) {
    return index < psx_mod_host_export_count() ? kHostExports[index].name : nullptr;
}
