// Input-route session: admits a route file before the game starts (every byte checked, identity
// held against the running product), then plays it one record per presented frame into the
// controller ports, performing its console events and checking its markers against their RAM
// checkpoints at the route boundary. The ports are driven through the controller module; what
// else the session needs of the machine comes through RouteHost.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
#include <string>
#include <vector>

#include "state/input_route_file.h"
#include "state/input_route_observer.h"

namespace psx {

struct RouteHost {
    RouteObserverHost observer;  // its `end` is not used: the session ends through `end` below
    // Ends the process with the exit origin; returns only under test.
    void (*end)(int code, const char* origin);
    uint64_t (*runtime_frame)();
    // Performs a console event (2 tray open, 3 tray close, 4 disc select with the roster path);
    // non-zero on success, else a reason may be left in `reason`.
    int (*event)(uint8_t kind, uint8_t disc, const char* path, char* reason, size_t size);
};
// Installs the host table (copied) and forgets any route; null restores the empty table.
void input_route_session_reset(const RouteHost* host);

// The product a route with an identity is held against. The revision is replay_build_revision().
void input_route_session_set_product(const char* serial, const char* disc_path, const char* bios_path);
void input_route_session_set_disc(const char* serial, const char* disc_path);
int input_route_session_set_disc_roster(const char* const* paths, unsigned count);
// 1 armed, 0 refused ("input route rejected: <reason> (<path>)" on standard error).
int input_route_session_admit(const char* path);
// The reason of the last refusal ("" when none).
const std::string& input_route_session_last_refusal();
// 1 pass; 0 refused with the differing fields listed on standard error and in `*report`.
int input_route_session_verify_identity(int hle, int boot_skip, std::string* report = nullptr);
int input_route_session_port_count();
// The identity part of a route being recorded on this product; 0 with `*error` set.
int input_route_session_identity(ReplayIdentity* out, int hle, int boot_skip, std::string* error);
const char* route_boot_mode_name(int hle, int boot_skip);
// 1 when the uncached disc digest of `path` was computed (kind 1 cue sheet, 2 image file).
int input_route_session_asset_digest(const char* path, int* kind, uint8_t digest[32]);
// Computes the product disc's digest through the cache ahead of a recording; 1 when one is held.
int input_route_session_prefetch_disc_digest();
// While a console event is due: the boundary last run and the next event's ordinal.
int input_route_session_event_position(uint32_t* boundary, uint32_t* ordinal);

// Route records released so far, and the armed route's frame count (0 without one).
uint32_t input_route_session_position();
uint32_t input_route_session_frames();
// After a seek: the port-1 word of the record before the position (its sticks and port-2 word
// stay set for the release calls), which the ports held when the state was saved; -1 without.
int input_route_session_held_word();
// Before the first release: moves the route to record `n` as if its first n frames had played
// (markers and events before it are passed; a disc change there refuses), and the observer on
// with it. 0 with `*error` set when it cannot.
int input_route_session_seek(uint32_t n, std::string* error);

// -1 nothing to do; 0 or 3 the markers are done and the route asks to end (all matched / not);
// 2 a console event failed. For 0 or more the host ends the process with that code.
int input_route_session_boundary();
// -1 without a route; else this frame's port-1 word (0xFFFF once the route is exhausted).
int input_route_session_release_override();

// Route position for state saves: eight values in order active, owns ports, armed, boundary
// counter, next marker, next event, all matched, exit after markers.
struct RouteSessionCheckpoint {
    uint32_t v[8] = {};
};
int input_route_session_checkpoint_get(RouteSessionCheckpoint* out);
int input_route_session_checkpoint_validate(const RouteSessionCheckpoint* in);
int input_route_session_checkpoint_restore(const RouteSessionCheckpoint* in, const uint8_t* receipts, size_t count);
int input_route_session_checkpoint_flush();

struct RouteDriveState {
    uint32_t tray_open = 0, media_ready = 0, sectors = 0, tracks = 0;
};
// Writes one line of disc-events.jsonl under full audit; 1 written or not wanted, 0 failed.
int input_route_session_event_receipt(uint8_t kind, uint8_t disc, int result, uint64_t runtime_frame, uint64_t cycle,
                                      const RouteDriveState& before, const RouteDriveState& after,
                                      const char* actual_path, int actual_available, const char* reason);

}  // namespace psx

extern "C" {
#endif
int input_route_session_armed(void);
int input_route_session_preserves_ports_on_refresh(void);
int input_route_session_owns_ports(void);
int input_route_session_release_dualshock(uint16_t word);
int input_route_session_release_port2(uint16_t* word);
int input_route_session_recording(void);
int input_route_session_record_begin(const char* path);
#ifdef __cplusplus
}
#endif
