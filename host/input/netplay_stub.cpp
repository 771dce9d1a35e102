// Netplay answers of this build. Nothing here keeps state: the start always fails, so no match
// is ever entered and the callers' local-play paths run. The entry calls the configuration
// functions on the main thread before the command line is read.
#include "host/input/netplay_stub.h"

#include "diag/crash_trace.h"
#include "exec/scheduler.h"
#include "host/video/video_hooks.h"
#include "mods/mod_netplay.h"
#include "sio/sio.h"
#include "platform/text_number.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Answers the netplay interface with fixed local-play values, while still filling a configuration
// record. Defaults are written first, the environment is laid over them, and psx_netplay_start()
// then refuses whatever record it gets. A few functions do more: releasing the pads reaches the
// controller port, the digest function edits the caller's text, and a static initialiser puts two
// of these answers into the video hooks. The asserts pin the record's layout.
static_assert(sizeof(PsxNetplayConfig) == 312, "netplay library record size");
// Offsets follow from the padding arrays: host_spectates ends at 20 and 40 bytes of padding lead
// to 60. A field that takes over padding must shrink the array by its own size.
static_assert(offsetof(PsxNetplayConfig, slot_count) == 60);
static_assert(offsetof(PsxNetplayConfig, input_player) == 72);
static_assert(offsetof(PsxNetplayConfig, force_turn) == 96);
static_assert(offsetof(PsxNetplayConfig, guest_memcard) == 108);
static_assert(offsetof(PsxNetplayConfig, session_id) == 180);
static_assert(offsetof(PsxNetplayConfig, bind_addr) == 184);
static_assert(offsetof(PsxNetplayConfig, peer_addr) == 248);

void psx_netplay_config_defaults(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    // Also clears the padding and leaves the peer address empty. Run this before
    // psx_netplay_apply_env(), whose settings it would wipe.
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slot_count = 2;
    cfg->input_player = -1;
    cfg->input_delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    // Loopback: a session with no token must not listen on every interface unless asked
    // (--net-bind or PSX_NET_BIND).
    psx_netplay_copy_addr(cfg->bind_addr, "127.0.0.1:7777");
}

void psx_netplay_copy_addr(char* dst, const char* text) {
    // strncpy adds no terminator when the text fills all 63 bytes, hence the explicit one below;
    // shorter text is padded with zeros. Null text empties the field.
    std::strncpy(dst, text ? text : "", 63);
    dst[63] = '\0';
}

static const char* netplay_env_value(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as unset, so the field keeps its earlier value.
    return (v && v[0]) ? v : nullptr;
}

static void netplay_env_int(const char* name, int32_t* field) {
    // Parsing stops at the first character that is not part of a number: "3x" stores 3, and "abc"
    // stores 0 instead of keeping the old value.
    if (const char* v = netplay_env_value(name)) *field = (int32_t)std::strtol(v, nullptr, 10);
}

// Looks at the first character only: "0" and "01" clear the field, while "1" and "no" set it. The
// result says whether the variable was present.
static int netplay_env_flag(const char* name, int32_t* field) {
    const char* v = netplay_env_value(name);
    if (!v) return 0;
    *field = v[0] != '0';
    return 1;
}

void psx_netplay_apply_env(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    // This can only switch netplay on; PSX_NETPLAY=0 does not undo an enabled field that is
    // already set.
    if (const char* v = netplay_env_value("PSX_NETPLAY"); v && v[0] != '0') cfg->enabled = 1;
    netplay_env_int("PSX_NET_SLOT", &cfg->slot);
    netplay_env_int("PSX_NET_SLOTS", &cfg->slot_count);
    netplay_env_int("PSX_NET_INPUT_PLAYER", &cfg->input_player);
    netplay_env_int("PSX_NET_DELAY", &cfg->input_delay);
    netplay_env_int("PSX_NET_PREDICTION", &cfg->prediction);
    if (const char* v = netplay_env_value("PSX_NET_SESSION_ID"))
        cfg->session_id = (uint32_t)std::strtoul(v, nullptr, 10);
    if (const char* v = netplay_env_value("PSX_NET_BIND")) psx_netplay_copy_addr(cfg->bind_addr, v);
    if (const char* v = netplay_env_value("PSX_NET_PEER")) psx_netplay_copy_addr(cfg->peer_addr, v);
    // A name that is not listed leaves the transport as it was.
    if (const char* v = netplay_env_value("PSX_NET_TRANSPORT")) {
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) cfg->transport = 1;
        else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) cfg->transport = 2;
    }
    if (const char* v = netplay_env_value("PSX_NET_FORCE_TURN"); v && v[0] != '0') cfg->force_turn = 1;
    if (const char* v = netplay_env_value("PSX_NET_MODE")) {
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) cfg->mode = 1;
        else if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) cfg->mode = 0;
    }
    netplay_env_flag("PSX_NET_GUEST_MEMCARD", &cfg->guest_memcard);
    netplay_env_flag("PSX_NET_HOST_SPECTATES", &cfg->host_spectates);
    // Comes last so that it overrules a rollback mode from the environment as well as one already
    // in the record.
    if (!psx_mod_netplay_rollback_supported()) cfg->mode = 0;
}

int psx_netplay_start(const PsxNetplayConfig*) { return -1; }
// No library, no session: the switch stays without a probe, which the interrupt check reads as
// cheaply as it can.
void input_netplay_stub_install(void) { psx_session_set_netplay_probe(nullptr); }

// The presenters and the sound output ask these two through the video part's hooks.
[[maybe_unused]] static const bool s_video_hooks_filled = [] {
    // Copies the current hooks, changes two and writes the set back, so hooks filled in earlier
    // survive. This runs during static initialisation, where the order between source files is not
    // fixed.
    VideoHooks video = *video_hooks_get();
    video.netplay_resimulating = psx_netplay_is_resimulating;
    video.netplay_local_port = psx_netplay_local_port;
    video_hooks_set(&video);
    return true;
}();
int psx_netplay_is_running(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_input_player(void) { return 0; }
int psx_netplay_input_delay(void) { return 2; }
int psx_netplay_local_slot(void) { return -1; }
int psx_netplay_local_port(void) { return -1; }
int psx_netplay_poll_admit(void) { return 1; }
int psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
const char* psx_netplay_transport_name(void) { return "none"; }
void psx_netplay_shutdown(void) {}
void psx_netplay_bind_cpu(CPUState*) {}
void psx_netplay_bind_guest_saves(void) {}

static void netplay_off_text(char* buf, size_t size) {
    // The zero test matters because size - 1 would wrap. A buffer of 3 receives "of" and its
    // terminator.
    if (!buf || size == 0) return;
    std::strncpy(buf, "off", size - 1);
    buf[size - 1] = '\0';
}

int psx_netplay_diag_snapshot(char* buf, size_t size, uint64_t* out1, uint64_t* out2) {
    // The text and both numbers are optional; each is written only if its pointer is given.
    netplay_off_text(buf, size);
    if (out1) *out1 = 0;
    if (out2) *out2 = 0;
    return 0;
}

void psx_netplay_admit_wait_info(char* text, size_t size, uint64_t* out1, uint64_t* out2) {
    psx_netplay_diag_snapshot(text, size, out1, out2);
}

void psx_netplay_link_diag(char* buf, size_t size) { netplay_off_text(buf, size); }

int psx_netplay_live_pad_buttons(uint16_t* out) {
    // The word is active-low, so all bits set means no button is pressed.
    if (out) *out = 0xFFFF;
    return 0;
}

void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src) {
    if (!dst || !src) return;
    // The two states must not overlap. Clearing pc in the copy makes states that differ only there
    // come out equal, and leaves the source untouched.
    std::memcpy(dst, src, sizeof *dst);
    dst->pc = 0;
}

void psx_netplay_rb_bind(void) {}
void psx_netplay_rb_start(void) {}
void psx_netplay_rb_shutdown(void) {}
void psx_netplay_rb_cold_reset(void) {}
void psx_netplay_rb_poll(void) {}
void psx_netplay_rb_flush_resume(void) {}
void psx_netplay_rb_request_snap(void) {}
void psx_netplay_rb_clear_fmv_desync_hold(void) {}
void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void psx_netplay_rb_poll_replay_stall(void) {}
void psx_netplay_rb_pump(void) {}
void psx_netplay_rb_boot_dig0_note_local(void) {}
void psx_netplay_rb_boot_dig0_note_peer(void) {}
void psx_netplay_rb_tip_hold_block_quiet(void) {}
void psx_netplay_rb_finish_frame(void) {}
void psx_netplay_rb_ownership_step(void) {}
// The header's name list drives both the declarations and these definitions, so a name added there
// gets its body here.
#define PSX_NETPLAY_RB_DEFINE_ZERO(name) \
    int psx_netplay_rb_##name(void) { return 0; }
PSX_NETPLAY_RB_ZERO_ANSWERS(PSX_NETPLAY_RB_DEFINE_ZERO)
#undef PSX_NETPLAY_RB_DEFINE_ZERO

int input_netplay_seat_kind(int device_kind, int pad_mode) {
    // A mouse or light gun keeps its kind whatever pad_mode says; the mode counts only for kinds 1
    // and 2.
    switch (device_kind) {
    case 3: return 1;  // PS1 Mouse
    case 4: return 3;  // GunCon
    case 1:
    case 2: return pad_mode == 3 ? 2 : 0;  // keyboard or gamepad: refused only as neGcon
    default: return 0;
    }
}

#define PSX_NETPLAY_DEFINE_NOTHING(name) \
    void psx_netplay_##name(void) {}
#define PSX_NETPLAY_DEFINE_ZERO(name) \
    int psx_netplay_##name(void) { return 0; }
PSX_NETPLAY_NOTHING(PSX_NETPLAY_DEFINE_NOTHING)
PSX_NETPLAY_ZERO(PSX_NETPLAY_DEFINE_ZERO)
#undef PSX_NETPLAY_DEFINE_NOTHING
#undef PSX_NETPLAY_DEFINE_ZERO
void psx_netplay_stage_local(const PsxNetPad*) {}
void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

#define PSX_NP_SCHED_DEFINE(name) \
    void np_sched_##name(void) {}
PSX_NP_SCHED_NOTHING(PSX_NP_SCHED_DEFINE)
#undef PSX_NP_SCHED_DEFINE
void psx_netplay_timesync_on_episode_boundary(void) {}
int np_sched_pre_admit(void) { return 0; }
int np_sched_real_delay_enabled(void) { return 1; }
uint32_t np_sched_wire_for_sim(uint32_t sim) { return sim; }
const char* np_sched_admit_stall_tag(void) { return ""; }
int np_sched_on_remote_miss(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char** reason) {
    if (reason) *reason = "stub";
    return 1;
}

void psx_netplay_timing_tag_digest(char digest[65], uint32_t scale, int batch) {
    static const char kDefaultDigest[] =
        "616d62657274696465206e6574706c617920636f6e74656e74206469676573";  // 62 chars + "00"
    // Scale 0 gives tag 0, which changes no digit value. Scale 2 gives a7000002, or a7800002 with
    // batch, which uses bit 23; the scale is therefore cut to the 23 bits below it.
    const uint32_t tag = scale == 0 ? 0u : (0xA7000000u | (batch ? 0x00800000u : 0u) | (scale & 0x007FFFFFu));
    // The buffer must hold 65 bytes and already be terminated, since its length is measured here.
    if (std::strlen(digest) != 64) {
        std::memcpy(digest, kDefaultDigest, 62);
        digest[62] = digest[63] = '0';
        digest[64] = '\0';
    }
    char tag_hex[9];
    // Eight digits with leading zeros, so each tag digit lines up with one of the digest's last
    // eight.
    std::snprintf(tag_hex, sizeof tag_hex, "%08x", tag);
    auto nibble = [](char c) -> unsigned {
        const int d = text_hex_digit(c);
        // A character that is not a hex digit counts as 0, so the tag digit simply takes its
        // place.
        return d < 0 ? 0u : unsigned(d);
    };
    // The default digest ends in 67657300, which scale 2 without batch turns into c0657302. XOR
    // undoes itself, so a second call with the same arguments would remove the tag; apply it once
    // per digest.
    for (int i = 0; i < 8; ++i) {
        const unsigned v = nibble(digest[56 + i]) ^ nibble(tag_hex[i]);
        digest[56 + i] = "0123456789abcdef"[v & 15u];
    }
}
