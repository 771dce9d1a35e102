// Texture-pack session: owns the loaded pack (either style) and the dump folder, and fills the
// GPU's content hook table so uploads, copies and writes reach the pack's tracking and textured
// draws reach dumping. One session a process; every call runs on the GPU's thread.
#pragma once
#include <cstdint>
#include <string>

#include "content/hd_texture_pack.h"
#include "core/state_record.h"

struct HdTexturesConfig {
    std::string pack_root;  // empty: no replacements
    std::string dump_dir;   // empty: no dumping
    // Decode on the draw that first needs an image instead of on the worker, so which frames show
    // the replacement does not depend on thread timing (replays, netplay).
    bool synchronous_decode = false;
};

// Replaces any earlier session, carrying its upload tracking over to the new pack. False with a message when the pack cannot be loaded or the dump
// folder cannot be made; the hooks are then left cleared.
bool hd_textures_configure(const HdTexturesConfig& config, std::string* error);
void hd_textures_shutdown(void);
// Start-up: AMBERTIDE_HD_TEXTURE_ROOT names a pack, AMBERTIDE_HD_TEXTURE_DUMP a dump folder;
// neither set leaves the hooks unset. False with the message when the pack or folder is refused.
bool hd_textures_configure_from_environment(std::string* error);

// The hash-pair-style tracking for save states: "PHDR", version 2, the CRC-32 of VRAM, the pack
// identity, then the tracking blob. Load refuses (0, nothing changed) a blob of another pack or
// of other VRAM contents. Save gives a malloc'd blob the caller frees; 0 without a pack.
int hd_textures_residency_save(uint8_t** blob, uint64_t* size);
int hd_textures_residency_load(const uint8_t* blob, uint64_t size);

// Machine reset: the VRAM tracking of the loaded pack (either style) and the last draw's answer
// are dropped, as VRAM itself is; the pack, its pictures and the dump folder stay.
void hd_textures_reset_tracking(void);
const PsxStateRecord* hd_textures_state_records(size_t* count);

HdTexturePack* hd_textures_pack(void);  // the loaded pack or the dump-only tracker; may be null
// 0 unless a pack replaces textures; else a number that changes with every configure, so a
// renderer holding images of an earlier pack knows they are stale.
uint64_t hd_textures_replacing_generation(void);
// The loaded named-style pack (a folder with "replacements" or "config.yaml"); may be null. With
// one loaded, dumping writes named-style files into its own "dumps" folder.
struct NamedTexturePack* hd_textures_named_pack(void);
uint64_t hd_textures_dumped_count(void);
// The first dump failure; dumping stops after it.
const std::string& hd_textures_dump_error(void);

// What the debug server reports of the session. The folder is the last pack folder configured,
// kept while replacements are switched off so they can be switched on again.
struct HdTexturesDiag {
    std::string root, dump_dir;
    bool active = false, replacements = false, dump = false;
    int format = 0;  // 0 none, 1 hash-pair style, 2 named style
    uint64_t replacement_count = 0, dumped_textures = 0;
    std::string note;  // the latest dump failure, else empty
};
void hd_textures_get_diag(HdTexturesDiag* out);
// Configures the session again on the remembered folder: replacements from it or none, dumping
// into the remembered dump folder (the folder's "dumps" when none was named) or none. False with
// the message when there is no folder or the pack cannot be loaded.
bool hd_textures_reconfigure(bool replacements, bool dump, std::string* error);
