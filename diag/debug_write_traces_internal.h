// The trace stores' record and rings, for the diagnostics that read them in place (the freeze
// report's ring sections); other folders go through debug_write_traces.h.
#pragma once
#include "diag/debug_write_traces.h"
#include "platform/lazy_memory.h"

extern DebugTraceState g_debug_traces;

extern PsxLazyArray<WtraceRecord, kWtraceCap> g_wtrace_ring;
extern PsxLazyArray<WtraceTransRecord, kWtraceTransCap> g_wtrace_trans_ring;
extern PsxLazyArray<WtraceAllRecord, kWtraceAllCap> g_wtrace_all_ring;
extern PsxLazyArray<WtraceRecord, kWtraceBootCap> g_wtrace_boot_ring;
extern PsxLazyArray<MmioTraceRecord, kMmioTraceCap> g_mmio_trace_ring;
extern PsxLazyArray<MmioTraceRecord, kMmioTraceCap> g_mmio_rtrace_ring;
