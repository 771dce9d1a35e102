// Input-route session (see the header).
#include "state/tas_stateio.h"
#include "state/input_route_session.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/psx_sha256.h"
#include "sio/sio.h"
#include "state/disc_digest_cache.h"
#include "state/source_stateio_identity.h"

namespace psx {
namespace {

constexpr uint32_t kRam = 2u * 1024 * 1024;

// Kept apart from Session because input_route_session_reset replaces the session but leaves the
// product, its roster and its digests in place.
struct Product {
    std::string serial, disc, bios_stem;
    // Set once verify_identity has hashed the disc; digest_kind and digest mean nothing while it
    // is false. The identity for a recording prefers this pair over the prefetched one.
    bool digest_cached = false;
    int digest_kind = 0;
    uint8_t digest[32] = {};
    // Through the digest cache, for routes being recorded.
    bool prefetch_cached = false;
    int prefetch_kind = 0;
    uint8_t prefetch[32] = {};
    // Route events number discs from 1, so disc 1 is roster[0].
    std::vector<std::string> roster;
};

// State of one route run. A failed event clears armed, owns_ports and active but leaves loaded
// set, and loaded is what the release functions test.
struct Session {
    RouteData route;
    bool armed = false, loaded = false, owns_ports = false, active = false, capture = false, in_observer = false;
    bool all_matched = true, exit_after_markers = false;
    bool resumed = false;  // the first delivery after a seek was made by the run that saved the state
    // frame counts boundaries passed, and moves while markers or events are being tracked;
    // released counts words taken from the route, including those skipped by a seek; consumed
    // counts deliveries made under capture.
    uint32_t frame = 0, next_marker = 0, next_event = 0, consumed = 0, released = 0;
    size_t step = 0;
    // Deliveries left in the current step. Together with `step` it is the cursor into the
    // run-length coded route.
    uint32_t remaining = 0;
    uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t mode_button = 0;
    uint16_t port2 = 0xFFFF;
    int held = -1;  // the word of the record before a seek's position
    std::string complete_path, refusal;
    FILE* receipts = nullptr;
};

Product s_product;
Session s;
RouteHost s_host{};

// An unset variable matches nothing, and the comparison is exact, so "1 " is not "1".
bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

// Takes the file name after the last slash of either kind and drops the last extension:
// "bios/abc.v2.bin" gives "abc.v2". A name whose sole dot comes first, such as ".bin", is kept
// whole.
std::string stem_of(const char* path) {
    if (!path) return {};
    std::string name = path;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0) name = name.substr(0, dot);
    return name.substr(0, 127);
}

// The observer ends the process from inside its calls; the origin says whether the capture
// finished (its completion file is readable) or failed.
void observer_end(int code) {
    const bool complete = !s.complete_path.empty() && ::access(s.complete_path.c_str(), R_OK) == 0;
    const char* origin = complete && code == 0 ? "input_route_capture_complete" : "input_route_capture_failed";
    if (s_host.end) s_host.end(code, origin);
}

// Returns 0 so that a caller can refuse and return in one statement. The reason is copied into
// s.refusal, so the text may come from a temporary string.
int refuse(const char* reason, const char* path) {
    s.refusal = reason;
    std::fprintf(stderr, "input route rejected: %s (%s)\n", reason, path ? path : "");
    s.route = RouteData();
    return 0;
}

const char* json_escape_into(std::string* out, const char* text) {
    if (!text) return "";
    for (const char* p = text; *p; ++p) {
        // Without the unsigned cast, bytes from 0x80 up could be negative, fall below 0x20 and be
        // escaped as control characters; as it is, they pass through unchanged.
        const unsigned char c = (unsigned char)*p;
        if (c == '"' || c == '\\') out->push_back('\\'), out->push_back((char)c);
        else if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            *out += b;
        } else out->push_back((char)c);
    }
    return "";
}

// Compares the machine with the route's checkpoint for the marker's frame. A marker without a
// checkpoint is reported as "unrecorded" and does not count against all_matched.
void check_marker(const RouteMarker& m) {
    const RouteCheckpoint* cp = nullptr;
    // The loop runs to the end, so if two checkpoints share a frame the later one is used.
    for (const RouteCheckpoint& c : s.route.checkpoints)
        if (c.frame == m.frame) cp = &c;
    const uint8_t* ram = s_host.observer.ram ? s_host.observer.ram() : nullptr;
    RouteCheckpoint now;
    // Stands in for guest RAM when the host supplies none, so the digest can still be computed.
    static const std::vector<uint8_t> empty(kRam, 0);
    replay_checkpoint_fill(&now, m.frame, s_host.observer.cycle ? s_host.observer.cycle() : 0, ram ? ram : empty.data());
    // A match needs both the RAM digest and the cycle count to agree; equal RAM reached at another
    // cycle is a mismatch.
    const char* result = !cp ? "unrecorded"
                         : std::memcmp(cp->ram_sha256, now.ram_sha256, 32) == 0 && cp->cycle == now.cycle ? "match"
                                                                                                         : "mismatch";
    if (std::strcmp(result, "mismatch") == 0) s.all_matched = false;
    std::printf("input_route_marker: frame=%u kind=%s cycle=%llu ram_sha256=%s checkpoint=%s\n", m.frame,
                m.kind == 1 ? "menu" : "gameplay", (unsigned long long)now.cycle, sha256_hex(now.ram_sha256).c_str(), result);
    if (cp && std::strcmp(result, "mismatch") == 0) {
        std::printf("input_route_marker_expected: frame=%u cycle=%llu ram_sha256=%s differing_pages=", m.frame,
                    (unsigned long long)cp->cycle, sha256_hex(cp->ram_sha256).c_str());
        uint32_t differ = 0;
        // 512 pages of 4096 bytes cover the 2 MiB; page 3 prints as 0x003000. The first 16
        // differing pages are listed while the count covers them all. If just the cycle differs,
        // the list is empty and the count is 0.
        for (uint32_t page = 0; page < 512; ++page) {
            if (cp->page_hash[page] == now.page_hash[page]) continue;
            if (differ < 16) std::printf("%s0x%06X", differ ? "," : "", page * 4096);
            ++differ;
        }
        std::printf("%s (%u)\n", differ > 16 ? ",..." : "", differ);
    }
    std::fflush(stdout);
}

// Takes the next record from the route. The returned word is port 1's buttons; the sticks, mode
// button and port 2 word that belong to it are left in the session, where the release functions
// for those devices pick them up.
uint16_t release_next_word() {
    ++s.released;
    const bool dual = s.route.layout == RouteLayout::kDualShock, two = s.route.layout == RouteLayout::kTwoDigital;
    // Centred sticks and a released mode button are set first, so that deliveries past the last
    // step are neutral instead of repeating the last record.
    if (dual) std::memset(s.axes, 0x80, 4), s.mode_button = 0;
    // Past the end every delivery is 0xFFFF, no button held, which supplies the neutral tail;
    // `released` still counts it.
    if (s.step >= s.route.steps.size()) {
        if (two) s.port2 = 0xFFFF;
        return 0xFFFF;
    }
    const RouteRecord& r = s.route.steps[s.step].input;
    if (two) s.port2 = r.port2;
    if (dual) std::memcpy(s.axes, r.axes, 4), s.mode_button = r.mode_button;
    // With step counts 2 and 3, the first call leaves remaining at 1, and the second brings it to
    // 0, moves to the next step and loads 3. A count must be at least 1, because the decrement
    // comes before the test.
    if (--s.remaining == 0 && ++s.step < s.route.steps.size()) s.remaining = s.route.steps[s.step].count;
    return r.word;
}

// The port_ok value for a DualShock delivery. Normally it asks for no multitap and a pad in port
// 1. With PSX_INPUT_ROUTE_PORT2 set to dualshock-neutral, port 2 must also report a config-capable
// pad with no button held and both sticks at 0x80.
int port_state_flag() {
    if (sio_get_multitap()) return 0;
    const int pad = sio_get_pad_connected(0);
    if (!env_is("PSX_INPUT_ROUTE_PORT2", "dualshock-neutral")) return pad ? 1 : 0;
    uint8_t st[4];
    sio_get_pad_sticks(1, st);
    return pad && sio_get_pad_config_capable(1) && (sio_get_pad_buttons_slot(1) & 0xFFFF) == 0xFFFF &&
                   !sio_get_pad_mode_button(1) && st[0] == 0x80 && st[1] == 0x80 && st[2] == 0x80 && st[3] == 0x80
               ? 1
               : 0;
}

// Opens the receipt file on first use and keeps it open for the session. The create call fails on
// an existing file, so receipts of an earlier run in the same folder are not overwritten.
bool open_receipts() {
    if (s.receipts) return true;
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    std::string reason;
    s.receipts = dir ? route_capture_create(dir, "disc-events.jsonl", &reason) : nullptr;
    return s.receipts != nullptr;
}

bool digest_matches(const RouteDisc& want, const std::string& path) {
    int kind = 0;
    uint8_t d[32];
    // disc_digest_path returns null on success and an error text otherwise, hence the negation. An
    // unreadable image therefore counts as no match.
    return !disc_digest_path(path, &kind, d, false) && kind == want.kind && std::memcmp(d, want.sha256, 32) == 0;
}

}  // namespace

// The receipt file has to be closed before the session is replaced, since the assignment drops the
// pointer to it. A null host leaves all callbacks null.
void input_route_session_reset(const RouteHost* host) {
    if (s.receipts) std::fclose(s.receipts);
    s = Session();
    s_host = host ? *host : RouteHost{};
    RouteObserverHost obs = s_host.observer;
    // The observer gets a copy of the host's table with `end` replaced, so that its exits pass
    // through observer_end and reach the host with an origin text.
    obs.end = observer_end;
    route_observer_set_host(&obs);
    input_route_observer_reset();
    tas_stateio_set_card_source(s_host.observer.card_image);
}

// These names are stored in a recorded identity and compared as text by verify_identity, so
// renaming one would refuse the routes that carry the old name. HLE calls without the boot skip
// give "hle-calls", the skip alone gives "hle-boot".
const char* route_boot_mode_name(int hle, int boot_skip) {
    return hle && boot_skip ? "hle" : hle ? "hle-calls" : boot_skip ? "hle-boot" : "lle";
}

void input_route_session_set_product(const char* serial, const char* disc_path, const char* bios_path) {
    input_route_session_set_disc(serial, disc_path);
    s_product.bios_stem = stem_of(bios_path);
}

void input_route_session_set_disc(const char* serial, const char* disc_path) {
    s_product.serial = serial ? std::string(serial).substr(0, 127) : std::string();
    s_product.disc = disc_path ? std::string(disc_path).substr(0, 4095) : std::string();
    // Both digests belong to the previous disc. Left set, they would let a new disc be recorded or
    // verified under the old one's hash.
    s_product.digest_cached = s_product.prefetch_cached = false;
}

int input_route_session_set_disc_roster(const char* const* paths, unsigned count) {
    // Cleared before the checks, so a refused list leaves no roster at all, not the earlier one.
    // The new list is built aside and stored once each path has passed.
    s_product.roster.clear();
    if (count == 0) return 1;
    if (!paths || count > 8) return 0;
    std::vector<std::string> roster;
    for (unsigned i = 0; i < count; ++i) {
        if (!paths[i] || !*paths[i] || std::strlen(paths[i]) > 4095) return 0;
        roster.push_back(paths[i]);
    }
    s_product.roster = std::move(roster);
    return 1;
}

const std::string& input_route_session_last_refusal() { return s.refusal; }

// " product=<the running executable's file name> build=<its SHA-256>": what a capture or a
// preloaded route ran on, for whoever compares two captures later.
static std::string product_words() {
    char exe[1024] = "";
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    const char* name = "unknown";
    // readlink does not terminate its result, and one that fills the whole buffer may be cut
    // short; that case is reported as "unknown" like a failure.
    if (n > 0 && n < (ssize_t)sizeof exe - 1) {
        exe[n] = 0;
        const char* slash = std::strrchr(exe, '/');
        name = slash ? slash + 1 : exe;
    }
    char digest[65] = "";
    if (!source_stateio_exe_sha256(digest)) std::snprintf(digest, sizeof digest, "unknown");
    return std::string(" product=") + name + " build=" + digest;
}

// Checks the route against the host, the discs and the ports before arming it. The route is held
// in `d` until then, and the controller ports are set up after the last check that can refuse.
int input_route_session_admit(const char* path) {
    s.refusal.clear();
    if (s.armed || s.loaded) return refuse("a route is already armed", path);
    RouteData d;
    if (const char* err = route_read_file(path ? path : "", &d)) return refuse(err, path);
    const RouteMeta& x = d.extras;
    if (d.format == 3 && x.has_events) {
        // Without an executor the first event would fail in the middle of the run, so the route is
        // refused before it starts.
        if (!s_host.event) return refuse("console event executor not configured", path);
        for (const RouteEvent& e : x.events)
            if (e.kind == 1) return refuse("console reset event not supported", path);
    }
    if (d.format == 3 && x.has_discs) {
        // Equal counts let boundary use one disc number as an index into both the roster and the
        // route's disc list.
        if (x.discs.size() != s_product.roster.size()) return refuse("console event disc roster count", path);
        for (size_t i = 0; i < x.discs.size(); ++i) {
            int kind = 0;
            uint8_t dg[32];
            if (disc_digest_path(s_product.roster[i], &kind, dg, false)) return refuse("console event disc roster unreadable", path);
            if (kind != x.discs[i].kind || std::memcmp(dg, x.discs[i].sha256, 32))
                return refuse("console event disc roster digest", path);
        }
    }
    const bool dual = d.layout == RouteLayout::kDualShock, two = d.layout == RouteLayout::kTwoDigital;
    if (dual) {
        bool press = false;
        // One press anywhere in the route is enough to require one of the two mode models.
        for (const RouteStep& st : d.steps) press |= st.input.mode_button != 0;
        if (press && !env_is("PSX_INPUT_ROUTE_MODE_MODEL", "quartzline-2.4.2") && !env_is("PSX_INPUT_ROUTE_MODE_MODEL", "nimbusline-1.29.0"))
            return refuse("physical Analog press is not qualified", path);
    }
    // The observer's streams, watch list, card identities, neutral tail and two-pad observation
    // are all built here, so a capture honours every observer variable; each is range-checked
    // when the observer starts and a bad one refuses the route with its reason.
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    if (two && dir) {
        // Observation proves each port-2 word reached a pad there; a controller port without a
        // second pad would fail the capture at its first delivery, so say so now.
        const int had = sio_get_pad_connected(1);
        // Connects a pad as a probe, reads back whether the port accepted it, then restores the
        // earlier setting so that a refusal changes nothing.
        sio_set_pad_connected(1, 1);
        const int modelled = sio_get_pad_connected(1);
        sio_set_pad_connected(1, had);
        if (!modelled) return refuse("two-port capture needs a pad on port 2, which this controller port does not model", path);
    }
    if (dir) {
        const std::string complete = std::string(dir) + "/complete.json";
        if (complete.size() >= 4096) return refuse("the capture directory name is too long", path);
        if (*dir && ::access(complete.c_str(), F_OK) == 0)
            return refuse("the capture directory already holds a finished capture", path);
        // Stored before the observer starts because observer_end reads it to tell a finished
        // capture from a failed one.
        s.complete_path = complete;
        s.in_observer = true;
        const int started = dual  ? input_route_observer_dualshock_init(d.frames)
                            : two ? input_route_observer_two_digital_init(d.frames)
                                  : input_route_observer_init(d.frames);
        s.in_observer = false;
        if (!started) {
            const std::string why = input_route_observer_start_error();
            return refuse(("the capture directory or interval is not valid" + (why.empty() ? "" : ": " + why)).c_str(), path);
        }
        s.capture = true, s.consumed = 0;
        std::printf("input_route_capture:%s frames=%u\n", product_words().c_str(), d.frames);
    }
    s.armed = s.loaded = true;
    s.step = 0;
    s.remaining = d.steps.empty() ? 0 : d.steps[0].count;
    // Port 1 starts as a config-capable pad with analog mode off, sticks centred and no button
    // held, which is the state before the first delivery.
    if (dual) {
        sio_set_multitap(0);
        sio_set_pad_connected(0, 1);
        sio_set_pad_config_capable(0, 1);
        sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_state_slot(0, 0xFFFF);
    } else if (d.format == 3) {
        s.owns_ports = true;
        sio_set_multitap(0);
        sio_set_pad_connected(0, 1);
        sio_set_pad_config_capable(0, 0);
        sio_set_pad_analog(0, 0, 0x80, 0x80, 0x80, 0x80);
        sio_set_pad_state_slot(0, 0xFFFF);
        if (two) sio_set_pad_connected(1, 1), sio_set_pad_config_capable(1, 0);
    }
    std::printf("input_route_preloaded: start_frame=0 frames=%u steps=%zu format=PSXRTI%d%s\n", d.frames,
                d.steps.size(), d.format, product_words().c_str());
    // After the move, `d` and the reference `x` into it no longer hold the route, so the code
    // below reads s.route.
    s.route = std::move(d);
    if (s.route.format == 3) {
        s.next_marker = s.next_event = s.frame = 0;
        // Boundaries are tracked when there is a marker or event to serve. Otherwise
        // input_route_session_boundary returns at once and s.frame stays where it is.
        s.active = !s.route.extras.markers.empty() || !s.route.extras.events.empty();
        // Needs at least one marker, because the exit is taken when the last marker has been
        // checked.
        s.exit_after_markers = env_is("PSX_INPUT_ROUTE_EXIT_AFTER_MARKERS", "1") && !s.route.extras.markers.empty();
        std::printf("input_route_extension: identity=%s markers=%zu checkpoints=%zu\n",
                    s.route.identity.present ? "present" : "absent", s.route.extras.markers.size(), s.route.checkpoints.size());
    }
    std::fflush(stdout);
    return 1;
}

// Builds the identity to store with a recording. On failure it returns 0 with the reason in
// `error`, which must not be null.
int input_route_session_identity(ReplayIdentity* out, int hle, int boot_skip, std::string* error) {
    if (s_product.serial.empty() || s_product.bios_stem.empty())
        return *error = "a disc with a boot serial and a BIOS file are required", 0;
    // A digest already computed by verify_identity is reused; otherwise the prefetched one is used
    // and computed now if it is absent.
    const bool verified = s_product.digest_cached;
    if (!verified && !s_product.prefetch_cached) {
        if (const char* err = disc_digest_path(s_product.disc, &s_product.prefetch_kind, s_product.prefetch, true))
            return *error = err, 0;
        s_product.prefetch_cached = true;
    }
    *out = ReplayIdentity();
    out->present = true;
    out->revision = replay_build_revision();
    out->serial = s_product.serial;
    out->bios_stem = s_product.bios_stem;
    out->boot_mode = route_boot_mode_name(hle, boot_skip);
    out->digest_kind = (uint32_t)(verified ? s_product.digest_kind : s_product.prefetch_kind);
    std::memcpy(out->digest, verified ? s_product.digest : s_product.prefetch, 32);
    return 1;
}

int input_route_session_asset_digest(const char* path, int* kind, uint8_t digest[32]) {
    if (!path || !kind || !digest) return 0;
    return disc_digest_path(path, kind, digest, false) == nullptr;
}

// Does the slow hashing ahead of time, so a later identity call finds the digest ready. Returns 1
// at once if either digest is already held.
int input_route_session_prefetch_disc_digest() {
    if (s_product.digest_cached || s_product.prefetch_cached) return 1;
    if (disc_digest_path(s_product.disc, &s_product.prefetch_kind, s_product.prefetch, true)) return 0;
    s_product.prefetch_cached = true;
    return 1;
}

// Meant for use while an event is being executed: boundary has already advanced s.frame but not
// yet next_event. For an event at frame 120, s.frame is 121 and the reported boundary is 120.
int input_route_session_event_position(uint32_t* boundary, uint32_t* ordinal) {
    if (!s.active || s.frame == 0 || s.next_event >= s.route.extras.events.size()) return 0;
    if (boundary) *boundary = s.frame - 1;
    if (ordinal) *ordinal = s.next_event;
    return 1;
}

uint32_t input_route_session_position() { return s.released; }
int input_route_session_held_word() { return s.loaded ? s.held : -1; }
uint32_t input_route_session_frames() { return s.loaded ? s.route.frames : 0; }

// Moves a loaded route that has released nothing yet to position n; n equal to the route's length
// is allowed. `error` must not be null.
int input_route_session_seek(uint32_t n, std::string* error) {
    if (!s.loaded) return *error = "no route is armed", 0;
    if (s.released != 0) return *error = "the route has already started", 0;
    if (n > s.route.frames) return *error = "the position is past the route's end", 0;
    const RouteMeta& x = s.route.extras;
    // Skipped events are not executed, so passing over a disc change would leave the wrong disc in
    // the drive.
    for (const RouteEvent& e : x.events)
        if (e.frame < n && e.kind == 4) return *error = "a disc change lies before the position", 0;
    // Releasing the n words one by one, not jumping, leaves the step cursor, sticks, port 2 word
    // and released count as a played run would. With n = 0 the held word stays -1.
    for (uint32_t k = 0; k < n; ++k) s.held = release_next_word();
    s.frame = n;
    while (s.next_marker < x.markers.size() && x.markers[s.next_marker].frame < n) ++s.next_marker;
    while (s.next_event < x.events.size() && x.events[s.next_event].frame < n) ++s.next_event;
    if (s.capture) {
        // Counting goes on from n. After a real seek the pads hold nothing this run delivered, so
        // the check of the previous delivery is skipped once.
        s.consumed = n, s.resumed = n > 0;
        s.in_observer = true;
        input_route_observer_resume(n);
        s.in_observer = false;
    }
    return 1;
}

// Compares the route's recorded identity with the running product and gathers all differences
// before refusing, so that one report shows everything that has to change. A route without an
// identity passes.
int input_route_session_verify_identity(int hle, int boot_skip, std::string* report) {
    const ReplayIdentity& id = s.route.identity;
    if (!s.loaded || !id.present) return 1;
    std::string lines;
    auto line = [&](const char* field, const std::string& route, const std::string& product) {
        char b[400];
        std::snprintf(b, sizeof b, "  %-10s route=%s  product=%s\n", field, route.c_str(), product.c_str());
        lines += b;
    };
    // A build without a revision of its own carries forty zeros, as its recordings do, so a
    // route recorded by this build plays on it.
    const std::string revision = replay_build_revision();
    if (id.revision != revision) line("pin", id.revision, revision);
    if (id.serial != s_product.serial) line("disc", id.serial, s_product.serial.empty() ? "(none)" : s_product.serial);
    // The BIOS name is compared without regard to case, unlike the other fields.
    if (strcasecmp(id.bios_stem.c_str(), s_product.bios_stem.c_str()) != 0)
        line("bios", id.bios_stem, s_product.bios_stem.empty() ? "(none)" : s_product.bios_stem);
    const char* mode = route_boot_mode_name(hle, boot_skip);
    if (id.boot_mode != mode) line("boot", id.boot_mode, mode);
    if (!s_product.digest_cached) {
        // The hash is computed once per disc and kept. If the image cannot be read, the error
        // becomes a difference line and the route is refused.
        if (const char* err = disc_digest_path(s_product.disc, &s_product.digest_kind, s_product.digest, false))
            line("disc hash", "(recorded)", err);
        else s_product.digest_cached = true;
    }
    if (s_product.digest_cached) {
        auto kind = [](int k) { return std::string(k == 1 ? "cue" : "file") + " image"; };
        // A cue image and a file image are different kinds, so a kind difference is reported in
        // place of the two digests.
        if ((int)id.digest_kind != s_product.digest_kind) line("disc hash", kind((int)id.digest_kind), kind(s_product.digest_kind));
        else if (std::memcmp(id.digest, s_product.digest, 32)) line("disc hash", sha256_hex(id.digest), sha256_hex(s_product.digest));
    }
    if (lines.empty()) return 1;
    const std::string text = "ambertide: input route refused: it was recorded on a different product\n" + lines;
    std::fputs(text.c_str(), stderr);
    if (report) *report = text;
    return 0;
}

int input_route_session_port_count() { return s.armed && s.route.format == 3 ? s.route.extras.port_count : 0; }

// Call once per boundary, before the input for it is released. Returns -1 to go on, 2 when an
// event failed, and, when asked to exit after the markers, 0 if all matched or 3 if one did not.
int input_route_session_boundary() {
    if (!s.active) return -1;
    const uint32_t f = s.frame++;
    const RouteMeta& x = s.route.extras;
    // Events run before markers, so a marker at the same boundary sees the machine after the disc
    // change. The test is for equality, so an event whose frame has already passed would block
    // those after it.
    while (s.next_event < x.events.size() && x.events[s.next_event].frame == f) {
        const RouteEvent& e = x.events[s.next_event];
        // A disc number outside the roster gives a null path, which fails a disc change just below
        // before x.discs is indexed.
        const char* path = e.kind == 4 && e.disc >= 1 && e.disc <= s_product.roster.size() ? s_product.roster[e.disc - 1].c_str() : nullptr;
        bool ok = true;
        // The image is hashed again just before the change, since the file may have been altered
        // after admission.
        if (e.kind == 4 && (!path || !digest_matches(x.discs[e.disc - 1], path))) {
            std::fprintf(stderr, "input route event failed: frame=%u kind=%u disc=%u reason=disc changed after admission\n", f,
                         e.kind, e.disc);
            ok = false;
        }
        if (ok) {
            // Zeroed so that a handler that writes no reason prints none.
            char reason[160] = {};
            if (!s_host.event || !s_host.event(e.kind, e.disc, path, reason, sizeof reason)) {
                std::fprintf(stderr, "input route event failed: frame=%u kind=%u disc=%u%s%s\n", f, e.kind, e.disc,
                             reason[0] ? " reason=" : "", reason);
                ok = false;
            }
        }
        if (!ok) {
            // Gives the ports back and stops boundary tracking; later boundaries return -1.
            s.owns_ports = s.armed = s.active = false;
            return 2;
        }
        // Advanced after the handler succeeds, so the event position and receipt functions still
        // name the current event while it runs.
        ++s.next_event;
    }
    bool checked = false;
    while (s.next_marker < x.markers.size() && x.markers[s.next_marker].frame == f) {
        check_marker(x.markers[s.next_marker++]);
        checked = true;
    }
    // `checked` limits the summary to the boundary that handled the last marker; without it the
    // line would be printed again at each later boundary.
    if (checked && s.next_marker == x.markers.size()) {
        std::printf("input_route_markers_complete: markers=%zu result=%s\n", x.markers.size(), s.all_matched ? "match" : "mismatch");
        std::fflush(stdout);
        if (s.exit_after_markers) return s.all_matched ? 0 : 3;
    }
    return -1;
}

// Returns the next port 1 word, or -1 when no route is loaded; a word lies in 0 to 0xFFFF, so the
// two cannot be confused. Under capture the order is fixed: report what the pads received from the
// previous delivery, mark the boundary, then release and announce the next word.
int input_route_session_release_override() {
    if (!s.loaded) return -1;
    if (!s.capture) return release_next_word();
    s.in_observer = true;
    const bool dual = s.route.layout == RouteLayout::kDualShock, two = s.route.layout == RouteLayout::kTwoDigital;
    // On the first call consumed is 0 and there is nothing to report. The first word is released
    // and consumed becomes 1; the second call reads that word back from the pads before boundary
    // 1.
    if (s.consumed > 0 && !s.resumed) {
        if (two)
            input_route_observer_port2_applied((uint16_t)sio_get_pad_buttons_slot(1), sio_get_pad_connected(1),
                                               sio_get_pad_analog(1));
        if (dual) {
            uint8_t st[4];
            sio_get_pad_sticks(0, st);
            input_route_observer_dualshock_applied((uint16_t)sio_get_pad_buttons_slot(0), st, port_state_flag(),
                                                   sio_get_pad_config_capable(0), sio_get_pad_analog(0),
                                                   sio_get_pad_mode_button(0));
        } else {
            input_route_observer_applied((uint16_t)sio_get_pad_buttons_slot(0), sio_get_pad_connected(0), sio_get_pad_analog(0));
        }
    }
    s.resumed = false;
    input_route_observer_boundary(s.consumed, s_host.runtime_frame ? s_host.runtime_frame() : s.consumed);
    // The boundary call may have ended the interval. No further word is taken from the route then,
    // and the pad keeps the buttons it has.
    if (input_route_observer_terminal_frame() || !input_route_observer_active()) {
        s.in_observer = false;
        return (uint16_t)sio_get_pad_buttons_slot(0);
    }
    const uint16_t word = release_next_word();
    if (dual) {
        // Source frames count from 1 while consumed counts from 0, so the first delivery is frame
        // 1.
        input_route_observer_source_frame(s.consumed + 1);
        // The observer is given the axes as the route holds them; the rescale is applied later, in
        // release_dualshock.
        input_route_observer_dualshock_input(word, s.axes, s.mode_button);
    } else {
        input_route_observer_input(word);
        if (two) input_route_observer_port2_input(s.port2);
    }
    ++s.consumed;
    s.in_observer = false;
    return word;
}

// Available while no route is loaded. The order of the eight values is a contract with validate
// and restore, which read them by index.
int input_route_session_checkpoint_get(RouteSessionCheckpoint* out) {
    if (!out || s.loaded) return 0;
    const uint32_t v[8] = {s.active, s.owns_ports, s.armed, s.frame, s.next_marker, s.next_event, s.all_matched,
                           s.exit_after_markers};
    std::memcpy(out->v, v, sizeof v);
    return 1;
}

int input_route_session_checkpoint_validate(const RouteSessionCheckpoint* in) {
    if (!in || s.loaded) return 0;
    const uint32_t* v = in->v;
    // The port, armed and exit flags must equal the current session's, because restore does not
    // set them. The frame may be one more than the route's length, since it is advanced before its
    // boundary is served.
    return v[0] <= 1 && v[1] == (uint32_t)s.owns_ports && v[2] == (uint32_t)s.armed && v[3] <= s.route.frames + 1 &&
           v[4] <= s.route.extras.markers.size() && v[5] <= s.route.extras.events.size() && v[6] <= 1 &&
           v[7] == (uint32_t)s.exit_after_markers;
}

int input_route_session_checkpoint_restore(const RouteSessionCheckpoint* in, const uint8_t* receipts, size_t count) {
    if (!input_route_session_checkpoint_validate(in) || s.receipts) return 0;
    const uint32_t* v = in->v;
    if (!receipts || count == 0) {
        // Each completed event stands for one receipt line, so a checkpoint with events behind it
        // cannot be restored without its receipts.
        if (v[5] != 0) return 0;
        s.active = v[0], s.frame = v[3], s.next_marker = v[4], s.all_matched = v[6], s.next_event = 0;
        return 1;
    }
    size_t lines = 0;
    for (size_t i = 0; i < count; ++i) lines += receipts[i] == '\n';
    // The line count must equal the number of events done: three lines for next_event 3. The final
    // newline is required so that a cut-off last line is not accepted.
    if (lines != v[5] || receipts[count - 1] != '\n') return 0;
    if (!open_receipts()) return 0;
    if (std::fwrite(receipts, 1, count, s.receipts) != count || std::fflush(s.receipts) != 0) return 0;
    // Set after the receipts are written and flushed, so a failed write leaves the position
    // unchanged.
    s.active = v[0], s.frame = v[3], s.next_marker = v[4], s.all_matched = v[6], s.next_event = v[5];
    return 1;
}

int input_route_session_checkpoint_flush() { return !s.receipts || std::fflush(s.receipts) == 0; }

// Writes one audit line for the event being executed, so it must be called from the event handler,
// before boundary advances next_event. Returns 1 without writing when the full audit is off.
int input_route_session_event_receipt(uint8_t kind, uint8_t disc, int result, uint64_t runtime_frame, uint64_t cycle,
                                      const RouteDriveState& before, const RouteDriveState& after,
                                      const char* actual_path, int actual_available, const char* reason) {
    if (!env_is("PSX_INPUT_ROUTE_FULL_AUDIT", "1")) return 1;
    // Only into a named capture folder: an unset or empty one writes nothing anywhere.
    if (!open_receipts()) return 0;
    if (!s.active || s.frame == 0 || s.next_event >= s.route.extras.events.size()) return 0;
    std::string path_json, reason_json;
    json_escape_into(&path_json, actual_path);
    json_escape_into(&reason_json, reason);
    // At boundary 120 s.frame is already 121, so the line gives source_input_frame 121 and
    // route_boundary 120.
    const int n = std::fprintf(
        s.receipts,
        "{\"source_input_frame\":%u,\"route_boundary\":%u,\"runtime_frame\":%llu,\"phase\":\"before_next_input\","
        "\"ordinal\":%u,\"event\":%u,\"disc_index\":%u,\"cycle\":%llu,\"result\":%d,\"tray_open_before\":%u,"
        "\"tray_open_after\":%u,\"media_ready_after\":%u,\"actual_sectors\":%u,\"actual_tracks\":%u,"
        "\"actual_source_available\":%d,\"actual_bin_path\":\"%s\",\"reason\":\"%s\"}\n",
        s.frame, s.frame - 1, (unsigned long long)runtime_frame, s.next_event, kind, disc, (unsigned long long)cycle, result,
        before.tray_open, after.tray_open, after.media_ready, after.sectors, after.tracks, actual_available,
        path_json.c_str(), reason_json.c_str());
    if (n < 0 || std::ferror(s.receipts)) return 0;
    // Flushed line by line, so a receipt has left the program's buffer even if the process ends
    // soon after.
    return std::fflush(s.receipts) == 0;
}

}  // namespace psx

using namespace psx;

extern "C" {
int input_route_session_armed(void) { return s.armed || s.owns_ports; }
int input_route_session_preserves_ports_on_refresh(void) { return s.armed || s.owns_ports; }
int input_route_session_owns_ports(void) { return s.owns_ports; }
int input_route_session_recording(void) { return 0; }

// Recording is refused whatever the path, in line with input_route_session_recording, which
// answers 0.
int input_route_session_record_begin(const char* path) {
    std::fprintf(stderr, "input route recording refused: recording needs the diagnostic product (%s)\n", path ? path : "");
    return 0;
}

// Hands out the port 2 word stored by the latest release, so call it after
// input_route_session_release_override for the same frame. `word` is left alone when 0 is
// returned.
int input_route_session_release_port2(uint16_t* word) {
    if (!s.loaded || s.route.layout != RouteLayout::kTwoDigital || !word) return 0;
    *word = s.port2;
    return 1;
}

// Puts the latest DualShock delivery on port 1. The word comes from the caller, while the sticks
// and mode button come from the session, so this too must follow the release for the same frame.
int input_route_session_release_dualshock(uint16_t word) {
    if (!s.loaded || s.route.layout != RouteLayout::kDualShock) return 0;
    uint8_t a[4];
    // With the default rescale the centre 0x80 stays 128, since (128 * 65280 + 32767) / 65535
    // rounds down to 128, while 255 becomes 254.
    for (int i = 0; i < 4; ++i) a[i] = route_axis_scale(s.axes[i]);
    sio_set_pad_state_slot(0, word);
    // The setter takes the two values of each pair in the opposite order to the route's axes,
    // hence 1, 0, 3, 2.
    sio_set_pad_sticks(0, a[1], a[0], a[3], a[2]);
    sio_set_pad_mode_button(0, s.mode_button);
    return 1;
}
}
