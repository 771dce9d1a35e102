// The selected BIOS image and its kernel tables as the core's memory map, I/O and kernel bless read
// them; other folders use bios_image.h.
#pragma once
#include "core/bios_image.h"

#ifdef __cplusplus
extern "C" {
#endif

extern BiosImageState g_bios_image;

#ifdef __cplusplus
}
#endif
