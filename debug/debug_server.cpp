// Debug server core (see the header): the listener and I/O thread, the hand-off of one request
// at a time to the emulation thread, and the reply buffer the handlers write. The I/O thread
// polls the listener and every connection without blocking on any of them, so a client that is
// idle or sends half a line never holds up another; pings are answered on the I/O thread. Every
// client proves it is the player's with the token, and no client keeps a slot for long unasked.
#include "debug/debug_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cop/pgxp.h"
#include "core/cpu_state.h"
#include "core/fatal_stop.h"
#include "core/guest_context.h"
#include "core/memory.h"
#include "core/state_contents.h"
#include "core/state_record.h"
#include "debug/debug_commands.h"
#include "debug/debug_input.h"
#include "debug/debug_json.h"
#include "debug/debug_probes.h"
#include "diag/crash_trace.h"
#include "diag/debug_recorders.h"
#include "diag/debug_write_traces.h"
#include "diag/guest_cycle_profile.h"
#include "diag/host_span_ring.h"
#include "diag/phase_sampler.h"
#include "exec/exec_hooks.h"
#include "exec/lockstep.h"
#include "platform/tcp_socket.h"
#include "platform/text_number.h"

namespace {

constexpr size_t kLineMax = 8191;
constexpr size_t kRespStart = 65536, kRespMax = 67108864;
constexpr int kMaxConnections = 64;
constexpr int kSendStallMs = 15000;
// How long a connection may hold a slot before its request line is whole (token line included).
constexpr int kLineDeadlineMs = 5000;
constexpr char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
constexpr char kTokenRefused[] = "{\"ok\":false,\"error\":\"token required\"}\n";
constexpr char kTokenFile[] = "debug-token";

enum IoState { kIdle = 0, kPending = 1, kReady = 2, kRunning = 3 };

int s_port = 4370;
int s_listen = -1;
int s_listen_err = 0;
std::atomic<int> s_io_running{0};
std::thread s_io_thread;
std::atomic<bool> s_started{false};
PsxTcpWaker s_waker{-1, -1};

// Guarded by s_io_mutex: the one request handed to the emulation thread, its generation, and
// the generation whose client was given the busy answer (its reply is thrown away).
std::mutex s_io_mutex;
std::condition_variable s_sent_cv;
int s_io_state = kIdle;
char s_io_req[kLineMax + 1];
uint64_t s_io_gen = 0, s_abandoned_gen = 0, s_sent_gen = 0;

// The reply of the request being served; the emulation thread writes it while kRunning, the
// I/O thread copies it out after kReady.
char* s_resp_buf = nullptr;
size_t s_resp_cap = 0, s_resp_len = 0;
bool s_resp_overflow = false;
int s_in_command = 0;
int s_cmd_id = 0;

std::atomic<uint64_t> s_tcp_send_stall_ms{0}, s_evicted{0};
std::string s_token, s_token_file, s_output_dir, s_address = "127.0.0.1";
int s_busy_ms = 30000;
void (*s_quit_hook)(void) = nullptr;

uint64_t now_ms() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool token_matches(const char* given) {
    // Same time for every wrong token of the same length: the comparison does not stop early.
    const size_t n = std::strlen(given);
    unsigned diff = n != s_token.size();
    for (size_t i = 0; i < n; ++i) diff |= unsigned(uint8_t(given[i]) ^ uint8_t(s_token[i % (s_token.size() + 1)]));
    return diff == 0;
}

struct Conn {
    int fd = -1;
    std::string in, out;
    size_t out_off = 0;
    bool authed = false;
    bool queued = false;     // its line waits for (or is with) the emulation thread
    bool close_after = false;
    bool peer_closed = false;
    std::string line;
    uint64_t gen = 0;
    uint64_t send_start = 0, last_progress = 0;
    uint64_t accepted = 0;
};

// Still waiting for its request line: the kind of connection a full table gives up first.
bool unasked(const Conn& c) { return !c.queued && !c.close_after && c.out.empty(); }

// The line is complete: a token line, a ping, or a request for the emulation thread.
void take_line(Conn& c, std::deque<Conn*>& queue) {
    if (!s_token.empty() && !c.authed) {
        char given[256];
        if (json_get_str(c.line.c_str(), "token", given, sizeof given) && token_matches(given)) {
            c.authed = true;
            return;
        }
        c.out = kTokenRefused;
        c.close_after = true;
        return;
    }
    if (c.line.find("\"ping\"") != std::string::npos) {
        c.out = kPong;
        c.close_after = true;
        return;
    }
    c.queued = true;
    queue.push_back(&c);
}

// Splits off lines as they complete; one request line per connection (after the token line).
void scan_input(Conn& c, std::deque<Conn*>& queue) {
    while (!c.queued && !c.close_after) {
        const size_t nl = c.in.find('\n');
        if (nl == std::string::npos && c.in.size() < kLineMax) return;
        const size_t len = nl == std::string::npos ? kLineMax : nl;
        c.line.assign(c.in, 0, len);
        c.in.erase(0, nl == std::string::npos ? len : len + 1);
        if (nl == std::string::npos) {
            // Its end is lost: answered, never run as the part that came.
            char err[128];
            std::snprintf(err, sizeof err, "{\"id\":%d,\"ok\":false,\"error\":\"request line longer than %zu bytes\"}\n",
                          json_get_int(c.line.c_str(), "id", 0), kLineMax);
            c.out = err;
            c.close_after = true;
            return;
        }
        if (!c.line.empty() && c.line.back() == '\r') c.line.pop_back();
        take_line(c, queue);
    }
}

void io_thread_main() {
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    std::vector<std::unique_ptr<Conn>> conns;
    std::deque<Conn*> queue;
    Conn* inflight = nullptr;
    uint64_t inflight_since = 0;
    std::vector<PsxTcpPollItem> items;
    while (s_io_running.load()) {
        items.clear();
        // The listener is always watched: a full table makes room for a new client (below).
        items.push_back({s_listen, 1, 0, 0, 0, 0});
        items.push_back({s_waker.read_fd, 1, 0, 0, 0, 0});
        for (auto& c : conns)
            items.push_back({c->fd, !c->queued && !c->close_after && !c->peer_closed, c->out_off < c->out.size(), 0, 0, 0});
        int timeout = 200;  // also the granularity of the request-line deadline
        if (inflight) {
            const uint64_t waited = now_ms() - inflight_since;
            timeout = waited >= uint64_t(s_busy_ms) ? 0 : int(std::min<uint64_t>(200, s_busy_ms - waited));
        }
        psx_tcp_poll(items.data(), int(items.size()), timeout);
        if (!s_io_running.load()) break;
        if (items[1].readable) psx_tcp_waker_drain(&s_waker);
        for (size_t i = 0; i < conns.size(); ++i) {
            Conn& c = *conns[i];
            const PsxTcpPollItem& it = items[i + 2];
            if (it.readable && !c.queued && !c.close_after && !c.peer_closed) {
                char buf[4096];
                const size_t room = kLineMax + 1 - std::min(c.in.size(), kLineMax);
                const long r = psx_tcp_recv(c.fd, buf, std::min(sizeof buf, room));
                if (r > 0) {
                    c.in.append(buf, size_t(r));
                    scan_input(c, queue);
                } else if (r == 0 || r == -2) {
                    c.peer_closed = true;
                }
            }
            if (c.out_off < c.out.size() && (it.writable || c.send_start == 0)) {
                const uint64_t t = now_ms();
                if (!c.send_start) c.send_start = c.last_progress = t;
                const long sent = psx_tcp_send(c.fd, c.out.data() + c.out_off, c.out.size() - c.out_off);
                if (sent > 0) c.out_off += size_t(sent), c.last_progress = t;
                if (sent < 0 || t - c.last_progress > uint64_t(kSendStallMs)) c.peer_closed = true, c.out.clear(), c.out_off = 0;
                if (c.out_off == c.out.size() && c.send_start) s_tcp_send_stall_ms += t - c.send_start;
            }
        }
        // The emulation thread's answer, or the busy answer once the client waited too long.
        if (inflight) {
            std::unique_lock<std::mutex> hold(s_io_mutex);
            if (s_io_state == kReady && s_io_gen == inflight->gen) {
                inflight->out.assign(s_resp_buf ? s_resp_buf : "", s_resp_len);
                s_io_state = kIdle;
                s_sent_gen = inflight->gen;
                hold.unlock();
                s_sent_cv.notify_all();
                inflight->close_after = true;
                inflight->queued = false;
                inflight = nullptr;
            } else if (now_ms() - inflight_since >= uint64_t(s_busy_ms)) {
                // Withdrawn before it ran, it never runs; already running, its reply is dropped,
                // so it can never reach the client of a later request.
                if (s_io_state == kPending) s_io_state = kIdle;
                else s_abandoned_gen = inflight->gen;
                hold.unlock();
                inflight->out = kBusy;
                inflight->close_after = true;
                inflight->queued = false;
                inflight = nullptr;
            }
        }
        if (!inflight && !queue.empty()) {
            std::lock_guard<std::mutex> hold(s_io_mutex);
            if (s_io_state == kIdle) {
                inflight = queue.front();
                queue.pop_front();
                std::memcpy(s_io_req, inflight->line.data(), inflight->line.size());
                s_io_req[inflight->line.size()] = 0;
                inflight->gen = ++s_io_gen;
                s_io_state = kPending;
                inflight_since = now_ms();
            }
        }
        // Finished connections go; a client gone before its line was whole is dropped unanswered,
        // and so is one that let its deadline pass.
        const uint64_t t_now = now_ms();
        for (size_t i = 0; i < conns.size();) {
            Conn& c = *conns[i];
            if (unasked(c) && t_now - c.accepted > uint64_t(kLineDeadlineMs)) c.peer_closed = true;
            const bool sent = c.out_off >= c.out.size();
            if ((c.close_after && sent) || (c.peer_closed && !c.queued && (sent || c.out.empty()))) {
                psx_tcp_close(c.fd);
                conns.erase(conns.begin() + long(i));
            } else {
                ++i;
            }
        }
        if (items[0].readable) {
            for (int fd; (fd = psx_tcp_accept(s_listen)) >= 0;) {
                if (int(conns.size()) >= kMaxConnections) {
                    // Full: the oldest connection still without its request line gives its slot
                    // up, so idle or slow clients can never lock a new one out.
                    size_t oldest = conns.size();
                    for (size_t i = 0; i < conns.size(); ++i)
                        if (unasked(*conns[i]) && (oldest == conns.size() || conns[i]->accepted < conns[oldest]->accepted)) oldest = i;
                    if (oldest == conns.size()) {
                        psx_tcp_close(fd);
                        continue;
                    }
                    psx_tcp_close(conns[oldest]->fd);
                    conns.erase(conns.begin() + long(oldest));
                    ++s_evicted;
                }
                auto c = std::make_unique<Conn>();
                c->fd = fd;
                c->accepted = now_ms();
                conns.push_back(std::move(c));
            }
        }
    }
    if (inflight) {
        std::lock_guard<std::mutex> hold(s_io_mutex);
        if (s_io_state == kPending) s_io_state = kIdle;
        else if (s_io_state == kRunning) s_abandoned_gen = inflight->gen;
    }
    for (auto& c : conns) {
        // What the socket takes now goes out (the reply of `quit` among it); the rest is lost.
        if (c->out_off < c->out.size()) (void)psx_tcp_send(c->fd, c->out.data() + c->out_off, c->out.size() - c->out_off);
        else if (c->queued) (void)psx_tcp_send(c->fd, kBusy, sizeof kBusy - 1);
        psx_tcp_close(c->fd);
    }
}

// A fresh token for a run whose player fixed none: 128 random bits as hex.
std::string make_token() {
    uint8_t raw[16];
    if (getrandom(raw, sizeof raw, 0) != ssize_t(sizeof raw)) return {};
    std::string hex;
    text_append_hex(&hex, raw, sizeof raw);
    return hex;
}

// Writes the token where only this user can read it. A file or link another user planted under
// the name is removed, not written through: the new file is made exclusively with mode 0600.
bool write_token_file(const std::string& path, const std::string& token) {
    (void)::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string text = token + "\n";
    const bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (!ok) (void)::unlink(path.c_str());
    return ok;
}

const char* env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// The emulation thread's side of a finished command: the reply is handed over unless its client
// was already told the emulation was busy.
void finish_request(uint64_t gen) {
    {
        std::lock_guard<std::mutex> hold(s_io_mutex);
        s_io_state = s_abandoned_gen == gen ? kIdle : kReady;
    }
    psx_tcp_waker_wake(&s_waker);
}

void append_piece(const char* text, size_t len) {
    if (!s_in_command || s_resp_overflow) return;
    const size_t need = s_resp_len + len + 2;
    if (need > s_resp_cap) {
        size_t cap = s_resp_cap ? s_resp_cap : kRespStart;
        while (cap < need) cap *= 2;
        char* grown = cap <= kRespMax ? static_cast<char*>(std::realloc(s_resp_buf, cap)) : nullptr;
        if (!grown) {
            s_resp_overflow = true;  // a cut reply would not be JSON: the whole reply is replaced
            return;
        }
        s_resp_buf = grown;
        s_resp_cap = cap;
    }
    std::memcpy(s_resp_buf + s_resp_len, text, len);
    s_resp_buf[s_resp_len + len] = '\n';
    s_resp_buf[s_resp_len + len + 1] = 0;
    s_resp_len += len + 1;
}

void run_line(const char* line) {
    if (!*line) return;
    char name[64];
    // A line cut short (`{"cmd":"read_ram","addr":`) must not run with its missing arguments
    // taken as defaults: an object line runs only when it is whole JSON.
    if (*line == '{' && !json_is_whole(line)) {
        debug_server_send_error(json_get_int(line, "id", 0), "request is not a whole JSON object");
        return;
    }
    if (!json_get_str(line, "cmd", name, sizeof name)) {
        std::snprintf(name, sizeof name, "%s", line);
        for (size_t n = std::strlen(name); n > 0 && (name[n - 1] == '\r' || name[n - 1] == ' ');) name[--n] = 0;
    }
    const int id = json_get_int(line, "id", 0);
    s_cmd_id = id;
    const DebugCommand* cmd = debug_command_find(name);
    if (!cmd) {
        debug_server_send_error(id, "unknown command");
        return;
    }
    ls_suppress_begin();
    cmd->handler(id, line);
    ls_suppress_end();
}

// Appends the watch events the trace stores queued during the command, one line each, and
// forgets them.
void send_watch_events() {
    uint32_t dropped = 0;
    debug_traces_take_watch_events(
        [](const DebugTraceState::WatchEvent& e) {
            debug_server_send_fmt("{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\",\"frame\":%llu}",
                                  e.addr, e.old_value, e.new_value, (unsigned long long)e.frame);
        },
        &dropped);
    if (dropped) debug_server_send_fmt("{\"event\":\"watchpoint_dropped\",\"count\":%u}", dropped);
}

// After a fatal halt the run stays for ring queries while the server listens.
std::atomic<bool> s_post_mortem{false};
void fatal_post_mortem(const char* reason);

}  // namespace

extern "C" void debug_server_init(int port) {
    DebugServerOptions o{};
    o.port = port;
    o.address = env_or("PSX_DEBUG_ADDRESS", nullptr);
    o.token = env_or("PSX_DEBUG_TOKEN", nullptr);
    o.output_dir = env_or("PSX_DEBUG_OUTPUT_DIR", nullptr);
    (void)debug_server_start(&o);
}

extern "C" int debug_server_start(const DebugServerOptions* options) {
    if (s_started.load()) return s_listen >= 0;
    const DebugServerOptions o = options ? *options : DebugServerOptions{};
    if (o.port > 0) s_port = o.port;
    s_address = o.address && *o.address ? o.address : "127.0.0.1";
    s_busy_ms = o.busy_ms > 0 ? o.busy_ms : 30000;
    if (o.output_dir && *o.output_dir) {
        s_output_dir = o.output_dir;
    } else {
        char cwd[4096];
        s_output_dir = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    }
    debug_recorders_arm_from_env();
    debug_input_arm_from_env();
    // Any local user can reach a loopback port, and a client reads and writes guest memory: every
    // client presents the token. A player who fixed none gets a fresh one in a file only they read.
    s_token = o.token && *o.token ? o.token : "";
    s_token_file.clear();
    // Another address reaches other machines: there the player must choose the token and hand it
    // over; a token file on this machine would not do.
    if (!psx_tcp_is_loopback(s_address.c_str()) && s_token.empty()) {
        s_listen_err = EACCES;
        std::printf("ambertide: debug server refused: %s is not a loopback address and PSX_DEBUG_TOKEN is not set\n",
                    s_address.c_str());
        std::fflush(stdout);
        return 0;
    }
    if (s_token.empty()) {
        s_token = make_token();
        const std::string path = s_output_dir + "/" + kTokenFile;
        if (s_token.empty() || !write_token_file(path, s_token)) {
            s_listen_err = EACCES;
            s_token.clear();
            std::printf("ambertide: debug server refused: cannot write its token file %s (set PSX_DEBUG_TOKEN to fix one)\n",
                        path.c_str());
            std::fflush(stdout);
            return 0;
        }
        s_token_file = path;
    }
    int err = 0;
    s_listen = psx_tcp_listen(s_address.c_str(), o.port < 0 ? 0 : s_port, &err);
    if (s_listen < 0) {
        s_listen_err = err;
        std::printf("ambertide: debug server bind(%d) FAILED\n", s_port);
        std::fflush(stdout);
        return 0;
    }
    s_port = psx_tcp_local_port(s_listen) ? psx_tcp_local_port(s_listen) : s_port;
    std::printf("ambertide: debug server LISTENING on %s:%d\n", s_address.c_str(), s_port);
    if (!s_token_file.empty()) std::printf("ambertide: debug server token in %s\n", s_token_file.c_str());
    else std::printf("ambertide: debug server token from PSX_DEBUG_TOKEN\n");
    std::fflush(stdout);
    phase_sampler_start();
    // The PGXP store trace stamps each record with the last store's pc and the host frame.
    pgxp_set_trace_sources(reinterpret_cast<const int32_t*>(memory_last_store_pc_word()), host_frame_stamp_frame_word());
    if (!s_resp_buf && (s_resp_buf = static_cast<char*>(std::malloc(kRespStart)))) s_resp_cap = kRespStart;
    debug_recorders_server_start();
    debug_traces_server_start();
    debug_probes_server_start();
    debug_fn_trace_server_start();
    if (!s_resp_buf || !psx_tcp_waker_open(&s_waker)) return 1;  // listening, with nothing to accept
    s_io_running.store(1);
    s_started.store(true);
    ExecHooks hooks = *exec_hooks_get();
    hooks.debug_poll = debug_server_serve;
    hooks.debug_wait_if_paused = debug_server_hold_if_paused;
    exec_set_hooks(&hooks);
    psx_fatal_set_post_mortem_hook(fatal_post_mortem);
    try {
        s_io_thread = std::thread(io_thread_main);
    } catch (...) {
        s_io_running.store(0);
    }
    // A run may end by exit() without its teardown (PSX_EXIT_AFTER_MS, a replay's end): a thread
    // still joinable when the statics are destroyed would abort the process instead.
    static const bool joined_at_exit = std::atexit(debug_server_shutdown) == 0;
    (void)joined_at_exit;
    return 1;
}

extern "C" void debug_server_serve(void) {
    if (!s_started.load(std::memory_order_relaxed) || s_in_command) return;
    char line[kLineMax + 1];
    uint64_t gen;
    {
        std::lock_guard<std::mutex> hold(s_io_mutex);
        if (s_io_state != kPending) return;
        std::memcpy(line, s_io_req, sizeof line);
        s_io_state = kRunning;
        gen = s_io_gen;
    }
    s_resp_len = 0;
    s_resp_overflow = false;
    if (s_resp_buf) s_resp_buf[0] = 0;
    s_in_command = 1;
    run_line(line);
    if (*line) send_watch_events();
    s_in_command = 0;
    if (s_resp_overflow) {
        char err[128];
        const int n = std::snprintf(err, sizeof err, "{\"id\":%d,\"ok\":false,\"error\":\"reply too large\"}\n", s_cmd_id);
        std::memcpy(s_resp_buf, err, size_t(n) + 1);  // the buffer holds at least 64 KiB
        s_resp_len = size_t(n);
    }
    finish_request(gen);
}

namespace {
// A halt inside a command cannot be served around: that command never finishes, so the run ends.
void fatal_post_mortem(const char* reason) {
    int listening = 0, port = 0;
    debug_server_get_status(&listening, &port, nullptr);
    if (!listening || s_in_command || !s_started.load()) return;
    s_post_mortem.store(true);
    std::fprintf(stderr,
                 "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem "
                 "ring queries.\n",
                 reason, port);
    std::fflush(stderr);
    const timespec pause{0, 1000000};
    for (;;) {
        debug_server_serve();
        nanosleep(&pause, nullptr);
    }
}
}  // namespace

extern "C" void debug_server_shutdown(void) {
    s_io_running.store(0);
    psx_tcp_waker_wake(&s_waker);
    if (s_io_thread.joinable() && s_io_thread.get_id() != std::this_thread::get_id()) s_io_thread.join();
    psx_tcp_close(s_listen);
    s_listen = -1;
    psx_tcp_waker_close(&s_waker);
    if (s_started.exchange(false)) {
        debug_traces_server_stop();
        ExecHooks hooks = *exec_hooks_get();
        hooks.debug_poll = nullptr;
        hooks.debug_wait_if_paused = nullptr;
        exec_set_hooks(&hooks);
        psx_fatal_set_post_mortem_hook(nullptr);
        std::lock_guard<std::mutex> hold(s_io_mutex);
        if (s_io_state != kRunning) s_io_state = kIdle;
    }
}

extern "C" void debug_server_get_status(int* listening, int* port, int* last_error) {
    if (listening) *listening = s_listen >= 0;
    if (port) *port = s_port;
    if (last_error) *last_error = s_listen_err;
}

extern "C" int debug_server_bound_port(void) { return s_port; }
extern "C" int debug_server_is_connected(void) { return 0; }
extern "C" void debug_server_hold_if_paused(void) {}
extern "C" uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(); }
extern "C" uint64_t debug_server_get_tcp_drops(void) { return 0; }
extern "C" uint64_t debug_server_get_evicted(void) { return s_evicted.load(); }
extern "C" const char* debug_server_token_file(void) { return s_token_file.c_str(); }
extern "C" const char* debug_server_output_dir(void) { return s_output_dir.empty() ? "." : s_output_dir.c_str(); }
extern "C" int debug_server_running(void) { return s_started.load() ? 1 : 0; }

extern "C" void debug_server_set_quit_hook(void (*hook)(void)) { s_quit_hook = hook; }

extern "C" void debug_server_send_line(const char* text) {
    if (text) append_piece(text, std::strlen(text));
}

extern "C" int debug_server_send_fmt(const char* fmt, ...) {
    char local[65536];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0) return 0;
    if (size_t(n) < sizeof local) {
        append_piece(local, size_t(n));
        return n;
    }
    std::unique_ptr<char[]> big(new (std::nothrow) char[size_t(n) + 1]);
    if (!big) return 0;
    va_start(ap, fmt);
    std::vsnprintf(big.get(), size_t(n) + 1, fmt, ap);
    va_end(ap);
    append_piece(big.get(), size_t(n));
    return 0;
}

extern "C" void debug_server_send_error(int id, const char* text) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}

// The quit command's end: the reply goes out before the server stops, then the process ends.
void debug_server_quit_now(void) {
    uint64_t gen;
    {
        std::lock_guard<std::mutex> hold(s_io_mutex);
        gen = s_io_gen;
    }
    s_in_command = 0;
    finish_request(gen);
    {
        std::unique_lock<std::mutex> hold(s_io_mutex);
        s_sent_cv.wait_for(hold, std::chrono::seconds(2), [&] { return s_sent_gen >= gen || !s_io_running.load(); });
    }
    psx_crash_trace_set_exit_origin("tcp_quit");
    // After a fatal halt the session is not torn down, and the run keeps the halt's exit code.
    if (s_post_mortem.load()) {
        debug_server_shutdown();
        std::exit(psx_fatal_exit_code());
    }
    if (s_quit_hook) s_quit_hook();
    debug_server_shutdown();
    std::exit(0);
}

const PsxStateRecord* debug_server_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        // The listening socket, its I/O thread, the request handed between threads and the reply
        // being written belong to the server for the session's life; so do the token made for
        // it and the counts clients read over that life.
        PSX_STATE_RECORD("debug_server.listen", s_listen, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.listen_error", s_listen_err, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.io_running", s_io_running, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.io_thread", s_io_thread, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.started", s_started, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.waker", s_waker, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.io_lock", s_io_mutex, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.sent", s_sent_cv, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.io_state", s_io_state, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.request", s_io_req, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.request_generation", s_io_gen, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.abandoned_generation", s_abandoned_gen, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.sent_generation", s_sent_gen, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.reply", s_resp_buf, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.reply_capacity", s_resp_cap, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.reply_length", s_resp_len, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.reply_overflow", s_resp_overflow, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.in_command", s_in_command, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.command_id", s_cmd_id, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.post_mortem", s_post_mortem, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.token", s_token, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.send_stall_ms", s_tcp_send_stall_ms, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.evicted", s_evicted, PSX_STATE_SESSION),
        PSX_STATE_RECORD("debug_server.port", s_port, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("debug_server.address", s_address, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("debug_server.token_file", s_token_file, PSX_STATE_SETTINGS),
        PSX_STATE_OBJECT("debug_server.output_dir", s_output_dir, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("debug_server.busy_ms", s_busy_ms, PSX_STATE_SETTINGS),
        PSX_STATE_RECORD("debug_server.quit_hook", s_quit_hook, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
