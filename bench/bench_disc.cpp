// Disc image read throughput: sequential raw sector reads (sectors per second) from a cue/bin
// dump and from CHD images of each codec, all made from the same generated disc at start-up.
// The fixture writers are tools, not product libraries, so their sources are compiled in here.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cdrom/chd_reader.h"
#include "cdrom/iso_reader.h"
#include "tools/chd_writer/chd_writer.cpp"
#include "tools/disc_image/disc_sectors.cpp"

namespace {

// Sector counts. At 75 sectors a second, 900 data sectors last 12 seconds, which is the 00:12:00
// index of track 2 in the cue text below; change the two together.
constexpr uint32_t kData = 900, kAudio = 600;

// Owns the temporary directory and keeps the raw image in memory, because chd() builds its files
// from it later.
struct Fixture {
    std::filesystem::path dir;
    std::vector<uint8_t> bin;
    Fixture() {
        std::string t = std::filesystem::temp_directory_path().string() + "/psx-bench-disc-XXXXXX";
        // mkdtemp fills in the X characters in place, so the template must be a writable string.
        if (!mkdtemp(t.data())) std::abort();
        dir = t;
        std::vector<uint8_t> cooked(size_t(kData) * 2048);
        // A fixed seed gives the same bytes on each run, so compression ratios stay comparable.
        uint32_t x = 1;
        for (size_t i = 0; i < cooked.size(); ++i) {
            x = x * 1103515245u + 12345u;
            // The 4096-byte cycle spans two 2048-byte sectors: the first is half noise, the second
            // all pattern. The pattern value changes every 64 bytes, from 16 at i = 1024 to 17 at
            // i = 1088.
            cooked[i] = static_cast<uint8_t>((i % 4096) < 1024 ? (x >> 24) : (i >> 6));  // part noise, part pattern
        }
        bin = disc_image::raw_from_cooked(cooked, 0, disc_image::SectorMode::Mode2Form1);
        const auto audio = disc_image::audio_sectors(kAudio, 4);
        // Audio follows the data with no gap, as both the cue and the CHD track list describe it.
        bin.insert(bin.end(), audio.begin(), audio.end());
        disc_image::write_file((dir / "d.bin").string(), bin);
        const std::string cue = "FILE \"d.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:12:00\n";
        disc_image::write_file((dir / "d.cue").string(), std::vector<uint8_t>(cue.begin(), cue.end()));
    }
    ~Fixture() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Builds the image on first request and reuses it when the library calls the benchmark again
    // to settle its iteration count. The name alone identifies the file, so each codec needs its
    // own.
    std::string chd(const char* name, uint32_t codec) {
        const auto p = dir / (std::string(name) + ".chd");
        if (!std::filesystem::exists(p)) {
            chd_writer::Track t1, t2;
            t1.type = "MODE2_RAW";
            t1.frames = kData;
            t2.type = "AUDIO";
            t2.frames = kAudio;
            chd_writer::Options opt;
            opt.codec = codec;
            std::string err;
            if (!chd_writer::write_cd(p.string(), bin, {t1, t2}, opt, &err)) std::abort();
        }
        return p.string();
    }
};

// Built on first use, so a run filtered to other benchmarks never generates the disc.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// One iteration reads the whole image in order. Opening it, and building any CHD for the path
// argument, happens before the timed loop.
void read_all(benchmark::State& state, const std::string& path) {
    PS1::ISOReader r;
    if (!r.Open(path)) {
        state.SkipWithError("image did not open");
        return;
    }
    const uint32_t n = r.GetSectorCount();
    uint8_t buf[2352];
    for (auto _ : state) {
        for (uint32_t lba = 0; lba < n; ++lba) {
            if (!r.ReadRawSector(lba, buf)) {
                state.SkipWithError("read failed");
                // The loop must be left at once after an error is reported from inside it.
                return;
            }
            benchmark::DoNotOptimize(buf[0]);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
    state.SetLabel("items = sectors");
}

void BM_disc_read_cue_bin(benchmark::State& state) { read_all(state, (fixture().dir / "d.cue").string()); }
void BM_disc_read_chd_none(benchmark::State& state) { read_all(state, fixture().chd("none", 0)); }
void BM_disc_read_chd_cdlz(benchmark::State& state) { read_all(state, fixture().chd("cdlz", CHD_CODEC_CD_LZMA)); }
void BM_disc_read_chd_cdzl(benchmark::State& state) { read_all(state, fixture().chd("cdzl", CHD_CODEC_CD_ZLIB)); }
void BM_disc_read_chd_cdzs(benchmark::State& state) { read_all(state, fixture().chd("cdzs", CHD_CODEC_CD_ZSTD)); }
void BM_disc_read_chd_cdfl(benchmark::State& state) { read_all(state, fixture().chd("cdfl", CHD_CODEC_CD_FLAC)); }

}  // namespace

BENCHMARK(BM_disc_read_cue_bin);
BENCHMARK(BM_disc_read_chd_none);
BENCHMARK(BM_disc_read_chd_cdlz);
BENCHMARK(BM_disc_read_chd_cdzl);
BENCHMARK(BM_disc_read_chd_cdzs);
BENCHMARK(BM_disc_read_chd_cdfl);
