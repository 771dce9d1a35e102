// Route resume states (see the header).
#include "state/input_route_resume.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/text_number.h"
#include "state/replay_file.h"

namespace psx {
namespace {

constexpr char kMagic[8] = {'P', 'S', 'X', 'T', 'A', 'S', '1', 0};
// The fields add up to 84 bytes, so the image starts at offset 84 and the shortest file that
// decodes is 85 bytes, because an empty image is refused.
constexpr size_t kHead = 8 + 4 + 4 + 64 + 4;

void put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((char)(uint8_t)(v >> (8 * i)));
}
// Reads without a length check, so the caller must have made sure that at + 4 bytes exist; decode
// does so by testing kHead first.
uint32_t get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= (uint32_t)(uint8_t)b[at + i] << (8 * i);
    return v;
}

}  // namespace

std::string route_resume_encode(const RouteResumeState& st) {
    std::string b(kMagic, 8);
    put32(b, 1);
    put32(b, st.position);
    // Nothing pads or checks the digest here. It must be exactly 64 characters, or the image size
    // misses the fixed offset 80 where decode looks for it.
    b += st.route_sha256;
    put32(b, (uint32_t)st.image.size());
    b.append((const char*)st.image.data(), st.image.size());
    return b;
}

// `out` is reset before the first check and filled after the last, so a refused file leaves an
// empty state.
const char* route_resume_decode(const std::string& b, RouteResumeState* out) {
    *out = RouteResumeState();
    if (b.size() < kHead) return "short resume state";
    if (std::memcmp(b.data(), kMagic, 8) != 0 || get32(b, 8) != 1) return "not a route resume state";
    const std::string digest = b.substr(16, 64);
    if (!text_is_hex(digest, true)) return "resume state route digest";
    const uint32_t size = get32(b, 80);
    // The length must match exactly, so trailing bytes are refused just like a truncated image.
    if (size == 0 || size > kRouteResumeMaxImage || b.size() != kHead + size) return "resume state image size";
    out->position = get32(b, 12);
    out->route_sha256 = digest;
    out->image.assign(b.begin() + kHead, b.end());
    return nullptr;
}

const char* route_resume_read(const std::string& path, RouteResumeState* out) {
    std::string bytes;
    if (const char* why = replay_read_outside_file(path, bytes)) return why;
    return route_resume_decode(bytes, out);
}

const char* route_resume_write(const std::string& path, const RouteResumeState& st) {
    bool existed = false;
    std::string err;
    if (!atomic_create_file(path, route_resume_encode(st), &err, &existed)) return "the resume state cannot be written";
    if (existed) return "the resume state file already exists";
    return nullptr;
}

}  // namespace psx
