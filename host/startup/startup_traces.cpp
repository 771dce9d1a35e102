// Arming of the diagnostic traces at the scheduler entry (see startup_traces.h).
#include "host/startup/startup_traces.h"

#include "diag/guest_traces.h"
#include "host/startup/path_options.h"
#include "platform/env_switch.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// Reads the trace switches from the environment and arms the traces they ask for, the parity trace
// first. A watch list given as text is cut at its commas into the caller's array: "0x10,,16"
// stores 16 and 16 and returns 2, while an item that is no number is stored as 0 and still
// counted.
int startup_parse_parity_watch(const char* text, uint32_t out[6]) {
    int n = 0;
    std::string t = text ? text : "";
    size_t at = 0;
    while (at <= t.size() && n < 6) {
        size_t comma = t.find(',', at);
        if (comma == std::string::npos) comma = t.size();
        const std::string item = t.substr(at, comma - at);
        if (!item.empty()) out[n++] = (uint32_t)std::strtoul(item.c_str(), nullptr, 0);
        at = comma + 1;
    }
    return n;
}

void startup_arm_traces(void) {
    const bool parity = psx_env_on("PSX_PARITY_TRACE");
    if (parity) {
        const uint32_t tcb = (uint32_t)env_number_or_default("PSX_PARITY_TCB", 0xA000E35Cu);
        const uint32_t trigger = (uint32_t)env_number_or_default("PSX_PARITY_TRIGGER", 0x800CD3F8u);
        uint32_t watch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
        int count = 6;
        // An unset or empty switch keeps the six defaults. A given list replaces them: entries it
        // did not overwrite lie beyond the new `count`.
        if (const char* w = psx_env_raw("PSX_PARITY_WATCH"); w && w[0])
            count = startup_parse_parity_watch(w, watch);
        parity_trace_config(tcb, trigger, 0x88, 0, watch, count);
        parity_trace_arm(1);
        std::printf("ambertide: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb,
                    trigger, count);
        std::fflush(stdout);
    }
    // The parity trace brings the device-event trace with it.
    if (parity || psx_env_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        std::printf("ambertide: device-event trace ARMED\n");
        std::fflush(stdout);
    }
}
