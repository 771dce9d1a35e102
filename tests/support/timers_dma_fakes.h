// Scripted devices behind the DMA controller: GP0 words recorded with the cycle they arrived and
// the interrupt status then, a GPU FIFO whose space the test switches, an MDEC and a CD-ROM drive
// with word queues.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

namespace dma_fake {

struct State {
    std::vector<uint32_t> gp0;
    std::vector<uint64_t> gp0_cycle;
    std::vector<uint32_t> gp0_istat;  // I_STAT as each word arrived
    void (*on_gp0)(size_t index) = nullptr;  // called after each word is recorded
    std::vector<uint32_t> spu_written;
    bool gpu_space = true;
    uint32_t gpu_next_event = 0xFFFFFFFFu;
    bool mdec_in_ready = true;
    std::deque<uint32_t> mdec_out;
    std::vector<uint32_t> mdec_in;
    std::deque<uint32_t> cd_words;
    int cd_lba = -1;
    // The MDEC's source-faithful model as the reference DMA machine sees it: on or off, the
    // cycles it was clocked with (one entry per step), and the word offset each output word gets.
    bool mdec_source = false;
    std::vector<uint32_t> mdec_steps;
    std::deque<int32_t> mdec_out_offsets;
    // The reference GPU's answers to the reference DMA machine (see gpu_rows): whether it takes
    // the next block or node, and the VRAM words its current upload expects.
    int gpu_ll_ready = 1;
    uint32_t gpu_upload_words = 0;
    std::vector<uint32_t> ll_nodes;  // node addresses the GPU was told about
};

// Installs the fakes behind the DMA controller and returns their state (fresh each call).
State& install();
void uninstall();
// Gives the reference DMA machine the reference GPU's readiness answer (on), or takes it away
// (off: the GPU channel runs natively, the default).
void gpu_rows(bool on);

} // namespace dma_fake
