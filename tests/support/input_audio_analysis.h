// Tone analysis for the audio tests: finds the dominant frequency of a mono signal and its
// THD+N (everything but the fundamental, relative to it) through a windowed FFT.
#pragma once
#include <stdint.h>

#include <vector>

namespace input_test {

struct ToneReport {
    double frequency_hz = 0;  // peak, refined by parabolic interpolation
    double rms = 0;           // RMS of the analysed block, in sample units
    double thdn_db = 0;       // 10 log10(residual / fundamental energy)
};

// Analyses the first power-of-two block of `samples` (at least 4096 long) at `rate`.
ToneReport analyse_tone(const std::vector<double>& samples, double rate);
// Left channel of interleaved stereo as doubles.
std::vector<double> left_channel(const std::vector<int16_t>& stereo);

}  // namespace input_test
