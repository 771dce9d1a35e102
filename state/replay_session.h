// Replay session: records player 1's pad from an anchor state (or from power-on) with periodic
// state digests and an END checkpoint, and plays it back on the same game, disc, BIOS and boot
// mode, comparing digests as it goes. Driven once per presented frame on the emulation thread by
// replay_session_boundary. Everything it needs of the machine comes through ReplayHost.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#include <ctime>
#include <string>

#include "state/replay_file.h"

namespace psx {

// The host's side. A null entry means "not available": the session refuses what needs it.
struct ReplayHost {
    void (*osd)(const char* text, int ms);
    int (*can_record)(std::string* reason);  // 1 = may record
    int (*identity)(ReplayIdentity* out, std::string* reason);
    int (*request_anchor)();
    int (*take_anchor)(uint8_t** image, size_t* size);  // 0 pending, <0 failed, >0 taken (malloc'd)
    int (*load_anchor)(const uint8_t* image, size_t size);
    int (*take_load_result)();  // 0 pending, 1 loaded, -1 failed
    const uint8_t* (*ram)();     // 2 MiB
    uint64_t (*cycle)();
    int (*state_digest)(ReplayStateDigest* out);  // 1 filled
    int (*thumb)(uint32_t* pixels);               // 128 x 96
    const char* (*game_title)();
    int (*frame_rate)();
    int (*at_power_on)();
    void (*power_on_begin)();
    int (*cards_capture)(uint8_t* dst, uint32_t* absent);  // bit 0 card 1 absent, bit 1 card 2
    // Both slots' images (2 x 131,072 bytes) with the mask of the cards present.
    int (*cards_install)(const uint8_t* images, uint32_t mask);
    void (*cards_restore)();
    void (*settings_capture)(std::string* out);
    void (*settings_apply)(const std::string& text, std::string* mismatch);
    void (*settings_restore)();
    void (*product)(std::string* out);
    int (*slot_base)(std::string* dir, std::string* base);
    // The folder exports go to (the replays folder beside the save states); 0 when there is none.
    int (*export_dir)(std::string* out);
    // The mounted disc's boot serial, empty when unknown.
    void (*disc_serial)(std::string* out);
};

// Installs the host table (copied); null restores the empty one. Resets the session.
void replay_session_set_host(const ReplayHost* host);

enum ReplayResult { kReplayIncomplete = 0, kReplayInSync = 1, kReplayDiverged = 2, kReplayStopped = 3, kReplayFailed = 4 };

int replay_session_boundary(uint16_t live_buttons, const uint8_t live_sticks[4], uint16_t* out_buttons,
                            uint8_t out_sticks[4]);
int replay_session_record_to(const char* path);
int replay_session_record_power_on(const char* path);
int replay_session_play_file(const char* path);
// While an anchor loads: the recorded first input, which player 1 gets until the first played
// frame. The controller keeps no pad in a state, so the guest reads the port between the load and
// that frame. The recording's guest read the input in force at the anchor there: the same, unless
// the player changed it at the very boundary the anchor was taken at.
int replay_session_held_input(uint16_t* buttons, uint8_t sticks[4]);
int replay_session_play_slot(int slot);
void replay_session_set_verdict_path(const char* path);
void replay_session_shutdown();
int replay_session_last_result();
// The message of the last refusal, verdict or save ("" when none).
const std::string& replay_session_last_message();
int replay_session_rec_visible(uint64_t ms);
// What the host's state digest must cover now: the played file's scheme during playback (a
// legacy file's when it states none), else this build's. The host passes it to
// replay_state_digest.
uint32_t replay_session_digest_scheme();
int replay_session_first_divergence(uint32_t* frame, uint32_t* parts);
uint32_t replay_session_digests_checked();
std::string replay_parts_text(uint32_t mask);

int replay_session_slot_path(int slot, std::string* path);
int replay_session_slot_exists(int slot);
int replay_session_next_free_slot();
int replay_session_delete_slot(int slot);
// Copies the slot's replay into the export folder under a new file named after its display name
// (or the disc serial and the local time), never over an existing file; `path_out` receives it.
int replay_session_export_slot(int slot, char* path_out, size_t size);
// The slot's display name and, when `thumb` is given and the replay has a 128 x 96 thumbnail,
// its pixels; 0 when the slot holds no readable replay.
int replay_session_slot_info(int slot, char* name_out, size_t size, uint32_t* thumb);
// Replaces the display name inside the slot's file (1..96 bytes, no control bytes); only while
// no replay records or plays. The file is replaced whole or not at all.
int replay_session_rename_slot(int slot, const char* name);
// The file-safe form of a display name an export is named after: no separators, no characters
// a file name may not hold, no trailing dots or spaces (so "." and ".." come out empty).
std::string replay_export_file_name(const std::string& display_name);
// The partial-copy name of a replay path ("x.psxrpl" -> "x.partial.psxrpl"); 0 when it does not fit.
int replay_session_partial_path(const std::string& path, std::string* out);
// A free "<folder>/<stem>-boot-<UTC time>[-N].psxrpl" for a power-on recording; 0 when none.
int replay_session_boot_path(const std::string& folder, const std::string& name_source, time_t when, std::string* out);

constexpr int kReplaySlots = 12;
constexpr uint32_t kReplayDigestEvery = 60;

}  // namespace psx

extern "C" {
#endif
int replay_session_state(void);
int replay_session_owns_p1(void);
int replay_session_toggle_record(void);
#ifdef __cplusplus
}
#endif
