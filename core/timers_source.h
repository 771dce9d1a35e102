// Comparison models of root counters 1 and 2: for runs that replay an input route against a
// reference timing, they replace the native counters' counting, flags and sync modes. Counter 1
// counts between the raster clock's HBlank and VBlank events; counter 2 applies elapsed cycles at
// deadlines of at most 1,024 cycles or at a register access. timers.cpp routes the registers and
// its catch-up here while a model is selected; the raster clock sends counter 1 its events.
// Emulation thread only. Anything outside the models' profile ends the run with exit code 4.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SourceTimer1 {
    uint32_t mode;
    uint32_t counter;  // 16 significant bits
    uint32_t target;
    int32_t gate;  // -1 waiting for a VBlank, 0 paused, 1 counting
    uint32_t vblank_level;
} SourceTimer1;

typedef struct SourceTimer2 {
    uint32_t counter;
    uint32_t mode;
    uint32_t target;
    uint32_t prescaler;  // 0..7: cycles not yet making a divided tick
    uint32_t irq_latch;
    uint32_t counting;
} SourceTimer2;

typedef struct TimersSourceState {
    SourceTimer1 source_timer1;
    uint64_t source_timer1_cycle;  // the guest cycle counter 1 has counted up to
    uint32_t source_timer1_enabled;
    SourceTimer2 source_timer2;
    uint32_t source_timer2_elapsed;   // cycles not yet applied
    uint32_t source_timer2_deadline;  // 1..1,024 cycles from the last application
    uint32_t source_timer2_enabled;
} TimersSourceState;

#define TIMERS_SOURCE_WIRE_BYTES 60u

// Null when the switch values select an acceptable set (written to the two flags), else the stop
// message.
const char* timers_source_check(const char* timer1, const char* timer2, const char* route_file,
                                const char* field_model, int* timer1_on, int* timer2_on);
// Fresh models with the selection made; called by timers_init.
void timers_source_reset(int timer1_on, int timer2_on);

int timers_source_active(void);
int timers_source_raster_enabled(void);
// kind 1 HBlank, 2 VBlank level change to `level`.
void timers_source_raster_event(uint64_t cycle, int kind, uint32_t level);
void timers_source_raster_finish(uint64_t cycle);

// Register access of a counter the models answer for; the caller has caught the machine up.
// timers_source_owns tells whether the address is theirs (a counter 0 access still flushes
// counter 2's model first, through timers_source_touch).
int timers_source_owns(uint32_t address);
void timers_source_touch(void);
uint32_t timers_source_read(uint32_t address);
void timers_source_write(uint32_t address, uint32_t value);
// Counter 0's mode store under counter 2's model: its interrupt modes are outside the profile.
void timers_source_check_timer0_mode(uint32_t value);

// The catch-up's share of counter 2's model, and the cycles to its deadline (0xFFFFFFFF off).
void timers_source_advance(uint32_t cycles);
uint32_t timers_source_cycles_to_deadline(void);

uint8_t* timers_source_wire_write(uint8_t* out);
int timers_source_wire_bytes(void);
int timers_source_wire_read(const uint8_t* in, size_t size);
// Negative controls for the state tests: "timer2_counter" flips bit 0 of counter 2's count.
int timers_source_perturb(const char* name);
// Counter 1's HBlank clock selection (mode bit 8) at 0x1F801110..0x1F801113 with its model on.
uint32_t timers_source_hblank_counter_read(uint32_t address);

#ifdef __cplusplus
}
#endif
