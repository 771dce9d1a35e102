// Least form of the host frame run at each guest VBlank: it presents nothing and never stops
// the guest.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int sdl_vblank_present(void);

#ifdef __cplusplus
}
#endif
