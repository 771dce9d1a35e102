// Drive test harness: register-level helpers that act as guest code would (commands, acks,
// response and data reads), a clock that steps the drive to its own deadlines, the newest
// frames of the SPU's CD input, and disc images written for the drive suites.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cdrom_test {

// Puts guest time at 0 and starts the drive with `image` (empty: no disc) and a fresh SPU.
void reset(const std::filesystem::path& image);

void command(uint8_t cmd, const std::vector<uint8_t>& params = {});
uint8_t irq_type();           // 0 when no interrupt is set
void ack(uint8_t bits = 0x1F); // interrupt acknowledge
std::vector<uint8_t> responses();
uint8_t status_reg();
void set_request(uint8_t v);
bool line2_raised();          // I_STAT bit 2; cleared by the call
uint64_t now();

// Advances the clock by `cycles`, stepping to every drive deadline on the way.
void run(uint64_t cycles);
// Runs until an interrupt is set (or `limit` cycles pass); returns the cycles elapsed, or
// UINT64_MAX when none came.
uint64_t run_until_irq(uint64_t limit = 200000000ull);
// Acknowledges, then waits for the next interrupt and returns its type (0 on timeout).
uint8_t ack_and_wait(uint64_t limit = 200000000ull);

// The newest `frames` stereo frames in the SPU's CD input (fewer when fewer wait).
std::vector<int16_t> cd_input_tail(uint32_t frames);
uint32_t cd_input_frames();

// Writes `bin` and a cue sheet beside it: track 1 MODE2/2352 with `data_sectors` sectors, then
// one AUDIO track per entry of `audio_tracks` (raw CD-DA bytes). Returns the cue path.
std::filesystem::path write_disc(const std::filesystem::path& dir, const std::string& name,
                                 const std::vector<uint8_t>& data_raw, const std::vector<std::vector<uint8_t>>& audio_tracks);
} // namespace cdrom_test
