// The route reader and observer as the debug server's route player sees them (see the header).
#include "state/input_route_debug.h"

#include <cstdio>
#include <cstring>

#include "debug/debug_route.h"
#include "state/input_route_file.h"
#include "state/input_route_observer.h"
#include "state/input_route_session.h"

namespace {

// Links the debug server's route player to the route-file decoder and the route observer through
// one table of functions. read_route decodes a file and unpacks its steps into arrays the caller
// owns; the other entries forward straight to session and observer calls, so the table is all that
// is kept here. A refused file returns 0 with the reason in `why`; `kind` is already set from the
// magic by then, while `frames` is written only on success.
uint32_t read_route(const char* path, int* kind, DigitalRouteStep* digital, DebugDualShockStep* dualshock, uint32_t capacity,
                    uint32_t* frames, char* why, size_t why_size) {
    char magic[8] = {};
    if (FILE* f = std::fopen(path, "rb")) {
        // The buffer starts zeroed, so a 7-byte file holding just the letters would match the
        // magic, terminator included; clearing the first byte after a short read prevents that.
        if (std::fread(magic, 1, 8, f) != 8) magic[0] = 0;
        std::fclose(f);
    }
    // The kind comes from the magic first, so a DualShock file's refusals apply even when it is damaged.
    *kind = std::memcmp(magic, "PSXRTI2", 8) == 0 ? 1 : 0;
    psx::RouteData d;
    if (const char* err = psx::route_read_file(path, &d)) {
        std::snprintf(why, why_size, "%s", err);
        return 0;
    }
    // Tested before either array is written; a route of exactly `capacity` steps still fits.
    if (d.steps.size() > capacity) {
        std::snprintf(why, why_size, "step capacity");
        return 0;
    }
    *kind = d.layout == psx::RouteLayout::kDualShock ? 1 : d.layout == psx::RouteLayout::kTwoDigital ? 2 : 0;
    *frames = d.frames;
    // Both arrays receive every step whatever the layout, so the caller must provide `capacity`
    // entries in each.
    for (size_t i = 0; i < d.steps.size(); ++i) {
        const psx::RouteStep& s = d.steps[i];
        digital[i] = DigitalRouteStep{s.count, s.input.word, s.input.port2};
        dualshock[i] = DebugDualShockStep{s.count, s.input.word, {s.input.axes[0], s.input.axes[1], s.input.axes[2], s.input.axes[3]},
                                          s.input.mode_button};
    }
    return uint32_t(d.steps.size());
}

}  // namespace

void input_route_debug_install(void) {
    // Static, so the pointer handed over below outlives this call. The entries are positional and
    // must stay in the member order of DebugRouteServices.
    static const DebugRouteServices kServices = {
        [] { return psx::input_route_session_port_count(); },
        read_route,
        [](uint32_t frames) { return psx::input_route_observer_init(frames); },
        [](uint32_t frames) { return psx::input_route_observer_dualshock_init(frames); },
        [](uint32_t frames) { return psx::input_route_observer_two_digital_init(frames); },
        [](uint16_t word) { psx::input_route_observer_input(word); },
        [](uint16_t word) { psx::input_route_observer_port2_input(word); },
        [](uint16_t word, const uint8_t sticks[4], uint8_t mode) { psx::input_route_observer_dualshock_input(word, sticks, mode); },
        [](uint32_t n) { psx::input_route_observer_source_frame(n); },
        [](uint16_t word, int connected, int mode) { psx::input_route_observer_applied(word, connected, mode); },
        [](uint16_t word, int connected, int mode) { psx::input_route_observer_port2_applied(word, connected, mode); },
        [](uint16_t word, const uint8_t sticks[4], int port_ok, int capable, int mode, int mode_button) {
            psx::input_route_observer_dualshock_applied(word, sticks, port_ok, capable, mode, mode_button);
        },
        [](uint32_t consumed, uint64_t frame) { psx::input_route_observer_boundary(consumed, frame); },
        [] { return psx::input_route_observer_terminal_frame(); },
        [](uint32_t consumed) { psx::input_route_observer_resume(consumed); },
        [](const char* name) -> void* { return psx::input_route_observer_output(name); },
    };
    debug_route_set_services(&kServices);
}
