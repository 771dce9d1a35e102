// Replay files (.psxrpl): a version-3 route container holding the recorded pad frames, the
// identity of the game build it belongs to, the start (anchor image or power-on with cards), the
// settings text, periodic state digests, an END checkpoint, a thumbnail and a display name.
// Every integer is little-endian; the reader checks every field, since a replay file is outside
// input.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace psx {

struct ReplayStateDigest {
    uint32_t frame = 0, core = 0, av = 0, aux = 0, ext = 0;
};

// What the four digest parts cover is part of a file's meaning, so a recording states it in an
// optional entry (older readers skip it). A file without one was made the legacy way.
constexpr uint32_t kReplayDigestLegacy = 1;
constexpr uint32_t kReplayDigestScheme = 2;  // this build's

// Who recorded it: the build, the disc (serial and image digest), the BIOS and the boot mode.
struct ReplayIdentity {
    bool present = false;
    std::string revision;   // 40 lowercase hex digits
    std::string serial;     // disc boot serial
    std::string bios_stem;  // BIOS file name without directory and extension
    std::string boot_mode;  // "hle", "lle", "hle-calls" or "hle-boot"
    uint32_t digest_kind = 0;  // 1 cue-sheet composite, 2 image file
    uint8_t digest[32] = {};
};

struct RouteCheckpoint {
    uint32_t frame = 0;
    uint64_t cycle = 0;
    uint8_t ram_sha256[32] = {};
    uint64_t page_hash[512] = {};  // FNV-1a 64 of each 4 KiB page of the 2 MiB of RAM
};

// One frame of player-1 input: buttons (active low) and the four live stick bytes s0..s3.
struct ReplayInput {
    uint16_t buttons = 0xFFFF;
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    bool operator==(const ReplayInput& o) const {
        return buttons == o.buttons && sticks[0] == o.sticks[0] && sticks[1] == o.sticks[1] &&
               sticks[2] == o.sticks[2] && sticks[3] == o.sticks[3];
    }
};

struct ReplayData {
    ReplayIdentity identity;
    std::vector<ReplayInput> frames;
    std::vector<uint8_t> anchor;  // empty for a power-on replay
    bool power_on = false;
    uint32_t card_mask = 0;
    std::vector<uint8_t> cards;  // 131,072 bytes per set mask bit, card 1 first
    std::string settings, product, name;
    std::vector<ReplayStateDigest> digests;
    uint32_t digest_scheme = 0;  // 0: not stated (read as kReplayDigestLegacy)
    uint32_t thumb_width = 0, thumb_height = 0;
    std::vector<uint32_t> thumb;
    std::vector<uint32_t> end_markers;  // frames of kind-3 (END) markers
    std::vector<RouteCheckpoint> checkpoints;
    uint32_t steps = 0;  // runs of equal input, counted by the reader
};

// What a route container adds to a replay's entries. The container's metadata is RouteMeta with
// the identity (ReplayIdentity) and frame counts its reader keeps beside it.
struct RouteMarker {
    uint32_t frame = 0, kind = 0;  // 1 menu, 2 gameplay
};
struct RouteEvent {
    uint32_t frame = 0;
    uint8_t kind = 0, disc = 0;  // 1 reset, 2 tray open, 3 tray close, 4 disc select; disc 1-based
};
struct RouteDisc {
    uint8_t kind = 0;
    uint8_t sha256[32] = {};
};
struct RouteMeta {
    std::vector<RouteMarker> markers;
    bool has_ports = false, has_events = false, has_discs = false, capacity = false;
    uint8_t port_count = 0, port_device[2] = {};
    std::vector<RouteEvent> events;
    std::vector<RouteDisc> discs;
};
struct ContainerHead {
    uint32_t record_size = 0, frames = 0, identity_mask = 0;  // mask: bit per identity entry, 31 = all
    size_t records_at = 0;
    bool cards = false;
};

constexpr uint32_t kReplayMaxFrames = 1000000;
constexpr uint32_t kRouteMaxFrames = 4000000;
constexpr uint32_t kReplayMaxSteps = 65536;
constexpr size_t kReplayMaxAnchor = 8u * 1024 * 1024;
constexpr size_t kReplayCardBytes = 131072;
// Larger than any replay, route or resume state this system writes (a route of kRouteMaxFrames
// records with its anchor and cards stays far below it).
constexpr size_t kReplayMaxFileBytes = size_t(1) << 30;

// Reads the replay-family file at `path` (named from outside: the command line, a switch) into
// `bytes`: null on success, else why not, for the player ("the name holds a folder, not a
// file"). A folder, FIFO or device is refused without blocking. The text stays valid until the
// next call on the same thread.
const char* replay_read_outside_file(const std::string& path, std::string& bytes);

// The container bytes, or empty with `*error` set.
std::vector<uint8_t> replay_encode(const ReplayData& data, const char** error);
// Null on success (`out` filled), else the first fault found; `out` is then left empty.
const char* replay_decode(const uint8_t* bytes, size_t size, ReplayData* out);
// The PSXRTI3 header and extension area shared by replays and routes (`route` null for a
// replay). Replays also get their identity and completeness checks here; the records are left
// to the caller at head->records_at. Null on success, else the first fault.
const char* container_read(const uint8_t* bytes, size_t size, ReplayData* d, RouteMeta* route, ContainerHead* head);
// Appends one extension entry: its 8-byte header (16-bit tag low half, 0, tag >> 24, length),
// the payload and zero padding to a 4-byte boundary. Replays and routes frame entries alike.
void input_route_v3_put_entry(std::vector<uint8_t>& out, uint32_t tag, const void* data, uint32_t length);
inline void input_route_v3_put_entry(std::vector<uint8_t>& out, uint32_t tag, const std::vector<uint8_t>& payload) {
    input_route_v3_put_entry(out, tag, payload.data(), (uint32_t)payload.size());
}
// Reads the whole file; null on success.
const char* replay_read_file(const std::string& path, ReplayData* out);
// Refuses an existing file, writes atomically, reads the file back and compares the essentials.
// Null on success; a failed write leaves no file under `path`.
const char* write_recording(const std::string& path, const ReplayData& data);

// This build's revision: 40 lowercase hex digits fixed at build time (PSX_BUILD_REVISION), or 40
// zeros for a build made without one. Replays and routes record it and compare it.
std::string replay_build_revision();

// RAM checkpoint of `ram` (2 MiB) at `frame`.
void replay_checkpoint_fill(RouteCheckpoint* cp, uint32_t frame, uint64_t cycle, const uint8_t* ram);

// The value of the first "key=value" line of `text` for `key` (empty when there is none).
std::string line_value(const std::string& text, const char* key);

}  // namespace psx
