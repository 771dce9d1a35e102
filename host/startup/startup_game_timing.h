// The game configuration's timing rows at start-up: idle skip (with its environment overrides
// and the build's own wait family) and the guest cycle scale with its RAM gate. Main thread,
// while game.toml is applied.
#pragma once
#include "config/runtime_config.h"

void startup_apply_idle_skip(const AmbertideV4::RuntimeConfig& rt);
void startup_apply_cycle_scale(const AmbertideV4::RuntimeConfig& rt);

// RAM reader of the cycle-scale gate: the 1, 2 or 4 bytes at a guest address, without side
// effects (0 outside RAM).
uint32_t gcs_gate_read_ram(uint32_t address, uint32_t size);
