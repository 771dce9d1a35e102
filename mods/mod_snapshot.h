// Plug-in state in save states: providers registered under a mod package id give their bytes to
// one "MSNP" chunk while their package is part of the committed plan, and get them back at a
// load. A layout cookie names which providers at which layout versions a state holds, so a state
// made under other mods is refused before any byte is applied. The save-state writer and loader
// reach these through their mod hook table (mod_snapshot_attach). Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "mods/mod_plugin_api.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_mod_register_snapshot_provider(const char* id, const DarEruSnapshotProvider* provider);
// A guard may veto saves (ready) and, with a layout version and validate callback (both or
// neither), stands for a provider whose records older states may still hold.
int psx_mod_register_snapshot_guard(const char* id, int (*ready)(void), uint32_t layout_version,
                                    int (*validate)(const uint8_t* payload, uint32_t size));
int psx_mod_register_snapshot_loaded_observer(const char* id, void (*fn)(const uint8_t* image, size_t size));
int psx_mod_snapshot_ready(void);
// 1 with a malloc'd chunk (the caller frees it), or with none when nothing is to be stored.
int psx_mod_snapshot_capture(uint8_t** chunk, uint32_t* size);
int psx_mod_snapshot_validate(const uint8_t* chunk, uint32_t size);
void psx_mod_snapshot_read(const uint8_t* chunk, uint32_t size);
uint32_t psx_mod_snapshot_layout_cookie(void);
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
void psx_mod_snapshot_notify_loaded(const uint8_t* image, size_t size);

// Fills the save-state layer's mod hooks with the functions above.
void mod_snapshot_attach(void);
// Forgets every provider, guard and observer (tests only; nothing in the program calls it).
void mod_snapshot_clear_for_tests(void);

#ifdef __cplusplus
}
#endif
