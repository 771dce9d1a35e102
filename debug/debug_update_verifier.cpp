// Accepted-update verifier (see the header). Nothing in this program arms an acceptance, so an
// enabled poll answers "no buttons" while the gate and the measured decisions must agree with
// that; any disagreement is a failure that ends the process after its report.
#include "debug/debug_update_verifier.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/psx_sha256.h"
#include "core/psx_video_timing.h"
#include "diag/debug_ring_sections.h"

namespace {

constexpr uint32_t kMaxDecisions = 256;

// The route, the parsed settings and the run state live in one object, so configure can replace
// them together and reset can clear them by assigning a fresh value.
struct Verifier {
    int enabled = 0;
    // Entry 3 is the offset of the gate word, 7 the frame limit and 8 the watchdog deadline.
    // config_ok bounds entries 0 to 9; entries 10 and 11 may hold any 32-bit value.
    uint32_t config[12] = {};
    std::vector<uint16_t> words;  // the route, one word per frame
    std::vector<uint8_t> contexts;
    uint32_t accepted = 0;
    int armed = 0, phase = 0, failed = 0;
    uint64_t last_accept_frame = 0;
    int protected_mode = 0;
    uint16_t raw_mask = 0;
    int predictor = 0, refresh_guard = 0;
    uint32_t decision_frames[kMaxDecisions] = {}, decision_values[kMaxDecisions] = {};
    uint32_t decision_count = 0;
    PsxSha256Ctx hash{};
    FILE* log = nullptr;
};
Verifier v;

// Unsigned numbers in any base separated by commas, each starting with a decimal digit.
bool read_numbers(const char* text, uint32_t* out, int want) {
    const char* p = text;
    for (int i = 0; i < want; ++i) {
        // strtoull by itself skips blanks and accepts a sign, wrapping "-1" to a huge value. The
        // digit test refuses both, and empty fields too.
        if (!std::isdigit((unsigned char)*p)) return false;
        char* end = nullptr;
        // Base 0 lets the prefix choose: "0x1F" gives 31 and "010" gives 8.
        const unsigned long long n = std::strtoull(p, &end, 0);
        if (n > 0xFFFFFFFFull) return false;
        out[i] = uint32_t(n);
        p = end;
        if (i + 1 < want) {
            if (*p != ',') return false;
            ++p;
        }
    }
    // The text must end right after the last number, so with want 4 the input "1,2,3,4,5" stops at
    // the fourth comma and is refused.
    return *p == 0;
}

bool even_ram(uint32_t a) { return !(a & 1) && a <= 0x1FFFFCu; }

bool config_ok(const uint32_t* c) {
    // The gate offset c[3] is a multiple of four no higher than 0x1FFFFC, so the four bytes
    // ram_word reads end at 0x1FFFFF at the latest. The deadline c[8] may not lie past the frame
    // limit c[7].
    return even_ram(c[0]) && !(c[1] & 3) && !(c[2] & 3) && !(c[3] & 3) && c[3] <= 0x1FFFFCu && even_ram(c[4]) && even_ram(c[5]) &&
           c[6] <= 0xFFFF && c[7] >= 1 && c[7] <= 60000 && c[8] >= 1 && c[8] <= c[7] && c[9] <= 31;
}

// Layout: an 8-byte tag including its zero byte, a 32-bit little-endian count, then one byte per
// route frame. v.contexts changes only when the whole file passes.
bool read_contexts(const char* path, uint32_t frames) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t head[12];
    bool ok = std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "PSXCTX1\0", 8) == 0;
    // Bytes 10 27 00 00 (hex) give 10000. The top byte is widened to unsigned before its shift, so
    // a value of 0x80 or more does not land in an int's sign bit.
    const uint32_t count = ok ? uint32_t(head[8] | head[9] << 8 | head[10] << 16 | uint32_t(head[11]) << 24) : 0;
    ok = ok && count == frames;
    // The count has already been matched to the route length here, so a wrong header cannot choose
    // the allocation size.
    std::vector<uint8_t> bytes(ok ? count : 0);
    ok = ok && std::fread(bytes.data(), 1, count, f) == count;
    // One more read has to come back empty; trailing data refuses the file.
    uint8_t extra;
    ok = ok && std::fread(&extra, 1, 1, f) == 0;
    std::fclose(f);
    // A context is 0 or 1, and the first two must be 0, in step with the two 0xFFFF words that
    // configure demands at the start of the route.
    for (uint32_t i = 0; ok && i < count; ++i) ok = bytes[i] <= 1 && (i >= 2 || bytes[i] == 0);
    if (ok) v.contexts = std::move(bytes);
    return ok;
}

// Entries go straight into v, so v.config and v.refresh_guard must be set beforehand. A bad line
// can leave earlier entries behind; configure clears them when this returns false.
bool read_decisions(const char* path) {
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char line[160];
    int version = 0;
    if (std::fgets(line, sizeof line, f)) {
        if (std::strcmp(line, "PSX-UPDATE-DECISIONS2\n") == 0) version = 2;
        else if (std::strcmp(line, "PSX-UPDATE-DECISIONS1\n") == 0) version = 1;
    }
    bool ok = version != 0;
    while (ok && std::fgets(line, sizeof line, f)) {
        size_t len = std::strlen(line);
        if (len && line[len - 1] == '\n') line[--len] = 0;
        unsigned long frame = 0, value = 0;
        char* end = nullptr;
        // An empty line fails here, since its first character is the terminator and not a digit.
        ok = len <= 127 && std::isdigit((unsigned char)line[0]);
        if (ok) frame = std::strtoul(line, &end, 10), ok = *end == ' ' && std::isdigit((unsigned char)end[1]);
        if (ok) value = std::strtoul(end + 1, &end, 10), ok = *end == 0;
        const uint32_t n = v.decision_count;
        // Frames must rise strictly, so a poll can match one entry at most. Testing n first stops
        // a 257th line before anything is stored past the arrays.
        ok = ok && n < kMaxDecisions && frame >= 1 && frame <= v.config[7] && (n == 0 || frame > v.decision_frames[n - 1]) &&
             value <= (version == 2 ? 3u : 1u);
        // Values 2 and 3 come as a pair on consecutive frames and need the refresh guard: "50 2"
        // must be followed by "51 3".
        if (ok && value >= 2) {
            ok = v.refresh_guard != 0;
            if (value == 3) ok = ok && n > 0 && v.decision_values[n - 1] == 2 && v.decision_frames[n - 1] + 1 == frame;
        }
        if (ok && n > 0 && v.decision_values[n - 1] == 2) ok = value == 3 && v.decision_frames[n - 1] + 1 == frame;
        if (ok) v.decision_frames[n] = uint32_t(frame), v.decision_values[n] = uint32_t(value), ++v.decision_count;
    }
    std::fclose(f);
    // A 2 must be followed by its 3.
    if (ok && v.decision_count && v.decision_values[v.decision_count - 1] == 2) ok = false;
    return ok;
}

// The reason is written into the JSON string unescaped, so it must hold no quotes or backslashes.
// std::exit still runs the atexit handlers, which lets an open input histogram window write its
// partial files.
[[noreturn]] void update_fail(const char* reason) {
    const unsigned long long frame = (unsigned long long)psx_video_timing_frame_count();
    v.failed = 1;
    if (v.log) {
        std::fprintf(v.log, "{\"kind\":\"failure\",\"frame\":%llu,\"accepted\":%u,\"reason\":\"%s\"}\n", frame, v.accepted, reason);
        std::fflush(v.log);
        const DebugRouteServices* svc = debug_route_services();
        if (FILE* f = svc->observer_output ? static_cast<FILE*>(svc->observer_output("update-failure-access.jsonl")) : nullptr) {
            const uint32_t watched[4] = {v.config[0], v.config[3], v.config[4], v.config[5]};
            debug_server_dump_watched_writes(f, watched, 4);
            std::fclose(f);
        }
    }
    std::fprintf(stderr, "accepted-update replay failed: %s\n", reason);
    std::fflush(nullptr);
    std::exit(4);
}

// Assembling the word bytewise gives the guest's little-endian value on any host. The caller must
// keep offset + 3 inside RAM.
uint32_t ram_word(uint32_t offset) {
    const uint8_t* ram = memory_get_ram_ptr();
    return uint32_t(ram[offset]) | uint32_t(ram[offset + 1]) << 8 | uint32_t(ram[offset + 2]) << 16 | uint32_t(ram[offset + 3]) << 24;
}

// A variable that is set but empty counts as unset.
const char* env(const char* name) {
    const char* e = std::getenv(name);
    return e && *e ? e : nullptr;
}

}  // namespace

// Settings are parsed into a local first, so a bad clock or route returns 0 with v untouched. The
// optional variables are then read in dependency order: the mask needs the contexts, the guard
// needs protected mode, and the decisions need the guard and the frame limit.
extern "C" int debug_update_verifier_configure(const DigitalRouteStep* steps, uint32_t count) {
    Verifier next;
    const char* clock = env("PSX_INPUT_UPDATE_CLOCK");
    if (!clock || !read_numbers(clock, next.config, 12) || !config_ok(next.config)) return 0;
    // Each step becomes a run of equal words: 3 frames of 0xFFFE add three entries.
    for (uint32_t i = 0; i < count && next.words.size() <= 1000000; ++i)
        next.words.insert(next.words.end(), steps[i].frames, steps[i].port1);
    if (next.words.size() <= 1 || next.words[0] != 0xFFFF || next.words[1] != 0xFFFF) return 0;
    v = std::move(next);
    bool ok = true;
    if (const char* path = env("PSX_INPUT_UPDATE_CONTEXTS")) ok = read_contexts(path, uint32_t(v.words.size()));
    if (const char* mask = env("PSX_INPUT_UPDATE_PROTECTED_RAW_MASK"); ok && mask) {
        char* end = nullptr;
        const unsigned long m = std::strtoul(mask, &end, 0);
        ok = *end == 0 && m >= 1 && m <= 0xFFFF && !v.contexts.empty();
        v.protected_mode = ok, v.raw_mask = uint16_t(m);
    }
    if (const char* p = env("PSX_INPUT_UPDATE_PREDICTOR"); ok && p) ok = std::strcmp(p, "previous-accept") == 0, v.predictor = ok;
    if (const char* g = env("PSX_INPUT_UPDATE_REFRESH_GUARD"); ok && g) {
        uint32_t n[4];
        ok = v.protected_mode && read_numbers(g, n, 4) && !(n[1] & 3) && !(n[0] & 1) && !(n[2] & 1) && !(n[3] & 1) &&
             n[0] <= 0x1FFFFE && n[2] <= 0x1FFFFE && n[3] <= 0x1FFFFE;
        v.refresh_guard = ok;
    }
    if (const char* d = env("PSX_INPUT_UPDATE_DECISIONS"); ok && d) ok = read_decisions(d);
    if (!ok) {
        // Wiping everything also drops half-read decisions and leaves enabled at 0, so polls pass
        // through unchanged.
        v = Verifier{};
        return 0;
    }
    psx_sha256_init(&v.hash);
    v.enabled = 1;
    return 1;
}

extern "C" uint32_t debug_update_verifier_frame_limit(void) { return v.config[7]; }

extern "C" int debug_update_verifier_open_log(void) {
    const DebugRouteServices* svc = debug_route_services();
    v.log = svc->observer_output ? static_cast<FILE*>(svc->observer_output("update-clock.jsonl")) : nullptr;
    return v.log != nullptr;
}

extern "C" int debug_update_verifier_enabled(void) { return v.enabled; }

// The deadline frame itself still passes: with config[8] at 500 the failure comes from frame 501
// on. As accepted stays 0 here, the deadline covers the whole route.
extern "C" void debug_update_verifier_watchdog(int words_remain) {
    const uint64_t frame = psx_video_timing_frame_count();
    if (v.enabled && words_remain && v.accepted < v.words.size() && (frame > v.config[7] || frame > v.config[8]))
        update_fail("accepted-update watchdog");
}

extern "C" int debug_server_update_poll(int port, int word, int non_digital) {
    if (!v.enabled || port != 0) return word;
    if (non_digital) update_fail("non-digital P1 poll");
    const uint64_t frame = psx_video_timing_frame_count();
    const uint32_t gate = ram_word(v.config[3]);
    int open = gate == 0;
    // With the predictor, a nonzero gate counts as open only if it is 1 and the last acceptance
    // was on the previous frame. Since armed stays 0, the result here is closed.
    if (v.predictor && gate) open = v.armed && gate == 1 && v.last_accept_frame + 1 == frame;
    bool measured = false;
    // A measured decision for this frame overrides what the gate said.
    for (uint32_t i = 0; i < v.decision_count; ++i)
        if (v.decision_frames[i] == frame) open = int(v.decision_values[i]), measured = true;
    // Nothing arms an acceptance here: the answer is "no buttons", which fits only an idle phase
    // with a plain open state.
    const int answer = -1;
    // A measured 2 or 3 leaves open above 1 and so ends the run here, although read_decisions
    // accepts the pair.
    if (v.armed || v.phase != 0 || open < 0 || open > 1) {
        v.failed = 1;
        if (v.log)
            std::fprintf(v.log, "{\"kind\":\"decision_failure\",\"decision_frame\":%llu,\"observed_open\":0,\"accepted\":%u}\n",
                         (unsigned long long)frame, v.accepted);
        // This call also flushes the decision_failure line written just above.
        update_fail("poll/acceptance phase mismatch");
    }
    if (v.log) {
        // The answer -1 cut to 16 bits is logged as 65535, all bits set, which is a pad word with
        // nothing pressed.
        std::fprintf(v.log, "{\"kind\":\"poll\",\"frame\":%llu,\"accepted\":%u,\"gate\":%u,\"word\":%u}\n", (unsigned long long)frame,
                     v.accepted, gate, unsigned(uint16_t(answer)));
        if (measured) std::fprintf(v.log, "{\"kind\":\"measured_decision\",\"frame\":%llu,\"open\":%d}\n", (unsigned long long)frame, open);
        // Flushing at every poll keeps the log complete up to the latest answer, and a log that
        // cannot be written counts as a failure.
        if (std::fflush(v.log) != 0) update_fail("log flush");
    }
    return answer;
}

extern "C" void debug_update_verifier_reset(void) {
    // The log is closed first because the assignment below discards the only pointer to it.
    if (v.log) std::fclose(v.log);
    v = Verifier{};
}
