// PGXP session arming (see the header): decides the switches once per session and applies them
// to the precision shadow, the GTE and the GPU.
#include "host/video/pgxp_session.h"

#include <cstdlib>

#include "cop/gte_precision.h"
#include "cop/pgxp.h"
#include "gpu/gpu.h"

namespace {

// -1 absent; else on when non-empty and not beginning with "0".
int32_t pgxp_env(const char* name) {
    const char* v = getenv(name);
    if (!v) return -1;
    // Just the first character counts: "off" and "no" switch on, "0x1" switches off.
    return (v[0] && v[0] != '0') ? 1 : 0;
}

}  // namespace

extern "C" void psx_pgxp_session_arm(PsxPgxpSessionResult* result, const PsxPgxpSessionSettings* settings,
                                     PsxPgxpSessionReport* report) {
    // Zeroed settings stand in for a null pointer, so the *_set flags read 0 and the defaults
    // below apply.
    const PsxPgxpSessionSettings none{};
    const PsxPgxpSessionSettings& s = settings ? *settings : none;
    const int32_t env_geo = pgxp_env("PSX_GEOMETRY_CORRECTION"), env_tex = pgxp_env("PSX_PERSPECTIVE_TEXTURING"),
                  env_cpu = pgxp_env("PSX_PGXP_CPU_MODE"), env_cull = pgxp_env("PSX_PGXP_CULLING");
    int req_cpu = 0, req_cull = 0;
    const uint32_t mod = pgxp_mod_request_take(&req_cpu, &req_cull) ? 1u : 0u;
    const uint32_t mod_cpu = req_cpu ? 1u : 0u, mod_cull = req_cull ? 1u : 0u;

    uint32_t geo, tex, cpu, cull;
    // The environment wins. Under mod_only a geometry setting counts once player_geometry_set is
    // nonzero; otherwise a nonzero setting switches on by itself, and an explicit player 0 keeps a
    // mod request out: setting 0, flag 1, mod 1 gives 0, while flag 0 gives 1.
    if (env_geo >= 0) geo = static_cast<uint32_t>(env_geo);
    else if (s.mod_only) geo = s.player_geometry_set ? (s.geometry_correction != 0) : mod;
    else geo = s.geometry_correction ? 1u : (s.player_geometry_set ? 0u : mod);
    if (env_tex >= 0) tex = static_cast<uint32_t>(env_tex);
    else if (s.player_texture_set) tex = s.perspective_texturing != 0;
    else if (s.mod_only) tex = mod;
    else tex = (s.perspective_texturing != 0) || mod;
    // There is no player-set flag here, so outside mod_only a stored 0 can't hold back the mod;
    // PSX_PGXP_CPU_MODE=0 can.
    if (env_cpu >= 0) cpu = static_cast<uint32_t>(env_cpu);
    else if (s.mod_only) cpu = mod_cpu;
    else cpu = (s.cpu_mode != 0) || mod_cpu;
    // Depends on geo, so it is decided last. Netplay or geometry off beats even
    // PSX_PGXP_CULLING=1.
    if (s.netplay || !geo) cull = 0;
    else if (env_cull >= 0) cull = static_cast<uint32_t>(env_cull);
    else cull = mod_cull;

    pgxp_set_tolerance(s.tolerance_set ? s.tolerance : 0.5f);
    pgxp_set_position_fallback(s.position_fallback_set ? static_cast<int>(s.position_fallback) : 1);
    pgxp_set_preserve_projection(static_cast<int>(s.preserve_projection));
    pgxp_set_culling(static_cast<int>(cull));
    gte_geometry_correction_set(static_cast<int>(geo));
    gpu_pgxp_rederive_enable();
    gpu_texture_correction_set(static_cast<int>(tex));
    pgxp_set_cpu_mode(static_cast<int>(cpu));
    if (result) *result = {geo, tex, cpu, cull};
    // Filled by position: the order here must match the fields of PsxPgxpSessionReport.
    if (report)
        *report = {s.geometry_correction, s.perspective_texturing, s.cpu_mode, env_geo, env_tex, env_cpu, env_cull,
                   mod, mod_cpu, mod_cull, s.mod_only, s.netplay, s.player_geometry_set, s.player_texture_set};
}

extern "C" void psx_pgxp_session_reset(void) { pgxp_mod_request(0, 0, 0); }
