// PGXP session arming: the session's decision rules over the player's settings and the PGXP
// environment switches. Video start-up calls it once on the main thread; it arms what this build
// has (GTE geometry correction, GPU texture correction) and reports what it decided.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The switches as armed.
typedef struct PsxPgxpSessionResult {
    uint32_t geometry_correction, texture_correction, cpu_mode, culling;
} PsxPgxpSessionResult;

// Filled by start-up from the user settings.
typedef struct PsxPgxpSessionSettings {
    uint32_t geometry_correction, perspective_texturing, cpu_mode;
    float tolerance;
    uint32_t position_fallback, tolerance_set, position_fallback_set, preserve_projection, mod_only,
        netplay, player_geometry_set, player_texture_set;
} PsxPgxpSessionSettings;

// What the decision saw: the settings, the four environment values (-1 when the variable is
// absent) and the mod request.
typedef struct PsxPgxpSessionReport {
    uint32_t geometry_setting, texture_setting, cpu_mode_setting;
    int32_t env_geometry, env_texture, env_cpu_mode, env_culling;
    uint32_t mod_request, mod_cpu_request, mod_culling_request, mod_only, netplay, player_geometry_set,
        player_texture_set;
} PsxPgxpSessionReport;

void psx_pgxp_session_arm(PsxPgxpSessionResult* result, const PsxPgxpSessionSettings* settings,
                          PsxPgxpSessionReport* report);
void psx_pgxp_session_reset(void);

#ifdef __cplusplus
}
#endif
