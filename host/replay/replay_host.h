// Host side of replays: the machine functions the replay session asks for, the identity of the
// running game (disc serial, disc image digest, BIOS, boot mode), and the per-frame driver that
// starts scripted recordings and playbacks from the environment and feeds player 1.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/cpu_state.h"

// The launcher asked for a power-on recording of this start (its record-replay choice); read at
// the first frame boundary with PSX_REPLAY_RECORD_BOOT.
bool replay_host_launcher_record(void);
void replay_host_set_launcher_record(bool record);
// `--replay FILE`, `--replay-verdict PATH` and `--replay-fast` from the command line; read at the
// first frame boundary, where each wins over its environment switch.
void replay_host_set_cli(const std::string& path, const std::string& verdict, bool fast);
const struct PsxStateRecord* replay_host_state_records(size_t* count);

// At session start, once the CPU record and the disc are known. `serial` may be empty (the disc
// file's stem stands in).
void replay_host_start(const CPUState* cpu, const std::string& disc_path, const std::string& serial,
                       const std::string& bios_path);
// What the disc change hook keeps in step with the mounted disc; owned by the caller for the
// whole session.
struct ReplayDiscChangeContext {
    int* selected_disc = nullptr;
    std::string* disc_path = nullptr;
};
// The disc tray's hook after the player inserted disc `disc` of the roster at `path`: keeps the
// session's disc in step, then runs the tray's start-up hook (replay ended, the disc followed in
// the replay and route identities, remembered in settings.toml, "Disc N inserted").
void disc_change_hook(void* ctx, int disc, const char* path, int result);
// The tray's start-up hook (the disc tray has no part above it to ask): ends a replay recording
// or playback, re-identifies the disc for later recordings, stores it as the player's choice in
// settings.toml and shows "Disc %d inserted".
void replay_disc_tray_startup_hook(void* ctx, int disc, const char* path, int result);
// The digest text a relocated route names a disc image by (start-up hands it to the relocation
// loader): 64 lower-case hex digits for a cue sheet whose tracks read, else empty, so a single
// image file never matches.
std::string disc_digest_callback(const std::filesystem::path& image);
// The disc digest cache file (empty: none), so a large image is hashed once, not at each start.
void replay_host_set_digest_cache(const std::string& path);
// After a disc swap: later recordings and routes name the disc now mounted (`serial` empty: the
// file's stem stands in) and its image digest is taken afresh.
void replay_identity_follow_disc(const std::string& serial, const std::string& disc_path);
// The replay session's hook for a recording or playback from power-on.
void replay_host_power_on_begin();
// The disc path and serial a recording would name now.
void replay_host_disc(std::string* disc_path, std::string* serial);
// Stops the disc digest prefetch (cancelling a running digest) and joins its thread; also run
// at exit.
void replay_digest_thread_join();
// Waits for the prefetch; true when the mounted disc's digest is now held.
bool replay_host_prefetch_wait();
// Once per presented frame, before the pad is sampled into the port: shows the REC indicator
// while recording (blinking), runs the replay session and, when it drives player 1, leaves its
// input where the sampler picks it up.
void replay_frame_boundary(void);
// The REC indicator's blink clock in milliseconds (null: the monotonic clock); for tests.
void replay_host_set_rec_clock(uint64_t (*ms)(void));
// Releases the compiled-code hold a replay took, when no replay records or plays now.
void replay_overlay_unpin_if_idle(void);
// Writes the PSX_REPLAY_FRAME_TIMES log (registered at exit when the switch is set).
void replay_frame_times_write(void);
// The settings a replay depends on, as "key=value" lines; applying a text sets each known key and
// names every key it cannot match (and a different mod set) in the mismatch list.
void replay_host_settings_capture(std::string* out);
void replay_host_set_movie_skip_access(int (*get)(void), void (*set)(int));
void replay_host_settings_apply_text(const std::string& text, std::string* mismatch);
const uint8_t* replay_host_ram();

// The machine the replay session asks for (its ReplayHost table holds these). Texts and reasons
// go into the caller's strings; "success" is non-zero.
namespace psx {
struct ReplayIdentity;
struct ReplayStateDigest;
}  // namespace psx
// Prints "replay_osd: TEXT" and shows the text on screen for `ms`.
void replay_host_osd(const char* text, int ms);
int replay_host_can_record(std::string* reason);
int replay_host_identity(psx::ReplayIdentity* id, std::string* reason);
// Anchors and their loads hold compiled code off; a refused request releases a hold it took.
int replay_host_request_anchor();
int replay_host_take_anchor(uint8_t** image, size_t* size);
int replay_host_load_anchor(const uint8_t* image, size_t size);
int replay_host_take_load_result();  // 1 loaded, -1 failed, 0 pending
uint64_t replay_host_cycle();
int replay_host_state_digest(psx::ReplayStateDigest* digest);
int replay_host_thumb(uint32_t* pixels);  // 128 x 96
const char* replay_host_game_title();
int replay_host_frame_rate();  // 50 with PAL timing, else 60
// 1 only while the first boundary runs, and never when PSX_LOAD_SLOT asks for a slot at start.
int replay_host_at_power_on();
int replay_host_cards_capture(uint8_t* dst, uint32_t* absent);
int replay_host_cards_install(const uint8_t* images, uint32_t mask);
void replay_host_cards_restore();
void replay_host_settings_apply(const std::string& text, std::string* mismatch);
void replay_host_settings_restore();
void replay_host_product(std::string* out);
int replay_host_slot_base(std::string* dir, std::string* base);
int replay_host_export_dir(std::string* out);
void replay_host_disc_serial(std::string* out);
// One replay boundary with player 1's live pad: what the session feeds player 1 (when it does)
// is left where apply_replay_p1_to_sio picks it up. Returns 1 when a frame was recorded or played.
int replay_host_feed_p1(uint16_t buttons, const uint8_t sticks[4]);
