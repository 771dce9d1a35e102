// Save-state slots and requests: twelve numbered slots (0-11) and a quick slot (12) per game,
// named by BIOS, disc and mod-content scope, each with a 128 x 96 thumbnail; requests that the
// host, menus and replays make at any moment and the poll that carries them out at the guest's
// interrupt check points. Emulation thread only (configuration on the main thread at start-up).
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_SLOTS 12
#define SAVESTATE_QUICK_SLOT 12
#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96

// What the host does when a request finishes; the host fills this at start-up. Unset entries do
// nothing (mount_disc unset refuses).
typedef struct SavestateFrontendHooks {
    void (*refused)(int is_load, int slot, const char* text);
    void (*notify)(int is_load, int slot, int ok);
    void (*loaded)(void);
    int (*mount_disc)(int disc, char* reason, size_t reason_size);
    void (*mount_result)(int disc, int ok);
    // 0 while the current netplay mode allows no save states (a title profile's match); unset allows.
    int (*netplay_allows)(void);
    // A queued request has begun to wait for a mod that cannot be captured yet; said once a request.
    void (*waiting)(int is_load, int slot);
} SavestateFrontendHooks;
void savestate_set_frontend_hooks(const SavestateFrontendHooks* hooks);

// Configuration and scopes.
void savestate_configure(const char* root, uint32_t bios, uint32_t entry, const char* bios_token,
                         uint32_t openbios_wordsum);
int savestate_configured(void);
const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t* bios, uint32_t* entry);
void savestate_set_disc_scope(int disc);
int savestate_disc_scope(void);
void savestate_set_disc_roster(const int* discs, int count);
void savestate_note_disc_mounted(int disc);
int savestate_set_content_scope(const char* digest);
void savestate_set_title_blocked(int blocked);
int savestate_title_blocked(void);
// Back to the unconfigured start (tests, a new session).
void savestate_reset(void);

// Slots.
int savestate_slot_path(int slot, char* buffer, size_t size);
int savestate_slot_path_ext(int slot, int disc, const char* ext, char* buffer, size_t size);
int savestate_slot_disc(int slot);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, time_t* mtime);
int savestate_read_slot(int slot, uint8_t** image, size_t* size);
int savestate_write_slot(int slot, const uint8_t* image, size_t size);
int savestate_slot_compatible(int slot, char* reason, size_t reason_size);

// Slot numbers as the player reads and types them: regular slot i is number i + 1 (1..12) on the
// panel's cards, in notices and log lines, and in PSX_LOAD_SLOT; the file names keep the index
// ("_slot00" is number 1), so files written earlier are found unchanged. The quick slot has no
// number. The index of a number typed as decimal digits (leading zeros allowed, as in the panel's
// "SLOT 02"), or -1 for anything else.
int savestate_slot_from_number(const char* text);
// "quick slot" or "slot N", for texts.
const char* savestate_slot_label(int slot, char* buffer, size_t size);

// Thumbnails (0xAARRGGBB, rows from the top).
void savestate_render_thumb(uint32_t* pixels);
int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height);

// Resume PCs.
uint32_t savestate_resolve_resume_pc(const CPUState* cpu, uint32_t hint);
int savestate_resume_pc_ok(uint32_t pc);

// Requests: 1 queued, 0 refused.
int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t* image, size_t size);
int savestate_request_load_blob_quiet(const uint8_t* image, size_t size);
int savestate_request_anchor(void);
int savestate_take_anchor(uint8_t** image, size_t* size);
int savestate_pending(void);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
// Why the last finished save or load failed ("" after a success), and the note of the last
// successful load ("" when none: an earlier build's file gets one, as it was not checked).
const char* savestate_last_failure(void);
const char* savestate_last_load_note(void);
uint32_t savestate_last_save_pc(void);

typedef struct SavestateStatus {
    uint32_t generation;
    int32_t pending;
    int32_t last_ok;
    int32_t last_op;  // 1 load, 0 save
    int32_t last_slot;
} SavestateStatus;
void savestate_get_status(SavestateStatus* out);
int savestate_status_json(char* buffer, size_t size);
void cancel_pending_states(void);
// The service point on the interrupt path; hint is where guest code resumes. A successful load
// does not return: execution restarts at the loaded PC through the scheduler.
void savestate_poll(CPUState* cpu, uint32_t hint);
// Registers the poll in interrupt delivery's hook table (with rewind's).
void savestate_install_hooks(void);
// How long (ms) a save waits for a safe resume PC before it fails; tests shorten it.
void savestate_set_defer_limit_ms(double ms);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <string>
// The file of a slot as a path of any length: `disc` -1 is the current disc's scope, 0 none, n
// disc n; `ext` "pst", "thumb" or "hdres". Empty when the slot cannot be used (not configured,
// content scope invalid, slot out of range). The C forms above copy it into a caller's buffer.
std::string savestate_slot_file(int slot, int disc, const char* ext);
// Why the slot's state cannot be loaded as it stands, in the player's words, to follow "slot N "
// ("is empty", "cannot be used: the file is a folder", "cannot be used: the state was taken on
// another disc ..."); empty when it looks loadable. Reads the file; changes nothing.
std::string savestate_slot_problem(int slot);
#endif
