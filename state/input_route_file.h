// Input-route files: prepared controller input, one record per presented frame. Formats
// "PSXRTI1" (digital pad) and "PSXRTI2" (DualShock) are a 24-byte header and records;
// "PSXRTI3" is the container shared with replays, adding a port layout, markers with RAM
// checkpoints, console events with the disc set they need, an identity and a capacity entry.
// Records are compressed into steps: runs of identical input.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "state/replay_file.h"

namespace psx {

enum class RouteLayout { kDigital, kDualShock, kTwoDigital };

// One frame of route input. axes are in file order: left Y, left X, right Y, right X.
struct RouteRecord {
    uint16_t word = 0xFFFF, port2 = 0xFFFF;
    uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t mode_button = 0;
    bool same_input(const RouteRecord& o) const {
        return word == o.word && port2 == o.port2 && axes[0] == o.axes[0] && axes[1] == o.axes[1] &&
               axes[2] == o.axes[2] && axes[3] == o.axes[3] && mode_button == o.mode_button;
    }
};
struct RouteStep {
    uint32_t count = 0;
    RouteRecord input;
};

struct RouteData {
    int format = 0;  // 1, 2 or 3
    RouteLayout layout = RouteLayout::kDigital;
    uint32_t frames = 0, record_size = 0;
    std::vector<RouteStep> steps;
    ReplayIdentity identity;  // present only when all five identity entries are
    RouteMeta extras;
    std::vector<RouteCheckpoint> checkpoints;
    uint32_t recorded_frames() const;
};

constexpr uint32_t kRouteSteps = 65536, kRouteStepsAdmitted = 131072;

// Null on success with `out` filled; else the first fault (the texts admission prints).
const char* route_decode(const uint8_t* bytes, size_t size, RouteData* out);
const char* route_read_file(const std::string& path, RouteData* out);
// A PSXRTI3 container of `records` in `layout`, with the identity (when present), markers,
// checkpoints, events and disc set of `meta`. Empty with `*error` set on a fault.
std::vector<uint8_t> route_encode(RouteLayout layout, const std::vector<RouteRecord>& records, const RouteData& meta,
                                  const char** error);

}  // namespace psx
