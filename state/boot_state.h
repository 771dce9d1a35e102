// The save-state image: one self-describing byte image of the whole machine (a 36-byte header
// and numbered sections, raw or zlib level 1), its writer and its all-or-nothing loader. Slot
// files, in-memory anchors, rollback backups and the rewind ring all go through here. Runs on the
// emulation thread only, between guest instructions.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BOOT_STATE_MAGIC 0x50535842u
#define BOOT_STATE_VERSION 17u
#define BOOT_STATE_VERSION_MODS 18u
#define BOOT_STATE_CODEGEN_HASH 0x976CEF21u
#define BOOT_STATE_ABI_TAG 37u
#define BOOT_STATE_CODEGEN_VER 19u
#define BOOT_STATE_HEADER_BYTES 36u
#define BOOT_STATE_MAX_IMAGE (64u * 1024u * 1024u)
#define BOOT_STATE_CPU_BYTES 592u
#define BOOT_STATE_VRAM_BYTES (1024u * 512u * 2u)

typedef struct BootStateHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t bios;
    uint32_t entry;
    uint32_t codegen_hash;
    uint32_t abi_tag;
    uint32_t codegen_ver;
    uint32_t section_count;
    uint32_t layout;
} BootStateHeader;

// The mod runtime sits above this layer; it fills these at start-up. Unset entries mean no
// provider: always ready, an empty chunk, cookie 0, every cookie of 0 accepted.
typedef struct BootStateModHooks {
    int (*ready)(void);
    int (*capture)(uint8_t** chunk, size_t* size);  // malloc'd chunk, size 0 for none
    int (*validate)(const uint8_t* chunk, size_t size);
    int (*read)(const uint8_t* chunk, size_t size);
    uint32_t (*layout_cookie)(void);
    int (*cookie_matches)(uint32_t stored_cookie);
    void (*notify_loaded)(const uint8_t* image, size_t size);
} BootStateModHooks;
void boot_state_set_mod_hooks(const BootStateModHooks* hooks);
// Whether the mod runtime can be captured now (1 without hooks); a save waits while it is 0.
int boot_state_mod_ready(void);

// Texture replacement sits above this layer too. capture gives a malloc'd blob (size 0 for none)
// that travels in its own optional section; restore takes it back once the rest of a state is
// loaded, and a refusal only means the replacement tracking starts afresh.
typedef struct BootStateContentHooks {
    int (*capture)(uint8_t** blob, size_t* size);
    int (*restore)(const uint8_t* blob, size_t size);
} BootStateContentHooks;
void boot_state_set_content_hooks(const BootStateContentHooks* hooks);

// Writers: non-zero on success. The file form writes a temporary file, syncs it and renames it
// over `path`, so a failed write never loses the previous file.
int boot_state_save(const CPUState* cpu, uint32_t bios, uint32_t entry, const char* path);
int boot_state_save_buffer(const CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** image, size_t* size);
int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** image, size_t* size);
// Raw image into a caller-owned buffer reused between calls (both null or both set; updated when
// it grows, also on failure).
int boot_state_capture_raw(const CPUState* cpu, uint32_t bios, uint32_t entry, uint8_t** buffer, size_t* capacity,
                           size_t* size);

// Header and profile check against the running build and machine; reasons go into `reason`
// separated by ",". Changes nothing.
int boot_state_check_buffer(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, char* reason,
                            size_t reason_size);
// Loaders: every section is located, inflated, size-checked and validated before the first byte
// of machine state changes. A failure after applying began (a refused device read or a refused
// resume PC) returns 0 with the machine replaced: callers keep a backup.
typedef int (*BootStateAcceptFn)(uint32_t pc);
int boot_state_load_buffer(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, CPUState* cpu);
int boot_state_load_buffer_checked(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, CPUState* cpu,
                                   BootStateAcceptFn accept);
int boot_state_load_buffer_quiet(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, CPUState* cpu);
int boot_state_load_buffer_impl(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, CPUState* cpu,
                                BootStateAcceptFn accept, int notify);
int boot_state_load(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu);
int boot_state_load_checked(const char* path, uint32_t bios, uint32_t entry, CPUState* cpu, BootStateAcceptFn accept);
// Whole file into a malloc'd buffer (36 bytes to 64 MiB); the message names what was wrong.
// After a successful load, before guest code runs again: drops batched cycle charges and stale
// interrupt bookkeeping while keeping the loaded clock marks. CD delays are deliberately not
// shortened after a load, so a load replays exactly what the original run did.
void boot_state_resync_after_load(void);
int boot_state_read_file(const char* path, uint8_t** image, size_t* size);

int boot_state_peek_cpu_pc_buffer(const uint8_t* image, size_t size, uint32_t* pc);
int boot_state_peek_cpu_pc(const char* path, uint32_t* pc);

// The last loader refusal in words, for the player ("" after a success).
const char* boot_state_last_error(void);
// Whether the last successful load was of an image with a check section (every section and the
// disc verified); 0 for an earlier build's file, loaded unchecked.
int boot_state_last_load_checked(void);
// The thumbnail CRC-32 a state file was written with: 1 with *crc set (0: none bound), 0 when
// the file has no check section (an earlier build's) or cannot be read.
int boot_state_file_thumb_crc(const char* path, uint32_t* crc);

// Expected layout word of the running machine and profile (header offset 32).
uint32_t boot_state_layout_word(void);
int boot_state_raster_section_active(void);
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);
double boot_state_mono_ms(void);

// The section ids an image of the running machine holds, in write order; returns the count.
int boot_state_section_ids(uint32_t* ids, int capacity);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif
// Where each module of the machine's state list lives in an image: its section ids (0-terminated,
// at most 4) and, for a module with none, why it need not travel (derived, host-side or a
// start-up switch). Null for a module this table does not know: a new module must be placed.
typedef struct BootStateCoverage {
    const char* module;
    uint32_t sections[4];
    const char* why_none;
} BootStateCoverage;
const BootStateCoverage* boot_state_module_coverage(const char* module);
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
// A whole save-state file into a malloc'd buffer. False with `why` in the player's words when the
// path holds no file, a folder, a FIFO or device, a link to nothing, or a file too short or too
// large to be a state; nothing blocks on a FIFO. `log`: the refusal is also a "boot_state: reject"
// line on standard error.
bool boot_state_read_file_checked(const char* path, uint8_t** image, size_t* size, std::string* why, bool log = false);
// The file writer with the check section: the thumbnail's CRC-32 written beside it (0: none) is
// bound in. On failure `error` says why ("No space left on device", ...).
int boot_state_save_file(const CPUState* cpu, uint32_t bios, uint32_t entry, const char* path, uint32_t thumb_crc,
                         std::string* error);
// The checks a load makes before anything changes that need no device (header, binding values,
// every section's check and, unless with_disc is false, the disc's identity), with the reason in
// the player's words.
bool boot_state_verify_image(const uint8_t* image, size_t size, uint32_t bios, uint32_t entry, std::string* why,
                             bool with_disc = true);
#endif
