// Input-route observer (see the header).
#include "state/input_route_observer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/psx_sha256.h"
#include "exec/precise_slice.h"
#include "platform/text_number.h"
#include "sio/sio.h"
#include "sio/sio_diag.h"
#include "state/disc_digest_cache.h"
#include "state/input_route_streams.h"

namespace psx {
namespace {

// Checks that the input a route supplies is what SIO delivers, and records evidence of it in a
// capture folder. One of three start calls reads the settings from the environment and opens the
// files; each frame then passes through input, applied and boundary in that order. The boundary
// writes the state streams and periodic checkpoint rows, and at the end of the input plus its
// neutral tail finish closes the files and writes complete.json. All state sits in s_obs, where an
// open log_file means observation is running; the first mismatch goes to fail, which closes it, so
// later calls do nothing.
constexpr uint32_t kRam = 2u * 1024 * 1024;

struct Hash {
    PsxSha256Ctx c;
    void start() { psx_sha256_init(&c); }
    void feed(const void* p, size_t n) { psx_sha256_update(&c, p, n); }
    // Finalising changes the context, so it is done on a copy: the running digest can be printed
    // in every checkpoint row while feeding goes on. start must have been called first.
    std::string hex() const {
        PsxSha256Ctx copy = c;
        uint8_t d[32];
        psx_sha256_final(&copy, d);
        return sha256_hex(d);
    }
};

// The observation covers total_inputs route frames followed by tail_ticks neutral ones.
// delivered_inputs counts deliveries through both parts, so comparing it with total_inputs tells
// which part a sample belongs to; the code does this before raising the count.
struct Observer {
    std::string output_dir;
    FILE* log_file = nullptr;
    FILE* full_audit_file = nullptr;
    FILE *cpu_file = nullptr, *video_file = nullptr, *watch_file = nullptr, *sio_trace_file = nullptr;
    std::vector<uint32_t> watch_u16;
    // Changes of the watched words seen at boundaries, kept for ram-writes.jsonl (newest 4,096).
    std::vector<uint16_t> watch_last;
    std::vector<std::string> watch_changes;
    uint32_t trace_seen = 0, resumed_inputs = 0;
    uint32_t total_inputs = 0, tail_ticks = 0, capture_every = 300;
    bool dualshock_mode = false, port2_mode = false, full_audit = false, defer_terminal = false;
    bool port2_pending = false;
    uint16_t pending_port2 = 0xFFFF;
    Hash port2_input_hash, port2_delivered_hash;
    // `pending` is set when a sample is supplied and cleared when its delivery is reported. At
    // most one sample is outstanding, and a boundary is refused while one is.
    bool pending = false, first_non_neutral_seen = false;
    uint16_t pending_word = 0xFFFF;
    // The expected delivery in the form of sample_of: word low byte, word high byte, four axes in
    // file order after scaling, mode button.
    uint8_t pending_controller[7] = {};
    uint32_t delivered_inputs = 0, terminal_frame = 0;
    // input_hash covers samples as supplied and delivered_hash those reported back. For DualShock,
    // expected_protocol_hash covers the supplied samples after axis scaling, so it equals
    // delivered_hash whenever no delivery is outstanding.
    Hash input_hash, delivered_hash, expected_protocol_hash, full_applied_hash, full_tail_hash, full_boundary_hash;
    bool source_pending = false;
    // The full audit's counters. audit_source_frame is the frame announced for the next delivery,
    // audit_written the rows in the audit file, and the other two split the deliveries into route
    // and tail.
    uint32_t audit_source_frame = 0, audit_written = 0, audit_original_count = 0, audit_tail_count = 0;
    bool audit_start_seen = false;
    uint64_t audit_start_runtime = 0, audit_first_runtime = 0, audit_last_runtime = 0;
    uint8_t audit_last_p1[7] = {}, audit_last_p2[7] = {};
    int last_protocol_mode = 0;
};
Observer s_obs;
RouteObserverHost s_host{};
// Why the last start returned 0; cleared at the beginning of each start call and by a reset.
std::string s_start_error;

// Each pointer is nulled once closed, so a repeated call does nothing. Clearing log_file is also
// what ends the observation.
void close_files() {
    for (FILE** f : {&s_obs.log_file, &s_obs.full_audit_file, &s_obs.cpu_file, &s_obs.video_file, &s_obs.watch_file, &s_obs.sio_trace_file})
        if (*f) std::fclose(*f), *f = nullptr;
}

// Files are closed before the host is told, so what was written is on its way to disk even if
// `end` does not return. If it does return, the callers must leave at once, since log_file is now
// null. Code 3 marks a failure; finish passes 0.
void fail(const char* reason) {
    std::fprintf(stderr, "input route observation failed: %s\n", reason);
    std::fflush(stderr);
    close_files();
    if (s_host.end) s_host.end(3);
}

// Words are hashed low byte first, whatever the host's byte order: 0xFFFE feeds FE, then FF.
void feed_word(Hash& h, uint16_t word) {
    const uint8_t b[2] = {(uint8_t)word, (uint8_t)(word >> 8)};
    h.feed(b, 2);
}

// A word about to be supplied: hashed inside the input interval, required neutral after it.
void supply_word(Hash& h, uint16_t word, const char* not_neutral) {
    if (s_obs.delivered_inputs < s_obs.total_inputs) feed_word(h, word);
    else if (word != 0xFFFF) fail(not_neutral);
}

// A start that cannot go on: nothing stays open, and admission can name the reason.
int start_fails(const std::string& reason) {
    s_start_error = reason;
    close_files();
    return 0;
}

// A start refused because one is running: that observation is left alone.
int start_refused(const char* reason) {
    s_start_error = reason;
    return 0;
}

// An unset variable matches nothing, so it reads the same as a variable with a different value.
bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// A non-empty decimal number lo..hi with nothing after it.
bool env_number(const char* name, uint32_t lo, uint32_t hi, uint32_t* out) {
    // An unset variable is a success that leaves `out` at its default; a variable set to nothing
    // is an error.
    const char* v = std::getenv(name);
    if (!v) return true;
    if (!*v) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(v, &end, 10);
    // strtoul accepts signs by itself: "-0" would give 0 and pass a range that starts at 0, so the
    // first character is tested as well as the result.
    if (errno || *end || v[0] == '-' || v[0] == '+' || v[0] == ' ' || n < lo || n > hi) return false;
    *out = (uint32_t)n;
    return true;
}

void sample_of(uint8_t out[7], uint16_t word, const uint8_t axes[4], uint8_t mode) {
    out[0] = (uint8_t)word, out[1] = (uint8_t)(word >> 8);
    std::memcpy(out + 2, axes, 4);
    out[6] = mode;
}

// PNG stores its numbers high byte first, unlike the little-endian words hashed elsewhere here.
void put_u32(std::string& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back((char)(v >> (8 * i)));
}
// The length counts only the data, while the checksum covers the four type letters and the data;
// that is why the two are joined before crc32.
void put_chunk(std::string& png, const char* type, const std::string& data) {
    put_u32(png, (uint32_t)data.size());
    const std::string body = std::string(type, 4) + data;
    png += body;
    put_u32(png, (uint32_t)crc32(0, (const Bytef*)body.data(), (uInt)body.size()));
}

// RGB PNG with stored deflate blocks (zlib level 0: header 0x78 0x01).
bool write_png(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    std::string raw;
    raw.reserve((size_t)(w * 3 + 1) * h);
    for (uint32_t y = 0; y < h; ++y) {
        // Each PNG row starts with a filter byte, 0 for unfiltered, so a row of 640 pixels takes 1
        // + 640 * 3 = 1921 bytes.
        raw.push_back(0);
        raw.append((const char*)rgb.data() + (size_t)y * w * 3, (size_t)w * 3);
    }
    // compressBound gives the worst case; compress2 then sets zlen to the real length, and the
    // buffer must be cut to it or the chunk would carry surplus bytes.
    uLongf zlen = compressBound((uLong)raw.size());
    std::string z(zlen, '\0');
    if (compress2((Bytef*)z.data(), &zlen, (const Bytef*)raw.data(), (uLong)raw.size(), 0) != Z_OK) return false;
    z.resize(zlen);
    std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
    put_u32(ihdr, w), put_u32(ihdr, h);
    // The explicit length is needed because the text holds zero bytes: without it the string would
    // stop after the first two. They say 8 bits per channel, RGB colour, and the default
    // compression, filter and interlace methods.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    put_chunk(png, "IHDR", ihdr);
    put_chunk(png, "IDAT", z);
    put_chunk(png, "IEND", "");
    std::string reason;
    FILE* f = route_capture_create(s_obs.output_dir, path.c_str(), &reason);
    if (!f) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose stands first in the expression so the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

// The shared tail of checkpoint rows, input-end.json and complete.json. It begins with a comma
// when it has members and supplies the closing brace and newline, so callers pass an object that
// is still open and has at least one member.
std::string closing_members() {
    const Observer& o = s_obs;
    std::string s;
    char b[512];
    if (o.full_audit) {
        // This piece ends in a comma and the next begins without one, so the two must stay
        // together and in this order.
        std::snprintf(b, sizeof b,
                      ",\"full_applied_input_schema\":\"TAS_SOURCE_CONTROLLER_V1\",\"full_applied_input_sha256\":\"%s\","
                      "\"full_applied_original_frames\":%u,\"tail_applied_input_sha256\":\"%s\",\"tail_applied_frames\":%u,",
                      o.full_applied_hash.hex().c_str(), o.audit_original_count, o.full_tail_hash.hex().c_str(), o.audit_tail_count);
        s += b;
        // The three zero counts are constants: a missing, repeated or out-of-order frame goes to
        // fail at the source-frame or boundary checks, so no later row would carry another value.
        std::snprintf(b, sizeof b,
                      "\"runtime_boundary_rows_sha256\":\"%s\",\"runtime_boundary_rows\":%u,"
                      "\"first_delivery_end_runtime_frame\":%llu,\"last_delivery_end_runtime_frame\":%llu,"
                      "\"missing_frames\":0,\"duplicate_frames\":0,\"out_of_order_frames\":0",
                      o.full_boundary_hash.hex().c_str(), o.audit_written, (unsigned long long)o.audit_first_runtime,
                      (unsigned long long)o.audit_last_runtime);
        s += b;
    }
    if (o.dualshock_mode) {
        // The first match wins, so the mode model variable takes precedence over the axis model,
        // and the last name is used when neither matches.
        const char* profile = env_is("PSX_INPUT_ROUTE_MODE_MODEL", "quartzline-2.4.2")   ? "quartzline-2.4.2-dualshock-mode"
                              : env_is("PSX_INPUT_ROUTE_MODE_MODEL", "nimbusline-1.29.0") ? "nimbusline-1.29.0-dualshock-mode"
                              : env_is("PSX_INPUT_ROUTE_AXIS_MODEL", "quartzline-byte")
                                  ? "quartzline-byte-dualshock-neutral-analog"
                                  : "nimbusline-2.9.1-dualshock-neutral-analog";
        if (env_is("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral")) s += ",\"port2_controller\":\"dualshock-neutral\"";
        std::snprintf(b, sizeof b,
                      ",\"controller_profile\":\"%s\",\"expected_protocol_sha256\":\"%s\",\"original_controller_sha256\":\"%s\","
                      "\"guest_analog_mode\":%d",
                      profile, o.expected_protocol_hash.hex().c_str(), o.input_hash.hex().c_str(), o.last_protocol_mode);
        s += b;
    }
    if (o.port2_mode) {
        s += ",\"port_layout\":\"two-digital\",\"applied_port2_words_sha256\":\"" + o.port2_delivered_hash.hex() +
             "\",\"supplied_port2_words_sha256\":\"" + o.port2_input_hash.hex() + "\"";
    }
    // Present only after a resume, telling a reader that the digests do not include the first n
    // inputs.
    if (o.resumed_inputs) s += ",\"resumed_inputs\":" + std::to_string(o.resumed_inputs);
    return s + "}\n";
}

const char* applied_key() { return s_obs.dualshock_mode ? "applied_controller_sha256" : "applied_words_sha256"; }

// Writes one small file whole. A failure to create, write or close it goes through fail, so on
// false the observation has already ended and the caller only has to return.
bool write_line_file(const char* name, const std::string& line, const char* write_msg, const char* close_msg) {
    std::string reason;
    FILE* f = route_capture_create(s_obs.output_dir, name, &reason);
    if (!f) return fail(reason.c_str()), false;
    const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    if (!ok) return std::fclose(f), fail(write_msg), false;
    if (std::fclose(f) != 0) return fail(close_msg), false;
    return true;
}

bool initial_cards() {
    const char* vars[2] = {std::getenv("PSX_INPUT_ROUTE_CARD1_SHA256"), std::getenv("PSX_INPUT_ROUTE_CARD2_SHA256")};
    // A digital route with neither variable set skips the check and writes no initial-cards.json.
    // A DualShock route continues, and then a slot without a variable must be empty.
    if (!vars[0] && !vars[1] && !s_obs.dualshock_mode) return true;
    bool present[2] = {};
    std::string hex[2];
    for (int slot = 0; slot < 2; ++slot) {
        std::vector<uint8_t> image;
        present[slot] = s_host.card_image && s_host.card_image(slot, &image) == 1;
        // A named digest demands a present card of exactly 131072 bytes whose SHA-256 gives the
        // same text. With no digest named, a present card is itself a difference.
        if (vars[slot]) {
            const std::string want = vars[slot];
            if (want.size() != 64 || !text_is_hex(want, true))
                return fail("invalid initial card identity"), false;
            if (!present[slot]) return fail("initial card presence differs"), false;
            if (image.size() != 131072) return fail("short initial card buffer read"), false;
            uint8_t d[32];
            psx_sha256_compute(image.data(), image.size(), d);
            hex[slot] = sha256_hex(d);
            if (hex[slot] != want) return fail("loaded initial card bytes differ"), false;
        } else if (present[slot]) {
            return fail("initial card presence differs"), false;
        }
    }
    char b[400];
    // The two slots are written differently: card1_sha256 is null for an absent card, while
    // card2_sha256 is left out. With only card 1 present, `bytes` is 131072 * (1 + 0) = 131072.
    std::snprintf(b, sizeof b, "{\"card1_present\":%s,\"card2_present\":%s,\"card1_sha256\":%s%s%s%s%s%s,\"bytes\":%u}\n",
                  present[0] ? "true" : "false", present[1] ? "true" : "false", present[0] ? "\"" : "",
                  present[0] ? hex[0].c_str() : "null", present[0] ? "\"" : "", present[1] ? ",\"card2_sha256\":\"" : "",
                  present[1] ? hex[1].c_str() : "", present[1] ? "\"" : "", 131072u * (present[0] + present[1]));
    return write_line_file("initial-cards.json", b, "initial card observation write", "initial card observation write");
}

// The start shared by both kinds, after a capture folder was found set.
int common_start(uint32_t frames) {
    Observer& o = s_obs;
    // The cards are compared before the settings are read or the streams opened. A difference has
    // already passed through fail, so the host hears of it as well as the start returning 0.
    if (!initial_cards()) return start_fails("the initial memory cards are not the ones named");
    o.total_inputs = frames;
    if (!route_watch_parse(std::getenv("PSX_INPUT_ROUTE_WATCH_U16"), kRam, &o.watch_u16))
        return start_fails("PSX_INPUT_ROUTE_WATCH_U16 must list up to 32 distinct even RAM offsets below 0x1FFFFF, "
                           "separated by commas");
    if (!env_number("PSX_INPUT_ROUTE_CAPTURE_EVERY", 1, 10000, &o.capture_every))
        return start_fails("PSX_INPUT_ROUTE_CAPTURE_EVERY must be a number 1..10000");
    if (!env_number("PSX_INPUT_ROUTE_NEUTRAL_TAIL", 0, 60000, &o.tail_ticks))
        return start_fails("PSX_INPUT_ROUTE_NEUTRAL_TAIL must be a number 0..60000");
    static const char* const kSwitches[] = {"PSX_INPUT_ROUTE_CPU_STATE", "PSX_INPUT_ROUTE_VIDEO_STATE",
                                            "PSX_INPUT_ROUTE_TRACE"};
    // Values other than 0 and 1 are refused, so a mistyped switch stops the start; the env_is
    // tests below would otherwise just leave that stream out.
    for (const char* name : kSwitches)
        if (const char* v = std::getenv(name); v && std::strcmp(v, "0") != 0 && std::strcmp(v, "1") != 0)
            return start_fails(std::string(name) + " must be 0 or 1");
    o.input_hash.start();
    // Changes the ending: finish then stores the last frame in terminal_frame for the caller to
    // poll and does not call the host's `end`.
    if (const char* t = std::getenv("PSX_SOURCE_TERMINAL_RETURN")) {
        if (std::strcmp(t, "1") != 0) return start_fails("PSX_SOURCE_TERMINAL_RETURN must be 1 when set");
        o.defer_terminal = true;
    }
    o.terminal_frame = 0;
    o.delivered_hash.start();
    o.delivered_inputs = 0, o.pending = false, o.first_non_neutral_seen = false, o.resumed_inputs = 0;
    o.trace_seen = sio_get_seq();
    std::string reason;
    // From here the observer counts as active. A failure further down goes through start_fails,
    // which closes this file again, so a refused start does not leave it half running.
    o.log_file = route_capture_create(o.output_dir, "checkpoints.jsonl", &reason);
    if (!o.log_file) return start_fails(reason);
    const struct {
        FILE** file;
        bool wanted;
        const char* name;
    } streams[] = {{&o.cpu_file, env_is("PSX_INPUT_ROUTE_CPU_STATE", "1"), "cpu-state.jsonl"},
                   {&o.video_file, env_is("PSX_INPUT_ROUTE_VIDEO_STATE", "1"), "video-state.jsonl"},
                   {&o.watch_file, !o.watch_u16.empty(), "ram-u16.jsonl"},
                   {&o.sio_trace_file, env_is("PSX_INPUT_ROUTE_TRACE", "1"), "sio-bytes.jsonl"}};
    for (const auto& st : streams) {
        if (!st.wanted) continue;
        *st.file = route_capture_create(o.output_dir, st.name, &reason);
        if (!*st.file) return start_fails(reason);
    }
    // The watched words' values at the start are the baseline, so ram-writes.jsonl lists changes
    // from then on. Without RAM from the host the baseline is 0.
    o.watch_last.assign(o.watch_u16.size(), 0);
    if (const uint8_t* ram = s_host.ram ? s_host.ram() : nullptr)
        for (size_t i = 0; i < o.watch_u16.size(); ++i) o.watch_last[i] = (uint16_t)(ram[o.watch_u16[i]] | ram[o.watch_u16[i] + 1] << 8);
    return 1;
}

// Unset folder: 1 without observing. Empty folder: 0, since nothing could be written.
int folder_rule(bool* observe) {
    *observe = false;
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    if (!dir) return 1;
    if (!*dir) return start_fails("PSX_INPUT_ROUTE_CAPTURE_DIR is empty");
    // Kept in s_obs because each later file is created below it through route_capture_create.
    s_obs.output_dir = dir;
    *observe = true;
    return 1;
}

void capture_row(uint32_t f, uint64_t runtime) {
    Observer& o = s_obs;
    uint8_t d[32] = {};
    const uint8_t* ram = s_host.ram ? s_host.ram() : nullptr;
    if (ram) psx_sha256_compute(ram, kRam, d);
    std::vector<uint8_t> rgb;
    uint32_t w = 1, h = 1;
    // write_png reads w * h * 3 bytes, so the buffer must have exactly that size as well as sides
    // within 640 by 512. Anything else becomes a single black pixel, and the row says
    // display_disabled.
    const bool shown = s_host.screenshot && s_host.screenshot(&rgb, &w, &h) && w >= 1 && w <= 640 && h >= 1 && h <= 512 &&
                       rgb.size() == (size_t)w * h * 3;
    if (!shown) w = 1, h = 1, rgb.assign(3, 0);
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06u.png", f);
    if (!write_png(name, rgb, w, h)) return fail("screenshot write");
    const bool in_tail = f > o.total_inputs;
    char b[900];
    // Route and tail frames are reported apart: with total_inputs 1000, frame 1060 gives
    // input_frames 1000 and neutral_tail_ticks 60. The object is left open for closing_members.
    std::snprintf(b, sizeof b,
                  "{\"frame\":%u,\"runtime_frame\":%llu,\"boundary\":\"before_next_input\",\"ram_bytes\":%u,\"ram_sha256\":\"%s\","
                  "\"%s\":\"%s\",\"%s\":\"%s\",\"sio_samples\":%u,\"input_frames\":%u,\"neutral_tail_ticks\":%u,\"width\":%u,"
                  "\"height\":%u,\"display_disabled\":%s",
                  f, (unsigned long long)runtime, kRam, sha256_hex(d).c_str(), applied_key(), o.delivered_hash.hex().c_str(),
                  o.dualshock_mode ? "supplied_controller_sha256" : "supplied_words_sha256", o.input_hash.hex().c_str(),
                  o.delivered_inputs, f < o.total_inputs ? f : o.total_inputs, in_tail ? f - o.total_inputs : 0, w, h, shown ? "false" : "true");
    const std::string line = b + closing_members();
    if (std::fwrite(line.data(), 1, line.size(), o.log_file) != line.size()) return fail("checkpoint write");
    // Flushed after each row, so rows already written are not left in this process's buffer if it
    // ends abruptly.
    if (std::fflush(o.log_file) != 0) return fail("checkpoint flush");
}

// Steps 3-6 of a boundary: the per-boundary state streams that were asked for.
bool write_streams(uint32_t f, uint64_t runtime) {
    Observer& o = s_obs;
    std::string err;
    const CPUState* cpu = s_host.cpu ? s_host.cpu() : nullptr;
    // Each stream is written only if its file was opened at the start, and the first error stops
    // the rest of the boundary.
    if (o.video_file && !route_stream_video(o.video_file, f, runtime, &err)) return fail(err.c_str()), false;
    if (o.cpu_file && !route_stream_cpu(o.cpu_file, f, runtime, cpu, &err)) return fail(err.c_str()), false;
    if (o.sio_trace_file && !route_stream_sio(o.sio_trace_file, f, &o.trace_seen, &err)) return fail(err.c_str()), false;
    if (o.watch_file) {
        const uint8_t* ram = s_host.ram ? s_host.ram() : nullptr;
        if (!route_stream_ram(o.watch_file, f, runtime, cpu, ram, o.watch_u16, &err)) return fail(err.c_str()), false;
        // Compared once per boundary: a word that changed and changed back in between is not
        // listed. The pc recorded is the CPU's at the boundary, not that of the instruction that
        // wrote the word.
        for (size_t i = 0; ram && i < o.watch_u16.size(); ++i) {
            const uint16_t v = (uint16_t)(ram[o.watch_u16[i]] | ram[o.watch_u16[i] + 1] << 8);
            if (v == o.watch_last[i]) continue;
            char b[160];
            std::snprintf(b, sizeof b, "{\"boundary\":%u,\"offset\":\"%06X\",\"old\":%u,\"new\":%u,\"pc\":%u}\n", f,
                          o.watch_u16[i], o.watch_last[i], v, cpu ? cpu->pc : 0);
            // At 4096 entries the oldest is dropped, so the list holds the newest changes in
            // order.
            if (o.watch_changes.size() == 4096) o.watch_changes.erase(o.watch_changes.begin());
            o.watch_changes.push_back(b);
            o.watch_last[i] = v;
        }
    }
    return true;
}

// The end of observation's files: watched-word changes, the state streams and, with the byte
// trace, the drive and device histories. False after a failure.
bool close_streams() {
    Observer& o = s_obs;
    std::string err;
    // The file is created whenever words are watched, even if none changed; it is then empty.
    if (!o.watch_u16.empty()) {
        FILE* f = route_capture_create(o.output_dir, "ram-writes.jsonl", &err);
        bool ok = f != nullptr;
        for (size_t i = 0; ok && i < o.watch_changes.size(); ++i)
            ok = std::fwrite(o.watch_changes[i].data(), 1, o.watch_changes[i].size(), f) == o.watch_changes[i].size();
        if (f && std::fclose(f) != 0) ok = false;
        if (!ok) return fail("RAM write metadata export"), false;
    }
    const std::pair<FILE**, const char*> closes[] = {
        {&o.watch_file, "RAM watch close"}, {&o.cpu_file, "CPU state close"}, {&o.video_file, "video state close"}};
    for (const auto& [file, msg] : closes) {
        if (!*file) continue;
        // The pointer is nulled before the result is tested, because fail runs close_files and
        // would otherwise close the same file a second time.
        const int r = std::fclose(*file);
        *file = nullptr;
        if (r != 0) return fail(msg), false;
    }
    // The histories are written while the trace is still open, so if they fail, fail finds the
    // trace in s_obs and closes it.
    if (o.sio_trace_file) {
        if (!route_histories_write(o.output_dir, &err)) return fail(err.c_str()), false;
        const int r = std::fclose(o.sio_trace_file);
        o.sio_trace_file = nullptr;
        if (r != 0) return fail("SIO trace close"), false;
    }
    return true;
}

// complete.json comes after every other observer file has been closed without error, so its
// presence shows that the streams, audit and checkpoint log were finished. Each early return
// follows a call to fail.
void finish(uint32_t f) {
    Observer& o = s_obs;
    if (!close_streams()) return;
    if (o.full_audit_file && std::fclose(o.full_audit_file) != 0) return o.full_audit_file = nullptr, fail("full audit close");
    o.full_audit_file = nullptr;
    // With log_file null the observer is inactive from here on, and further input, delivery or
    // boundary calls return at once.
    if (std::fclose(o.log_file) != 0) return o.log_file = nullptr, fail("checkpoint close");
    o.log_file = nullptr;
    char b[400];
    std::snprintf(b, sizeof b,
                  "{\"frame\":%u,\"input_frames\":%u,\"neutral_tail_ticks\":%u,"
                  "\"stop_reason\":\"declared_observation_end_before_next_sample\",\"%s\":\"%s\",\"game_outcome\":\"unclassified\"",
                  f, o.total_inputs, o.tail_ticks, applied_key(), o.delivered_hash.hex().c_str());
    if (!write_line_file("complete.json", b + closing_members(), "completion write", "completion close")) return;
    psx_slice_diag_write(o.output_dir.c_str());
    std::printf("input_route_complete: frames=%u words_sha256=%s\n", f, o.delivered_hash.hex().c_str());
    std::fflush(stdout);
    // A deferred end leaves the process running: the caller learns of it from
    // input_route_observer_terminal_frame, which is 0 until then.
    if (o.defer_terminal) {
        o.terminal_frame = f;
        return;
    }
    if (s_host.end) s_host.end(0);
}

}  // namespace

// The table is copied, so the caller's need not live on; null restores an empty one, and the code
// here tests each callback before using it.
void route_observer_set_host(const RouteObserverHost* host) { s_host = host ? *host : RouteObserverHost{}; }

uint8_t route_axis_scale(uint8_t b) {
    if (env_is("PSX_INPUT_ROUTE_AXIS_MODEL", "quartzline-byte")) return b;
    // Rounds b * 65280 / 65535 to the nearest integer. Values 0 to 128 come out unchanged and 129
    // to 255 one lower: 128 stays 128, 129 gives 128 and 255 gives 254. The neutral 0x80 therefore
    // stays neutral.
    return (uint8_t)(((uint32_t)b * 65280u + 32767u) / 65535u);
}

FILE* route_capture_create(const std::string& dir, const char* name, std::string* reason) {
    // Never a bare name: without a folder the file would land in the root or the working folder.
    if (dir.empty()) return *reason = "cannot create new output", nullptr;
    const std::string path = dir + "/" + name;
    if (path.size() >= 4096) return *reason = "output path too long", nullptr;
    // O_EXCL refuses a name that already exists, so an earlier capture is not overwritten and each
    // run needs a folder without these files. The file is readable and writable by its owner only.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        // errno is printed before close, which could change it.
        std::fprintf(stderr, "output %s: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        *reason = "cannot create new output";
    }
    return f;
}

// Files must be closed before the state is replaced, or their handles would be lost. This also
// clears dualshock_mode and port2_mode, which survive finish and make the DualShock and two-pad
// starts refuse; the host table is kept.
void input_route_observer_reset() {
    close_files();
    s_obs = Observer();
    s_start_error.clear();
}

const std::string& input_route_observer_start_error() { return s_start_error; }

bool input_route_observer_active() { return s_obs.log_file != nullptr; }
uint32_t input_route_observer_terminal_frame() { return s_obs.terminal_frame; }

int input_route_observer_init(uint32_t frames) {
    s_start_error.clear();
    // A running observation is refused with start_refused, not start_fails, because the latter
    // would close its files.
    if (s_obs.log_file || frames == 0) return start_refused(frames ? "observation is already running" : "the route has no frames");
    bool observe = false;
    const int r = folder_rule(&observe);
    // Without a folder this returns 1, so a route plays normally and unobserved; an empty folder
    // name returns 0.
    if (!observe) return r;
    return common_start(frames);
}

int input_route_observer_dualshock_init(uint32_t frames) {
    Observer& o = s_obs;
    s_start_error.clear();
    if (o.log_file || o.dualshock_mode || frames == 0) return start_refused("observation is already running or the route is empty");
    // Set before the folder is looked at, because initial_cards and the key names depend on the
    // mode.
    o.dualshock_mode = true;
    o.expected_protocol_hash.start();
    bool observe = false;
    const int r = folder_rule(&observe);
    // Full audit only with a folder to hold it: its rows would otherwise have nowhere to go.
    o.full_audit = observe && env_is("PSX_INPUT_ROUTE_FULL_AUDIT", "1");
    // The audit digests open with a name, counted with its terminating zero (25 and 23 bytes), and
    // an 8-byte layout. Different names keep a route digest and a tail digest apart even when
    // their samples are equal.
    if (o.full_audit) {
        const uint8_t p = env_is("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral") ? 2 : 0;
        const uint8_t layout[8] = {2, 0, 0, 0, p, 0, 0, 0};
        o.full_applied_hash.start(), o.full_tail_hash.start(), o.full_boundary_hash.start();
        o.full_applied_hash.feed("TAS_SOURCE_CONTROLLER_V1", 25), o.full_applied_hash.feed(layout, 8);
        o.full_tail_hash.feed("TAS_TAIL_CONTROLLER_V1", 23), o.full_tail_hash.feed(layout, 8);
    }
    if (!observe) return r;
    if (!common_start(frames)) return 0;
    // Opened only after common_start succeeded; if it cannot be created, start_fails closes the
    // files that call opened.
    if (o.full_audit) {
        std::string reason;
        o.full_audit_file = route_capture_create(o.output_dir, "applied-input-boundaries.bin", &reason);
        if (!o.full_audit_file) return start_fails(reason);
    }
    return 1;
}

int input_route_observer_two_digital_init(uint32_t frames) {
    Observer& o = s_obs;
    s_start_error.clear();
    if (o.log_file || o.dualshock_mode || o.port2_mode || frames == 0)
        return start_refused("observation is already running or the route is empty");
    // Set ahead of common_start, so port 2 words are accepted from the first frame on.
    o.port2_mode = true, o.port2_pending = false;
    o.port2_input_hash.start(), o.port2_delivered_hash.start();
    bool observe = false;
    const int r = folder_rule(&observe);
    if (!observe) return r;
    return common_start(frames);
}

void input_route_observer_input(uint16_t word) {
    Observer& o = s_obs;
    if (!o.log_file) return;
    if (o.dualshock_mode) return fail("digital input used for DualShock route");
    // Each supplied word must be reported delivered before the next, which is how a frame the game
    // did not poll comes to light.
    if (o.pending) return fail("previous input was not delivered to SIO");
    o.pending = true, o.pending_word = word;
    supply_word(o.input_hash, word, "post-input sample was not neutral");
}

void input_route_observer_applied(uint16_t word, int connected, int mode) {
    Observer& o = s_obs;
    if (!o.log_file) return;
    if (o.dualshock_mode) return fail("digital observation used for DualShock route");
    // The delivery must repeat the supplied word, on a connected pad in mode 0. Delivery without a
    // preceding input fails too.
    if (!o.pending || word != o.pending_word || !connected || mode != 0) return fail("SIO delivery differs from digital route");
    // Tested before the count goes up: with total_inputs 3, the first three deliveries see 0, 1
    // and 2 and are hashed, while the fourth sees 3 and belongs to the tail.
    if (o.delivered_inputs < o.total_inputs) feed_word(o.delivered_hash, word);
    o.pending = false;
    ++o.delivered_inputs;
    // Printed once per observation, with the record number counted from 1.
    if (word != 0xFFFF && !o.first_non_neutral_seen) {
        o.first_non_neutral_seen = true;
        std::printf("input_route_first_non_neutral: record=%u buttons=%04X connected=%d analog=%d\n", o.delivered_inputs, word,
                    connected, mode);
        std::fflush(stdout);
    }
}

void input_route_observer_source_frame(uint32_t n) {
    Observer& o = s_obs;
    if (!o.full_audit || !o.log_file) return;
    // Frames are announced one at a time and numbered from 1, so after 4 deliveries only 5 is
    // accepted. The announcement must come before the delivery that uses it up.
    if (o.source_pending || n != o.delivered_inputs + 1) return fail("full audit missing/duplicate/out-of-order source frame");
    o.source_pending = true, o.audit_source_frame = n;
}

void input_route_observer_dualshock_input(uint16_t word, const uint8_t axes[4], uint8_t mode_button) {
    Observer& o = s_obs;
    if (!o.log_file) return;
    if (!o.dualshock_mode || o.pending) return fail("invalid DualShock sample sequence");
    uint8_t s[7];
    sample_of(s, word, axes, mode_button);
    if (o.delivered_inputs < o.total_inputs) {
        // The supplied digest takes the axes before scaling; the loop below then overwrites them
        // with the scaled values that SIO is expected to report.
        o.input_hash.feed(s, 7);
    } else if (word != 0xFFFF || axes[0] != 0x80 || axes[1] != 0x80 || axes[2] != 0x80 || axes[3] != 0x80 || mode_button) {
        return fail("post-input DualShock sample was not neutral");
    }
    for (int i = 0; i < 4; ++i) s[2 + i] = route_axis_scale(axes[i]);
    if (o.delivered_inputs < o.total_inputs) o.expected_protocol_hash.feed(s, 7);
    std::memcpy(o.pending_controller, s, 7);
    o.pending = true;
}

// Port 2 declared an idle DualShock: it must be one as each input is delivered; its sample then.
static bool neutral_port2_sample(uint8_t out[7]) {
    uint8_t st[4];
    sio_get_pad_sticks(1, st);
    const uint16_t word = (uint16_t)sio_get_pad_buttons_slot(1);
    const int mode_button = sio_get_pad_mode_button(1);
    // Besides idle port 2 controls, this requires port 1 to be connected and no multitap. A port 2
    // pad that cannot enter configuration mode also fails.
    if (sio_get_multitap() || !sio_get_pad_connected(0) || !sio_get_pad_connected(1) || !sio_get_pad_config_capable(1) ||
        word != 0xFFFF || mode_button || st[0] != 0x80 || st[1] != 0x80 || st[2] != 0x80 || st[3] != 0x80)
        return false;
    // SIO gives each stick as X then Y, while the route file has Y then X, so each pair is
    // swapped.
    const uint8_t axes[4] = {st[1], st[0], st[3], st[2]};
    sample_of(out, word, axes, 0);
    return true;
}

void input_route_observer_dualshock_applied(uint16_t word, const uint8_t sticks[4], int port_ok, int capable, int mode,
                                            int mode_button) {
    Observer& o = s_obs;
    if (!o.log_file) return;
    const bool neutral2 = env_is("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral");
    uint8_t p2[7] = {};
    if (neutral2 && !neutral_port2_sample(p2)) return fail("declared neutral port 2 delivery differs");
    // The same swap into file order as for port 2, so the bytes can be compared with
    // pending_controller.
    const uint8_t axes[4] = {sticks[1], sticks[0], sticks[3], sticks[2]};
    uint8_t s[7];
    sample_of(s, word, axes, (uint8_t)(mode_button ? 1 : 0));
    // All 7 bytes must match, mode button included. The analog mode only has to be 0 or 1; it is
    // not compared with the route but reported as guest_analog_mode.
    if (!o.dualshock_mode || !o.pending || !port_ok || !capable || mode < 0 || mode > 1 || std::memcmp(s, o.pending_controller, 7))
        return fail("SIO delivery differs from complete DualShock route");
    // Taken before delivered_inputs goes up, since the digest, the audit hash and the audit
    // counter below must agree on which part this sample belongs to.
    const bool inside = o.delivered_inputs < o.total_inputs;
    if (inside) o.delivered_hash.feed(s, 7);
    if (o.full_audit) {
        if (!o.source_pending || o.audit_source_frame != o.delivered_inputs + 1) return fail("full audit input has no exact source frame");
        Hash& h = inside ? o.full_applied_hash : o.full_tail_hash;
        // Each audited delivery feeds the frame number low byte first, the port number 1 and 7
        // sample bytes: 12 bytes. A declared neutral port 2 adds its port number and sample,
        // making 20.
        const uint8_t head[5] = {(uint8_t)o.audit_source_frame, (uint8_t)(o.audit_source_frame >> 8), (uint8_t)(o.audit_source_frame >> 16),
                                 (uint8_t)(o.audit_source_frame >> 24), 1};
        h.feed(head, 5), h.feed(s, 7);
        std::memcpy(o.audit_last_p1, s, 7);
        std::memset(o.audit_last_p2, 0, 7);
        if (neutral2) {
            const uint8_t port2 = 2;
            h.feed(&port2, 1), h.feed(p2, 7);
            std::memcpy(o.audit_last_p2, p2, 7);
        }
        ++(inside ? o.audit_original_count : o.audit_tail_count);
        o.source_pending = false;
    }
    o.pending = false;
    ++o.delivered_inputs;
    o.last_protocol_mode = mode;
}

void input_route_observer_boundary(uint32_t f, uint64_t runtime) {
    Observer& o = s_obs;
    if (!o.log_file) return;
    // Boundary f comes after exactly f deliveries, so boundary 0 precedes the first input. With
    // two pads, port 2 must have been delivered as well.
    if (o.pending || o.port2_pending || f != o.delivered_inputs) return fail("boundary does not follow exact SIO delivery count");
    if (o.full_audit) {
        if (o.source_pending) return fail("full audit requested frame was never applied");
        // Boundary 0 writes no audit row; it fixes the runtime frame from which the rest are
        // measured, and may occur once.
        if (f == 0) {
            if (o.audit_written || o.audit_start_seen) return fail("full audit boundary rewound or duplicated");
            o.audit_start_seen = true, o.audit_start_runtime = runtime;
        } else {
            if (f != o.audit_written + 1 || f != o.audit_original_count + o.audit_tail_count) return fail("full audit missing/duplicate/out-of-order boundary");
            // Input must advance in step with the runtime frames: if boundary 0 was at runtime
            // frame 100, boundary 5 must be at 105.
            if (!o.audit_start_seen || runtime != o.audit_start_runtime + f) return fail("full audit application is early or late from the boot boundary");
            if (o.audit_written && runtime != o.audit_last_runtime + 1) return fail("full audit runtime boundary shifted");
            if (!o.audit_written) o.audit_first_runtime = runtime;
            o.audit_last_runtime = runtime;
            // A 32-byte row: f at 0, the runtime frame at 4, both low byte first, four layout
            // bytes at 12, the port 1 sample at 16 and the port 2 sample at 23. The last two bytes
            // stay zero.
            uint8_t row[32] = {};
            for (int i = 0; i < 4; ++i) row[i] = (uint8_t)(f >> (8 * i));
            for (int i = 0; i < 8; ++i) row[4 + i] = (uint8_t)(runtime >> (8 * i));
            row[12] = 1, row[13] = 2, row[14] = env_is("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral") ? 2 : 0, row[15] = 0;
            std::memcpy(row + 16, o.audit_last_p1, 7), std::memcpy(row + 23, o.audit_last_p2, 7);
            if (std::fwrite(row, 1, 32, o.full_audit_file) != 32) return fail("full audit row write");
            o.full_boundary_hash.feed(row, 32);
            ++o.audit_written;
            // Flushed every 60 frames and at the ends of the route and the tail, which limits what
            // an abrupt end can lose without a flush per row.
            if ((f % 60 == 0 || f == o.total_inputs || f == o.total_inputs + o.tail_ticks) && std::fflush(o.full_audit_file) != 0)
                return fail("full audit row flush");
        }
    }
    // The streams get an entry at every boundary; only the checkpoint rows below are thinned out.
    if (!write_streams(f, runtime)) return;
    const uint32_t end = o.total_inputs + o.tail_ticks;
    // Tail rows are at most 60 frames apart. With 1000 inputs, a spacing of 300 and a tail of 120,
    // rows fall on 0, 300, 600, 900 and 1000, then on 1020, 1080 and 1120.
    const bool row = f <= o.total_inputs ? (f % o.capture_every == 0 || f == o.total_inputs || f == end)
                                  : (f % (o.capture_every > 60 ? 60 : o.capture_every) == 0 || f == end);
    if (!row) return;
    capture_row(f, runtime);
    // capture_row reports failure only by ending the observation, and finish must not run on
    // closed files.
    if (!o.log_file) return;
    // With no tail, this boundary is also the end: input-end.json is written first and finish
    // follows below.
    if (f == o.total_inputs) {
        char b[300];
        std::snprintf(b, sizeof b, "{\"frame\":%u,\"%s\":\"%s\",\"neutral_tail_ticks_planned\":%u", f, applied_key(),
                      o.delivered_hash.hex().c_str(), o.tail_ticks);
        if (!write_line_file("input-end.json", b + closing_members(), "input end write", "input end close")) return;
    }
    if (f == end) finish(f);
}

}  // namespace psx

namespace psx {

void input_route_observer_port2_input(uint16_t word) {
    Observer& o = s_obs;
    if (!o.log_file) return;
    if (!o.port2_mode) return fail("P2 input used without a two-pad route");
    if (o.port2_pending) return fail("previous P2 input was not delivered to SIO");
    o.port2_pending = true, o.pending_port2 = word;
    // Uses the port 1 delivery count to tell route from tail, so port 2 input must be supplied
    // before that frame's port 1 delivery.
    supply_word(o.port2_input_hash, word, "post-input P2 sample was not neutral");
}

void input_route_observer_port2_applied(uint16_t word, int connected, int mode) {
    Observer& o = s_obs;
    if (!o.log_file) return;
    if (!o.port2_mode) return fail("P2 observation used without a two-pad route");
    if (!o.port2_pending || word != o.pending_port2 || !connected || mode != 0) return fail("SIO delivery differs from P2 route");
    // Checked before the port-1 delivery of the same frame, which moves the count on.
    if (o.delivered_inputs < o.total_inputs) feed_word(o.port2_delivered_hash, word);
    o.port2_pending = false;
}

void input_route_observer_resume(uint32_t n) {
    Observer& o = s_obs;
    if (!o.log_file) return;
    // A full audit could only resume from a verified observer checkpoint, which this build never
    // restores.
    if (o.full_audit) return fail("full audit resume requires its verified actual observer checkpoint");
    // At least one boundary must remain, or the end of the observation could not be reached.
    if (n >= o.total_inputs + o.tail_ticks) return fail("resume is past the observation interval");
    // Counting goes on as if n inputs had been delivered, so the next delivery makes n + 1. The
    // digests are not rebuilt for the skipped part, hence resumed_inputs in the rows.
    o.delivered_inputs = n, o.pending = o.port2_pending = false;
    o.resumed_inputs = n;
}

void input_route_observer_set_end(uint32_t n) {
    Observer& o = s_obs;
    if (!o.log_file) return;
    // The new end must be the current delivery count with nothing outstanding, so the digests
    // cover exactly n inputs. The neutral tail still follows, up to n + tail_ticks.
    if (n == 0 || n != o.delivered_inputs || o.pending || o.port2_pending) return fail("invalid dynamic input end");
    o.total_inputs = n;
}

FILE* input_route_observer_output(const char* name) {
    if (!s_obs.log_file || !name) return nullptr;
    std::string reason;
    // The caller owns the returned file and must close it, as close_files does not know it. Null
    // when not observing, for a null name or when the file cannot be created.
    return route_capture_create(s_obs.output_dir, name, &reason);
}

// These three report that no observer checkpoint exists; save also leaves an empty digest text so
// the caller's buffer is terminated.
int input_route_observer_checkpoint_active() { return 0; }
int input_route_observer_checkpoint_prepare() { return 0; }
int input_route_observer_checkpoint_save(const char*, uint32_t, uint32_t, char digest_hex[65]) {
    if (digest_hex) digest_hex[0] = 0;
    return 0;
}

}  // namespace psx
