// Replay session state machine (see the header).
#include "state/replay_session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include <sys/stat.h>

#include "core/crc32.h"
#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "state/replay_settings.h"

namespace psx {
namespace {

// Records pad input frame by frame into a replay and plays such files back, checking that the run
// stays the same. The emulator reaches it through a table of host callbacks, and all progress
// lives in one shared Session. replay_session_boundary drives it: a started session first waits
// for an anchor image to be saved or loaded, or skips that wait at power-on, and then handles one
// input per call. State digests are taken before the input of their frame, so recorder and player
// compare the same moment. The slot functions further down work on saved files and take little
// from the session beyond the host callbacks.
constexpr uint32_t kRamBytes = 2u * 1024 * 1024, kMaxDigests = 16668, kThumbW = 128, kThumbH = 96;
constexpr uint32_t kPartialEvery = 1800;

// The values are relied on as plain numbers by the C functions at the end of the file, which
// compare with 1 to 4 and with >= 2. Renumbering or reordering them changes who owns the pad.
enum State { kIdle = 0, kAwaitAnchor = 1, kRecording = 2, kAwaitLoad = 3, kPlaying = 4 };

// One instance serves both recording and playback, which exclude each other through `state`. The
// recording fields are released when a recording ends, while the result, message and divergence
// fields outlive playback so that they can still be queried.
struct Session {
    // Any callback may be null. The code tests each one before calling it, and a missing one
    // either refuses the action or falls back to a default.
    ReplayHost host{};
    int state = kIdle;
    int result = kReplayIncomplete;
    std::string message, verdict_path;
    // Recording.
    std::string path;
    // Zero-based slot, or -1 for a recording to a named file; it decides the wording of the saved
    // message.
    int slot = -1;
    // A request only: it is acted on at a later boundary, where the cycle count and RAM belong to
    // a whole number of frames.
    bool stop = false;
    ReplayData rec;
    // RAM as it stood at the latest boundary. The END checkpoint is made from this copy, so it
    // fits last_frame and last_cycle even when the recording ends between boundaries.
    std::vector<uint8_t> last_ram;
    uint64_t last_cycle = 0;
    // Number of complete frames at the latest boundary. `rec.frames` can be one longer, because
    // the input for the running frame has already been added.
    uint32_t last_frame = 0;
    time_t started = 0;
    // Playback.
    ReplayData play;
    // Inputs handed out so far, which is also the index of the next one.
    uint32_t played = 0;
    size_t next_digest = 0;
    // The settings and cards flags record what was taken from the player, so that restore_player
    // gives back just that.
    bool takeover_armed = false, settings_switched = false, cards_installed = false;
    bool diverged = false;
    uint32_t divergence_frame = 0, divergence_parts = 0, digests_checked = 0;
    // The final result is judged from this mask, while divergence_parts describes the first
    // mismatch for reports.
    uint32_t diverged_parts = 0;  // every part that differed at any digest, not only the first
    bool end_reached = false;
    uint32_t differing_pages = 0;
    uint64_t end_cycle = 0;
    std::string recorded_build, player_build, recorded_exe, player_exe, recorded_platform, player_platform,
        recorded_codegen, player_codegen;
    bool cross_platform = false;
};
// Shared by all functions here without a lock, so calls must not overlap.
Session s;

void osd(const std::string& text, int ms) {
    std::printf("replay_osd: %s\n", text.c_str());
    std::fflush(stdout);
    if (s.host.osd) s.host.osd(text.c_str(), ms);
}

// Swapping with an empty vector gives the 2 MiB copy's memory back, which clear() would keep
// allocated.
void release_recording() {
    s.rec = ReplayData();
    std::vector<uint8_t>().swap(s.last_ram);
}

// Can be called on any way out of playback, even twice, since the flags are cleared after use and
// a second call does nothing.
void restore_player() {
    if (s.settings_switched && s.host.settings_restore) s.host.settings_restore();
    if (s.cards_installed && s.host.cards_restore) s.host.cards_restore();
    s.settings_switched = s.cards_installed = false;
}

std::string json_text(const std::string& v) {
    std::string o = "\"";
    for (unsigned char c : v) {
        if (c < 32) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            if (c == '"' || c == '\\') o += '\\';
            o += (char)c;
        }
    }
    return o + "\"";
}

// The names are indexed by the result code, so their order must follow the kReplay result values.
// A code outside 0 to 4 reads as "incomplete".
const char* result_name(int r) {
    static const char* const names[] = {"incomplete", "in_sync", "diverged", "stopped_by_input", "failed"};
    return names[r >= 0 && r <= 4 ? r : 0];
}

// Writes the JSON verdict from the session's current fields, and does nothing when no verdict path
// is set. Callers must call it before they clear `s.play`, because the frame total, the recorded
// end cycle and the power-on flag come from there.
void write_verdict(int result, const std::string& reason) {
    if (s.verdict_path.empty()) return;
    char b[256];
    std::string t = "{\n  \"schema\": \"ambertide-replay-verdict/1\",\n  \"result\": \"";
    t += result_name(result);
    t += "\",\n";
    std::snprintf(b, sizeof b, "  \"frames_played\": %u,\n  \"frames_total\": %u,\n", s.played, (unsigned)s.play.frames.size());
    t += b;
    if (s.diverged)
        std::snprintf(b, sizeof b, "  \"first_divergence_frame\": %u,\n  \"divergence_parts\": \"%s\",\n", s.divergence_frame,
                      replay_parts_text(s.divergence_parts).c_str());
    else
        std::snprintf(b, sizeof b, "  \"first_divergence_frame\": null,\n  \"divergence_parts\": null,\n");
    t += b;
    std::snprintf(b, sizeof b, "  \"digests_checked\": %u,\n", s.digests_checked);
    t += b;
    // The end figures are left out unless playback reached the last frame; they have no meaning
    // for a stopped or failed run.
    if (s.end_reached) {
        const uint64_t rec = s.play.checkpoints.empty() ? 0 : s.play.checkpoints.back().cycle;
        std::snprintf(b, sizeof b, "  \"end_cycle\": %llu,\n  \"recorded_end_cycle\": %llu,\n  \"differing_ram_pages\": %u,\n",
                      (unsigned long long)s.end_cycle, (unsigned long long)rec, s.differing_pages);
        t += b;
    }
    const std::pair<const char*, std::string> texts[] = {
        {"recorded_build", s.recorded_build},       {"player_build", s.player_build},
        {"recorded_exe_sha256", s.recorded_exe},    {"player_exe_sha256", s.player_exe},
        {"recorded_platform", s.recorded_platform}, {"player_platform", s.player_platform},
        {"recorded_codegen", s.recorded_codegen},   {"player_codegen", s.player_codegen}};
    bool first = true;
    for (const auto& [k, v] : texts) {
        t += first ? "  \"" : ",\n  \"";
        first = false;
        t += k;
        t += "\": " + json_text(v);
    }
    t += std::string(",\n  \"cross_platform\": ") + (s.cross_platform ? "true" : "false");
    t += std::string(",\n  \"power_on\": ") + (s.play.power_on ? "true" : "false");
    t += ",\n  \"replay\": " + json_text(s.path);
    // An incomplete run gets an empty reason, whatever the caller passed.
    t += ",\n  \"reason\": " + json_text(result == kReplayIncomplete ? std::string() : reason) + "\n}\n";
    std::string err;
    if (!atomic_write_file(s.verdict_path, t, &err))
        std::fprintf(stderr, "replay: verdict not written: %s (%s)\n", err.c_str(), s.verdict_path.c_str());
}

// The common way out of a recording that cannot start: drops partly gathered data, returns to idle
// and returns 0 so that callers can return it directly. It must not be used while another session
// runs, as it would end that session.
int refuse_record(const std::string& reason) {
    release_recording();
    s.state = kIdle;
    s.message = "Replay not recorded: " + reason;
    osd(s.message, 2200);
    std::fprintf(stderr, "replay: %s\n", s.message.c_str());
    return 0;
}

// Why a recording may not go to `path`, empty when it may. A replay is only ever a new file: an
// existing file, folder, link (even a dangling one) or FIFO under the name is left as it is.
std::string record_target_refusal(const char* path) {
    if (!path || !*path) return "no file named";
    if (std::strlen(path) >= 1024) return "the file name is too long";
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // present.
    const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
    if (!ec && std::filesystem::exists(st))
        return std::string(path) + " is already there (" +
               (std::filesystem::is_symlink(st) ? "a link" : std::filesystem::is_directory(st) ? "a folder"
                                                  : std::filesystem::is_regular_file(st) ? "a file" : "not a file") +
               "), and a replay never replaces anything";
    return {};
}

// Gathers what a recording needs and enters the next state last, so a refusal on the way leaves
// the session idle. A power-on recording starts at once with the captured cards, while the other
// kind asks for an anchor and lets replay_session_boundary collect it. Returns 1 when started.
int start_recording(const char* path, int slot, bool power_on) {
    if (s.state != kIdle) {
        // The running session is left alone.
        std::fprintf(stderr, "replay: Replay not recorded: a replay is already recording or playing\n");
        return 0;
    }
    if (power_on && !(s.host.at_power_on && s.host.at_power_on())) return refuse_record("a replay from power-on must start at boot");
    std::string reason;
    // The host may leave `reason` empty, so a general text stands in for it.
    if (!s.host.can_record || !s.host.can_record(&reason))
        return refuse_record(reason.empty() ? "save states are not available" : reason);
    release_recording();
    if (!s.host.identity || !s.host.identity(&s.rec.identity, &reason))
        return refuse_record(reason.empty() ? "the game's identity is not known" : reason);
    s.rec.identity.present = true;
    s.rec.digest_scheme = kReplayDigestScheme;
    // Starts as zeros, so if the host offers no RAM pointer the checkpoint is that of zeroed RAM,
    // as end_playback also assumes in that case.
    s.last_ram.assign(kRamBytes, 0);
    s.rec.frames.reserve(4096);
    if (power_on) {
        s.rec.cards.assign(2 * kReplayCardBytes, 0);
        uint32_t absent = 0;
        if (!s.host.cards_capture || !s.host.cards_capture(s.rec.cards.data(), &absent))
            return refuse_record("the memory cards cannot be read");
        // Turns the host's mask of missing cards into a mask of present ones: with card 1 absent,
        // absent = 1 and ~1 & 3 = 2, so only card 2 is recorded.
        s.rec.card_mask = ~absent & 3u;
        // The capture buffer has room for two cards, but the file format holds only the present
        // ones, packed with card 1 first. With mask 2, the 131,072 bytes from offset 131,072
        // become the whole of `cards`.
        std::vector<uint8_t> kept;
        for (int c = 0; c < 2; ++c)
            if (s.rec.card_mask & (1u << c))
                kept.insert(kept.end(), s.rec.cards.begin() + c * kReplayCardBytes, s.rec.cards.begin() + (c + 1) * kReplayCardBytes);
        s.rec.cards = std::move(kept);
    } else if (!s.host.request_anchor || !s.host.request_anchor()) {
        return refuse_record("the anchor state cannot be requested");
    }
    if (s.host.settings_capture) s.host.settings_capture(&s.rec.settings);
    s.path = path, s.slot = slot, s.stop = false, s.result = kReplayIncomplete;
    if (power_on) {
        if (s.host.product) s.host.product(&s.rec.product);
        // Called after the last check that can refuse, so a refused recording never signals a
        // start to the host.
        if (s.host.power_on_begin) s.host.power_on_begin();
        s.rec.power_on = true;
        s.state = kRecording;
        s.started = std::time(nullptr);
        osd("Recording replay from power-on", 1600);
        std::printf("replay_recording: path=%s power_on=1 cards=%u\n", s.path.c_str(), s.rec.card_mask);
    } else {
        s.state = kAwaitAnchor;
    }
    return 1;
}

// Builds "title · length · start time" in at most 96 bytes, the same limit
// replay_session_rename_slot applies. At 60 frames a second, 3,900 frames are 65 seconds and show
// as 1:05.
std::string display_name() {
    std::string title = s.host.game_title ? s.host.game_title() : "";
    if (title.empty()) title = "Replay";
    int rate = s.host.frame_rate ? s.host.frame_rate() : 60;
    // Guards the division below against a host that reports zero or a negative rate.
    if (rate <= 0) rate = 60;
    const uint32_t secs = s.last_frame / (uint32_t)rate;
    char when[32] = "";
    struct tm tmv;
    if (localtime_r(&s.started, &tmv)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &tmv);
    char tail[64];
    std::snprintf(tail, sizeof tail, " \xC2\xB7 %u:%02u \xC2\xB7 %s", secs / 60, secs % 60, when);
    // The tail is kept whole and the title gives way. A tail such as " · 1:05 · " with a
    // 16-character date takes 28 bytes, because each dot is two bytes in UTF-8, and leaves 68 for
    // the title.
    size_t room = 96 > std::strlen(tail) ? 96 - std::strlen(tail) : 0;
    if (title.size() > room) {
        // The cut may fall inside a UTF-8 character, so trailing continuation bytes go first and
        // then the lead byte. A multi-byte character that happened to fit exactly is dropped too.
        title.resize(room);
        while (!title.empty() && ((unsigned char)title.back() & 0xC0) == 0x80) title.pop_back();
        if (!title.empty() && ((unsigned char)title.back() & 0x80)) title.pop_back();
    }
    return title + tail;
}

// Turns the gathered data into a finished replay and writes it. The data is released whether or
// not the write succeeds, so a failed save cannot be tried again from memory.
void finish_recording() {
    ReplayData& d = s.rec;
    // Drops an input whose frame has not finished. If recording ends between boundaries after
    // boundary 100, `frames` holds 101 entries, but the RAM and cycle copies describe the state
    // after 100.
    d.frames.resize(s.last_frame);
    d.end_markers = {s.last_frame};
    d.checkpoints.resize(1);
    replay_checkpoint_fill(&d.checkpoints[0], s.last_frame, s.last_cycle, s.last_ram.data());
    d.name = display_name();
    const char* err = write_recording(s.path, d);
    if (err) {
        s.message = std::string("Replay not saved: ") + err;
        osd(s.message, 2200);
        std::fprintf(stderr, "replay: %s (%s)\n", err, s.path.c_str());
    } else {
        if (s.slot >= 0) {
            s.message = "Replay saved: slot " + std::to_string(s.slot + 1);
        } else {
            std::string file = std::filesystem::path(s.path).filename().string();
            // Only the extension is cut for the message; a name consisting of nothing but the
            // extension stays as it is.
            if (file.size() > 7 && file.compare(file.size() - 7, 7, ".psxrpl") == 0) file.resize(file.size() - 7);
            s.message = "Replay saved: " + file;
        }
        osd(s.message, 2200);
        std::printf("replay_recorded: path=%s frames=%u steps=%u\n", s.path.c_str(), s.last_frame, d.steps);
        std::string partial;
        // The partial copy goes only after the full replay is on disk, so a failed save still
        // leaves the last partial behind.
        if (d.power_on && replay_session_partial_path(s.path, &partial)) std::remove(partial.c_str());
    }
    release_recording();
}

// The state becomes idle before the file is written, so the session is over whatever the write
// returns.
void end_recording_now() {
    s.state = kIdle;
    if (s.last_frame > 0) {
        finish_recording();
    } else {
        s.message = "Replay not saved: nothing was recorded";
        osd(s.message, 2000);
        release_recording();
    }
}

// A power-on recording cannot be started again from an anchor, so every 1,800 frames a complete
// replay of what was recorded so far is kept beside it: written to a temporary, then renamed.
void write_partial(uint32_t f) {
    std::string partial;
    if (!replay_session_partial_path(s.path, &partial)) return;
    const std::string tmp = partial + ".tmp";
    // write_recording refuses a name that exists, so a temporary left by an earlier run would
    // block every later partial.
    std::remove(tmp.c_str());
    // Works on a copy, because the END marker, checkpoint and name belong to this snapshot and the
    // recording goes on. At this point `frames` holds exactly f entries, which fits the marker.
    ReplayData d = s.rec;
    d.end_markers = {f};
    d.checkpoints.resize(1);
    replay_checkpoint_fill(&d.checkpoints[0], f, s.last_cycle, s.last_ram.data());
    d.name = display_name();
    if (const char* err = write_recording(tmp, d)) {
        std::fprintf(stderr, "replay: partial copy not written: %s (%s)\n", err, tmp.c_str());
        return;
    }
    // The old partial is removed only once the new one is completely written under its temporary
    // name.
    std::remove(partial.c_str());
    if (std::rename(tmp.c_str(), partial.c_str()) != 0) std::remove(tmp.c_str());
}

// Handles one boundary of a recording: notes the state reached after f inputs, then either ends or
// stores the input for frame f and passes it on unchanged. Returns 0 when the recording ended
// here, in which case `ob` and `os` are not written.
int record_frame(uint16_t buttons, const uint8_t sticks[4], uint16_t* ob, uint8_t os[4]) {
    const uint32_t f = (uint32_t)s.rec.frames.size();
    // The frame, cycle and RAM copies are renewed together before any way out, since
    // finish_recording and write_partial rely on them describing the same moment.
    s.last_frame = f;
    s.last_cycle = s.host.cycle ? s.host.cycle() : 0;
    if (const uint8_t* ram = s.host.ram ? s.host.ram() : nullptr) std::memcpy(s.last_ram.data(), ram, kRamBytes);
    // Taken before the stop test, so a recording that ends on a digest frame carries a digest of
    // its final state, which play_frame checks before it ends. Once the cap is reached, recording
    // goes on without further digests.
    if (f % kReplayDigestEvery == 0 && s.rec.digests.size() < kMaxDigests && s.host.state_digest) {
        ReplayStateDigest g;
        if (s.host.state_digest(&g)) g.frame = f, s.rec.digests.push_back(g);
    }
    if (s.stop) {
        end_recording_now();
        return 0;
    }
    if (s.rec.power_on && f > 0 && f % kPartialEvery == 0) write_partial(f);
    ReplayInput in;
    in.buttons = buttons;
    std::memcpy(in.sticks, sticks, 4);
    // The test for frame 0 comes first because back() must not be called on an empty vector.
    const bool new_step = f == 0 || !(in == s.rec.frames.back());
    // Checked before the input is stored, so the saved replay stays within both limits. Steps
    // count runs of equal input: three equal frames and then a different one make two steps, so
    // holding a button costs one step however long it lasts.
    if (f >= kReplayMaxFrames || (new_step && s.rec.steps >= kReplayMaxSteps)) {
        osd("Replay stopped: length limit reached", 2200);
        end_recording_now();
        return 0;
    }
    if (new_step) ++s.rec.steps;
    s.rec.frames.push_back(in);
    *ob = buttons;
    std::memcpy(os, sticks, 4);
    return 1;
}

// Ends playback as failed at any stage. Settings and cards already switched are given back, and
// the verdict is written before `s.play` is cleared, because it reads from it.
void fail_playback(const std::string& message) {
    restore_player();
    s.state = kIdle;
    s.result = kReplayFailed;
    s.message = message;
    write_verdict(kReplayFailed, message);
    s.play = ReplayData();
}

int refuse_play(const std::string& reason) {
    const std::string m = "Replay not played: " + reason;
    std::fprintf(stderr, "replay: %s\n", m.c_str());
    osd(m, 2600);
    fail_playback(m);
    return 0;
}

// Ignores ASCII letter case, for checksums and BIOS names that differ only in how they were
// written. The casts to unsigned char are needed because tolower is undefined for negative values.
bool same_ci(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

// True when no button is pressed (buttons are active low, so 0xFFFF) and each stick byte lies
// within 80 to 176, that is 48 either side of the centre 128. The margin keeps a slightly
// off-centre stick from counting as input.
bool neutral(uint16_t b, const uint8_t st[4]) {
    if (b != 0xFFFF) return false;
    for (int i = 0; i < 4; ++i)
        if (st[i] < 80 || st[i] > 176) return false;
    return true;
}

// Compares the final state with the recording's END checkpoint, reports and closes the session.
// The replay must hold at least one checkpoint, since back() is taken unchecked.
void end_playback() {
    s.end_reached = true;
    s.end_cycle = s.host.cycle ? s.host.cycle() : 0;
    // A reference into `s.play`, so `s.play` may be cleared only after the last use of `rec`
    // below.
    const RouteCheckpoint& rec = s.play.checkpoints.back();
    RouteCheckpoint now;
    const uint8_t* ram = s.host.ram ? s.host.ram() : nullptr;
    std::vector<uint8_t> zero;
    if (!ram) zero.assign(kRamBytes, 0), ram = zero.data();
    replay_checkpoint_fill(&now, s.played, s.end_cycle, ram);
    s.differing_pages = 0;
    // Each unequal page adds one. The 512 pages of 4 KiB cover the whole 2 MiB, so the count shows
    // how far RAM drifted.
    for (int p = 0; p < 512; ++p) s.differing_pages += now.page_hash[p] != rec.page_hash[p];
    // RAM, cycle count and digests must all agree, except that a difference in "av" alone is
    // tolerated. A run can therefore be in sync while the verdict still names a first divergence
    // frame.
    const bool in_sync = std::memcmp(now.ram_sha256, rec.ram_sha256, 32) == 0 && s.end_cycle == rec.cycle &&
                         (s.diverged_parts & ~2u) == 0;
    std::printf("replay_end: frames=%u result=%s cycle=%llu recorded_cycle=%llu differing_pages=%u digests_checked=%u "
                "first_divergence=%d divergence_parts=%s\n",
                s.played, in_sync ? "in_sync" : "out_of_sync", (unsigned long long)s.end_cycle,
                (unsigned long long)rec.cycle, s.differing_pages, s.digests_checked, s.diverged ? (int)s.divergence_frame : -1,
                replay_parts_text(s.diverged ? s.divergence_parts : 0).c_str());
    char m[128];
    if (in_sync) {
        s.result = kReplayInSync;
        std::snprintf(m, sizeof m, "Replay finished (in sync)");
    } else {
        s.result = kReplayDiverged;
        // The unsigned difference is read as signed: an end cycle of 1000 against a recorded 1010
        // prints as -10.
        std::snprintf(m, sizeof m, "Replay finished (out of sync: %u RAM pages, cycle %+lld)", s.differing_pages,
                      (long long)(s.end_cycle - rec.cycle));
    }
    s.message = m;
    write_verdict(s.result, s.message);
    restore_player();
    s.state = kIdle;
    s.play = ReplayData();
    osd(s.message, 2400);
}

// A stored value of 0 means the file does not state its scheme, which is read as the legacy one.
uint32_t play_scheme() { return s.play.digest_scheme ? s.play.digest_scheme : kReplayDigestLegacy; }

// Handles one boundary of playback in a fixed order: check the digest due now, finish if the
// inputs are used up, look for the player taking over, then hand out the next input. Returns 1
// with `ob` and `os` filled, or 0 when playback ended.
int play_frame(uint16_t buttons, const uint8_t sticks[4], uint16_t* ob, uint8_t os[4]) {
    // Digests are consumed in file order and matched on the exact frame, so they must ascend. An
    // entry whose frame has already passed would block those after it.
    if (s.next_digest < s.play.digests.size() && s.play.digests[s.next_digest].frame == s.played) {
        const ReplayStateDigest& want = s.play.digests[s.next_digest++];
        ReplayStateDigest got;
        if (s.host.state_digest && s.host.state_digest(&got)) {
            ++s.digests_checked;
            // One bit per part, in the order replay_parts_text names them: differences in av and
            // ext give 2 | 8 = 10, shown as "av,ext".
            const uint32_t mask = (got.core != want.core ? 1u : 0) | (got.av != want.av ? 2u : 0) |
                                  (got.aux != want.aux ? 4u : 0) | (got.ext != want.ext ? 8u : 0);
            // The hint is for a first difference in ext while core and aux agree at this digest.
            // It looks at diverged_parts before this mask is added, so it is printed at most once
            // per playback.
            if ((mask & 8u) && !(mask & 5u) && !(s.diverged_parts & 8u) && play_scheme() == kReplayDigestLegacy)
                std::printf("replay: its state digests were made by an older build and include VRAM, which each "
                            "renderer draws its own way: play it with the renderer it was recorded with\n");
            s.diverged_parts |= mask;
            // Only the first mismatch is recorded and printed; later ones still add to
            // diverged_parts above.
            if (mask && !s.diverged) {
                s.diverged = true, s.divergence_frame = s.played, s.divergence_parts = mask;
                std::printf("replay_diverged: frame=%u parts=%s core=%08x/%08x av=%08x/%08x aux=%08x/%08x ext=%08x/%08x\n",
                            s.played, replay_parts_text(mask).c_str(), got.core, want.core, got.av, want.av, got.aux,
                            want.aux, got.ext, want.ext);
            }
        }
    }
    // Comes after the digest check, so a digest taken at the final frame is still compared.
    if (s.played == s.play.frames.size()) {
        end_playback();
        return 0;
    }
    // The player can take over only after the pad has been seen at rest. Without that, a button
    // still held from starting the playback would stop it at once.
    if (neutral(buttons, sticks)) {
        s.takeover_armed = true;
    } else if (s.takeover_armed) {
        restore_player();
        s.state = kIdle;
        s.result = kReplayStopped;
        s.message = "Playback stopped: you have control";
        write_verdict(kReplayStopped, s.message);
        s.play = ReplayData();
        osd(s.message, 2400);
        return 0;
    }
    // The reference stays valid while the input is copied, since `s.play` is not changed before
    // the return.
    const ReplayInput& in = s.play.frames[s.played++];
    *ob = in.buttons;
    std::memcpy(os, in.sticks, 4);
    return 1;
}

}  // namespace

// Lists the set bits by name, separated by commas: 5 gives "core,aux" and 0 gives "none". Bits
// above the lowest four are ignored.
std::string replay_parts_text(uint32_t mask) {
    static const char* const names[] = {"core", "av", "aux", "ext"};
    std::string t;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) t += (t.empty() ? "" : ",") + std::string(names[i]);
    return t.empty() ? "none" : t;
}

// Resets the whole session, including the verdict path, so the host must be set before
// replay_session_set_verdict_path is called. The table is copied, so the caller's own need not
// stay alive.
void replay_session_set_host(const ReplayHost* host) {
    s = Session();
    if (host) s.host = *host;
}

int replay_session_record_to(const char* path) {
    // A bad target is reported here only when idle. Otherwise start_recording turns the request
    // down for being busy, without disturbing the running session as refuse_record would.
    if (const std::string why = record_target_refusal(path); !why.empty() && s.state == kIdle) return refuse_record(why);
    return start_recording(path, -1, false);
}

int replay_session_record_power_on(const char* path) {
    if (const std::string why = record_target_refusal(path); !why.empty() && s.state == kIdle) return refuse_record(why);
    return start_recording(path, -1, true);
}

// Loads a replay, checks that it belongs to this game and setup, then switches settings and either
// installs the cards or asks for the anchor to be loaded. The checks come before the first change
// to the player's setup. Returns 1 when playback is under way or waiting for its anchor.
int replay_session_play_file(const char* path) {
    if (s.state != kIdle) {
        // The running session is left alone; only the verdict tells of the refusal.
        const std::string m = "Replay not played: a replay is already recording or playing";
        osd(m, 2600);
        s.message = m;
        write_verdict(kReplayFailed, m);
        return 0;
    }
    s.path = path ? path : "";
    // Fields of an earlier playback are cleared before the first possible refusal, because the
    // verdict prints them.
    s.recorded_build.clear(), s.player_build.clear(), s.recorded_exe.clear(), s.player_exe.clear();
    s.recorded_platform.clear(), s.player_platform.clear(), s.recorded_codegen.clear(), s.player_codegen.clear();
    s.cross_platform = s.diverged = s.end_reached = s.takeover_armed = false;
    s.played = 0, s.next_digest = 0, s.digests_checked = 0, s.differing_pages = 0, s.diverged_parts = 0;
    s.play = ReplayData();
    if (const char* err = replay_read_file(s.path, &s.play)) return refuse_play(err);
    if (s.play.power_on && !(s.host.at_power_on && s.host.at_power_on()))
        return refuse_play("it starts at power-on: play it from startup (--replay FILE)");
    // The settings text comes from the file, so it is checked before anything in it is applied.
    const std::string bad = replay_settings_check(s.play.settings);
    if (!bad.empty()) return refuse_play("its settings are invalid: " + bad);

    ReplayIdentity mine;
    std::string reason;
    if (!s.host.identity || !s.host.identity(&mine, &reason))
        return refuse_play(reason.empty() ? "the game's identity is not known" : reason);
    const ReplayIdentity& rec = s.play.identity;
    std::string my_product;
    if (s.host.product) s.host.product(&my_product);
    const std::string& rp = s.play.product;
    // Filled in before the identity checks, so the verdict of a refused replay still shows both
    // sides.
    s.recorded_build = rec.revision, s.player_build = mine.revision;
    s.recorded_exe = line_value(rp, "exe_sha256"), s.player_exe = line_value(my_product, "exe_sha256");
    s.recorded_platform = line_value(rp, "platform"), s.player_platform = line_value(my_product, "platform");
    s.recorded_codegen = line_value(rp, "codegen"), s.player_codegen = line_value(my_product, "codegen");
    if (rec.serial != mine.serial || rec.digest_kind != mine.digest_kind || std::memcmp(rec.digest, mine.digest, 32) != 0)
        return refuse_play("it was recorded on a different game or disc image (" +
                           (rec.serial != mine.serial ? rec.serial + ", this is " + mine.serial : std::string("same serial, other image")) + ")");
    const std::string rb = line_value(rp, "bios_crc32"), mb = line_value(my_product, "bios_crc32");
    // BIOS checksums decide when both sides have one, so a renamed BIOS file is accepted. If
    // either is missing, the file names are compared instead.
    if (!rb.empty() && !mb.empty() ? !same_ci(rb, mb) : !same_ci(rec.bios_stem, mine.bios_stem))
        return refuse_play("it was recorded with a different BIOS");
    if (rec.boot_mode != mine.boot_mode) return refuse_play("it was recorded with a different boot mode");
    // A different build only brings a warning, unlike a different disc, BIOS or boot mode. With
    // equal revisions, executables are compared where both hashes are known, and a difference in
    // platform selects its own message, which takes precedence below.
    bool other_build = rec.revision != mine.revision;
    if (!other_build) {
        other_build = !s.recorded_exe.empty() && !s.player_exe.empty() && s.recorded_exe != s.player_exe;
        s.cross_platform = !s.recorded_platform.empty() && !s.player_platform.empty() && s.recorded_platform != s.player_platform;
    }
    std::string mismatch;
    if (s.host.settings_apply) {
        // The host names in `mismatch` what it could not match; that leads to a warning rather
        // than a refusal.
        s.host.settings_apply(s.play.settings, &mismatch);
        s.settings_switched = true;
    }
    if (s.play.power_on) {
        // Absent cards are part of the recording too: the player's own cards are taken out.
        std::vector<uint8_t> both(2 * kReplayCardBytes, 0);
        size_t at = 0;
        // Unpacks the cards to their fixed places. With mask 2 the file holds one card, which is
        // read from offset 0 and placed at 131,072, leaving card 1 as zeros.
        for (int c = 0; c < 2; ++c)
            if (s.play.card_mask & (1u << c)) {
                std::memcpy(both.data() + c * kReplayCardBytes, s.play.cards.data() + at, kReplayCardBytes);
                at += kReplayCardBytes;
            }
        if (!s.host.cards_install || !s.host.cards_install(both.data(), s.play.card_mask)) {
            const std::string m = "Replay not played: its memory cards cannot be inserted";
            osd(m, 2400);
            fail_playback(m);
            return 0;
        }
        // Set only after the installation succeeded, so a failed one does not make restore_player
        // call cards_restore.
        s.cards_installed = true;
        if (s.host.power_on_begin) s.host.power_on_begin();
        s.state = kPlaying;
    } else {
        if (!s.host.load_anchor || !s.host.load_anchor(s.play.anchor.data(), s.play.anchor.size())) {
            const std::string m = "Replay not played: the anchor state cannot be loaded";
            osd(m, 2400);
            fail_playback(m);
            return 0;
        }
        // The load finishes later; replay_session_boundary asks for its outcome before the first
        // input is played.
        s.state = kAwaitLoad;
    }
    s.result = kReplayIncomplete;
    // Points into `s.recorded_exe`, so that string must not change before the messages below are
    // printed.
    const char* ex = [](const std::string& v) { return v.empty() ? "?" : v.c_str(); }(s.recorded_exe);
    if (s.cross_platform) {
        osd("Replay from the same build on another platform (" + s.recorded_platform + ")", 2600);
        std::fprintf(stderr, "replay: recorded on build %s for %s (exe %s), this is the %s build (exe %s)\n",
                     rec.revision.c_str(), s.recorded_platform.c_str(), ex, s.player_platform.c_str(),
                     s.player_exe.empty() ? "?" : s.player_exe.c_str());
    } else if (other_build) {
        osd("Replay from a different build: it may go out of sync", 2600);
        std::fprintf(stderr, "replay: recorded on build %s (exe %s), this is %s (exe %s)\n", rec.revision.c_str(), ex,
                     mine.revision.c_str(), s.player_exe.empty() ? "?" : s.player_exe.c_str());
    } else if (!mismatch.empty()) {
        osd("Replay may go out of sync: different " + mismatch, 2600);
    } else {
        osd("Replay playing", 1200);
    }
    if (play_scheme() > kReplayDigestScheme)
        std::fprintf(stderr, "replay: its state digests are of a newer kind (%u) than this build knows: only RAM "
                             "and cycles are compared\n", play_scheme());
    std::printf("replay_playing: path=%s frames=%u other_build=%d power_on=%d cross_platform=%d\n", s.path.c_str(),
                (unsigned)s.play.frames.size(), other_build ? 1 : 0, s.play.power_on ? 1 : 0, s.cross_platform ? 1 : 0);
    return 1;
}

int replay_session_play_slot(int slot) {
    std::string p;
    if (!replay_session_slot_path(slot, &p) || !replay_session_slot_exists(slot)) return refuse_play("that slot is empty");
    return replay_session_play_file(p.c_str());
}

// The driver, called once per input boundary. Returns 1 with the input to use in `ob` and `os`, or
// 0 when the session supplies none, because it is idle, waiting or has just ended. A null
// `sticks_in` counts as centred sticks.
int replay_session_boundary(uint16_t buttons, const uint8_t sticks_in[4], uint16_t* ob, uint8_t os[4]) {
    static const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
    const uint8_t* sticks = sticks_in ? sticks_in : centred;
    switch (s.state) {
    case kAwaitAnchor: {
        uint8_t* img = nullptr;
        size_t n = 0;
        const int r = s.host.take_anchor ? s.host.take_anchor(&img, &n) : -1;
        // Zero means the anchor is still being made, so the state stays and the next boundary asks
        // again.
        if (r == 0) return 0;
        if (r < 0 || !img || n < 1 || n > kReplayMaxAnchor) {
            // The image is released with free(), so the host must have allocated it with malloc;
            // free() accepts null when none came.
            std::free(img);
            refuse_record("the anchor state could not be saved");
            return 0;
        }
        // A stop asked for during the wait is honoured only once the image has arrived, so that it
        // is collected and freed.
        if (s.stop) {
            std::free(img);
            release_recording();
            s.state = kIdle;
            s.message = "Replay cancelled";
            osd(s.message, 1200);
            return 0;
        }
        s.rec.anchor.assign(img, img + n);
        std::free(img);
        s.state = kRecording;
        if (s.host.thumb) {
            s.rec.thumb.assign(kThumbW * kThumbH, 0);
            // A thumbnail is optional: without one the dimensions stay 0 and the pixels are
            // dropped, so both agree.
            if (s.host.thumb(s.rec.thumb.data())) s.rec.thumb_width = kThumbW, s.rec.thumb_height = kThumbH;
            else s.rec.thumb.clear();
        }
        s.started = std::time(nullptr);
        osd("Recording replay", 1200);
        std::printf("replay_recording: path=%s\n", s.path.c_str());
        // The input at the boundary that delivers the anchor becomes frame 0, with no gap between
        // image and input.
        return record_frame(buttons, sticks, ob, os);
    }
    case kRecording: return record_frame(buttons, sticks, ob, os);
    case kAwaitLoad: {
        const int r = s.host.take_load_result ? s.host.take_load_result() : -1;
        if (r == 0) return 0;
        if (r < 0) {
            const std::string m = "Replay not played: its anchor state does not load in this build";
            osd(m, 2400);
            fail_playback(m);
            return 0;
        }
        s.state = kPlaying;
        // Frame 0 is played at the same boundary that reports the load as done, matching how
        // recording begins.
        return play_frame(buttons, sticks, ob, os);
    }
    case kPlaying: return play_frame(buttons, sticks, ob, os);
    default: return 0;
    }
}

// Offers the input of frame 0 while the anchor is still loading, without counting it as played.
// Returns 0 in any other state or for a replay without frames.
int replay_session_held_input(uint16_t* buttons, uint8_t sticks[4]) {
    if (s.state != kAwaitLoad || s.play.frames.empty()) return 0;
    *buttons = s.play.frames[0].buttons;
    std::memcpy(sticks, s.play.frames[0].sticks, 4);
    return 1;
}

// A null path, or one of 1,024 bytes or more, turns the verdict file off.
void replay_session_set_verdict_path(const char* path) { s.verdict_path = path && std::strlen(path) < 1024 ? path : ""; }

// Closes whatever is running. A recording is saved up to its latest boundary, one still waiting
// for its anchor is dropped, and playback is reported as incomplete with the player's settings and
// cards given back.
void replay_session_shutdown() {
    if (s.state == kRecording) {
        end_recording_now();
    } else if (s.state == kAwaitAnchor) {
        release_recording();
        s.state = kIdle;
    } else if (s.state == kAwaitLoad || s.state == kPlaying) {
        // Must precede clearing `s.play`, from which the verdict takes its totals.
        write_verdict(kReplayIncomplete, "");
        restore_player();
        s.play = ReplayData();
        s.state = kIdle;
        s.result = kReplayIncomplete;
    }
}

int replay_session_last_result() { return s.result; }
const std::string& replay_session_last_message() { return s.message; }
// Blinks the recording sign: shown for the first half of each second, so 250 ms is visible and 750
// ms is not.
int replay_session_rec_visible(uint64_t ms) { return (s.state == kAwaitAnchor || s.state == kRecording) && ms % 1000 < 500; }
// During playback digests have to be made the way the file's were; otherwise they follow the
// scheme of this build.
uint32_t replay_session_digest_scheme() {
    return s.state == kAwaitLoad || s.state == kPlaying ? play_scheme() : kReplayDigestScheme;
}

// Either pointer may be null. The values mean something only when the return value is 1.
int replay_session_first_divergence(uint32_t* frame, uint32_t* parts) {
    if (frame) *frame = s.divergence_frame;
    if (parts) *parts = s.divergence_parts;
    return s.diverged;
}
uint32_t replay_session_digests_checked() { return s.digests_checked; }

// Slots count from 0 in code and from 1 in names: slot 0 with base "game" gives
// "game_slot01.psxrpl". Returns 0 for a slot out of range or when the host has no folder.
int replay_session_slot_path(int slot, std::string* path) {
    std::string dir, base;
    if (slot < 0 || slot >= kReplaySlots || !s.host.slot_base || !s.host.slot_base(&dir, &base)) return 0;
    // Any length: under a deep folder a fixed buffer left every slot unusable.
    char num[8];
    std::snprintf(num, sizeof num, "%02d", slot + 1);
    *path = dir + "/" + base + "_slot" + num + ".psxrpl";
    return 1;
}

int replay_session_slot_exists(int slot) {
    std::string p;
    if (!replay_session_slot_path(slot, &p)) return 0;
    // Anything at the name holds the slot; a FIFO is not opened (that would wait for a writer).
    struct stat st;
    // lstat looks at the name itself, so even a dangling link marks the slot as taken.
    return ::lstat(p.c_str(), &st) == 0;
}

int replay_session_next_free_slot() {
    for (int i = 0; i < kReplaySlots; ++i)
        if (!replay_session_slot_exists(i)) return i;
    return -1;
}

// Puts ".partial" before the extension: "run.psxrpl" becomes "run.partial.psxrpl". A name without
// the extension gets both parts appended, and a result of 1,024 bytes or more is refused.
int replay_session_partial_path(const std::string& path, std::string* out) {
    if (path.empty()) return 0;
    const bool ends = path.size() >= 7 && path.compare(path.size() - 7, 7, ".psxrpl") == 0;
    const std::string name = (ends ? path.substr(0, path.size() - 7) : path) + ".partial.psxrpl";
    if (name.size() >= 1024) return 0;
    *out = name;
    return 1;
}

// Builds an unused file name for a boot recording from the source name and the UTC time. Letters,
// digits and hyphens stay, dots stay except at the start, and a run of other characters becomes
// one underscore, so "My Game (USA).cue" gives "My_Game_USA_.cue". The stem is at most 48 bytes.
int replay_session_boot_path(const std::string& folder, const std::string& source, time_t when, std::string* out) {
    std::string stem;
    for (char c : source) {
        if (stem.size() == 48) break;
        if (std::isalnum((unsigned char)c) || c == '-') stem += c;
        else if (c == '.') {
            if (!stem.empty()) stem += c;
        } else if (!stem.empty() && stem.back() != '_') {
            stem += '_';
        }
    }
    while (!stem.empty() && (stem.back() == '_' || stem.back() == '.')) stem.pop_back();
    if (stem.empty()) stem = "replay";
    struct tm tmv;
    char stamp[32];
    if (folder.empty() || !gmtime_r(&when, &tmv) || !std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tmv)) return 0;
    std::error_code ec;
    for (int n = 1; n <= 99; ++n) {
        const std::string name = folder + "/" + stem + "-boot-" + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + ".psxrpl";
        if (name.size() >= 1024) return 0;
        std::string partial;
        // A name counts as taken when either the replay or its partial copy exists, so a partial
        // left by an interrupted run is not overwritten.
        if (std::filesystem::exists(name, ec) || !replay_session_partial_path(name, &partial) ||
            std::filesystem::exists(partial, ec))
            continue;
        *out = name;
        return 1;
    }
    return 0;
}

int replay_session_delete_slot(int slot) {
    std::string p;
    return replay_session_slot_path(slot, &p) && std::remove(p.c_str()) == 0;
}

namespace {

// The slot's replay as the reader admits it, and its path; 0 when the slot holds none.
int read_slot_replay(int slot, ReplayData* out, std::string* path) {
    // replay_read_file returns null on success. The && chain keeps it from running without a
    // usable path.
    return replay_session_slot_path(slot, path) && path->size() < 1024 && replay_read_file(*path, out) == nullptr;
}

bool copy_out(const std::string& text, char* out, size_t size) {
    // Room for the terminating zero is required, so a 9-byte text needs a size of 10. On failure
    // `out` is not touched.
    if (!out || size == 0 || text.size() >= size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Each byte is cast to uint8_t first, because plain char may be signed and would spread its sign
// over the upper bits. The caller must make sure four bytes exist at `at`.
uint32_t le32(const std::string& b, size_t at) {
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

void put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (char)(v >> (8 * i));
}

constexpr uint32_t kNameTag = 0x80000305u, kFileCrcTag = 0x8000030Au;
// The extension area starts right after the header, and its length is held in the header at offset
// 24.
constexpr size_t kHeaderBytes = 28;
constexpr uint32_t kMaxExtension = 16u * 1024 * 1024;

// Rounds up to a multiple of 4: 5 gives 8 and 8 stays 8. Widening to size_t comes first, so a
// length near the 32-bit limit does not wrap where size_t is 64 bits.
size_t padded(uint32_t n) { return ((size_t)n + 3) & ~size_t(3); }

// The container `bytes` with every name entry left out and one for `name` appended to the
// extension area; the other entries and the frame records are copied as they are. Empty when
// the extension area does not walk cleanly or would grow too large.
std::string with_name(const std::string& bytes, const std::string& name) {
    if (bytes.size() < kHeaderBytes) return {};
    const uint32_t ext = le32(bytes, 24);
    // Subtracts from the known size rather than adding to the length read from the file, so a huge
    // length cannot overflow the test.
    if (ext > bytes.size() - kHeaderBytes) return {};
    std::string out = bytes.substr(0, kHeaderBytes);
    size_t at = kHeaderBytes, crc_at = 0;
    const size_t end = kHeaderBytes + ext;
    while (at < end) {
        if (end - at < 8) return {};
        const uint32_t tag = le32(bytes, at), len = le32(bytes, at + 4);
        // `end - at` is at least 8 here, so the subtraction cannot go below zero, and passing the
        // test keeps the entry inside the area.
        if (padded(len) > end - at - 8) return {};
        // Remembers where the checksum lands in the output, not in the input, since leaving out a
        // name entry shifts what follows. Zero can stand for "none" because a real position is at
        // least 28 + 8 = 36.
        if (tag == kFileCrcTag && len == 4) crc_at = out.size() + 8;
        if (tag != kNameTag) out.append(bytes, at, 8 + padded(len));
        at += 8 + padded(len);
    }
    // The string starts as zeros, which supplies the padding: a 5-byte name makes an entry of 8 +
    // 8 = 16 bytes, the last three of them zero, while the length field says 5.
    std::string entry(8 + padded((uint32_t)name.size()), '\0');
    put32(entry, 0, kNameTag), put32(entry, 4, (uint32_t)name.size());
    entry.replace(8, name.size(), name);
    out += entry;
    const size_t new_ext = out.size() - kHeaderBytes;
    if (new_ext > kMaxExtension) return {};
    put32(out, 24, (uint32_t)new_ext);
    // Everything after the extension area is copied last, so the checksum below covers the
    // complete new file.
    out.append(bytes, end, std::string::npos);
    // The whole-file checksum is taken with its own four bytes as zero.
    if (crc_at) {
        put32(out, crc_at, 0);
        put32(out, crc_at, crc32_compute((const uint8_t*)out.data(), out.size()));
    }
    return out;
}

}  // namespace

// Makes a display name usable as a file name of at most 96 bytes. The middle dot that display_name
// inserts becomes a hyphen, another non-ASCII character becomes one underscore, and reserved
// characters become underscores: "Game · 1:05" gives "Game - 1_05". Trailing spaces and dots are
// removed, so the result can be empty.
std::string replay_export_file_name(const std::string& name) {
    std::string o;
    for (size_t i = 0; i < name.size() && o.size() < 96;) {
        const unsigned char c = (unsigned char)name[i];
        if (c == 0xC2 && i + 1 < name.size() && (unsigned char)name[i + 1] == 0xB7) {
            o += '-', i += 2;
        } else if (c >= 0x80) {
            o += '_';
            // Skips the continuation bytes, so one character gives one underscore rather than one
            // for each byte.
            for (++i; i < name.size() && ((unsigned char)name[i] & 0xC0) == 0x80; ++i) {}
        } else {
            o += c < 32 || std::strchr("<>:\"/\\|?*", c) ? '_' : (char)c;
            ++i;
        }
    }
    while (!o.empty() && (o.back() == ' ' || o.back() == '.')) o.pop_back();
    return o;
}

// Copies a slot's file byte for byte into the export folder under a readable name and returns the
// chosen path in `path_out`. An existing file is never replaced; a numbered name is tried instead.
int replay_session_export_slot(int slot, char* path_out, size_t size) {
    ReplayData d;
    std::string src, folder;
    read_slot_replay(slot, &d, &src);
    const time_t now = std::time(nullptr);
    if (slot < 0 || slot >= kReplaySlots || !replay_session_slot_path(slot, &src) || src.size() >= 1024 ||
        !s.host.export_dir || !s.host.export_dir(&folder) || folder.empty())
        return 0;
    std::string bytes, why;
    if (!psx_read_regular_file(src.c_str(), bytes, &why, kReplayMaxFileBytes)) return 0;
    // The stem never holds a separator, so every candidate is a file directly in the folder.
    std::string stem = replay_export_file_name(d.name);
    // Falls back to the disc serial, or "replay", with the local time when the display name yields
    // nothing usable.
    if (stem.empty()) {
        std::string serial;
        if (s.host.disc_serial) s.host.disc_serial(&serial);
        serial = replay_export_file_name(serial);
        char when[32] = "";
        struct tm tmv;
        if (localtime_r(&now, &tmv)) std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &tmv);
        stem = (serial.empty() ? std::string("replay") : serial) + "-" + when;
    }
    // Creates only the last folder of the path, so its parent must exist. A folder already there
    // is fine.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return 0;
    for (int n = 0; n < 100; ++n) {
        const std::string name = folder + "/" + stem + (n ? "-" + std::to_string(n) : std::string()) + ".psxrpl";
        // Tested before the file is created, so no export is left behind that the caller could not
        // be told about.
        if (name.size() >= size || !path_out) return 0;
        bool existed = false;
        if (!atomic_create_file(name, bytes, nullptr, &existed)) return 0;
        // Another file holds this name, so the next number is tried: "name", then "name-1", up to
        // "name-99".
        if (existed) continue;
        copy_out(name, path_out, size);
        return 1;
    }
    return 0;
}

// Gives the name and thumbnail of a slot's replay; either output may be null. Returns 1 even when
// there is no thumbnail of the expected size, and `thumb` is then left unwritten.
int replay_session_slot_info(int slot, char* name_out, size_t size, uint32_t* thumb) {
    ReplayData d;
    std::string path;
    if (!read_slot_replay(slot, &d, &path)) return 0;
    if (name_out && size) {
        // Cuts the name to fit and leaves one byte for the terminator.
        const size_t n = std::min(d.name.size(), size - 1);
        std::memcpy(name_out, d.name.data(), n);
        name_out[n] = 0;
    }
    // The caller's buffer must hold 128 × 96 pixels of 4 bytes, 49,152 in all, so other dimensions
    // are not copied.
    if (thumb && d.thumb_width == kThumbW && d.thumb_height == kThumbH && d.thumb.size() == kThumbW * kThumbH)
        std::memcpy(thumb, d.thumb.data(), kThumbW * kThumbH * 4);
    return 1;
}

// Renames the replay inside its file; the file name stays the same. It works only while idle and
// takes 1 to 96 bytes without control characters.
int replay_session_rename_slot(int slot, const char* name) {
    if (s.state != kIdle || !name) return 0;
    const std::string n = name;
    if (n.empty() || n.size() > 96) return 0;
    for (unsigned char c : n)
        if (c < 32 || c == 127) return 0;
    ReplayData d;
    std::string path, bytes, why;
    // The slot is first read as a replay and then as raw bytes, because the new file is built from
    // the bytes and keeps entries that decoding might not carry over.
    if (!read_slot_replay(slot, &d, &path) || !psx_read_regular_file(path.c_str(), bytes, &why, kReplayMaxFileBytes))
        return 0;
    const std::string renamed = with_name(bytes, n);
    ReplayData back;
    // The result is decoded again and must show the new name before it may replace the slot's
    // file.
    if (renamed.empty() || replay_decode((const uint8_t*)renamed.data(), renamed.size(), &back) != nullptr || back.name != n)
        return 0;
    // Write-then-replace: the slot holds the old file or the new one, never a part of either.
    return atomic_write_file(path, renamed) ? 1 : 0;
}

}  // namespace psx

extern "C" {
int replay_session_state(void) { return psx::s.state; }
// True while recording, waiting for a load or playing. While waiting for the anchor to be saved,
// the pad still belongs to the player.
int replay_session_owns_p1(void) { return psx::s.state >= 2; }
// Starts a recording in the first free slot or asks the current one to stop. Returns 1 when the
// request was taken, and 0 during playback or when no recording could start.
int replay_session_toggle_record(void) {
    using namespace psx;
    if (s.state == 1 || s.state == 2) {
        // The recording ends at the next boundary rather than here, so the saved state falls
        // between frames.
        s.stop = true;
        return 1;
    }
    if (s.state == 3 || s.state == 4) {
        osd("Replay playing: take over to record", 1800);
        return 0;
    }
    std::string dir, base;
    if (!s.host.slot_base || !s.host.slot_base(&dir, &base)) {
        osd("Replay not recorded: save states are not available", 2200);
        return 0;
    }
    const int slot = replay_session_next_free_slot();
    std::string p;
    if (slot < 0 || !replay_session_slot_path(slot, &p)) {
        osd("No free replay slots", 2200);
        return 0;
    }
    return start_recording(p.c_str(), slot, false);
}
}
