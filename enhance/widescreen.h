// Widescreen: the projection the game's draw calls are widened by, re-derived when the display
// aspect changes. Least form: there is no widescreen projection to refresh. Weak, so the real
// module wins.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void refresh_widescreen_projection(void);
#ifdef __cplusplus
}
#endif
