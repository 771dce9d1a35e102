// Window icon: finds "ambertide.png" beside the executable once per process and sets it as an
// SDL window's icon. Main thread; the window set-up and the launcher call it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;
const char* psx_window_icon_path(const char* argv0);
void psx_apply_window_icon(struct SDL_Window* window, const char* argv0);
// Forgets the cached path (tests).
void psx_window_icon_reset(void);

#ifdef __cplusplus
}
#endif
