// The recorders' records, shared by the files of diag/ that fill them (debug_recorders.cpp, the
// write traces, the ring sections, the freeze heartbeat, the phase sampler). Other folders read
// them through debug_recorders() and change them through its setters.
#pragma once
#include <stdint.h>

#include <atomic>

#include "diag/debug_recorders.h"

extern DebugRecorderState g_debug_rec;
// The last function entry, read by the phase sampler thread.
extern std::atomic<uint32_t> g_psx_last_fn_entry;
extern "C" DebugServerLinks g_debug_server_links;
