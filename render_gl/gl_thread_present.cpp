// Present thread: slot queue and its OpenGL side. Ordering between the two contexts uses two GPU
// fences only, never a CPU wait: the submit fence (the drawing before the present thread's copy)
// and the done fence (the copy before the slot is drawn into again).
#include "render_gl/gl_thread_present.h"
#include "platform/console.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "render_gl/gl_internal.h"
#include "render_gl/gl_present.h"
#include "render_gl/gl_state_internal.h"

namespace {

uint64_t now_ns() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::mutex s_turn_mu;
std::atomic<int> s_turns{0};  // set while the present thread runs on a driver that needs turns
thread_local int t_turn_depth = 0;

// A thread waiting for the other side (a free slot, the present thread's end) gives up its turn
// meanwhile; returns what to take back.
int turn_suspend() {
    const int d = t_turn_depth;
    if (d) {
        t_turn_depth = 0;
        s_turn_mu.unlock();
    }
    return d;
}
void turn_resume(int depth) {
    if (!depth || !s_turns.load(std::memory_order_acquire)) return;
    s_turn_mu.lock();
    t_turn_depth = depth;
}

struct Present {
    PresentThreadConfig cfg{};
    std::mutex mu;
    std::condition_variable cv;
    std::thread thread;
    int running = 0;  // emulation thread only (start, stop) and the one submitter
    int stop = 0, started = 0, ctx_ok = 0;
    int state[4] = {};  // 0 free, 1 rendering, 2 queued, 3 presenting
    uint64_t fence[4] = {}, done[4] = {};
    int queue[4] = {}, head = 0, count = 0;
    int current = 0;
    PresentThreadStats st{};
};
// Never destroyed: an exit on a thread other than the owner's finds the thread still running, and
// a running std::thread destroyed at exit aborts the process. The thread ends with the process.
Present& P = *new Present;

void present_main() {
    const int ok = P.cfg.context(P.cfg.user, 1);
    std::unique_lock<std::mutex> lk(P.mu);
    P.ctx_ok = ok;
    P.started = 1;
    P.cv.notify_all();
    if (!ok) {
        SDL_TLSCleanup();  // not a thread SDL made: what SDL keeps for it is freed only when asked
        return;
    }
    for (;;) {
        if (P.count > 0) {
            const int slot = P.queue[P.head];
            P.head = (P.head + 1) & 3;
            P.count--;
            P.state[slot] = 3;
            const uint64_t f = P.fence[slot];
            P.fence[slot] = 0;
            lk.unlock();
            const uint64_t t0 = now_ns();
            const uint64_t d = P.cfg.present(P.cfg.user, slot, f);
            const uint64_t dt = now_ns() - t0;
            lk.lock();
            P.st.presents++;
            P.st.present_ns_total += dt;
            P.st.present_ns_max = std::max(P.st.present_ns_max, dt);
            P.done[slot] = d;
            P.state[slot] = 0;
            P.cv.notify_all();
        } else if (P.stop) {
            for (uint64_t& d : P.done) {
                if (d && P.cfg.dispose) P.cfg.dispose(P.cfg.user, d);
                d = 0;
            }
            lk.unlock();
            P.cfg.context(P.cfg.user, 0);
            SDL_TLSCleanup();
            return;
        } else {
            P.cv.wait(lk);
        }
    }
}

}  // namespace

int pt_start(const PresentThreadConfig* c) {
    if (P.running || !c || !c->context || !c->present || c->slots < 2 || c->slots > 4) return 0;
    {
        std::lock_guard<std::mutex> lk(P.mu);
        P.cfg = *c;
        for (int i = 0; i < 4; i++) P.state[i] = 0, P.fence[i] = P.done[i] = 0, P.queue[i] = 0;
        P.head = P.count = 0;
        P.st = PresentThreadStats{};
        P.st.slots = c->slots;
        P.current = 0;
        P.state[0] = 1;
        P.stop = P.started = P.ctx_ok = 0;
    }
    try {
        P.thread = std::thread(present_main);
    } catch (...) {
        return 0;
    }
    std::unique_lock<std::mutex> lk(P.mu);
    P.cv.wait(lk, [] { return P.started != 0; });
    if (P.ctx_ok) {
        P.running = 1;
        return 1;
    }
    lk.unlock();
    P.thread.join();
    return 0;
}

void pt_stop(void) {
    if (!P.running) return;
    {
        std::lock_guard<std::mutex> lk(P.mu);
        P.stop = 1;
        P.cv.notify_all();
    }
    P.thread.join();
    P.running = 0;
}

int pt_running(void) { return P.running; }
int pt_current(void) { return P.running ? P.current : -1; }

int pt_submit(uint64_t fence, uint64_t* done, uint64_t* wait_ns) {
    if (done) *done = 0;
    if (wait_ns) *wait_ns = 0;
    if (!P.running) return -1;
    std::unique_lock<std::mutex> lk(P.mu);
    P.st.submits++;
    const int cur = P.current;
    P.fence[cur] = fence;
    P.state[cur] = 2;
    P.queue[(P.head + P.count) & 3] = cur;
    P.count++;
    P.st.queued_high = std::max(P.st.queued_high, P.count);
    P.cv.notify_all();
    const int n = P.cfg.slots;
    uint64_t t0 = 0;
    int found = -1;
    for (;;) {
        for (int i = 1; i <= n && found < 0; i++)
            if (P.state[(cur + i) % n] == 0) found = (cur + i) % n;
        if (found >= 0) break;
        if (!t0) {
            t0 = now_ns();
            P.st.slot_waits++;
        }
        P.cv.wait(lk);
    }
    if (t0) {
        const uint64_t w = now_ns() - t0;
        P.st.slot_wait_ns += w;
        if (wait_ns) *wait_ns = w;
    }
    P.current = found;
    P.state[found] = 1;
    const uint64_t d = P.done[found];
    P.done[found] = 0;
    lk.unlock();
    if (done) *done = d;
    else if (d && P.cfg.dispose) P.cfg.dispose(P.cfg.user, d);
    return found;
}

void pt_drain(void) {
    if (!P.running) return;
    const int turn = turn_suspend();
    std::unique_lock<std::mutex> lk(P.mu);
    P.cv.wait(lk, [] {
        if (P.count) return false;
        for (int s : P.state)
            if (s == 3) return false;
        return true;
    });
    lk.unlock();
    turn_resume(turn);
}

void pt_get_stats(PresentThreadStats* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lk(P.mu);
    *out = P.st;
}

// ---- OpenGL side ----

namespace {

bool driver_needs_turns() {
    const char* r = (const char*)glGetString(GL_RENDERER);
    return r && (std::strstr(r, "llvmpipe") || std::strstr(r, "softpipe"));
}

struct GlSlots {
    int on = 0;
    SDL_GLContext ctx = nullptr;  // the present thread's context
    // A hidden window the renderer's context is current on meanwhile: a window's surface may be
    // current on one thread only, and the window belongs to the present thread now.
    SDL_Window* aux = nullptr;
    GLenum format = GL_RGBA8;
    // Renderer context: per slot colour texture, depth-stencil, framebuffer, size, generation.
    GLuint tex[4] = {}, rb[4] = {}, fbo[4] = {};
    int w[4] = {}, h[4] = {}, gen[4] = {};
    // Present context: a read framebuffer per slot (framebuffers are not shared) and the
    // texture generation it was attached for.
    GLuint pfbo[4] = {};
    int pgen[4] = {};
};
GlSlots S;

// The swap interval is per context: every change bumps the generation, and the present context
// re-applies the interval when the generation it applied is not the current one.
std::atomic<int> s_interval{1};
std::atomic<uint32_t> s_interval_gen{0};
int64_t s_ptp_interval_gen = -1;  // present thread
std::atomic<int> s_applied_ask{-3}, s_applied_got{-3};

void apply_swap_interval() {
    const uint32_t gen = s_interval_gen.load(std::memory_order_acquire);
    if ((int64_t)gen == s_ptp_interval_gen) return;
    s_ptp_interval_gen = gen;
    int v = s_interval.load(std::memory_order_relaxed);
    if (SDL_GL_SetSwapInterval(v) != 0 && v < 0) {
        v = 1;
        SDL_GL_SetSwapInterval(1);
    }
    s_applied_ask.store(v, std::memory_order_relaxed);
    s_applied_got.store(SDL_GL_GetSwapInterval(), std::memory_order_relaxed);
}

// SDL ends the program (SDL_QUIT) only when the last of its windows is closed, and the hidden
// window is one: while it exists, a close of the game window is passed on as the quit it is.
// Runs on the thread that pumps events (the emulation thread), inside SDL's event queue.
int close_is_quit(void*, SDL_Event* e) {
    if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE && g_gl.win &&
        e->window.windowID == SDL_GetWindowID(g_gl.win)) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    return 1;
}

// Binding framebuffer 0 while the present thread runs binds the current slot instead, so the
// presenter, which draws to the window as framebuffer 0, draws into the slot.
PFNGLBINDFRAMEBUFFERPROC s_real_bind = nullptr;
thread_local int t_present = 0;

GLuint pt_target_fbo();

void GLAPIENTRY bind_redirect(GLenum target, GLuint fb) {
    if (fb == 0 && S.on && !t_present) fb = pt_target_fbo();
    s_real_bind(target, fb);
}

void window_size(int* w, int* h) {
    *w = *h = 0;
    if (g_gl.win) SDL_GL_GetDrawableSize(g_gl.win, w, h);
    *w = std::max(*w, 1);
    *h = std::max(*h, 1);
}

GLuint pt_target_fbo() {
    const int slot = pt_current();
    if (slot < 0) return 0;
    int W, H;
    window_size(&W, &H);
    if (S.fbo[slot] && S.w[slot] == W && S.h[slot] == H) return S.fbo[slot];
    GLint tex = 0, rb = 0, rfb = 0, dfb = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &rfb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &dfb);
    if (S.fbo[slot]) glDeleteFramebuffers(1, &S.fbo[slot]);
    if (S.rb[slot]) glDeleteRenderbuffers(1, &S.rb[slot]);
    if (S.tex[slot]) glDeleteTextures(1, &S.tex[slot]);
    glGenTextures(1, &S.tex[slot]);
    glBindTexture(GL_TEXTURE_2D, S.tex[slot]);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)S.format, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &S.rb[slot]);
    glBindRenderbuffer(GL_RENDERBUFFER, S.rb[slot]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
    glGenFramebuffers(1, &S.fbo[slot]);
    s_real_bind(GL_FRAMEBUFFER, S.fbo[slot]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, S.tex[slot], 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, S.rb[slot]);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        printf("ambertide: present thread: slot FBO incomplete\n");
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
    glBindRenderbuffer(GL_RENDERBUFFER, (GLuint)rb);
    s_real_bind(GL_READ_FRAMEBUFFER, (GLuint)rfb);
    s_real_bind(GL_DRAW_FRAMEBUFFER, (GLuint)dfb);
    S.w[slot] = W;
    S.h[slot] = H;
    S.gen[slot]++;
    return S.fbo[slot];
}

int pt_cb_ctx(void*, int on) {
    GlPtDriverTurn turn;
    if (on) {
        t_present = 1;
        if (SDL_GL_MakeCurrent(g_gl.win, S.ctx) != 0) {
            fprintf(stderr, "ambertide: present thread: context not made current (%s)\n", SDL_GetError());
            return 0;
        }
        s_ptp_interval_gen = -1;
        return 1;
    }
    for (int i = 0; i < 4; i++) {
        if (S.pfbo[i]) glDeleteFramebuffers(1, &S.pfbo[i]);
        S.pfbo[i] = 0;
        S.pgen[i] = 0;
    }
    glFinish();
    SDL_GL_MakeCurrent(g_gl.win, nullptr);
    return 1;
}

uint64_t pt_cb_present(void*, int slot, uint64_t fence) {
    GlPtDriverTurn turn;
    apply_swap_interval();
    if (fence) {
        glWaitSync((GLsync)fence, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync((GLsync)fence);
    }
    if (!S.pfbo[slot]) glGenFramebuffers(1, &S.pfbo[slot]);
    s_real_bind(GL_READ_FRAMEBUFFER, S.pfbo[slot]);
    // The slot's size and generation were published with the submit (under the queue's lock).
    if (S.pgen[slot] != S.gen[slot]) {
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, S.tex[slot], 0);
        S.pgen[slot] = S.gen[slot];
    }
    s_real_bind(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    int W, H;
    window_size(&W, &H);
    if (W == S.w[slot] && H == S.h[slot]) {
        glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glBlitFramebuffer(0, 0, S.w[slot], S.h[slot], 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    const GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap();
    return (uint64_t)(uintptr_t)done;
}

void pt_cb_dispose(void*, uint64_t h) {
    if (h) glDeleteSync((GLsync)(uintptr_t)h);
}

}  // namespace

int gl_pt_begin(int slots) {
    if (S.on) return 1;
    if (!g_gl.win || !g_gl.ctx) return 0;
    gl_make_current();
    s_real_bind = epoxy_glBindFramebuffer;
    s_real_bind(GL_FRAMEBUFFER, 0);  // resolves the entry point before it is wrapped
    s_real_bind = epoxy_glBindFramebuffer;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint alpha = 8;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    S.format = (glGetError() != GL_NO_ERROR || alpha > 0) ? GL_RGBA8 : GL_RGB8;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    S.ctx = SDL_GL_CreateContext(g_gl.win);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    SDL_GL_MakeCurrent(g_gl.win, (SDL_GLContext)g_gl.ctx);
    if (!S.ctx) {
        printf("ambertide: present thread: shared context failed (%s); swaps stay on the render thread\n",
               SDL_GetError());
        return 0;
    }
    // The hidden window needs the game window's configuration, which the attributes in force
    // when that window was made decided; those may have changed since (the stencil request).
    int stencil = 8;
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
    for (int s : {stencil, 0, 8}) {
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, s);
        S.aux = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (S.aux && SDL_GL_MakeCurrent(S.aux, (SDL_GLContext)g_gl.ctx) == 0) break;
        if (S.aux) SDL_DestroyWindow(S.aux);
        S.aux = nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil);
    s_applied_ask = s_applied_got = -3;
    s_turns.store(driver_needs_turns() ? 1 : 0, std::memory_order_release);
    PresentThreadConfig c{std::clamp(slots, 2, 4), pt_cb_ctx, pt_cb_present, pt_cb_dispose, nullptr};
    if (!S.aux || !pt_start(&c)) {
        printf("ambertide: present thread: start failed; swaps stay on the render thread\n");
        s_turns.store(0, std::memory_order_release);
        SDL_GL_MakeCurrent(g_gl.win, (SDL_GLContext)g_gl.ctx);
        if (S.aux) SDL_DestroyWindow(S.aux);
        S.aux = nullptr;
        SDL_GL_DeleteContext(S.ctx);
        S.ctx = nullptr;
        return 0;
    }
    S.on = 1;
    SDL_AddEventWatch(close_is_quit, nullptr);
    epoxy_glBindFramebuffer = bind_redirect;
    psx_verbose_printf("ambertide: present thread on (%d slots)\n", c.slots);
    return 1;
}

void pt_end(void) {
    if (!S.on && !S.ctx) return;
    glFlush();
    turn_suspend();  // the present thread's last work takes its turn; none is needed after it
    pt_stop();
    s_turns.store(0, std::memory_order_release);
    S.on = 0;
    if (s_real_bind) epoxy_glBindFramebuffer = s_real_bind;
    for (int i = 0; i < 4; i++) {
        if (S.fbo[i]) glDeleteFramebuffers(1, &S.fbo[i]);
        if (S.rb[i]) glDeleteRenderbuffers(1, &S.rb[i]);
        if (S.tex[i]) glDeleteTextures(1, &S.tex[i]);
        S.fbo[i] = S.rb[i] = S.tex[i] = 0;
        S.w[i] = S.h[i] = 0;
    }
    if (S.ctx) SDL_GL_DeleteContext(S.ctx);
    S.ctx = nullptr;
    SDL_GL_MakeCurrent(g_gl.win, (SDL_GLContext)g_gl.ctx);
    if (S.aux) {
        SDL_DelEventWatch(close_is_quit, nullptr);
        SDL_DestroyWindow(S.aux);
    }
    S.aux = nullptr;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int gl_pt_active(void) { return S.on; }

void gl_pt_driver_enter(void) {
    if (t_turn_depth) {
        ++t_turn_depth;
        return;
    }
    if (!s_turns.load(std::memory_order_acquire)) return;
    s_turn_mu.lock();
    t_turn_depth = 1;
}

void gl_pt_driver_leave(void) {
    if (t_turn_depth && --t_turn_depth == 0) s_turn_mu.unlock();
}

void gl_pt_note_swap_interval(int interval) {
    s_interval.store(interval, std::memory_order_relaxed);
    s_interval_gen.fetch_add(1, std::memory_order_release);
}

void gl_pt_applied_swap_interval(int* asked, int* reported) {
    if (asked) *asked = s_applied_ask.load(std::memory_order_relaxed);
    if (reported) *reported = s_applied_got.load(std::memory_order_relaxed);
}
SDL_Window* gl_pt_render_surface(void) { return S.on && S.aux ? S.aux : g_gl.win; }

int gl_pt_swap(void) {
    if (!S.on) return 0;
    pt_target_fbo();
    const GLsync f = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    uint64_t done = 0;
    const int turn = turn_suspend();
    pt_submit((uint64_t)(uintptr_t)f, &done, nullptr);
    turn_resume(turn);
    if (done) {
        glWaitSync((GLsync)(uintptr_t)done, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync((GLsync)(uintptr_t)done);
    }
    // A binding still on the old slot moves to the new one.
    GLint rfb = 0, dfb = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &rfb);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &dfb);
    for (int i = 0; i < 4; i++) {
        if (S.fbo[i] && (GLuint)rfb == S.fbo[i]) bind_redirect(GL_READ_FRAMEBUFFER, 0);
        if (S.fbo[i] && (GLuint)dfb == S.fbo[i]) bind_redirect(GL_DRAW_FRAMEBUFFER, 0);
    }
    return 1;
}

void gl_thread_present_state_records(std::vector<PsxStateRecord>* out) {
    out->insert(out->end(), {
        // The present thread, its context's slots and the swap interval it applies by
        // generation; the turns and the bind it redirects belong to the driver it runs on.
        PSX_STATE_RECORD("gl_renderer.present_thread", P, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.present_slots", S, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.present_turn_lock", s_turn_mu, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.present_turns", s_turns, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.swap_interval", s_interval, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.swap_interval_generation", s_interval_gen, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.present_interval_generation", s_ptp_interval_gen, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.swap_interval_asked", s_applied_ask, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.swap_interval_got", s_applied_got, PSX_STATE_SESSION),
        PSX_STATE_RECORD("gl_renderer.real_bind_framebuffer", s_real_bind, PSX_STATE_SESSION),
    });
}
