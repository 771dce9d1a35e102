// The host's side of a title netplay profile: what start-up refuses, the aspect a match fixes, and
// the answers the renderer, the save-state requests and the state digest take from the profile
// service. Start-up calls these on the main thread; the installed queries are read from the
// renderer and the emulation thread without a lock (the profile changes only between matches).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Hands the OpenGL renderer, the save-state requests and the replay state digest their questions
// to the profile service. Once at start-up, before the window.
void netplay_profile_install_users(void);
// 1 (after its line on standard error) when a netplay start must stop because the profile needs
// OpenGL retained textures and `renderer` (0 software, 1 OpenGL, 2 Vulkan) is another.
int netplay_profile_refuses_renderer(int netplay, int renderer);
// 1 (after its line) when the profile needs retained texture banks and the window's backend
// cannot offer them.
int netplay_profile_refuses_backend(int netplay, int banks_supported);
// In a match with a profile that declares aspect modes: the display aspect becomes 4:3, 16:9 or
// 21:9 for the profile's mode 0, 1 or 2. 1 when it was fixed.
int netplay_apply_profile_aspect(void);

#ifdef __cplusplus
}
#endif
