/* The registry and the active backend as exec's own files reach them (the module loader registers
 * into the table; the interpreter's fixtures script the dispatch); other folders use
 * psx_bios_backend.h. */
#pragma once
#include "exec/psx_bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

extern BiosRegistryState g_bios_registry;
extern BiosBackendState g_bios_backend;

#ifdef __cplusplus
}
#endif
