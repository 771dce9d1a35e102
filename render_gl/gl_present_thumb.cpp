// The OpenGL presenter's thumbnails for the present image ring: the composed window, scaled on
// the GPU to the ring's 120 rows, is read into one of two pixel-pack buffers and pushed a frame
// later from the other, so the read never waits for the frame being drawn. Runs on the thread
// that presents (it owns the context), just before the swap.
#include <epoxy/gl.h>

#include "diag/present_image_ring.h"
#include "render_gl/gl_present_internal.h"
#include "render_gl/gl_state_internal.h"

namespace {

constexpr int kRows = 120;

struct Thumbs {
    GLuint tex = 0, fbo = 0, pbo[2] = {};
    int width = 0;              // of the target and both buffers
    int pending[2] = {};        // a read waits in that buffer
    uint32_t frame[2] = {};     // the frame it holds
    int next = 0;               // the buffer this frame reads into
};
Thumbs s_thumbs;
}  // namespace

void gl_present_thumb_state_records(std::vector<PsxStateRecord>* out) {
    // The target and its read buffers are the context's, reads still in flight.
    out->push_back(PSX_STATE_RECORD("gl_renderer.present_thumbs", s_thumbs, PSX_STATE_SESSION));
}

namespace {

void release() {
    Thumbs& t = s_thumbs;
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.tex) glDeleteTextures(1, &t.tex);
    if (t.pbo[0]) glDeleteBuffers(2, t.pbo);
    t = Thumbs{};
}

bool ensure(int width) {
    Thumbs& t = s_thumbs;
    if (t.fbo && t.width == width) return true;
    release();
    glGenTextures(1, &t.tex);
    glBindTexture(GL_TEXTURE_2D, t.tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, kRows, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGenBuffers(2, t.pbo);
    for (GLuint b : t.pbo) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, b);
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(width) * kRows * 4, nullptr, GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    t.width = width;
    if (!ok) release();
    return ok;
}

// The buffer read a frame ago into the ring (GL rows run bottom-up, hence the flip).
void push(int i) {
    Thumbs& t = s_thumbs;
    if (!t.pending[i]) return;
    t.pending[i] = 0;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, t.pbo[i]);
    const void* px = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(t.width) * kRows * 4, GL_MAP_READ_BIT);
    if (px) present_image_ring_push(t.frame[i], static_cast<const uint8_t*>(px), t.width, t.width * 4, 1);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

}  // namespace

void gl_present_thumb_capture(int win_w, int win_h, uint32_t frame) {
    if (win_w < 1 || win_h < 1 || !present_image_ring_accepting()) return;
    const int width = present_image_ring_thumb_w(win_w, win_h);
    if (s_thumbs.width != width) release();  // a resize drops what was read at the old size
    if (!ensure(width)) return;
    Thumbs& t = s_thumbs;
    GLint read_fb = 0, draw_fb = 0, align = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    glBlitFramebuffer(0, 0, win_w, win_h, 0, 0, width, kRows, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    const int i = t.next;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, t.pbo[i]);
    glReadPixels(0, 0, width, kRows, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    t.pending[i] = 1;
    t.frame[i] = frame;
    t.next = 1 - i;
    push(t.next);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fb));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fb));
}

void gl_present_thumb_context_down(void) { release(); }
