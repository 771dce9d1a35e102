// Host frame loop: least form of its frame counter (never advances); the host-frame work
// replaces it. The SPU stamps its low 32 bits into its events.
#pragma once
#include <stdint.h>

extern uint64_t s_frame_count;
