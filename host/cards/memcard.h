// The two memory cards as host files: a raw 128 KiB image, optionally followed by a payload a
// mod-installed codec owns. Binds slots to paths, loads or creates cards, publishes every write
// crash-safely (temporary file, sync, rename, sync folder), swaps in a replay's own cards, and
// summarises a card file for the launcher. Setting up the cards fills the port's sio_card_hooks,
// through which the card protocol reads and writes sectors; the protocol's writes are published
// by a writer thread of this module, so the game never waits for the data to reach the disk, but
// each write's temporary file is made with room for the card before the port answers it, so a
// card that cannot be saved is answered as failed ('N'). Every function here
// is for the emulation thread only (plus memcard_flush_all at exit); those that touch the files
// wait for the writer first. A card path may be a symbolic link (its target is written) and has
// no length limit; a read-only card file is never replaced.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_SIZE 131072
#define MEMCARD_SECTOR 128
#define MEMCARD_SECTORS 1024

typedef int (*MemcardExtensionLoad)(int slot, const uint8_t* image, const uint8_t* payload,
                                    uint32_t payload_len);
typedef uint32_t (*MemcardExtensionSave)(int slot, const uint8_t* image, uint8_t* out,
                                         uint32_t capacity);

typedef struct MemcardSlotSetting {
    const char* path;  // null or empty: "<folder>/cardN.mcd"
    int enabled;
} MemcardSlotSetting;

typedef struct MemcardSummary {
    uint32_t exists;
    uint32_t formatted;
    uint32_t used_blocks;
    uint32_t total_blocks;
    uint8_t used[15];
    uint64_t modified;
    uint64_t size;
} MemcardSummary;

void memcard_init_slots(const char* folder, const MemcardSlotSetting* slots);
int memcard_init(const char* folder);
int memcard_is_present(int slot);
int memcard_read_sector(int slot, int sector, uint8_t* out);
int memcard_write_sector(int slot, int sector, const uint8_t* data);
// Writes the card now (after any writes the port queued): memcard_last_flush_result tells.
void memcard_flush(int slot);
void memcard_flush_all(void);
// Waits until every write the port queued has reached its file (or failed).
void memcard_wait_writes(void);
int memcard_last_flush_result(int slot);
void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save);
int memcard_extension_codec_active(void);
void memcard_format(uint8_t* image);
int memcard_format_file(const char* path);
int memcard_export_raw(int slot, uint8_t* out);
int memcard_import_raw(int slot, const uint8_t* image);
int memcard_replay_supported(void);
int memcard_replay_begin(const uint8_t* images, uint32_t present);
void memcard_replay_end(void);
int memcard_rebind_dir(const char* folder);
int memcard_rebind_paths(const char* path1, const char* path2);
int memcard_rebind_path(int slot, const char* path);
void memcard_reload_bound(void);
int memcard_summary_path(const char* path, MemcardSummary* summary);
int memcard_debug_info(int slot, const char** path, uint8_t first[2], int* present, int* dirty);
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t length, uint8_t* out);
// Test support: the writer thread calls `gate` (null: none) before each publish, so a test can
// hold the disk still.
void memcard_set_write_gate(void (*gate)(int slot));
// Test support: frees payloads, forgets every card, codec and replay state, restarts the
// temporary-name counter and empties the port's card table.
void memcard_reset(void);

#ifdef __cplusplus
}
#endif
