// Frame stage trace (see the header). One writer at a time, the ring allocated on its first commit.
// The writer is the thread that presents (the emulation thread or the render thread) while a
// debug command or a machine reset on the emulation thread may read or clear it: one lock guards
// every call, so a record is seen whole and a reset never meets a half-done commit.
#include "diag/frame_trace.h"

#include <cstdarg>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/state_contents.h"
#include "platform/lazy_memory.h"

namespace {

// Builds one pending record per presented pair and files it in a ring for the exporters.
// psx_frame_trace_open starts the record and numbers it, the calls that fill it do nothing while
// none is open, and psx_frame_trace_commit works out the pair's age and flags and copies it to
// slot (seq - 1) % cap. Readers walk the sequence numbers up to the committed count and check that
// each slot still holds the number they want. The private helpers take no lock and rely on the
// public call above them holding it.
constexpr uint32_t kMaxCap = 4096, kMinCap = 64, kDefaultCap = 2048;
// Indexed by FrameTraceStage and written out as JSON keys, CSV columns and event names. The length
// comes from the enum, so a stage added without a name here leaves a null pointer at the end.
const char* const kStages[FRAME_TRACE_STAGES] = {
    "guest_sim", "pair_total", "eye_begin_l", "eye_guest_l", "eye_end_l", "eye_restore_l", "eye_begin_r",
    "eye_guest_r", "eye_end_r", "eye_restore_r", "xr_wait_frame", "xr_begin_frame", "xr_acquire", "xr_wait_image",
    "xr_copy", "xr_release", "xr_end_frame", "pose_age", "hud_capture", "hud_draw", "hud_readback", "game_env",
    "game_world", "game_text", "game_traverse", "game_icon", "game_submit", "game_laser", "game_select"};
// Entry i names bit i of FrameTraceFlag. The count of ten is repeated in the loop of
// psx_frame_trace_flag_names, so the two change together.
const char* const kFlags[10] = {"published", "stale", "shed", "failed", "xr_empty", "scene", "io", "no_telemetry",
                                "baseline_reused", "xr_repeat"};

// The switch, the ring's size and the clock: read from the environment or set by the host.
struct Settings {
    bool enabled, configured;
    // A power of two from kMinCap to kMaxCap. The ring is declared for kMaxCap slots, so any such
    // size indexes inside it.
    uint32_t cap = kDefaultCap;
    uint64_t (*clock)(void);
};
Settings s_set;
// The frame being recorded, what was committed, and the session the records belong to.
struct State {
    FrameTraceRecord pending;
    bool open;
    // A new record cannot open until the last one is committed, so opened equals committed, or is
    // one ahead while a record is open. The newest committed record therefore has seq ==
    // committed, which the readers rely on. high_ms is the latest open time given out.
    uint64_t opened, committed, missing, high_ms, last_published_ms;
    // Tells "nothing published yet" from a pair published at time 0, which is the time a record
    // gets when no clock is set.
    bool have_published;
    char runtime[128];
    uint32_t target_period_us;
};
State s;
// Allocated on its first commit and never freed (readers may hold it): a reset clears it in place.
PsxLazyArray<FrameTraceRecord, kMaxCap> s_ring;
std::mutex s_mu;
using Lock = std::lock_guard<std::mutex>;

// Records pushed out of the ring: 2,050 committed with a capacity of 2,048 gives 2.
uint64_t dropped() { return s.committed > s_set.cap ? s.committed - s_set.cap : 0; }

void copy_text(char* dst, size_t cap, const char* src) {
    std::snprintf(dst, cap, "%s", src ? src : "");
}

// Appends into the caller's buffer while it has room and counts what the whole text needs.
struct Out {
    char* buf;
    long size;
    long need = 0;
    // The format attribute counts the hidden this pointer as argument 1, hence 2 and 3. Text
    // passes through tmp, so one call can add at most 1,023 characters; longer rows must be split
    // over several calls.
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        char tmp[1024];
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
        va_end(ap);
        if (n <= 0) return;
        const long len = n < int(sizeof tmp) ? n : long(sizeof tmp) - 1;
        // One byte is kept for the terminator. With size 10, a first piece of 6 is copied whole;
        // of a second piece of 6 only 3 fit, the terminator lands at index 9 and need becomes 12.
        // From then on need is past the limit, so later pieces are counted but not copied.
        if (buf && need < size - 1) {
            const long room = size - 1 - need, k = len < room ? len : room;
            std::memcpy(buf + need, tmp, size_t(k));
            buf[need + k] = 0;
        }
        need += len;
    }
};

// JSON string body: quote and backslash escaped, newline as \n, other controls as \u00XX.
void json_text(char* out, size_t cap, const char* s, size_t max) {
    size_t n = 0, used = 0;
    // The longest escape is six characters and snprintf adds a terminator, so seven bytes must be
    // free before each source character. Text that does not fit ends between characters, never
    // inside an escape. max limits the source characters read, and a null source gives an empty
    // string.
    for (; s && *s && used < max && n + 7 < cap; ++s, ++used) {
        const unsigned char c = (unsigned char)*s;
        if (c == '"' || c == '\\') out[n++] = '\\', out[n++] = char(c);
        else if (c == '\n') out[n++] = '\\', out[n++] = 'n';
        else if (c < 0x20) n += size_t(std::snprintf(out + n, cap - n, "\\u%04x", c));
        else out[n++] = char(c);
    }
    out[n] = 0;
}

// CSV field body for a quoted field: a quote inside is doubled, so a note holding one does not
// end its field early and shift every column after it.
void csv_text(char* out, size_t cap, const char* s) {
    size_t n = 0;
    // Three free bytes cover a doubled quote and the terminator. The 23 characters a record's note
    // or failure can hold take at most 46 bytes here, so the callers' 64-byte buffers never cut
    // them.
    for (; s && *s && n + 3 < cap; ++s) {
        if (*s == '"') out[n++] = '"';
        out[n++] = *s;
    }
    out[n] = 0;
}

// True when the slot for seq still carries that very number. With a capacity of 64, record 65 goes
// into slot 0 over record 1, so held(1) turns false. Sequence 0 is refused because records start
// at 1 and seq - 1 would wrap.
bool held(uint64_t seq) {
    const FrameTraceRecord* ring = s_ring.data();
    return ring && seq >= 1 && ring[(seq - 1) % s_set.cap].seq == seq;
}

// Call only after held(seq) has returned true: neither the ring pointer nor the slot's number is
// checked here.
const FrameTraceRecord& rec(uint64_t seq) { return s_ring.data()[(seq - 1) % s_set.cap]; }

// With 3,000 committed and a capacity of 2,048, n = 100 gives 2,901, and n = 0 means everything
// held and gives 953.
uint64_t first_of_last(size_t n) {
    const uint64_t held_n = s.committed < s_set.cap ? s.committed : s_set.cap;
    const uint64_t k = n == 0 || n > held_n ? held_n : n;
    return s.committed - k + 1;
}

// Runs with s_mu already held. Setting configured first marks the environment as read, so the
// calls that configure on demand do it once.
void configure() {
    s_set.configured = true;
    const char* on = std::getenv("PSX_FRAME_TRACE");
    // Unset, empty, or any value starting with 0 leaves the trace off.
    s_set.enabled = on && on[0] && on[0] != '0';
    if (const char* c = std::getenv("PSX_FRAME_TRACE_CAP"); c && c[0]) {
        const long v = std::strtol(c, nullptr, 0);
        // A value below 64 or one that is no number leaves the capacity as it was. Others are
        // rounded up to a power of two: 100 gives 128 and 5,000 stops at 4,096. Base 0 lets strtol
        // take hex as well.
        if (v >= long(kMinCap)) {
            uint32_t cap = kMinCap;
            while (cap < uint32_t(v) && cap < kMaxCap) cap <<= 1;
            s_set.cap = cap;
        }
    }
}

}  // namespace

const char* psx_frame_trace_stage_name(uint32_t stage) { return stage < FRAME_TRACE_STAGES ? kStages[stage] : "?"; }

void psx_frame_trace_flag_names(uint32_t flags, char* out, size_t len) {
    if (!out || !len) return;
    out[0] = 0;
    size_t n = 0;
    for (int i = 0; i < 10; ++i) {
        if (!(flags & (1u << i))) continue;
        const int w = std::snprintf(out + n, len - n, "%s%s", n ? "|" : "", kFlags[i]);
        // A name that does not fit is removed whole. With a 12-byte buffer, "published" fits,
        // "|stale" does not, and the terminator goes back to index 9.
        if (w < 0 || size_t(w) >= len - n) {
            out[n] = 0;
            return;
        }
        n += size_t(w);
    }
}

// Returns 1 when a record was started, 0 when the trace is off or one is already open. A refused
// call uses up no sequence number.
int psx_frame_trace_open(void) {
    Lock lock(s_mu);
    if (!s_set.configured) configure();
    if (!s_set.enabled || s.open) return 0;
    s.pending = FrameTraceRecord{};
    s.pending.seq = ++s.opened;
    // Eye 0 is the left one, so a zeroed field would name it; -1 stands for no eye.
    s.pending.eye_failed = -1;
    // The clock callback runs with the lock held and the mutex is not recursive, so it must not
    // call back into the trace.
    const uint64_t now = s_set.clock ? s_set.clock() : 0;
    // Open times never go backwards: a clock reading of 480 after 500 is recorded as 500. The age
    // computed at commit is an unsigned difference and needs this order.
    s.pending.open_ms = now > s.high_ms ? now : s.high_ms;
    s.high_ms = s.pending.open_ms;
    s.open = true;
    return 1;
}

void psx_frame_trace_add(uint32_t stage, uint32_t us) {
    Lock lock(s_mu);
    if (!s.open || stage >= FRAME_TRACE_STAGES) return;
    uint32_t& v = s.pending.stages_us[stage];
    // Repeated calls for one stage add up, and the sum stops at the 32-bit maximum instead of
    // wrapping to a small time.
    v = us > 0xFFFFFFFFu - v ? 0xFFFFFFFFu : v + us;
}
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle) {
    Lock lock(s_mu);
    if (s.open) s.pending.guest_frame = guest_frame, s.pending.guest_cycle = guest_cycle;
}
void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms) {
    Lock lock(s_mu);
    if (!s.open) return;
    s.pending.attempt = attempt, s.pending.shed = shed, s.pending.shed_ms = shed_ms;
    if (shed) s.pending.flags |= FT_SHED;
}
// Success marks the pair published with source 1, whatever source was noted before. Otherwise it
// is stale, and only a non-empty reason also marks it failed and is kept as text.
void psx_frame_trace_result(int ok, uint64_t pair_id, int eye_failed, const char* reason) {
    Lock lock(s_mu);
    if (!s.open) return;
    s.pending.pair_id = pair_id;
    s.pending.eye_failed = eye_failed < 0 ? -1 : eye_failed;
    if (ok) {
        s.pending.source = 1;
        s.pending.flags |= FT_PUBLISHED;
        return;
    }
    s.pending.flags |= FT_STALE;
    if (reason && reason[0]) {
        s.pending.flags |= FT_FAILED;
        copy_text(s.pending.failure, sizeof s.pending.failure, reason);
    }
}
void psx_frame_trace_source(uint8_t source) {
    Lock lock(s_mu);
    // The first source noted stays; later calls do not replace it.
    if (s.open && !s.pending.source) s.pending.source = source;
}
void psx_frame_trace_draw(int eye, uint32_t prims, uint32_t tex_prims) {
    Lock lock(s_mu);
    if (!s.open || (eye != 0 && eye != 1)) return;
    (eye ? s.pending.prims_r : s.pending.prims_l) = prims;
    (eye ? s.pending.tex_prims_r : s.pending.tex_prims_l) = tex_prims;
    // The fields without an eye suffix take the latest call, not a sum: left 100 and then right
    // 120 leaves prims at 120.
    s.pending.prims = prims, s.pending.tex_prims = tex_prims;
}
void psx_frame_trace_eye_cycles(int eye, uint32_t cycles) {
    Lock lock(s_mu);
    if (s.open && (eye == 0 || eye == 1)) (eye ? s.pending.cycles_r : s.pending.cycles_l) = cycles;
}
void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t vram_leaks) {
    Lock lock(s_mu);
    if (!s.open) return;
    // Both counters add up over the calls for one record, unlike the draw counts, which are
    // replaced.
    s.pending.tex_bytes += tex_bytes;
    uint32_t& v = s.pending.vram_leaks;
    v = vram_leaks > 0xFFFFFFFFu - v ? 0xFFFFFFFFu : v + vram_leaks;
}
void psx_frame_trace_xr_cadence(uint32_t delta_us, int fresh) {
    Lock lock(s_mu);
    if (!s.open) return;
    s.pending.xr_display_delta_us = delta_us;
    s.pending.xr_submit_fresh = fresh ? 1 : 0;
    if (!fresh) s.pending.flags |= FT_XR_REPEAT;
}
void psx_frame_trace_flag(uint32_t bits) {
    Lock lock(s_mu);
    if (s.open) s.pending.flags |= bits;
}
void psx_frame_trace_note(const char* text) {
    Lock lock(s_mu);
    if (s.open) copy_text(s.pending.note, sizeof s.pending.note, text);
}
void psx_frame_trace_io(const char* text) {
    Lock lock(s_mu);
    if (!s.open) return;
    s.pending.flags |= FT_IO;
    // Shares the note field with psx_frame_trace_note, so the later text wins. A null text sets
    // the flag and keeps the note already there.
    if (text) copy_text(s.pending.note, sizeof s.pending.note, text);
}

void psx_frame_trace_commit(void) {
    Lock lock(s_mu);
    if (!s.open) return;
    FrameTraceRecord& r = s.pending;
    bool empty = true;
    for (uint32_t v : r.stages_us) empty = empty && v == 0;
    // A record without any stage time counts as missing telemetry, unless the pair was shed.
    if (empty && !(r.flags & FT_SHED)) {
        ++s.missing;
        r.flags |= FT_NO_TELEMETRY;
    }
    // Age is measured between open times: with a pair published at 1,000 ms, an unpublished one
    // opened at 1,050 gets 50. Before the first published pair it stays 0.
    if (r.flags & FT_PUBLISHED) {
        s.last_published_ms = r.open_ms;
        s.have_published = true;
        r.pair_age_ms = 0;
    } else if (s.have_published) {
        r.pair_age_ms = r.open_ms - s.last_published_ms;
    }
    // r refers to the pending record, so flags and age must be final before this copy. The
    // committed count moves after it, as it is the readers' upper end.
    s_ring.slot((r.seq - 1) % s_set.cap) = r;
    ++s.committed;
    s.open = false;
}

void psx_frame_trace_configure_from_env(void) {
    Lock lock(s_mu);
    // Reads the environment even if that was done before, so it replaces a switch set through
    // psx_frame_trace_set_enabled.
    configure();
}
void psx_frame_trace_set_enabled(int on) {
    Lock lock(s_mu);
    // Configuring first keeps the host's choice: otherwise the next call that configures on demand
    // would overwrite it from the environment.
    if (!s_set.configured) configure();
    s_set.enabled = on != 0;
}
int psx_frame_trace_enabled(void) {
    Lock lock(s_mu);
    if (!s_set.configured) configure();
    return s_set.enabled;
}
void psx_frame_trace_set_clock(uint64_t (*ms)(void)) {
    Lock lock(s_mu);
    s_set.clock = ms;
}
void psx_frame_trace_session(const char* runtime, uint32_t target_period_us) {
    Lock lock(s_mu);
    // Needs the trace switched on already, since the environment is not read here. A null runtime
    // keeps the stored name while the period is still updated.
    if (!s_set.enabled) return;
    if (runtime && std::strcmp(runtime, s.runtime) != 0) copy_text(s.runtime, sizeof s.runtime, runtime);
    s.target_period_us = target_period_us;
}
void psx_frame_trace_reset(void) {
    Lock lock(s_mu);
    s_ring.clear();
    // The pending record and its open flag are part of s, so a reset between open and commit drops
    // that pair, and the calls still to come for it do nothing.
    psx_record_reset(s);
}

const PsxStateRecord* psx_frame_trace_state_records(size_t* count) {
    // Static, so the returned pointer stays valid after the call. count must not be null.
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("frame_trace", s, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_OBJECT("frame_trace.ring", s_ring, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("frame_trace.settings", s_set, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

uint32_t psx_frame_trace_capacity(void) {
    Lock lock(s_mu);
    if (!s_set.configured) configure();
    return s_set.cap;
}
uint64_t psx_frame_trace_committed(void) {
    Lock lock(s_mu);
    return s.committed;
}
uint64_t psx_frame_trace_dropped(void) {
    Lock lock(s_mu);
    return dropped();
}
uint64_t psx_frame_trace_missing(void) {
    Lock lock(s_mu);
    return s.missing;
}

size_t psx_frame_trace_read(FrameTraceRecord* out, size_t n) {
    Lock lock(s_mu);
    // n = 0 has to leave here, because first_of_last takes 0 as "all held" and would write past
    // the caller's array. For other values at most n records are written.
    if (!out || !n || !s.committed) return 0;
    size_t k = 0;
    for (uint64_t seq = first_of_last(n); seq <= s.committed; ++seq)
        if (held(seq)) out[k++] = rec(seq);
    return k;
}

// To size a buffer, call with a null buf and allocate the result plus one for the terminator. The
// lock is released between the two calls, so records committed meanwhile can make the text longer.
long psx_frame_trace_to_json(char* buf, long size, size_t n) {
    Lock lock(s_mu);
    if (buf && size <= 0) return 0;
    Out o{buf, size};
    char runtime[256], failure[64], note[64];
    json_text(runtime, sizeof runtime, s.runtime, 255);
    o.add("{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"runtime\":\"%s\","
          "\"target_period_us\":%u,\"records\":[",
          s_set.enabled ? 1 : 0, s_set.cap, (unsigned long long)s.committed, (unsigned long long)dropped(),
          (unsigned long long)s.missing, runtime, s.target_period_us);
    // Commas depend on what was written, not on the sequence number, because a number no longer
    // held is skipped.
    bool first = true;
    for (uint64_t seq = s.committed ? first_of_last(n) : 1; seq <= s.committed; ++seq) {
        if (!held(seq)) continue;
        const FrameTraceRecord& r = rec(seq);
        json_text(failure, sizeof failure, r.failure, 55);
        json_text(note, sizeof note, r.note, 55);
        o.add("%s{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,\"pair_id\":%llu,"
              "\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,\"prims\":%u,\"tex_prims\":%u,"
              "\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,\"tex_prims_r\":%u,\"cycles_l\":%u,\"cycles_r\":%u,"
              "\"vram_leaks\":%u,\"tex_bytes\":%llu,\"flags\":%u,\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,"
              "\"failure\":\"%s\",\"note\":\"%s\",\"stages_us\":{",
              first ? "" : ",", (unsigned long long)r.seq, (unsigned long long)r.open_ms, (unsigned long long)r.guest_frame,
              (unsigned long long)r.guest_cycle, (unsigned long long)r.attempt, (unsigned long long)r.pair_id,
              (unsigned long long)r.pair_age_ms, r.source, r.eye_failed, r.shed, r.shed_ms, r.prims, r.tex_prims,
              r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r, r.vram_leaks,
              (unsigned long long)r.tex_bytes, r.flags, r.xr_display_delta_us, r.xr_submit_fresh, failure, note);
        // Each stage is its own add, which keeps the long list clear of the 1,023-character limit
        // of a single call.
        for (int i = 0; i < FRAME_TRACE_STAGES; ++i) o.add("%s\"%s\":%u", i ? "," : "", kStages[i], r.stages_us[i]);
        o.add("}}");
        first = false;
    }
    o.add("]}");
    return o.need;
}

long psx_frame_trace_to_csv(char* buf, long size, size_t n) {
    Lock lock(s_mu);
    if (buf && size <= 0) return 0;
    Out o{buf, size};
    // Column order must match the row format below. The streak_ms column carries shed_ms, and
    // flags are written as names where the JSON export has the number.
    o.add("seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,streak_ms,"
          "prims,tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,vram_leaks,tex_bytes,"
          "xr_display_delta_us,xr_submit_fresh");
    for (const char* st : kStages) o.add(",%s", st);
    o.add(",failure,note\n");
    // All ten flag names with their separators take 84 characters, so 96 bytes hold any
    // combination.
    char flags[96], failure[64], note[64];
    for (uint64_t seq = s.committed ? first_of_last(n) : 1; seq <= s.committed; ++seq) {
        if (!held(seq)) continue;
        const FrameTraceRecord& r = rec(seq);
        psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
        o.add("%llu,%llu,%llu,%llu,%llu,%llu,%llu,%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%llu,%u,%u",
              (unsigned long long)r.seq, (unsigned long long)r.open_ms, (unsigned long long)r.guest_frame,
              (unsigned long long)r.guest_cycle, (unsigned long long)r.attempt, (unsigned long long)r.pair_id,
              (unsigned long long)r.pair_age_ms, r.source, r.eye_failed, flags, r.shed, r.shed_ms, r.prims, r.tex_prims,
              r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r, r.vram_leaks,
              (unsigned long long)r.tex_bytes, r.xr_display_delta_us, r.xr_submit_fresh);
        for (uint32_t v : r.stages_us) o.add(",%u", v);
        csv_text(failure, sizeof failure, r.failure);
        csv_text(note, sizeof note, r.note);
        o.add(",\"%s\",\"%s\"\n", failure, note);
    }
    return o.need;
}

long psx_frame_trace_to_chrome_json(char* buf, long size, size_t n) {
    Lock lock(s_mu);
    if (buf && size <= 0) return 0;
    Out o{buf, size};
    o.add("{\"traceEvents\":[");
    bool first = true;
    char flags[96];
    for (uint64_t seq = s.committed ? first_of_last(n) : 1; seq <= s.committed; ++seq) {
        if (!held(seq)) continue;
        const FrameTraceRecord& r = rec(seq);
        psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
        // Trace events take microseconds. Only durations are recorded, so the start times are
        // built up: a record opened at 5 ms with stages of 300 and 200 gives events at 5000 and
        // 5300. Stages of zero length are left out, and a record without stage times yields no
        // event.
        uint64_t ts = r.open_ms * 1000;  // stages are laid end to end in index order
        for (int i = 0; i < FRAME_TRACE_STAGES; ++i) {
            const uint32_t d = r.stages_us[i];
            if (!d) continue;
            o.add("%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1,\"args\":{\"seq\":%llu,"
                  "\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
                  first ? "" : ",", kStages[i], (unsigned long long)ts, (unsigned long long)d, (unsigned long long)r.seq,
                  (unsigned long long)r.attempt, (unsigned long long)r.pair_id, flags);
            ts += d;
            first = false;
        }
    }
    o.add("]}");
    return o.need;
}
