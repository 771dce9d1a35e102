// Test harness for the SPU: drives the guest clock by hand (the clock's counter is a plain
// variable), resets the interrupt lines, and offers register and block helpers shared by the
// SPU suites and the benchmark.
#pragma once
#include <stdint.h>

#include <vector>

namespace spu_test {

// Clock at 0, no pending interrupts, SPU reset.
void reset();
// Moves the guest clock forward without touching the SPU.
void advance_cycles(uint64_t cycles);
// Moves the clock by n samples and catches the SPU up.
void run_samples(uint32_t n);
// Register write / read by offset from 1F801C00.
void wr(uint32_t offset, uint16_t value);
uint16_t rd(uint32_t offset);
// Voice register write: voice v, register index 0..7 (volume L, R, pitch, start, ADSR1, ADSR2,
// level, repeat).
void wv(int voice, int index, uint16_t value);
// Upload bytes to sound RAM at a byte address through the transfer-address register and DMA words.
void upload(uint32_t address, const std::vector<uint8_t>& bytes);
// Pops everything from the output ring as interleaved stereo.
std::vector<int16_t> drain();
// Whether interrupt line 9 is pending; clears it.
bool take_spu_irq();

// One ADPCM block: header (shift | filter << 4), flags, 28 nibbles.
std::vector<uint8_t> adpcm_block(int shift, int filter, uint8_t flags, const int nibbles[28]);
// A looped 441 Hz sine (at 44,100 Hz): 700 samples = 7 periods of 100 = 25 blocks, filter 0, shift 1.
std::vector<uint8_t> sine_sample(double amplitude);
// Voice 0 keyed on with that sine (amplitude 14,000) at full voice and main volume, normal pitch,
// so the output ring fills unless something drains it.
void start_tone();

}  // namespace spu_test
