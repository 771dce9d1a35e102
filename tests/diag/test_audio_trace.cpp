// The audio trace: what a tap counts for each frame, the event ring's wrap and order, the pump
// counters and queue marks, tap rates, and a reader on another thread while events are written.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "diag/audio_trace.h"

namespace {

// Each test starts from an emptied trace, because the counters and the event ring are process-wide
// state behind free functions. Tap rates are the exception: they live through the init, so a test
// that changes one must put it back itself.
class AudioTrace : public testing::Test {
protected:
    void SetUp() override { audio_trace_init(); }
};

TEST_F(AudioTrace, TapsCountLevelsPerFrame) {
    // Samples are interleaved left and right, and the levels count frames, not samples. {3, -300,
    // 0, 1} is two frames: both are nonzero, one exceeds 256 and the peak is 300. The peak needs
    // more than 16 bits, since the magnitude of -32768 is 32768.
    struct Case {
        const char* what;
        std::vector<int16_t> frames;
        uint64_t nonzero, above;
        int32_t peak;
    } cases[] = {
        {"-32768 counts as 32768", {-32768, 5}, 1, 1, 32768},
        {"256 is not above 256", {256, -256}, 1, 0, 256},
        {"silence", {0, 0, 0, 0}, 0, 0, 0},
        {"the larger side decides", {3, -300, 0, 1}, 2, 1, 300},
    };
    int tap = 0;
    for (const Case& c : cases) {
        // Stats accumulate until the next init, so without this a case that came back to an
        // earlier tap would add to its counts.
        audio_trace_init();
        audio_trace_pcm(tap, c.frames.data(), int(c.frames.size() / 2));
        AudioTraceStats st;
        audio_trace_get_stats(&st);
        EXPECT_EQ(st.total[tap], c.frames.size() / 2) << c.what;
        EXPECT_EQ(st.nonzero[tap], c.nonzero) << c.what;
        EXPECT_EQ(st.above256[tap], c.above) << c.what;
        EXPECT_EQ(st.peak[tap], c.peak) << c.what;
        tap = (tap + 1) % AUDIO_TRACE_TAPS;
    }
    // The last case wrote to another tap after its init, so tap 0 still stands at zero for these
    // calls.
    const int16_t f[2] = {1, 1};
    audio_trace_pcm(4, f, 1);
    audio_trace_pcm(0, nullptr, 1);
    audio_trace_pcm(0, f, 0);
    EXPECT_EQ(audio_trace_tap_total(0), 0u) << "refused calls count nothing";
    EXPECT_EQ(audio_trace_tap_total(9), 0u);
}

TEST_F(AudioTrace, RingKeepsTheNewestEventsInOrder) {
    for (uint32_t i = 0; i < 600000; ++i) audio_trace_event(1, i, i & 0xFFFF);
    EXPECT_EQ(audio_trace_events_total(), 600000u);
    // Larger than the ring, so the count returned is bounded by the ring and not by the buffer.
    std::unique_ptr<AudioTraceEvent[]> ev(new AudioTraceEvent[1000000]);
    const int n = audio_trace_events_get(ev.get(), 1000000);
    ASSERT_EQ(n, AUDIO_TRACE_EVENTS);
    // The ring holds 524288 events, so after 600000 the oldest one left is 600000 - 524288 =
    // 75712.
    EXPECT_EQ(ev[0].sequence, 75712u);
    EXPECT_EQ(ev[n - 1].sequence, 599999u);
    for (int i = 1; i < n; ++i) ASSERT_EQ(ev[i].sequence, ev[i - 1].sequence + 1);
    EXPECT_EQ(ev[n - 1].value, 599999);
    EXPECT_EQ(audio_trace_events_get(ev.get(), 3), 3);
    EXPECT_EQ(ev[0].sequence, 599997u) << "a short copy is the newest events";
    EXPECT_EQ(audio_trace_events_get(nullptr, 3), 0);
    EXPECT_EQ(audio_trace_events_get(ev.get(), 0), 0);
    EXPECT_EQ(audio_trace_init(), 600000u) << "init reports what was recorded before";
    EXPECT_EQ(audio_trace_events_get(ev.get(), 10), 0);
}

TEST_F(AudioTrace, EventsStampTheFrameAndCountPumps) {
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    // Zero here stands for no pump so far, not for a starting minimum: otherwise the mark of 12
    // below could never appear.
    EXPECT_EQ(st.queue_lowater, 0) << "no pump yet";
    const int16_t f[4] = {1, 1, 2, 2};
    // Samples and frame number come before the events, as each event is stamped with the values
    // current when it is recorded.
    audio_trace_pcm(0, f, 2);
    audio_trace_note_frame(77);
    // For type 2 the argument is the queue level that moves both marks. The later types carry
    // arguments below 12, so the low mark would show it if one of them touched it.
    audio_trace_event(2, 735, 40);
    audio_trace_event(2, 735, 12);
    audio_trace_event(2, 735, 90);
    audio_trace_event(3, 8000, 0);
    audio_trace_event(4, 0, 0);
    audio_trace_event(5, 100, 0);
    audio_trace_event(6, 1764, 0);
    // Type 7 raises none of the counters checked here except the total: 3 pumps, 4 single events
    // and this one make 8.
    audio_trace_event(7, 123, 4);
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.pump_calls, 3u);
    EXPECT_EQ(st.queue_hiwater, 90);
    EXPECT_EQ(st.queue_lowater, 12);
    EXPECT_EQ(st.pump_skips, 1u);
    EXPECT_EQ(st.underruns, 1u);
    EXPECT_EQ(st.mutes, 1u);
    EXPECT_EQ(st.unmutes, 1u);
    EXPECT_EQ(st.events, 8u);
    AudioTraceEvent ev[8];
    ASSERT_EQ(audio_trace_events_get(ev, 8), 8);
    EXPECT_EQ(ev[0].frame, 77);
    EXPECT_EQ(ev[0].tap0_frames, 2u);
    EXPECT_EQ(ev[7].type, 7);
    EXPECT_EQ(ev[7].argument, 4);
}

TEST_F(AudioTrace, TapRates) {
    EXPECT_EQ(audio_trace_tap_rate(7), AUDIO_TRACE_DEFAULT_RATE);
    audio_trace_set_tap_rate(2, 48000);
    audio_trace_set_tap_rate(1, 0);
    audio_trace_set_tap_rate(5, 22050);
    EXPECT_EQ(audio_trace_tap_rate(2), 48000);
    EXPECT_EQ(audio_trace_tap_rate(1), AUDIO_TRACE_DEFAULT_RATE);
    audio_trace_init();
    EXPECT_EQ(audio_trace_tap_rate(2), 48000) << "init keeps the rates";
    // Restored by hand because the next test's init would keep 48000.
    audio_trace_set_tap_rate(2, AUDIO_TRACE_DEFAULT_RATE);
}

// The host output tap is written on the audio thread while the emulation thread records events
// and a report reads: totals add up exactly and every copied event is whole.
TEST_F(AudioTrace, ConcurrentWritersAndAReaderStayConsistent) {
    // Both writers spin on this flag, so that their writes overlap each other and the reads below.
    std::atomic<bool> go{false};
    std::thread audio([&] {
        const int16_t f[2] = {100, -100};
        while (!go) {
        }
        for (int i = 0; i < 200000; ++i) audio_trace_pcm(2, f, 1);
    });
    std::thread emu([&] {
        while (!go) {
        }
        // The argument is three times the value, and the value equals the sequence since this
        // thread alone records events after the init. A copy mixing two events breaks one of these
        // relations.
        for (uint32_t i = 0; i < 200000; ++i) audio_trace_event(8, i, i * 3u);
    });
    go = true;
    std::vector<AudioTraceEvent> ev(4096);
    int torn = 0;
    for (int k = 0; k < 50; ++k) {
        const int n = audio_trace_events_get(ev.data(), int(ev.size()));
        for (int i = 0; i < n; ++i)
            if (uint32_t(ev[i].argument) != uint32_t(ev[i].value) * 3u || uint64_t(uint32_t(ev[i].value)) != ev[i].sequence) torn++;
    }
    // Totals are exact only once both writers have finished. Nothing before the joins may return
    // early, as destroying a joinable std::thread ends the process.
    audio.join();
    emu.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(audio_trace_tap_total(2), 200000u);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.nonzero[2], 200000u);
    EXPECT_EQ(st.events, 200000u);
}

}  // namespace
