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

#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "mods/mod_disc_api.h"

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

/* Player 1's controller as a mod supplies or rewrites it. */
/* All words; buttons are active-low, sticks are bytes with 0x80 at rest. */
typedef struct DAREruControllerState {
    uint32_t struct_size;  /* 28 */
    uint32_t buttons;
    uint32_t left_x, left_y, right_x, right_y;
    uint32_t analog;  /* 0 digital, 1 analog */
} DAREruControllerState;

/* Pad types: 0 digital, 1 analog, 2 JogCon, 3 negCon. */
typedef struct DAREruPadFrame {
    uint32_t struct_size;  /* 44 */
    uint32_t player;
    uint32_t buttons;
    uint32_t left_x, left_y, right_x, right_y;
    uint32_t pad_type;
    uint32_t host_flags;  /* DARERU_PAD_HOST_* */
    uint32_t left_trigger, right_trigger;
} DAREruPadFrame;

enum {
    DARERU_PAD_HOST_GAMEPAD = 1,
    DARERU_PAD_HOST_LEFT_TRIGGER = 2,
    DARERU_PAD_HOST_RIGHT_TRIGGER = 4,
    DARERU_PAD_HOST_FROM_SOURCE = 8,
};

typedef struct DAREruPadOutput {
    uint32_t struct_size;  /* 40 */
    uint32_t buttons;
    uint32_t pad_type;
    /* Left X, left Y, right X, right Y; for a negCon the last three are its I, II and L. */
    uint32_t values[7];
} DAREruPadOutput;

typedef int (*DAREruControllerSourceFn)(DAREruControllerState* state);
typedef int (*DAREruPadTransformFn)(DAREruPadFrame frame, DAREruPadOutput* work);

typedef struct DAREruPadTransform {
    uint32_t struct_size;    /* 24 */
    uint32_t allowed_types;  /* bit n allows pad type n */
    uint32_t initial_type;
    uint8_t reserved[4];
    DAREruPadTransformFn callback;
} DAREruPadTransform;

#ifdef __cplusplus
static_assert(sizeof(DAREruControllerState) == 28, "controller state is 28 bytes");
static_assert(sizeof(DAREruPadFrame) == 44, "pad frame is 44 bytes");
static_assert(sizeof(DAREruPadOutput) == 40, "pad output is 40 bytes");
static_assert(sizeof(DAREruPadTransform) == 24 && offsetof(DAREruPadTransform, callback) == 16,
              "pad transform registration is 24 bytes");
#endif

/* The host mouse as an analog control: while it is captured, its motion, wheel and hold button
 * reach the mod as timestamped events, and each frame the mod may answer right-stick bytes. */
typedef struct DAREruMouseEvent {
    uint32_t struct_size; /* 32 */
    uint32_t kind;        /* DARERU_MOUSE_* */
    uint64_t timestamp;   /* nanoseconds; 0 for the neutral and hold-release kinds */
    double x, y;
} DAREruMouseEvent;

enum {
    DARERU_MOUSE_NEUTRAL = 0,
    DARERU_MOUSE_CAPTURED = 1,
    DARERU_MOUSE_MOTION = 2,
    DARERU_MOUSE_HOLD = 3,
    DARERU_MOUSE_HOLD_RELEASED = 4,
    DARERU_MOUSE_WHEEL = 5,
};

typedef struct DAREruMouseStick {
    uint32_t struct_size; /* 16 */
    uint32_t active;      /* 1: x and y replace the right stick */
    uint32_t x, y;
} DAREruMouseStick;

typedef struct DAREruMousePolicy {
    uint32_t struct_size; /* 32 */
    uint32_t hold_mode;   /* 0 none, 1 the right mouse button, 2 the left Alt key */
    int (*allowed)(uint32_t buttons);
    int (*event)(const DAREruMouseEvent* event);
    void (*sample)(uint64_t time_ns, DAREruMouseStick* stick);
} DAREruMousePolicy;

#ifdef __cplusplus
static_assert(sizeof(DAREruMouseEvent) == 32 && sizeof(DAREruMouseStick) == 16 && sizeof(DAREruMousePolicy) == 32,
              "mouse policy records");
#endif

/* Render passes: the plug-in runs the game's own drawing code again for a picture the game never
 * asked for (an in-between frame, one eye of a stereo pair, a local view); the runtime checkpoints
 * the machine first and rolls every guest write back afterwards. Records are little-endian and may
 * be longer than their known size (only the known fields are read). */
typedef struct RenderPassRequest {
    uint32_t size;  /* at least 16 */
    uint32_t phase; /* 16.16 for a frame pass (1..65535); the period in guest frames for a pair */
    uint16_t x, y, width, height; /* the pass rectangle in VRAM pixels */
} RenderPassRequest;

typedef struct RenderPassFrameRequest {
    uint32_t size; /* at least 20 */
    uint32_t period, offset;
    uint16_t x, y, width, height;
} RenderPassFrameRequest;

/* The render pose of psx_mod_render_view (176 bytes at least). */
typedef struct RenderViewPose {
    uint32_t size;
    int32_t rotation[9];   /* 4.12, each -4096..4096 */
    int32_t view[3];       /* each -65536..65536 */
    uint32_t projection;   /* 0 or 1 */
    uint32_t distance;     /* at most 65535 */
    int32_t focal_x, focal_y; /* positive when projection is set */
    int32_t offset_x, offset_y;
    uint32_t use_float;    /* 0 or 1 */
    double float_rotation[9];    /* finite, within 1.001 */
    double float_translation[3]; /* finite, within 65536 */
} RenderViewPose;

/* The pass function: phase is the request's phase, or the eye (0 left, 1 right) of a pair.
 * Non-zero keeps the pass's picture; 0 discards it. */
typedef int (*RenderPassFn)(CPUState* cpu, void* user, uint32_t phase);

#ifdef __cplusplus
static_assert(sizeof(RenderPassRequest) == 16 && sizeof(RenderPassFrameRequest) == 20 && sizeof(RenderViewPose) == 176,
              "render-pass records");
#endif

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
    /* Player 1's controller (player 0 only): a whole controller, or a rewrite of every pad. */
    int (*set_controller_source)(uint32_t player, DAREruControllerSourceFn source);
    int (*set_controller_source_connected)(uint32_t player, int connected);
    int (*set_pad_transform)(uint32_t player, const DAREruPadTransform* transform);
    /* The console itself: a guest function's v0 (registers kept), guest RAM, SPU RAM, VRAM. */
    uint32_t (*call_guest)(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0, uint32_t a1,
                           uint32_t a2, uint32_t a3);
    uint32_t (*call_guest_uncharged_counted)(CPUState* cpu, uint32_t target, uint32_t return_address, uint32_t a0,
                                             uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit,
                                             int* charged, uint64_t* counted);
    int (*host_write_ram)(uint32_t address, const void* bytes, uint32_t length);
    int (*dma_write_ram)(uint32_t address, const void* bytes, uint32_t length, int32_t tag);
    int (*spu_upload)(uint32_t spu_address, uint32_t ram_address, uint32_t length, int stop_after);
    int (*load_image)(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t ram_address);
    /* Texture banks the OpenGL renderer draws for polygons that carry a bank number. */
    int (*define_texture_bank)(uint32_t bank, uint32_t width, uint32_t height, const uint16_t* texels);
    int (*forget_texture_bank_range)(uint32_t first, uint32_t count);
    void (*set_texture_bank_resolver)(void (*resolver)(uint32_t bank));
    void (*set_texture_bank_batching)(int enabled);
    uint32_t (*alloc_texture_packet_memory)(uint32_t length, uint32_t alignment);
    /* Player 1's controller from the host side (filled by the host; null in a build without one). */
    int (*read_local_pad_sticks)(uint32_t player, uint8_t out[4]);
    int (*set_controller_mode_override)(uint32_t player, uint32_t mode);
    int (*set_local_mouse_policy)(const DAREruMousePolicy* policy);
    int (*set_local_mouse_persistent_capture)(int enabled);
    int (*set_local_mouse_capture_across_transitions)(int enabled);
    /* Render passes (filled by the host; null in a build without a renderer that takes part).
     * Results: non-zero when the pass's picture was kept; the status calls answer 0 when a pass
     * may run now, else 1 not available, 2 refused, 3 disabled, 4 not now, 5 fast-forward, 6 busy. */
    int (*render_pass)(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user);
    int (*render_pass_status)(void);
    uint32_t (*render_pass_plan)(uint32_t period, uint32_t offset, uint32_t* phases, uint32_t capacity);
    uint32_t (*render_pass_frame)(CPUState* cpu, const RenderPassFrameRequest* request, RenderPassFn fn, void* user);
    int (*render_stereo)(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user);
    int (*render_stereo_status)(void);
    int (*render_local_pair)(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user);
    int (*render_local_view)(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* user);
    int (*render_local_view_status)(void);
    int (*render_capture_rgba_pair)(CPUState* cpu, const RenderPassRequest* request, RenderPassFn fn, void* left,
                                    void* right, uint8_t* out, uint32_t out_size);
    /* Inside a pass: run guest code from start until the PC reaches end; set the render pose. */
    int (*run_guest_span)(CPUState* cpu, uint32_t start, uint32_t end);
    int (*render_view)(const RenderViewPose* pose);
    int (*render_view_offset)(int32_t x, int32_t y, int32_t z);
    /* Presentation: 1 shows published stereo pairs side by side; local pairs likewise. */
    int (*set_stereo_presentation)(int mode);
    int (*set_local_pair_presentation)(int on);
    int (*activate_render_pass_rate)(const char* package, const char* feature, const char* option, int flip);
    int (*set_render_pass_flip)(int flip);
    int (*set_render_pass_netplay)(int allowed);
    /* The calling feature's resource bytes as loaded and verified for the plan. */
    int (*current_resource_bytes)(const char* name, uint64_t* out_data, uint64_t* out_size);
    /* The disc as the game reads it. Appended sectors, CD-audio tracks and replaced files only
     * during the activation callback; they last for the session. */
    int (*append_disc_extent)(const char* resource, uint64_t offset, uint32_t sectors, uint32_t* out_start);
    int (*append_cdda_tracks)(const DarEruCddaTrackSource* tracks, uint32_t count, uint32_t* out_starts,
                              uint32_t* out_sectors);
    int (*replace_disc_file)(const char* path, const uint8_t* bytes, uint32_t size, uint32_t* out_start);
    int (*mounted_disc)(void);
    int (*read_disc_file)(const char* path, uint8_t* dst, uint32_t capacity, uint32_t* out_size);
    int (*disc_file_extent)(const char* path, uint32_t* out_lba, uint32_t* out_size);
    /* Resident packs: preparation (cached between runs), queries, derived blobs, read events and
     * the hand-offs that complete the drive's running read from memory. */
    const PSXResidentPack* (*resident_prepare)(const PSXResidentSpec* spec);
    uint32_t (*resident_file_count)(const PSXResidentPack* pack);
    const uint8_t* (*resident_file)(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* sector_bytes);
    uint32_t (*resident_file_lba)(const PSXResidentPack* pack, uint32_t index);
    uint32_t (*resident_file_stock)(const PSXResidentPack* pack, uint32_t index);
    uint32_t (*resident_modified_files)(const PSXResidentPack* pack);
    const uint8_t* (*resident_find_lba)(const PSXResidentPack* pack, uint32_t lba, uint32_t bytes, uint32_t* file);
    uint32_t (*resident_derived_count)(const PSXResidentPack* pack);
    const uint8_t* (*resident_derived)(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                       PSXResidentParam* param, uint32_t* size);
    int (*resident_emit)(PSXResidentSink* sink, uint32_t file, uint32_t kind, const PSXResidentParam* param,
                         const uint8_t* data, uint32_t size);
    int (*resident_guest_ranges_match)(const PSXResidentGuestRange* ranges, uint32_t count, const char* expected);
    uint32_t (*resident_record)(const char* op, int32_t file, uint32_t lba, uint32_t bytes, uint32_t served);
    int (*resident_cd_read)(uint32_t guest_address, const uint8_t* data, uint32_t lba, uint32_t sector_count);
    int (*resident_cd_sector)(uint32_t lba, const uint8_t* sector);
    /* Every host function a plug-in may call (mods/mod_host_exports.h), by name: the address, or
     * null for a name the host does not offer. The executable also exports the same names, so a
     * plug-in may instead call them directly and let the loader bind them. Later slots than this
     * are present when size says so. */
    void* (*host_symbol)(const char* name);
} PsxModHostApi;

/* Host-frame services: a hook run once per host frame (hooks stay for the process), and the title
 * blocks that turn save states or rewind off for the session (non-zero blocks). */
typedef void (*PsxModFrameHook)(void);
void mod_register_frame_hook(PsxModFrameHook hook);
void psx_mod_set_rewind_blocked(int blocked);
void psx_mod_set_savestate_blocked(int blocked);

/* A plug-in that changes discs: its provider answers the disc number it wants in the drive (0 or
 * less for none) and sets *armed when the request should be acted on. Installed only during the
 * activation callback of an offline session; null clears it at any time. Asked once per frame. */
typedef int (*PsxModDiscRequestFn)(int* armed);
void psx_mod_set_disc_request_provider(PsxModDiscRequestFn fn);

#ifdef __cplusplus
}
#endif

#endif
