// Least form of the shadow comparison's I/O watch (never armed here), read by the I/O dispatch.
// The shadow comparison of compiled code replaces this file when it lands.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int g_shadow_mmio_watch; // added to the I/O hit counter at every access while armed

#ifdef __cplusplus
}
#endif
