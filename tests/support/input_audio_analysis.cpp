// Tone analysis for the audio tests (radix-2 FFT with a 4-term Blackman-Harris window).
#include "tests/support/input_audio_analysis.h"

#include <cmath>
#include <complex>

namespace input_test {

// Measures a tone by windowing a block of samples, transforming it in place and comparing the
// energy around the strongest bin with the rest. The transform needs a power-of-two length, which
// the caller guarantees by trimming its input. Here the first loop puts elements in bit-reversed
// order, for example index 1 swaps with 4 when n is 8, and the second merges blocks of doubling
// length.
static void fft(std::vector<std::complex<double>>& a) {
    size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        double ang = -2 * M_PI / (double)len;
        std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; k++) {
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

ToneReport analyse_tone(const std::vector<double>& samples, double rate) {
    ToneReport rep;
    size_t n = 1;
    while (n * 2 <= samples.size()) n *= 2;
    // Too short a signal returns the all-zero report. Otherwise the tail is ignored: 5000 samples
    // are analysed as 4096.
    if (n < 4096) return rep;
    std::vector<std::complex<double>> a(n);
    double sq = 0;
    for (size_t i = 0; i < n; i++) {
        double t = 2 * M_PI * (double)i / (double)(n - 1);
        double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) -
                   0.01168 * std::cos(3 * t);
        a[i] = samples[i] * w;
        // Summed before the window is applied, so the RMS reflects the signal's real level.
        sq += samples[i] * samples[i];
    }
    rep.rms = std::sqrt(sq / (double)n);
    fft(a);
    std::vector<double> p(n / 2);
    for (size_t i = 0; i < n / 2; i++) p[i] = std::norm(a[i]);
    size_t peak = 1;
    for (size_t i = 1; i < n / 2; i++)
        if (p[i] > p[peak]) peak = i;
    double l = std::log(p[peak - 1] + 1e-30), c = std::log(p[peak] + 1e-30),
           r = std::log(p[peak + 1] + 1e-30);
    // Fits a parabola through the log powers of the peak and its neighbours. With l=0, c=2, r=1
    // the offset is 0.5 * -1 / -3, about 0.17 bins towards the stronger right side.
    double off = 0.5 * (l - r) / (l - 2 * c + r);
    rep.frequency_hz = ((double)peak + off) * rate / (double)n;
    // The window's main lobe spans +/-4 bins; give the fundamental a little more.
    double fund = 0, rest = 0;
    for (size_t i = 1; i < n / 2; i++) {
        size_t d = i > peak ? i - peak : peak - i;
        if (d <= 6)
            fund += p[i];
        else if (i > 6)  // skip DC and its leakage
            rest += p[i];
    }
    // The factor is 10, not 20, because p holds squared magnitudes. The tiny constants keep
    // silence from dividing by zero or taking log of zero.
    rep.thdn_db = 10 * std::log10((rest + 1e-30) / (fund + 1e-30));
    return rep;
}

std::vector<double> left_channel(const std::vector<int16_t>& stereo) {
    std::vector<double> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); i++) out[i] = stereo[2 * i];
    return out;
}

}  // namespace input_test
