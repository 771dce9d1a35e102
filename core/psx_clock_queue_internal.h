// The clock's bookkeeping and event queue records as the clock, the timed loads and the inline
// readers of psx_clock_queue.h reach them; other folders use those readers.
#pragma once

namespace psx_clock {

struct ClockState;
struct ClockQueue;
extern ClockState s;
extern ClockQueue q;

}  // namespace psx_clock
