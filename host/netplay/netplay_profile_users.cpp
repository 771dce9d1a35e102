// Title netplay profile users in the host (see the header).
#include "host/netplay/netplay_profile_users.h"

#include <cstdio>

#include "host/video/video_startup.h"
#include "mods/mod_netplay.h"
#include "render_gl/gpu_gl_renderer.h"
#include "state/replay_digest.h"

namespace {

// Ties the title's netplay profile to the renderer, the replay digest and start-up. The bank query
// and the digest functions are handed over as callbacks, so their answers follow the profile
// service at the time of the question. The two refusal checks and the aspect step instead ask the
// service once, when they are called.
int banks_for_match() { return psx_mod_netplay_is_active() && psx_mod_netplay_requires_texture_banks() ? 1 : 0; }

}  // namespace

extern "C" {

void netplay_profile_install_users(void) {
    gl_renderer_set_netplay_bank_query(banks_for_match);
    psx::replay_digest_set_title_digest(psx_mod_netplay_has_state_digest, psx_mod_netplay_state_digest);
}

int netplay_profile_refuses_renderer(int netplay, int renderer) {
    // Outside netplay the profile is not asked at all, so any renderer passes.
    if (!netplay || psx_mod_netplay_renderer_allowed(renderer)) return 0;
    std::fputs("ambertide: this title's netplay profile requires OpenGL retained textures; select the OpenGL "
               "renderer\n", stderr);
    return 1;
}

int netplay_profile_refuses_backend(int netplay, int banks_supported) {
    if (!netplay || !psx_mod_netplay_requires_texture_banks() || banks_supported) return 0;
    std::fputs("ambertide: this title's netplay profile requires OpenGL retained texture banks; the backend is "
               "unavailable\n", stderr);
    return 1;
}

int netplay_apply_profile_aspect(void) {
    const DAREruNetplayProfile* profile = psx_mod_netplay_profile();
    // Returning 0 here leaves the current display aspect as it was.
    if (!profile || !profile->aspect_modes) return 0;
    static const int kAspect[3][2] = {{4, 3}, {16, 9}, {21, 9}};
    const int mode = psx_mod_netplay_aspect();
    // Mode 1 gives 16 and 9; a mode outside 0 to 2, such as 3, falls back to 4:3 and stays within
    // the table.
    const int* a = kAspect[mode >= 0 && mode <= 2 ? mode : 0];
    video_set_aspect_num(a[0]);
    video_set_aspect_den(a[1]);
    return 1;
}

}  // extern "C"
