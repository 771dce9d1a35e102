// Resume states of a tool-assisted route run: a machine-state image taken at a route boundary,
// the number of route records released before it and the SHA-256 of the route it belongs to, so
// a resumed run plays on from the same record of the same route. Layout (little-endian):
// "PSXTAS1\0", version 1, position, 64 hex digits of the route digest, image size, image.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace psx {

struct RouteResumeState {
    uint32_t position = 0;       // route records already released
    std::string route_sha256;    // 64 lower-case hex digits
    std::vector<uint8_t> image;  // save-state image
};

constexpr size_t kRouteResumeMaxImage = 64u * 1024 * 1024;

std::string route_resume_encode(const RouteResumeState& state);
// Null with `out` filled; else the first fault (the file is outside input).
const char* route_resume_decode(const std::string& bytes, RouteResumeState* out);
// Reads and decodes the file; null on success.
const char* route_resume_read(const std::string& path, RouteResumeState* out);
// Writes atomically and refuses an existing file; null on success.
const char* route_resume_write(const std::string& path, const RouteResumeState& state);

}  // namespace psx
