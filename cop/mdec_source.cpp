/* The MDEC's source-faithful model: a cycle-budget decoder with 32-word input and output FIFOs
 * that decodes one 8x8 block at a fixed cost and shifts each colour word's RAM destination so
 * that DMA assembles whole macroblocks. mdec.cpp routes every register and DMA entry point here
 * while PSX_MDEC_SOURCE_MODEL names a model; the DMA controller's catch-up drives its clock.
 * Emulation thread only. A state the model does not cover ends the run with exit code 2. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cop/mdec.h"
#include "cop/mdec_internal.h"
#include "core/dma.h"
#include "core/dma_source_machine.h"
#include "core/psx_cycles.h"

MdecSourceState g_mdec_source;

namespace {

constexpr uint32_t FIFO_WORDS = 32, PIXEL_WORDS = 48, COEFF_SLOTS = 64;
constexpr uint16_t END_CODE = 0xFE00, NO_WORDS = 0xFFFF;
constexpr int32_t CLOCK_CAP = 128;
constexpr uint32_t MAX_ADVANCE = 1000000;
enum Phase : uint32_t { IDLE = 0, COMMAND = 1, PARAMS = 2, BLOCK_COST = 3, OUTPUT = 4 };

SourceMdec& m() { return g_mdec_source.source_mdec; }
inline bool colour_command(uint32_t cmd) { return (cmd >> 28) & 1; }

[[noreturn]] void stop(const char* message) {
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::exit(2);
}

// Ends every operation that ran the model.
void check_qualified() {
    if (m().unqualified) stop("[mdec-source] unqualified operation or decode\n");
}

void push_in(uint32_t w) {
    SourceMdec& s = m();
    s.in_fifo[(s.in_read + s.in_count) % FIFO_WORDS] = w;
    ++s.in_count;
}

// Takes the oldest word of a 32-word ring.
uint32_t pop(const uint32_t* fifo, uint32_t& read, uint32_t& count) {
    const uint32_t w = fifo[read];
    read = (read + 1) % FIFO_WORDS;
    --count;
    return w;
}
uint32_t pop_in() { return pop(m().in_fifo, m().in_read, m().in_count); }
uint32_t pop_out() { return pop(m().out_fifo, m().out_read, m().out_count); }

void start_command() {
    SourceMdec& s = m();
    switch (s.command >> 29) {
    case 1:
        s.out_read = s.out_count = 0;
        s.coef_pos = s.coeff_count = s.pixel_words = 0;
        if (colour_command(s.command)) {
            s.block_index = 0;
            s.ram_row_words = ((s.command >> 27) & 3) == 2 ? 6 : 4;
        } else {
            s.block_index = 2;
            s.ram_row_words = 0;
        }
        s.ram_row = 0;
        s.ram_countdown = s.ram_row_words;
        s.words_left = uint16_t((s.command & 0xFFFF) - 1);
        s.phase = PARAMS;
        break;
    case 2:
        s.quant_pos = 0;
        s.words_left = (s.command & 1) ? 31 : 15;
        s.phase = PARAMS;
        break;
    case 3:
        s.scale_pos = 0;
        s.words_left = 31;
        s.phase = PARAMS;
        break;
    default:
        s.words_left = uint16_t(s.command & 0xFFFF);
        s.phase = IDLE;
        break;
    }
}

// One halfword of decode data; true when it completed a block.
bool collect(uint16_t h) {
    SourceMdec& s = m();
    if (s.coef_pos == 0 && h == END_CODE) return false;  // filler between blocks
    if (s.coeff_count >= COEFF_SLOTS) {
        s.unqualified = 1;
        return false;
    }
    s.coeff_list[s.coeff_count++] = h;
    if (s.coef_pos == 0) {
        s.coef_pos = 1;
        return false;
    }
    if (h != END_CODE) {
        s.coef_pos += (h >> 10) + 1;
        if (s.coef_pos <= 63) return false;
    }
    s.coef_pos = 0;
    const uint32_t n = s.decode_slot(s.slot_user, s.command, s.block_index, s.coeff_list, s.coeff_count, s.pixel_buf);
    if (n > PIXEL_WORDS) {
        s.unqualified = 1;
        return true;
    }
    s.coeff_count = 0;
    if (s.block_index > 1) s.pixel_words = n;
    s.block_index = colour_command(s.command) ? (s.block_index + 1) % 6 : 2;
    return true;
}

void parameter_word(uint32_t w) {
    SourceMdec& s = m();
    switch (s.command >> 29) {
    case 2:
        s.table_slot(s.slot_user, 2, s.quant_pos, w);
        s.quant_pos = (s.quant_pos + 4) % 128;
        if (s.words_left == NO_WORDS) s.phase = IDLE;
        break;
    case 3:
        s.table_slot(s.slot_user, 3, s.scale_pos, w);
        s.scale_pos = (s.scale_pos + 2) % 64;
        if (s.words_left == NO_WORDS) s.phase = IDLE;
        break;
    default: {
        s.pixel_words = 0;
        bool completed = collect(uint16_t(w));
        completed |= collect(uint16_t(w >> 16));
        if (completed) s.clock -= int32_t(s.block_cost);
        s.phase = BLOCK_COST;
        break;
    }
    }
}

// Steps until the model must wait for words, budget or output room.
void run() {
    SourceMdec& s = m();
    for (;;) {
        switch (s.phase) {
        case IDLE:
            if (s.in_count == 0) {
                s.in_command = 0;
                return;
            }
            s.command = pop_in();
            s.phase = COMMAND;
            s.in_command = 1;
            s.clock -= 1;
            break;
        case COMMAND:
            if (s.clock <= 0) return;
            start_command();
            break;
        case PARAMS:
            if (s.in_count == 0) return;
            {
                const uint32_t w = pop_in();
                s.words_left = uint16_t(s.words_left - 1);
                parameter_word(w);
            }
            if (s.unqualified) return;
            break;
        case BLOCK_COST:
            if (s.clock <= 0) return;
            s.pixel_read = 0;
            s.phase = OUTPUT;
            break;
        default:
            while (s.pixel_read < s.pixel_words && s.out_count < FIFO_WORDS) {
                s.out_fifo[(s.out_read + s.out_count) % FIFO_WORDS] = s.pixel_buf[s.pixel_read++];
                ++s.out_count;
            }
            if (s.pixel_read < s.pixel_words) return;
            s.phase = s.words_left != NO_WORDS ? PARAMS : IDLE;
            break;
        }
    }
}

void cap_clock() {
    if (m().clock > CLOCK_CAP) m().clock = CLOCK_CAP;
}

void data_write(uint32_t value, bool from_cpu) {
    SourceMdec& s = m();
    if (s.in_count < FIFO_WORDS) push_in(value);  // a full FIFO drops the word
    if (from_cpu && s.in_command == 0 && s.clock <= 0) s.clock = 1;
    cap_clock();
    run();
    check_qualified();
}

// The control register's reset keeps the FIFO contents, the pixel buffer, the RAM offset
// counters, the tables and the chroma blocks.
void reset_model() {
    SourceMdec& s = m();
    s.command = 0;
    s.words_left = 0;
    s.clock = 0;
    s.quant_pos = s.scale_pos = s.block_index = s.pixel_words = 0;
    s.unqualified = 0;
    s.phase = IDLE;
    s.in_command = s.coef_pos = s.coeff_count = 0;
    s.in_read = s.in_count = s.out_read = s.out_count = 0;
}

// A colour block fills the FIFO before DMA may take it. A monochrome block is 8 or 16 words, less
// than the FIFO holds, and once the command has ended nothing more comes to fill it: waiting for
// a full FIFO would hang a program that reads one block, or a stream's last words in blocks
// smaller than the FIFO, by DMA, which the console serves.
bool out_request() {
    const SourceMdec& s = m();
    if (!(s.control >> 29 & 1) || s.out_count == 0) return false;
    return s.out_count == FIFO_WORDS || !colour_command(s.command) || !s.in_command;
}

// Bits 16-18 as the console numbers blocks (Y1-Y4 0-3, Cr 4, Cb 5): the block being collected
// next, 4 throughout a monochrome decode, after a reset and between decodes.
uint32_t current_block() {
    const SourceMdec& s = m();
    return colour_command(s.command) ? (s.block_index + 4) % 6 : 4;
}

uint32_t status_word() {
    const SourceMdec& s = m();
    uint32_t v = s.words_left | current_block() << 16;
    v |= ((s.command >> 25) & 0xF) << 23;
    if (out_request()) v |= 1u << 27;
    if (mdec_source_dma_write_ready()) v |= 1u << 28;
    if (s.in_command) v |= 1u << 29;
    if (s.in_count == FIFO_WORDS) v |= 1u << 30;
    if (s.out_count == 0) v |= 1u << 31;
    return v;
}

// Bytes into little-endian words.
void pack(const uint8_t* bytes, uint32_t n, uint32_t* words) {
    for (uint32_t i = 0; i < n / 4; ++i)
        words[i] = uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 | uint32_t(bytes[4 * i + 2]) << 16 |
                   uint32_t(bytes[4 * i + 3]) << 24;
}

uint32_t emit_colour(uint32_t command, uint32_t block_index, const int16_t* y, uint32_t* out) {
    const uint32_t depth = (command >> 27) & 3;
    const bool sgn = (command >> 26) & 1, bit15 = (command >> 25) & 1;
    const int row_off = block_index >= 4 ? 8 : 0, col_off = (block_index & 1) ? 8 : 0;
    uint8_t bytes[192];
    uint8_t* o = bytes;
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 8; ++x) {
            const int ci = ((r + row_off) / 2) * 8 + (x + col_off) / 2;
            o = mdec_colour_pixel(o, y[r * 8 + x], g_mdec_source.source_cr[ci], g_mdec_source.source_cb[ci], depth, sgn, bit15);
        }
    const uint32_t n = uint32_t(o - bytes);
    pack(bytes, n, out);
    return n / 4;
}

uint32_t emit_mono(uint32_t command, const int16_t* blk, uint32_t* out) {
    const bool sgn = (command >> 26) & 1;
    uint8_t bytes[64];
    uint32_t n = 0;
    if (((command >> 27) & 3) == 0) {
        for (int i = 0; i < 32; ++i) {
            auto nib = [](int v) {
                const int q = (v + 136) >> 4;
                return q > 15 ? 15 : q;
            };
            const uint8_t b = uint8_t(nib(blk[2 * i]) | nib(blk[2 * i + 1]) << 4);
            bytes[n++] = sgn ? uint8_t(b ^ 0x88) : b;
        }
    } else {
        for (int i = 0; i < 64; ++i) bytes[n++] = sgn ? uint8_t(blk[i]) : uint8_t(blk[i] + 128);
    }
    pack(bytes, n, out);
    return n / 4;
}

}  // namespace

extern "C" {

uint32_t source_decode_block(void*, uint32_t command, uint32_t block_index, const uint16_t* coeff_list,
                             uint32_t coeff_count, uint32_t* pixel_buf) {
    const bool colour = colour_command(command);
    const uint8_t* qt = colour && block_index <= 1 ? g_mdec.mdec.quant_chroma : g_mdec.mdec.quant_luma;
    alignas(16) int16_t blk[64];
    uint32_t pos = 0;
    if (!mdec_dequantise_block(blk, qt, coeff_list, &pos, coeff_count)) return 0;
    // The raw scale table is entry i = halfword i; the transform takes it transposed.
    alignas(16) int16_t scale[64];
    for (int i = 0; i < 64; ++i) scale[(i % 8) * 8 + i / 8] = g_mdec.mdec.scale[i];
    idct_block_sse2(blk, scale);
    if (!colour) return emit_mono(command, blk, pixel_buf);
    if (block_index <= 1) {
        std::memcpy(block_index == 0 ? g_mdec_source.source_cr : g_mdec_source.source_cb, blk, sizeof blk);
        return 0;
    }
    if (block_index == 2) {
        ++g_mdec_counts.mdec_decode_count;
        g_mdec.mdec_last_color_decode_cycle = int64_t(psx_cycles_count());
    }
    return emit_colour(command, block_index, blk, pixel_buf);
}

void source_table_word(void*, uint32_t kind, uint32_t position, uint32_t word) {
    if (kind == 2) {
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t p = (position + i) % 128;
            (p < 64 ? g_mdec.mdec.quant_luma : g_mdec.mdec.quant_chroma)[p % 64] = uint8_t(word >> (8 * i));
        }
    } else if (kind == 3) {
        g_mdec.mdec.scale[position % 64] = int16_t(uint16_t(word));
        g_mdec.mdec.scale[(position + 1) % 64] = int16_t(uint16_t(word >> 16));
    }
}

void mdec_source_advance(uint32_t cycles) {
    if (!mdec_source_active()) return;
    check_qualified();
    SourceMdec& s = m();
    if (cycles > MAX_ADVANCE) {
        s.unqualified = 1;
        check_qualified();
    }
    const int64_t c = int64_t(s.clock) + cycles;
    s.clock = int32_t(c > CLOCK_CAP ? CLOCK_CAP : c);
    run();
    check_qualified();
}

uint32_t mdec_source_dma_read(int32_t* offset) {
    // Only the model's own DMA path asks for an offset; reaching here without it is a wiring
    // fault of the reference mode, reported like the model's other stops rather than a crash.
    if (!mdec_source_active()) stop("[mdec-source] DMA output read while the source-faithful model is off\n");
    SourceMdec& s = m();
    if (s.out_count == 0) {
        if (offset) *offset = 0;
        return 0;
    }
    const uint32_t w = pop_out();
    const int32_t rw = s.ram_row_words;
    int32_t off = int32_t(s.ram_row & 7) * rw;
    if (s.ram_row & 8) off -= 7 * rw;
    s.ram_countdown = uint8_t(s.ram_countdown - 1);
    if (s.ram_countdown == 0) {
        s.ram_countdown = s.ram_row_words;
        s.ram_row = uint8_t(s.ram_row + 1);
    }
    cap_clock();
    run();
    check_qualified();
    if (offset) *offset = off;
    return w;
}

}  // extern "C"

void mdec_source_init(int block_cost) {
    std::memset(g_mdec.mdec.quant_luma, 0, sizeof g_mdec.mdec.quant_luma);
    std::memset(g_mdec.mdec.quant_chroma, 0, sizeof g_mdec.mdec.quant_chroma);
    std::memset(g_mdec.mdec.scale, 0, sizeof g_mdec.mdec.scale);
    psx_record_reset(g_mdec_source);
    g_mdec_settings.source_mdec_enabled = 1;
    SourceMdec& s = m();
    s.block_cost = uint32_t(block_cost);
    s.decode_slot = source_decode_block;
    s.table_slot = source_table_word;
}

void mdec_source_write(uint32_t address, uint32_t value) {
    if (address & 4) {
        m().control = value & 0x7FFFFFFFu;
        if (value & 0x80000000u) reset_model();
        check_qualified();
        return;
    }
    data_write(value, true);
}

uint32_t mdec_source_read(uint32_t address) {
    // The DMA machine drives the model's clock at its grid: a read between two edges must see
    // what the model did up to the read's cycle, as a command word 1 cycle after its write.
    if (dma_src_active()) dsm_bring_to(psx_cycles_count());
    if (address & 4) return g_mdec.mdec.last_status = status_word();
    return m().out_count ? pop_out() : 0;
}

int mdec_source_dma_write_ready() {
    const SourceMdec& s = m();
    // Idle, the next word is a command: a program may send its commands by DMA as well.
    const bool wants_word = s.in_command == 0 || s.words_left != NO_WORDS;
    return (s.control >> 30 & 1) && s.in_count == 0 && wants_word;
}

int mdec_source_dma_read_ready() { return out_request(); }

void mdec_source_dma_write_word(uint32_t word) { data_write(word, false); }

uint32_t mdec_source_dma_write_words(const uint32_t* words, uint32_t count) {
    uint32_t n = 0;
    while (n < count && m().in_count < FIFO_WORDS) {
        push_in(words[n++]);
        run();
        check_qualified();
    }
    return n;
}

uint32_t mdec_source_dma_read_words(uint32_t* words, uint32_t count) {
    uint32_t n = 0;
    while (n < count && m().out_count != 0) words[n++] = mdec_source_dma_read(nullptr);
    return n;
}

// ---- save-state tail ------------------------------------------------------------------------

namespace {
inline void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
const uint8_t MAGIC[4] = {'S', 'M', 'F', '1'};

// The tail's 32-bit fields from in_read to scale_pos, in their order at 0x1C8.
uint32_t* counters(SourceMdec& s, int i) {
    uint32_t* f[] = {&s.in_read,    &s.in_count,    &s.out_read,    &s.out_count,  &s.command,
                     &s.control,    &s.phase,       &s.in_command,  &s.coef_pos,   &s.coeff_count,
                     &s.block_index, &s.pixel_words, &s.pixel_read, &s.quant_pos,  &s.scale_pos};
    return f[i];
}
constexpr int COUNTERS = 15;
}  // namespace

void mdec_source_tail_write(uint8_t* b) {
    SourceMdec& s = m();
    std::memcpy(b, MAGIC, 4);
    wr32(b + 0x004, s.block_cost);
    for (uint32_t i = 0; i < FIFO_WORDS; ++i) wr32(b + 0x008 + 4 * i, s.in_fifo[i]);
    for (uint32_t i = 0; i < FIFO_WORDS; ++i) wr32(b + 0x088 + 4 * i, s.out_fifo[i]);
    for (uint32_t i = 0; i < PIXEL_WORDS; ++i) wr32(b + 0x108 + 4 * i, s.pixel_buf[i]);
    for (int i = 0; i < COUNTERS; ++i) wr32(b + 0x1C8 + 4 * i, *counters(s, i));
    wr32(b + 0x204, uint32_t(s.clock));
    b[0x208] = uint8_t(s.words_left);
    b[0x209] = uint8_t(s.words_left >> 8);
    for (uint32_t i = 0; i < COEFF_SLOTS; ++i) {
        b[0x20A + 2 * i] = uint8_t(s.coeff_list[i]);
        b[0x20B + 2 * i] = uint8_t(s.coeff_list[i] >> 8);
    }
    b[0x28A] = s.ram_row;
    b[0x28B] = s.ram_countdown;
    b[0x28C] = s.ram_row_words;
    wr32(b + 0x28D, s.unqualified);
    for (int i = 0; i < 64; ++i) {
        b[0x291 + 2 * i] = uint8_t(g_mdec_source.source_cr[i]);
        b[0x292 + 2 * i] = uint8_t(uint16_t(g_mdec_source.source_cr[i]) >> 8);
        b[0x311 + 2 * i] = uint8_t(g_mdec_source.source_cb[i]);
        b[0x312 + 2 * i] = uint8_t(uint16_t(g_mdec_source.source_cb[i]) >> 8);
    }
}

bool mdec_source_tail_valid(const uint8_t* b, uint32_t size) {
    if (size != MDEC_SOURCE_TAIL_BYTES || std::memcmp(b, MAGIC, 4) != 0) return false;
    const uint32_t cost = m().block_cost;
    if (rd32(b + 0x004) != cost) return false;
    auto f = [&](int i) { return rd32(b + 0x1C8 + 4 * i); };
    // in_read, in_count, out_read, out_count, command, control, phase, in_command, coef_pos,
    // coeff_count, block_index, pixel_words, pixel_read, quant_pos, scale_pos
    if (f(0) > 31 || f(1) > 32 || f(2) > 31 || f(3) > 32) return false;
    if (f(6) > 4 || f(7) > 1 || f(8) > 64 || f(9) > 64) return false;
    const int32_t clock = int32_t(rd32(b + 0x204));
    if (clock < -int32_t(cost) || clock > CLOCK_CAP) return false;
    if (f(10) > 5 || f(11) > 48 || f(12) > 48 || f(13) > 127 || f(14) > 63) return false;
    return rd32(b + 0x28D) == 0;
}

void mdec_source_tail_apply(const uint8_t* b) {
    SourceMdec& s = m();
    for (uint32_t i = 0; i < FIFO_WORDS; ++i) s.in_fifo[i] = rd32(b + 0x008 + 4 * i);
    for (uint32_t i = 0; i < FIFO_WORDS; ++i) s.out_fifo[i] = rd32(b + 0x088 + 4 * i);
    for (uint32_t i = 0; i < PIXEL_WORDS; ++i) s.pixel_buf[i] = rd32(b + 0x108 + 4 * i);
    for (int i = 0; i < COUNTERS; ++i) *counters(s, i) = rd32(b + 0x1C8 + 4 * i);
    s.clock = int32_t(rd32(b + 0x204));
    s.words_left = uint16_t(b[0x208] | b[0x209] << 8);
    for (uint32_t i = 0; i < COEFF_SLOTS; ++i) s.coeff_list[i] = uint16_t(b[0x20A + 2 * i] | b[0x20B + 2 * i] << 8);
    s.ram_row = b[0x28A];
    s.ram_countdown = b[0x28B];
    s.ram_row_words = b[0x28C];
    s.unqualified = 0;
    for (int i = 0; i < 64; ++i) {
        g_mdec_source.source_cr[i] = int16_t(uint16_t(b[0x291 + 2 * i] | b[0x292 + 2 * i] << 8));
        g_mdec_source.source_cb[i] = int16_t(uint16_t(b[0x311 + 2 * i] | b[0x312 + 2 * i] << 8));
    }
}
