// Launcher captures against their references in tests/launcher/data: a capture that strays is
// kept in the build folder (launcher_<name>.actual.png) to look at or to take as the new reference.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/gpu_png.h"
#include "tests/support/test_paths.h"

// How far a capture may stray from its reference: font edges may anti-alias differently.
inline constexpr int kChannelSlack = 24;
inline constexpr double kPixelShare = 0.002;

// A part of a capture, in pixels: a small change (a word of a label) is a large share of it.
struct ShotArea {
    int x = 0, y = 0, w = 0, h = 0;  // w or h 0: the whole capture
};

inline ::testing::AssertionResult looks_like(const std::string& name, const std::filesystem::path& shot,
                                             ShotArea area = {}) {
    const std::filesystem::path ref = psx_test::source_dir() / "tests/launcher/data" / (name + ".png");
    std::vector<uint8_t> a, b;
    int aw = 0, ah = 0, bw = 0, bh = 0;
    if (!psx_test::gpu_png_read(shot, &a, &aw, &ah)) return ::testing::AssertionFailure() << "no capture " << shot;
    const std::filesystem::path keep = psx_test::binary_dir() / ("launcher_" + name + ".actual.png");
    std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
    if (!psx_test::gpu_png_read(ref, &b, &bw, &bh))
        return ::testing::AssertionFailure() << "no reference " << ref << "; capture kept at " << keep;
    if (aw != bw || ah != bh)
        return ::testing::AssertionFailure() << name << ": " << aw << "x" << ah << " against " << bw << "x" << bh;
    if (area.w <= 0 || area.h <= 0) area = {0, 0, aw, ah};
    const int x1 = std::min(aw, area.x + area.w), y1 = std::min(ah, area.y + area.h);
    size_t off = 0, all = 0;
    for (int y = std::max(0, area.y); y < y1; ++y)
        for (int x = std::max(0, area.x); x < x1; ++x, ++all) {
            const size_t i = (size_t(y) * size_t(aw) + size_t(x)) * 3;
            for (size_t k = 0; k < 3; ++k)
                if (std::abs(int(a[i + k]) - int(b[i + k])) > kChannelSlack) {
                    ++off;
                    break;
                }
        }
    const double share = all ? double(off) / double(all) : 1.0;
    if (share > kPixelShare)
        return ::testing::AssertionFailure() << name << ": " << off << " pixels differ; capture kept at " << keep;
    return ::testing::AssertionSuccess();
}
