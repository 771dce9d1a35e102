/* The interface between the runtime and a native mod plug-in: a shared object that a mod package
 * carries as "plugins/<plug-in id>.so" and that only an enabled feature naming that id loads.
 * This header is all a plug-in includes (with core/cpu_state.h). The plug-in exports two C
 * functions; the runtime refuses a library that lacks one or was built for another version:
 *
 *   uint32_t psx_plugin_api_version(void);          returns PSX_PLUGIN_API_VERSION
 *   int psx_plugin_register(const PsxModHostApi*, const char* plugin_id);
 *
 * psx_plugin_register runs once, on the main thread, when the library is loaded; it registers
 * its callbacks under plugin_id (the id the manifest gave) and returns non-zero. The table stays
 * valid for the process; every callback runs on the emulation thread. Success is non-zero. */
#ifndef PSX_MODS_MOD_PLUGIN_API_H
#define PSX_MODS_MOD_PLUGIN_API_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_PLUGIN_API_VERSION 1u
/* Marks the two exports in a library built with hidden visibility. */
#define PSX_PLUGIN_EXPORT __attribute__((visibility("default")))

typedef void (*PsxModVoidFn)(void);
typedef void (*PsxModPcmFn)(int16_t* samples, uint32_t frames);
typedef void (*PsxModEntryFn)(CPUState* cpu, uint32_t address);
typedef int (*PsxModFilterFn)(CPUState* cpu, uint32_t address);
typedef void (*PsxModInstructionFn)(CPUState* cpu, uint32_t pc);
typedef uint32_t (*PsxModMemoryFn)(const CPUState* cpu, uint32_t pc, uint32_t instruction, uint32_t address);
typedef int (*PsxModOptionChangedFn)(const char* option, const char* value);
typedef int (*PsxModCommandFn)(const char* argument, char* reply, uint32_t reply_size);

/* A plug-in's own state in save states: registered under its package id, stored while that
 * package is part of the plan. All but ready are required. */
typedef struct DarEruSnapshotProvider {
    uint32_t layout_version;
    uint32_t (*size)(void);
    int (*write)(uint8_t* destination, uint32_t size);
    int (*validate)(const uint8_t* payload, uint32_t size);
    void (*read)(const uint8_t* payload, uint32_t size);
    int (*ready)(void);
} DarEruSnapshotProvider;

typedef struct PsxModHostApi {
    uint32_t size; /* sizeof(PsxModHostApi) */
    uint32_t version;
    /* Callbacks of the plug-in id; the first registration of a slot wins. */
    int (*register_activation)(const char* id, PsxModVoidFn fn);
    int (*register_session_reset)(const char* id, PsxModVoidFn fn);
    int (*register_vblank)(const char* id, PsxModVoidFn fn);
    int (*register_pcm)(const char* id, PsxModPcmFn fn);
    int (*register_savestate)(const char* id, PsxModVoidFn fn);
    int (*register_option_changed)(const char* id, PsxModOptionChangedFn fn);
    /* Hooks, usually from the activation callback. */
    int (*register_function_entry)(const char* id, uint32_t address, PsxModEntryFn fn);
    int (*register_function_filter)(const char* id, uint32_t address, PsxModFilterFn fn);
    int (*register_guest_function)(const char* id, uint32_t address, PsxModEntryFn fn);
    int (*register_instruction)(const char* id, uint32_t address, uint32_t instruction, PsxModInstructionFn fn);
    int (*register_memory_address)(const char* id, uint32_t address, uint32_t instruction, PsxModMemoryFn fn);
    int (*set_function_replacement)(uint32_t address, PsxModFilterFn fn);
    int (*finish_function)(void* token);
    int (*game_started)(void);
    /* Options and resources of the calling plug-in's feature. */
    int (*option_value)(const char* package, const char* feature, const char* option, char* out, uint32_t size);
    int (*current_option_value)(const char* option, char* out, int32_t size);
    int (*current_resource_path)(const char* name, char* out, int32_t size);
    /* Guest memory. */
    uint32_t (*read_word)(uint32_t address);
    uint16_t (*read_half)(uint32_t address);
    uint8_t (*read_byte)(uint32_t address);
    void (*write_word)(uint32_t address, uint32_t value);
    void (*write_half)(uint32_t address, uint16_t value);
    void (*write_byte)(uint32_t address, uint8_t value);
    void (*write_code_word)(uint32_t address, uint32_t word);
    uint32_t (*alloc_guest_memory)(uint32_t size, uint32_t alignment);
    /* Diagnostics: named counters (the name is copied) and named commands. */
    void (*counter_add)(const char* name, uint32_t amount);
    int (*register_command)(const char* name, PsxModCommandFn fn);
    /* Save states. */
    int (*register_snapshot_provider)(const char* package_id, const DarEruSnapshotProvider* provider);
    /* The displayed picture. */
    uint32_t (*display_width)(void);
    uint32_t (*display_height)(void);
} PsxModHostApi;

#ifdef __cplusplus
}
#endif

#endif
