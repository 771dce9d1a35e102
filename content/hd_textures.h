// Glue between the HD texture session (gpu_hd_textures.h) and the rest of the program: fills the
// GPU's content hook table (uploads, copies and writes reach the session's tracking, textured
// draws its dumping, the software renderer its replacement pictures as console colours), carries
// the residency blob in save states, configures from the environment at start-up, and keeps the
// hash-pair dump folder (texture dumps named "<hash>-<clut>.png"). Runs on the GPU's thread.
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

// Replaces any earlier session (a reload of the same folder carries its tracking over). A pack
// folder must exist. With a named-style pack, dumps go to its own "dumps" folder; otherwise to the
// dump folder under hash-pair names. False with a message; nothing is left configured then.
bool hd_textures_configure(const HdTexturesConfig& config, std::string* error);
void hd_textures_shutdown(void);
// Start-up: AMBERTIDE_HD_TEXTURE_ROOT names a pack, AMBERTIDE_HD_TEXTURE_DUMP a dump folder;
// neither set leaves the hooks unset. False with the message when the pack or folder is refused.
bool hd_textures_configure_from_environment(std::string* error);
// The GPU's content hooks and the save-state hooks, once; later calls do nothing.
void hd_textures_install_hooks(void);

// A renderer that keeps its own VRAM (the OpenGL one, also on its render thread) reports VRAM
// changes here in command order instead of through the GPU's hooks: kind 0 a write of (a, b)
// sized c x d, 1 an upload there, 2 the start of one, 3 a copy to (a, b) from (e, f), 4 its end.
void hd_textures_note(int kind, int a, int b, int c, int d, int e, int f);

// The session's residency blob (gpu_hd_textures_residency_save/load).
int hd_textures_residency_save(uint8_t** blob, uint64_t* size);
int hd_textures_residency_load(const uint8_t* blob, uint64_t size);

// Machine reset: the VRAM tracking of the loaded pack (either style) is dropped, as VRAM itself
// is; the pack, its pictures and the dump folder stay.
void hd_textures_reset_tracking(void);
const PsxStateRecord* hd_textures_state_records(size_t* count);
// The host-side list's part: the session's dump glue, kept by a reset.
const PsxStateRecord* hd_textures_glue_state_records(size_t* count);

HdTexturePack* hd_textures_pack(void);  // the session's hash-pair pack or the dump-only tracker
struct NamedTexturePack* hd_textures_named_pack(void);
uint64_t hd_textures_dumped_count(void);
// The first dump failure; dumping stops after it.
const std::string& hd_textures_dump_error(void);

// What the debug server reports beside the session's own figures. The folder is the last pack
// folder configured, kept while replacements are switched off so they can be switched on again.
struct HdTexturesDiag {
    std::string root, dump_dir;
    bool active = false, replacements = false, dump = false;
    int format = 0;  // 0 none, 1 hash-pair style, 2 named style
    uint64_t replacement_count = 0, dumped_textures = 0;
    std::string note;  // the session's diagnostic text, else the latest dump failure
};
void hd_textures_get_diag(HdTexturesDiag* out);
// Configures the session again on the remembered folder: replacements from it or none, dumping
// or none. False with the message when there is no folder or the pack cannot be loaded.
bool hd_textures_reconfigure(bool replacements, bool dump, std::string* error);
