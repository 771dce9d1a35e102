// The real product plays sound: Gale_Harbor runs our tone program from a disc image with SDL's
// disk audio driver standing in for the sound card, and the file the driver writes (raw samples
// in the format the device was opened with: signed 16-bit little-endian stereo at 44,100 Hz)
// holds the program's two tones, 441 Hz on the left and 882 Hz at half level on the right.
#include "tests/support/input_audio_analysis.h"
#include "tests/support/product_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<double> channel(const std::vector<int16_t>& stereo, size_t first, size_t frames, int side) {
    std::vector<double> out;
    for (size_t i = first; i < first + frames && 2 * i + 1 < stereo.size(); i++) out.push_back(stereo[2 * i + side]);
    return out;
}

TEST(ProductAudio, ToneProgramIsWrittenByTheDiskAudioDriver) {
    psx_test::ProductRun run;
    const fs::path dir = run.dir();
    const fs::path tone = psx_test::binary_dir() / "guest" / "spu_tone" / "spu_tone.exe";
    ASSERT_TRUE(fs::exists(tone)) << tone << " (the MIPS cross compiler builds it)";
    fs::create_directories(dir / "iso");
    fs::copy_file(tone, dir / "iso" / "TONE.EXE");
    psx_test::write_file(dir / "iso" / "SYSTEM.CNF", "BOOT = cdrom:\\TONE.EXE;1\r\n");
    ASSERT_TRUE(run.make_iso("iso", "tone.iso")) << "genisoimage is needed";

    // The ring's target fill comes from the player's buffer setting; a short one leaves little
    // sound unplayed in the ring when the program ends and the session closes the device.
    run.write_settings("[audio]\nbuffer_ms = 60\n");

    // A hidden window on SDL's dummy video driver: a session with a window, so the audio device
    // opens, and no display needed. The disk driver's default delay makes it take one period's
    // worth of sound per period of wall time, as a sound card does (a delay of 0 would have it
    // pull as fast as it can and find the ring empty most of the time).
    const fs::path raw = dir / "sound.raw";
    const psx_test::ProductRunResult r =
        run.run({"--no-launcher", "--hidden-window", "--disc", (dir / "tone.iso").string()},
                {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw.string()});
    const std::string& out = r.out;
    ASSERT_EQ(r.code, 0) << out;
    EXPECT_NE(out.find("tty: done"), std::string::npos) << out;
    EXPECT_EQ(out.find("no sound"), std::string::npos) << out;

    const std::vector<uint8_t> bytes = psx_test::read_bytes(raw);
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    size_t first = 0;
    while (2 * first < pcm.size() && pcm[2 * first] == 0) first++;
    // The ring plays nothing until it holds its target fill; past that, skip the 3 ms ramp and
    // the voice's attack. The program sounds for 30 fields (0.5 s), of which the device has
    // played more than the analysed 8,192 frames (186 ms) by the time the session ends.
    const size_t skip = 500, frames = 8192;
    ASSERT_GE(pcm.size() / 2, first + skip + frames) << "too little sound in " << bytes.size() << " bytes\n" << out;
    const input_test::ToneReport left = input_test::analyse_tone(channel(pcm, first + skip, frames, 0), 44100.0);
    const input_test::ToneReport right = input_test::analyse_tone(channel(pcm, first + skip, frames, 1), 44100.0);
    // 1 %: the ring stretches or shrinks its output by up to 0.5 % to hold its fill, and the
    // peak estimate of an 8,192-point block adds a few tenths of a percent.
    EXPECT_NEAR(left.frequency_hz, 441.0, 441.0 * 0.01);
    EXPECT_NEAR(right.frequency_hz, 882.0, 882.0 * 0.01);
    // The 14,000-peak sine at full voice and main volume on the left, half voice volume on the
    // right. 10 %: the 4-bit ADPCM steps, the ring's interpolation and a short underrun fade
    // the wall clock may put into the block all move the level by a few percent.
    const double full = 14000.0 / std::sqrt(2.0);
    EXPECT_NEAR(left.rms, full, full * 0.1);
    EXPECT_NEAR(right.rms, full / 2, full / 2 * 0.1);
}

}  // namespace
