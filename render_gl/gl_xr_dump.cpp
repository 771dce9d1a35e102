// Pair dumps for inspecting what render passes drew: each eye and both side by side as PNG files,
// plus a small record of every dumped pair. A file that cannot be written is skipped (and said);
// the rest of the pair is still written.
#include <epoxy/gl.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "content/png_writer.h"
#include "core/state_contents.h"
#include "platform/atomic_file.h"
#include "render_gl/gl_state_internal.h"
#include "render_gl/gl_xr_copy.h"

namespace {

// Reads both eye textures of a stereo pair back from the GPU and writes them as three PNG files
// for as long as a dump is armed. Arming sets the directory and the number of pairs, each pair
// passed in then uses up one, and a record of it joins a fixed list that callers can copy out. All
// of this state sits in s_dump.
constexpr int kMaxCaptures = 100;

struct DumpState {
    std::string dir;
    int left = 0;  // pairs still wanted
    GlStereoCapture captures[kMaxCaptures] = {};
    int count = 0;
};
DumpState s_dump;

// Names the fields one by one, so a field added to DumpState has to be added here to be part of
// the contents.
void psx_contents(std::string& out, const DumpState& d) { psx_contents_of(out, d.dir, d.left, d.captures, d.count); }
}  // namespace

void gl_xr_dump_state_records(std::vector<PsxStateRecord>* out) {
    out->push_back(PSX_STATE_OBJECT("gl_renderer.stereo_dump", s_dump, PSX_STATE_DIAGNOSTIC));
}

namespace {

// Expects tightly packed rows, w × h × 3 bytes, and adds an opaque alpha because the encoder takes
// RGBA.
void write_png(const std::string& name, int w, int h, const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    for (size_t i = 0, n = (size_t)w * h; i < n; i++) {
        rgba[i * 4] = rgb[i * 3], rgba[i * 4 + 1] = rgb[i * 3 + 1], rgba[i * 4 + 2] = rgb[i * 3 + 2];
        rgba[i * 4 + 3] = 0xFF;
    }
    std::string why;
    if (!psx::atomic_write_file(name, png_encode_rgba((uint32_t)w, (uint32_t)h, rgba.data()), &why))
        printf("ambertide: stereo dump '%s' not written: %s\n", name.c_str(), why.c_str());
}

}  // namespace

void gl_xr_stereo_dump(const GlXrStereoPair& p) {
    DumpState& d = s_dump;
    if (d.left <= 0) return;
    const int w = p.w[0], h = p.h[0];
    // Eyes of different sizes cannot share one side-by-side image.
    if (w < 1 || h < 1 || p.w[1] != w || p.h[1] != h || !p.tex[0] || !p.tex[1]) return;
    std::vector<uint8_t> eyes, sbs;
    try {
        eyes.resize((size_t)2 * w * h * 3);
        sbs.resize(eyes.size());
    } catch (const std::bad_alloc&) {
        // Out of memory skips this pair without lowering left, so a later pair takes its place.
        return;
    }
    GLint active = 0, bound = 0, align = 0, pack_buf = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // At an alignment of 4, a row of 5 pixels would take 16 bytes instead of 15, and the read
    // would run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const size_t eye_bytes = (size_t)w * h * 3, row = (size_t)w * 3;
    for (int e = 0; e < 2; e++) {
        glBindTexture(GL_TEXTURE_2D, p.tex[e]);
        // The left eye fills the first half of eyes, the right eye starts at eye_bytes. Rows stay
        // in stored order, top first, as PNG wants them.
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, eyes.data() + e * eye_bytes);
    }
    glBindTexture(GL_TEXTURE_2D, bound);
    glActiveTexture(active);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pack_buf);
    char name[512];
    const char* kEye[2] = {"left", "right"};
    for (int e = 0; e < 2; e++) {
        snprintf(name, sizeof name, "%s/p%06llu_%s.png", d.dir.c_str(), (unsigned long long)p.sequence, kEye[e]);
        write_png(name, w, h, std::vector<uint8_t>(eyes.begin() + e * eye_bytes, eyes.begin() + (e + 1) * eye_bytes));
    }
    for (int y = 0; y < h; y++) {
        memcpy(&sbs[y * 2 * row], &eyes[y * row], row);
        memcpy(&sbs[y * 2 * row + row], &eyes[eye_bytes + y * row], row);
    }
    snprintf(name, sizeof name, "%s/p%06llu_sbs.png", d.dir.c_str(), (unsigned long long)p.sequence);
    write_png(name, 2 * w, h, sbs);
    // Once the list is full, files are still written but no further record is kept.
    if (d.count < kMaxCaptures) {
        GlStereoCapture& c = d.captures[d.count++];
        c.sequence = p.sequence;
        c.cycle_stamp = p.cycle_stamp;
        c.eye_w = (uint32_t)w;
        c.eye_h = (uint32_t)h;
        memcpy(c.meta, p.meta, sizeof c.meta);
    }
    d.left--;

}

void gl_xr_stereo_dump_reset(void) { s_dump = DumpState{}; }

extern "C" {

// The directory must already exist. The limit of 400 leaves room in the 512-byte name buffer for
// the file name. A count of zero or less disarms the dump; earlier records stay either way.
int gl_renderer_stereo_dump_arm(const char* dir, int count) {
    std::error_code ec;
    if (!dir || strlen(dir) >= 400 || !std::filesystem::is_directory(dir, ec)) return 0;
    s_dump.dir = dir;
    s_dump.left = count > 0 ? count : 0;
    return 1;
}

// Returns the number of records held, not the number copied, so a call with a null out tells how
// much room is needed.
int gl_renderer_stereo_capture_records(GlStereoCapture* out, int max) {
    const int n = s_dump.count;
    for (int i = 0; out && i < n && i < max; i++) out[i] = s_dump.captures[i];
    return n;
}

}  // extern "C"
