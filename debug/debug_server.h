// Debug server: a TCP command server a tool on this machine (or, with a token, on another one)
// uses to query and steer a running emulation. Requests are read by the I/O thread "psx-dbg-io",
// one request line per connection and many connections at once; each command runs on the
// emulation thread inside debug_server_poll, which the interrupt check and the interpreter call.
// Nothing starts it unless start-up was asked to (--debug-port, [runtime] debug_port).
#pragma once
#include <stddef.h>
#include <stdint.h>

// The CPU record the commands read (debug_server_set_cpu, debug_server_cpu) is the recorders'.
#include "diag/debug_recorders.h"

struct CPUState;

#ifdef __cplusplus
extern "C" {
#endif

// How a server is started. Null texts take the defaults: address "127.0.0.1", a fresh token
// written to "debug-token" (mode 0600) in the output folder, the current folder for output files; busy_ms 0 takes 30,000 (how long a client waits for the
// emulation thread before it is told "emu busy or frozen").
typedef struct DebugServerOptions {
    int port;                // 0 or less: the current port (4370 at first)
    const char* address;     // IPv4 text; not loopback needs a token
    const char* token;       // every client's first line must be {"token":"<this>"}; null or "": a fresh one
    const char* output_dir;  // the only folder command output files go to
    int busy_ms;
} DebugServerOptions;

// Starts the server with PSX_DEBUG_ADDRESS, PSX_DEBUG_TOKEN and PSX_DEBUG_OUTPUT_DIR (read now).
void debug_server_init(int port);
// The same with explicit options; returns 1 when the server listens.
int debug_server_start(const DebugServerOptions* options);
// Serves at most one pending request on the calling (emulation) thread; one flag test when the
// server was never started. The execution spine reaches it as debug_server_poll (exec_hooks.h).
void debug_server_serve(void);
// Stops the I/O thread and closes the sockets; safe when never started. A request in flight
// gets the busy answer.
void debug_server_shutdown(void);
void debug_server_get_status(int* listening, int* port, int* last_error);
// The port the listener is bound to (the system's choice when started with port 0 in tests).
int debug_server_bound_port(void);
// No client connection is held between requests: always 0.
int debug_server_is_connected(void);
// The server has no paused state: returns at once.
void debug_server_hold_if_paused(void);
uint64_t debug_server_get_tcp_stall_ms(void);
uint64_t debug_server_get_tcp_drops(void);
// Connections that gave their slot up to a new client because the table was full.
uint64_t debug_server_get_evicted(void);
// Where the generated token was written; "" when the token came from the options or PSX_DEBUG_TOKEN.
const char* debug_server_token_file(void);
// The folder output files of commands are confined to.
const char* debug_server_output_dir(void);
// 1 while the server runs (the rings that live with it exist).
int debug_server_running(void);

// What `quit` runs before it stops the server and exits with 0 (the runtime's orderly shutdown).
void debug_server_set_quit_hook(void (*hook)(void));

// Reply writers for command handlers: each piece is followed by a newline; outside a command
// they do nothing. A reply that would pass 64 MiB is replaced by an error reply whole.
void debug_server_send_line(const char* text);
int debug_server_send_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The error form {"id":..,"ok":false,"error":".."} with a fixed text.
void debug_server_send_error(int id, const char* text);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "core/state_record.h"

// The server's own records for the host-side list; a machine reset keeps them all.
const PsxStateRecord* debug_server_state_records(size_t* count);
#endif
