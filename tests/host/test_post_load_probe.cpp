// The post-load probe over a scripted machine: which VBlanks print a line, how a stall is
// reported when the GPU receives words again, the histogram's capacity, and the closing lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/savestate/post_load_probe.h"

namespace {

// The scripted machine: the GP0 word count of each sample (the arm's baseline first), the
// interrupt-check PC that goes with it, and one swap per sample.
struct Script {
    // Entry 0 is the baseline read on arming, so entry v belongs to VBlank v.
    std::vector<uint64_t> gp0;
    std::vector<uint32_t> pc;
    size_t next = 0;
};
Script s_script;

void scripted(PostLoadSample* out) {
    *out = {};
    // Past the end the last entry repeats. The script needs at least one entry before the sampler
    // runs, because size() - 1 would wrap on an empty one.
    const size_t k = s_script.next < s_script.gp0.size() ? s_script.next : s_script.gp0.size() - 1;
    out->gp0 = s_script.gp0[k];
    out->irq_pc = k < s_script.pc.size() ? s_script.pc[k] : 0x80010000u;
    // The offset of 4 keeps the two address histograms apart in the output.
    out->live_pc = out->irq_pc + 4;
    out->swaps = k;
    ++s_script.next;
}

class PostLoadProbe : public testing::Test {
protected:
    void SetUp() override {
        s_script = {};
        stream = std::tmpfile();
        post_load_probe_set_stream(stream);
        post_load_probe_set_sampler(scripted);
    }
    void TearDown() override {
        // The probe lets go of the stream before it is closed, so it never holds a dead FILE
        // pointer.
        post_load_probe_reset();
        post_load_probe_set_sampler(nullptr);
        post_load_probe_set_stream(nullptr);
        std::fclose(stream);
    }
    // Runs the probe over VBlanks whose GP0 counts advance except on the stalled ones (1-based).
    void run(int vblanks, const std::vector<int>& stalled, const std::vector<uint32_t>& pcs = {}) {
        // Each moving VBlank adds 7 words and a stalled one adds none: three VBlanks with the
        // second stalled give 100, 107, 107, 114.
        uint64_t gp0 = 100;
        s_script.gp0.push_back(gp0);
        s_script.pc.push_back(0);
        for (int v = 1; v <= vblanks; ++v) {
            bool st = false;
            for (int x : stalled) st |= x == v;
            if (!st) gp0 += 7;
            s_script.gp0.push_back(gp0);
            // The addresses repeat in a cycle from VBlank 1, so with ten of them VBlank 291 takes
            // the first again (290 % 10 = 0).
            s_script.pc.push_back(pcs.empty() ? 0x80020000u : pcs[(v - 1) % pcs.size()]);
        }
        // Arming takes the baseline sample, so the script must be complete by now.
        post_load_probe_arm_forced();
        for (int v = 1; v <= vblanks; ++v) post_load_probe_on_vblank(0, 1);
    }
    std::vector<std::string> lines() {
        // A stream that was being written must be flushed or repositioned before it is read. The
        // lines keep their newline, which is why expected texts end in one.
        std::fflush(stream);
        std::rewind(stream);
        std::vector<std::string> out;
        char buf[4096];
        while (std::fgets(buf, sizeof buf, stream)) out.emplace_back(buf);
        return out;
    }
    static std::vector<int> probe_numbers(const std::vector<std::string>& ls) {
        std::vector<int> n;
        for (const auto& l : ls) {
            int k = 0;
            // STALL_END, histogram and DONE lines have no # at this position, so the scan converts
            // nothing and they are skipped.
            if (std::sscanf(l.c_str(), "post_load_probe #%d:", &k) == 1) n.push_back(k);
        }
        return n;
    }
    FILE* stream = nullptr;
};

TEST_F(PostLoadProbe, PrintsTheFirst32EveryFifteenthAndTheLastThenDone) {
    run(POST_LOAD_PROBE_VBLANKS + 5, {});  // VBlanks after the last probe print nothing
    const auto ls = lines();
    std::vector<int> want;
    for (int k = 1; k <= 32; ++k) want.push_back(k);
    for (int k = 45; k <= 300; k += 15) want.push_back(k);
    EXPECT_EQ(probe_numbers(ls), want);
    ASSERT_FALSE(ls.empty());
    // 300 probes of 7 words make 2100; the five extra VBlanks are not counted.
    EXPECT_EQ(ls.back(), "post_load_probe DONE: n=300 swap_tot=300 skip_tot=0 dirty_tot=0 gp0_tot=2100\n");
    EXPECT_EQ(post_load_probe_remaining(), 0);
    // Counters print as their increase since the previous VBlank.
    EXPECT_NE(ls[0].find(" swap=1 "), std::string::npos) << ls[0];
    EXPECT_NE(ls[0].find(" gp0=7 "), std::string::npos) << ls[0];
}

TEST_F(PostLoadProbe, ATenVblankStallEndsInOneLineWithItsLengthAndHistograms) {
    std::vector<int> stalled;
    for (int v = 40; v < 50; ++v) stalled.push_back(v);
    run(60, stalled);
    const auto ls = lines();
    std::vector<int> want;
    for (int k = 1; k <= 32; ++k) want.push_back(k);
    // Every stalled VBlank prints. 45 is then both stalled and a fifteenth but prints once, hence
    // the sort and unique below.
    for (int k = 40; k < 50; ++k) want.push_back(k);
    want.push_back(45);  // also fifteenths
    want.push_back(60);
    std::vector<int> got = probe_numbers(ls);
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    EXPECT_EQ(got, want);
    int ends = 0;
    for (size_t k = 0; k < ls.size(); ++k) {
        if (ls[k].rfind("post_load_probe STALL_END", 0) != 0) continue;
        ++ends;
        // VBlanks 40 to 49 are the ten stalled ones, and 50 is the first where the count moves
        // again.
        EXPECT_EQ(ls[k].rfind("post_load_probe STALL_END at #50 after 10 vblanks (irq_pc=0x80020000", 0), 0u) << ls[k];
        ASSERT_LT(k + 2, ls.size());
        // The bytes C3 97 are the UTF-8 multiplication sign. The literal is split because a hex
        // escape would otherwise swallow the digits of 10.
        EXPECT_EQ(ls[k + 1], "post_load_probe stall_pcs (end): 0x80020000\xC3\x97" "10\n");
        EXPECT_EQ(ls[k + 2], "post_load_probe live_pcs (end): 0x80020004\xC3\x97" "10\n");
    }
    EXPECT_EQ(ends, 1);
}

TEST_F(PostLoadProbe, AStallStillRunningAtTheEndKeepsEightAddresses) {
    std::vector<int> stalled;
    // The stall covers the last probe, so no later VBlank can end it and the histograms come with
    // the closing lines instead.
    for (int v = 291; v <= 300; ++v) stalled.push_back(v);
    std::vector<uint32_t> pcs;
    for (uint32_t k = 0; k < 10; ++k) pcs.push_back(0x80030000u + 16 * k);  // ten distinct stall PCs
    run(300, stalled, pcs);
    const auto ls = lines();
    ASSERT_GE(ls.size(), 3u);
    const std::string& stall = ls[ls.size() - 3];
    EXPECT_EQ(stall.rfind("post_load_probe stall_pcs (done-still-stalled):", 0), 0u) << stall;
    size_t entries = 0;
    // Each histogram entry starts with a space and 0x, so counting those counts the addresses
    // kept.
    for (size_t at = stall.find(" 0x"); at != std::string::npos; at = stall.find(" 0x", at + 1)) ++entries;
    EXPECT_EQ(entries, static_cast<size_t>(POST_LOAD_PROBE_HIST));
    EXPECT_EQ(ls[ls.size() - 2].rfind("post_load_probe live_pcs (done-still-stalled):", 0), 0u);
    EXPECT_EQ(ls.back().rfind("post_load_probe DONE: n=300 ", 0), 0u);
    for (const auto& l : ls) EXPECT_EQ(l.find("STALL_END"), std::string::npos) << l;
}

TEST_F(PostLoadProbe, WithoutItsSwitchTheLoadHookDoesNotArm) {
    // The switch is read from the environment, so a value inherited from the shell has to go
    // first. The other tests use the forced arm, which does not need it.
    unsetenv("PSX_POST_LOAD_PROBE");
    post_load_probe_arm();
    post_load_probe_on_vblank(0, 1);
    EXPECT_EQ(post_load_probe_remaining(), 0);
    EXPECT_TRUE(lines().empty());
}

}  // namespace
