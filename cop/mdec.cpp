/* MDEC device: the data and status/control registers, the command layer with its parameter and
 * output buffers, the status word, the DMA entry points, reset and initialisation, activity
 * queries for the GPU core and host, and the debug views. The decode arithmetic is in
 * mdec_decode.cpp and the save-state section in mdec_state.cpp. */
#include "cop/mdec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cop/mdec_internal.h"
#include "core/fatal_stop.h"
#include "core/psx_cycles.h"

// Words written to the data port or by DMA meet in one command layer: outside a command a word is
// taken as a command, and after that words fill the parameter buffer until the expected count is
// reached. The word that completes the count runs the command at once, and a decode leaves its
// result in the output buffer for the port or DMA to drain. g_mdec holds the registers and
// positions, g_mdec_buffers the growing storage behind them. When the source model is enabled, the
// port and DMA entry points pass the call to it before touching this state. mdec_init must run
// first, as it sets the tables and chooses between the two.
MdecState g_mdec;
MdecBuffers g_mdec_buffers;
MdecCounts g_mdec_counts;
MdecSettings g_mdec_settings;

namespace {

// 10 ms and 5 ms of guest time at 33,868,800 cycles per second.
constexpr uint64_t WINDOW_CYCLES = 338688, HALF_WINDOW_CYCLES = 169344;

inline bool output_pending() { return g_mdec.mdec.out_pos < g_mdec.mdec.out_len; }

// Clearing the expected count makes collecting() false, so the next data word is read as a
// command.
void end_command() {
    g_mdec.mdec.param_expected = g_mdec.mdec.param_received = 0;
    g_mdec.mdec.busy = 0;
}

// The top three bits select the command. Counts are in halfwords: 0x30000020 is command 1 with 32
// words, so 64 halfwords, at depth 2. The format bits are taken from every command word, including
// one with no function, and so show in the status.
void command_word(uint32_t w) {
    g_mdec.mdec.command = w;
    g_mdec.mdec.current_block = 4;
    g_mdec.mdec.busy = 1;
    g_mdec.mdec.param_received = 0;
    g_mdec.mdec.set_bit15 = (w >> 25) & 1;
    g_mdec.mdec.is_signed = (w >> 26) & 1;
    g_mdec.mdec.depth = (w >> 27) & 3;
    switch (w >> 29) {
    case 1: g_mdec.mdec.param_expected = 2 * (w & 0xFFFF); break;
    // Quantisation tables are bytes: 32 halfwords hold the luma table alone, 64 hold luma and
    // chroma.
    case 2: g_mdec.mdec.param_expected = (w & 1) ? 64 : 32; break;
    case 3: g_mdec.mdec.param_expected = 64; break;
    default: end_command(); return;
    }
    // A command without parameters would never reach the word that runs it, so it ends here. So
    // does one whose buffer cannot be grown, and its parameters would then be read as commands.
    if (g_mdec.mdec.param_expected == 0 || !mdec_grow_params(g_mdec.mdec.param_expected)) end_command();
}

// Runs inside the write that delivered the last parameter, so the decode takes no guest time of
// its own here. The command word is kept afterwards because status_word still looks at its number.
void execute_command() {
    const uint32_t op = g_mdec.mdec.command >> 29;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(g_mdec_buffers.params);  // host is little-endian
    if (op == 2) {
        // With bit 0 of the command clear only 64 bytes were sent, and the luma table serves for
        // chroma too.
        std::memcpy(g_mdec.mdec.quant_luma, bytes, 64);
        if (g_mdec.mdec.command & 1) std::memcpy(g_mdec.mdec.quant_chroma, bytes + 64, 64);
        else std::memcpy(g_mdec.mdec.quant_chroma, g_mdec.mdec.quant_luma, 64);
    } else if (op == 3) {
        // Kept whole: the transform multiplies by the full 16-bit entries.
        for (int i = 0; i < 64; ++i) g_mdec.mdec.scale[(i % 8) * 8 + i / 8] = int16_t(g_mdec_buffers.params[i]);
    } else if (op == 1) {
        execute_decode();
    }
    end_command();
}

inline bool collecting() { return g_mdec.mdec.busy && g_mdec.mdec.param_received < g_mdec.mdec.param_expected; }

void data_word(uint32_t w) {
    if (!collecting()) {
        command_word(w);
        return;
    }
    // The low half comes first. The high half is stored only if it is still expected, which keeps
    // the index inside what mdec_grow_params reserved.
    g_mdec_buffers.params[g_mdec.mdec.param_received++] = uint16_t(w);
    if (g_mdec.mdec.param_received < g_mdec.mdec.param_expected) g_mdec_buffers.params[g_mdec.mdec.param_received++] = uint16_t(w >> 16);
    if (g_mdec.mdec.param_received >= g_mdec.mdec.param_expected) execute_command();
}

uint32_t status_word() {
    // The parameter counter counts down past 0 to 0xFFFF at the end of a command that takes
    // parameters; a command of no function (a reset leaves command 0) shows its own low half.
    const uint32_t op = g_mdec.mdec.command >> 29;
    const uint32_t idle_words = op >= 1 && op <= 3 ? 0xFFFFu : g_mdec.mdec.command & 0xFFFFu;
    // Shows the words still to come minus one: 64 halfwords expected and none received gives 31,
    // and the last outstanding word gives 0.
    uint32_t s = collecting() ? ((g_mdec.mdec.param_expected - g_mdec.mdec.param_received + 1) / 2 - 1) & 0xFFFF : idle_words;
    const bool pending = output_pending();
    s |= uint32_t(g_mdec.mdec.current_block & 7) << 16;
    s |= uint32_t(g_mdec.mdec.set_bit15) << 23;
    s |= uint32_t(g_mdec.mdec.is_signed) << 24;
    s |= uint32_t(g_mdec.mdec.depth & 3) << 25;
    // The two request bits exclude each other: output is requested only while some is pending,
    // input only when none is, each subject to its enable bit.
    if (pending && g_mdec.mdec.dma_out_enable) s |= 1u << 27;
    if (!pending && g_mdec.mdec.dma_in_enable) s |= 1u << 28;
    // A command has already finished when its output appears, so a backlog of more than 128 bytes
    // also counts as busy.
    if (g_mdec.mdec.busy || g_mdec.mdec.out_len - g_mdec.mdec.out_pos > 128) s |= 1u << 29;
    if (pending) s |= 1u << 30;
    else s |= 1u << 31;
    return s;
}

// The control register's reset: the tables and the buffers stay.
void reset_device() {
    // Builds a fresh record, carries the three tables over and replaces the old record whole. The
    // time of the last colour decode lies outside this record, so the activity queries are
    // unaffected by a control reset.
    MdecRecord fresh;
    psx_record_reset(fresh);
    std::memcpy(fresh.quant_luma, g_mdec.mdec.quant_luma, 64);
    std::memcpy(fresh.quant_chroma, g_mdec.mdec.quant_chroma, 64);
    std::memcpy(fresh.scale, g_mdec.mdec.scale, sizeof fresh.scale);
    g_mdec.mdec = fresh;
}

// The output buffer holds a colour macroblock as 16 rows of 16 pixels, the order DMA channel 1
// stores it in. The data port itself gives the four 8x8 luma blocks one after another, each
// whole, row after row: the offset of the port's next word within the buffer.
uint32_t port_word_offset() {
    const uint32_t depth = g_mdec.mdec.depth, pos = g_mdec.mdec.out_pos;
    // Depths below 2 are not colour macroblocks and keep the stored order, as does a position that
    // is not on a word boundary.
    if (depth < 2 || pos % 4) return pos;
    const uint32_t row_words = depth == 3 ? 4 : 6, unit = row_words * 4 * 32;  // words per 8-pixel row; bytes per macroblock
    const uint32_t base = pos - pos % unit;
    // Less than a whole macroblock from base on cannot be rearranged, because the computed offset
    // could lie past the end of the output.
    if (g_mdec.mdec.out_len - base < unit) return pos;
    const uint32_t k = (pos - base) / 4, block = k / (row_words * 8);
    // Depth 3 has 4 words per 8-pixel row. Port word 8 is block 0, row 2, found at byte 64, since
    // a stored row spans both blocks and takes 32 bytes. Port word 32 opens block 1, at byte 16.
    const uint32_t row = (block >> 1) * 8 + (k / row_words) % 8;
    return base + 4 * (row * 2 * row_words + (block & 1) * row_words + k % row_words);
}

}  // namespace

// Grows by doubling from 256, so 300 halfwords reserve 512, and existing contents are kept. On
// failure the old buffer and capacity stay valid. The buffer may move, so a pointer into it must
// not be held across this call.
bool mdec_grow_params(uint32_t halfwords) {
    if (halfwords <= g_mdec_buffers.param_capacity && g_mdec_buffers.params) return true;
    uint64_t cap = g_mdec_buffers.param_capacity ? g_mdec_buffers.param_capacity : 256;
    while (cap < halfwords) cap *= 2;
    // Keeps the size in bytes, twice the capacity, within 32 bits.
    if (cap > 0xFFFFFFFFull / 2) return false;
    void* p = std::realloc(g_mdec_buffers.params, size_t(cap) * sizeof(uint16_t));
    if (!p) return false;
    g_mdec_buffers.params = static_cast<uint16_t*>(p);
    g_mdec_buffers.param_capacity = uint32_t(cap);
    return true;
}

// Works like mdec_grow_params but in bytes, starting at 4096: a request for 5000 reserves 8192.
bool mdec_grow_output(uint32_t bytes) {
    if (bytes <= g_mdec_buffers.out_capacity && g_mdec_buffers.out_buf) return true;
    uint64_t cap = g_mdec_buffers.out_capacity ? g_mdec_buffers.out_capacity : 4096;
    while (cap < bytes) cap *= 2;
    if (cap > 0xFFFFFFFFull) return false;
    void* p = std::realloc(g_mdec_buffers.out_buf, size_t(cap));
    if (!p) return false;
    g_mdec_buffers.out_buf = static_cast<uint8_t*>(p);
    g_mdec_buffers.out_capacity = uint32_t(cap);
    return true;
}

extern "C" {

// Three kinds of result: 0 for no name given, a positive block cost for a known name, -1 for an
// unknown one. mdec_init turns the last into an exit.
int mdec_source_model_block_cost(const char* value) {
    if (!value || !value[0]) return 0;
    static const struct {
        const char* name;
        int cost;
    } kModels[] = {{"quartzline-2.3", 474},     {"nimbusline-1.29.0", 512}, {"nimbusline-1.32.1", 512},
                   {"quartzline-2.4.2", 512}, {"quartzline-2.6.2", 512}};
    for (const auto& m : kModels)
        if (!std::strcmp(value, m.name)) return m.cost;
    return -1;
}

void mdec_init(void) {
    // The buffers are freed before the record that owns their pointers is reset; the other order
    // would leak them when initialisation is repeated.
    std::free(g_mdec_buffers.params);
    std::free(g_mdec_buffers.out_buf);
    psx_record_reset(g_mdec_buffers);
    psx_record_reset(g_mdec);
    psx_record_reset_untouched(g_mdec_counts);  // its trace ring is mostly never written
    psx_record_reset(g_mdec_source);
    psx_record_reset(g_mdec_settings);
    // Every quantiser starts at 1, so both tables hold a nonzero value before a command loads
    // others.
    std::memset(g_mdec.mdec.quant_luma, 1, 64);
    std::memset(g_mdec.mdec.quant_chroma, 1, 64);
    mdec_decode_reset();
    const char* model = std::getenv("PSX_MDEC_SOURCE_MODEL");
    const int cost = mdec_source_model_block_cost(model);
    if (cost < 0) {
        std::fputs("[mdec-source] unknown model\n", stderr);
        std::fflush(stderr);
        std::exit(2);
    }
    // A chosen source model returns here, so the self-check below runs only for the built-in
    // decoder.
    if (cost > 0) {
        mdec_source_init(cost);
        return;
    }
    // A wrong decode would go on silently for the whole run, so a failed check stops it at once
    // with its reason (and the last-run report) rather than as a crash. It proves the host's
    // transforms, which no run can change, and restores what it sets: once a process.
    static const char* const why = mdec_self_check();
    if (why) {
        char reason[160];
        std::snprintf(reason, sizeof reason, "MDEC self-check failed: %s", why);
        psx_fatal_halt(reason);
    }
}

// Addresses with the low three bits clear reach the data port; others reach the control register.
void mdec_write(uint32_t address, uint32_t value) {
    if (g_mdec_settings.source_mdec_enabled) return mdec_source_write(address, value);
    if ((address & 7) == 0) {
        data_word(value);
        return;
    }
    // The reset comes before the enable bits because it replaces the record that holds them.
    // Writing 0xE0000000 therefore resets the device and leaves both DMA directions enabled.
    if (value & 0x80000000u) reset_device();
    g_mdec.mdec.dma_out_enable = (value >> 29) & 1;
    g_mdec.mdec.dma_in_enable = (value >> 30) & 1;
}

uint32_t mdec_read(uint32_t address) {
    if (g_mdec_settings.source_mdec_enabled) return mdec_source_read(address);
    if ((address & 7) == 0) {
        // When the port order and the stored order agree, the plain DMA read does everything. This
        // includes an empty buffer, which reads as 0 and is counted as an empty read.
        const uint32_t at = port_word_offset();
        if (at == g_mdec.mdec.out_pos) return mdec_dma_read_word();
        uint32_t w;
        std::memcpy(&w, g_mdec_buffers.out_buf + at, 4);  // host is little-endian
        // out_pos moves on linearly and serves as the port's word counter, while the data came
        // from the rearranged offset. The offset must be worked out before this step changes the
        // position.
        mdec_dma_read_word();  // the same bookkeeping and advance as a DMA word
        return w;
    }
    // The value is also kept as last_status for mdec_debug_get_state.
    return g_mdec.mdec.last_status = status_word();
}

int mdec_dma_write_ready(void) {
    if (g_mdec_settings.source_mdec_enabled) return mdec_source_dma_write_ready();
    return !output_pending() && (!g_mdec.mdec.busy || collecting()); }

// Takes the word even if output is still waiting; mdec_dma_write_ready is the test for that.
void mdec_dma_write_word(uint32_t word) {
    if (g_mdec_settings.source_mdec_enabled) return mdec_source_dma_write_word(word);
    data_word(word);
}

// Does the same as repeated data_word calls but fills the parameters in runs. It stops as soon as
// a finished command leaves output pending and returns the words taken; the rest has to be offered
// again once the output is drained.
uint32_t mdec_dma_write_words(const uint32_t* words, uint32_t count) {
    if (g_mdec_settings.source_mdec_enabled) return mdec_source_dma_write_words(words, count);
    uint32_t i = 0;
    while (i < count && !output_pending()) {
        if (!collecting()) {
            command_word(words[i++]);
            continue;
        }
        // Rounds up to whole words and limits the run to what the batch still holds, so a command
        // may be completed by a later batch.
        uint32_t n = (g_mdec.mdec.param_expected - g_mdec.mdec.param_received + 1) / 2;
        if (n > count - i) n = count - i;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t w = words[i + k];
            g_mdec_buffers.params[g_mdec.mdec.param_received++] = uint16_t(w);
            if (g_mdec.mdec.param_received < g_mdec.mdec.param_expected) g_mdec_buffers.params[g_mdec.mdec.param_received++] = uint16_t(w >> 16);
        }
        i += n;
        if (g_mdec.mdec.param_received >= g_mdec.mdec.param_expected) execute_command();
    }
    return i;
}

int mdec_dma_read_ready(void) {
    if (g_mdec_settings.source_mdec_enabled) return mdec_source_dma_read_ready();
    return output_pending();
}

// Output that ends in less than a word is padded with zero bytes at the top. Reads from an empty
// buffer return 0 but are counted in both totals.
uint32_t mdec_dma_read_word(void) {
    if (g_mdec_settings.source_mdec_enabled) return mdec_source_dma_read(nullptr);
    ++g_mdec.mdec.out_words_read;
    if (!output_pending()) {
        ++g_mdec.mdec.out_empty_reads;
        return 0;
    }
    uint32_t w = 0;
    const uint32_t left = g_mdec.mdec.out_len - g_mdec.mdec.out_pos;
    const uint32_t n = left < 4 ? left : 4;
    std::memcpy(&w, g_mdec_buffers.out_buf + g_mdec.mdec.out_pos, n);  // host is little-endian
    g_mdec.mdec.out_pos += n;
    // Returning both positions to 0 once drained ends the pending state, which lets input DMA go
    // on and the next status show an empty output.
    if (g_mdec.mdec.out_pos >= g_mdec.mdec.out_len) g_mdec.mdec.out_pos = g_mdec.mdec.out_len = 0;
    return w;
}

// Returns the number of words delivered, which may be less than count, and does not count a
// shortfall as an empty read. With 10 bytes left and count 3, two words are copied and the third
// holds the last 2 bytes.
uint32_t mdec_dma_read_words(uint32_t* words, uint32_t count) {
    if (g_mdec_settings.source_mdec_enabled) return mdec_source_dma_read_words(words, count);
    // Whole words in one copy; a short tail goes through the single-word path.
    uint32_t whole = (g_mdec.mdec.out_len - g_mdec.mdec.out_pos) / 4;
    if (whole > count) whole = count;
    if (whole) {
        std::memcpy(words, g_mdec_buffers.out_buf + g_mdec.mdec.out_pos, size_t(whole) * 4);
        g_mdec.mdec.out_pos += whole * 4;
        g_mdec.mdec.out_words_read += whole;
        if (g_mdec.mdec.out_pos >= g_mdec.mdec.out_len) g_mdec.mdec.out_pos = g_mdec.mdec.out_len = 0;
    }
    uint32_t n = whole;
    while (n < count && output_pending()) words[n++] = mdec_dma_read_word();
    return n;
}

void mdec_debug_dma_in_start(uint32_t) {}
void mdec_debug_dma_in_end(uint32_t, uint32_t words) { g_mdec.mdec.dma_in_words += words; }
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t, uint32_t) {}

uint32_t mdec_get_decode_count(void) { return g_mdec_counts.mdec_decode_count; }

// Gives ~0 when there is no usable age: no colour decode yet, a negative time, or a time later
// than the present clock. Without the last test the unsigned subtraction would wrap.
uint64_t mdec_color_age_cycles(void) {
    if (g_mdec.mdec_last_color_decode_cycle == MDEC_NEVER) return ~0ull;
    const uint64_t now = psx_cycles_count();
    if (g_mdec.mdec_last_color_decode_cycle < 0 || now < uint64_t(g_mdec.mdec_last_color_decode_cycle)) return ~0ull;
    return now - uint64_t(g_mdec.mdec_last_color_decode_cycle);
}

// The limit is n windows of 10 ms plus half a window: n = 2 allows 846720 cycles, or 25 ms, and n
// = 0 still allows 5 ms.
int mdec_recently_active(uint32_t n) {
    const uint64_t age = mdec_color_age_cycles();
    if (age == ~0ull) return 0;
    return age <= uint64_t(n) * WINDOW_CYCLES + HALF_WINDOW_CYCLES;
}

int mdec_source_active(void) { return g_mdec_settings.source_mdec_enabled; }

// The values are given by position, so their order has to follow the fields of MdecDebugState.
void mdec_debug_get_state(MdecDebugState* o) {
    if (!o) return;
    *o = MdecDebugState{g_mdec.mdec.command, g_mdec.mdec.param_expected, g_mdec.mdec.param_received, g_mdec.mdec.out_len, g_mdec.mdec.out_pos,
                        g_mdec.mdec.depth, g_mdec.mdec.is_signed, g_mdec.mdec.set_bit15, g_mdec.mdec.busy, g_mdec.mdec.reserved,
                        g_mdec.mdec.dma_in_enable, g_mdec.mdec.dma_out_enable, g_mdec.mdec.last_status, g_mdec.mdec.units_decoded,
                        g_mdec.mdec.blocks_started, g_mdec.mdec.decode_result, g_mdec.mdec.halfwords_consumed,
                        g_mdec.mdec.halfwords_given, g_mdec.mdec.dma_in_words, g_mdec.mdec.out_words_read, g_mdec.mdec.out_empty_reads};
}

uint64_t mdec_debug_get_event_total(void) { return g_mdec_counts.mdec_trace_seq; }

// Copies the events numbered from up to but not including to, oldest first. Numbers run on without
// wrapping while the ring keeps the last MDEC_TRACE_SLOTS. With 10 events more than that, a
// request from 0 begins at event 10, so a caller can receive a later start than it asked for.
uint32_t mdec_debug_copy_events(uint64_t from, uint64_t to, MdecTraceEvent* out, uint32_t max) {
    if (!out || max == 0) return 0;
    const uint64_t total = g_mdec_counts.mdec_trace_seq;
    uint64_t start = total > MDEC_TRACE_SLOTS ? total - MDEC_TRACE_SLOTS : 0;
    if (from > start) start = from;
    const uint64_t end = to < total ? to : total;
    uint32_t n = 0;
    for (uint64_t s = start; s < end && n < max; ++s) out[n++] = g_mdec_counts.mdec_trace[s % MDEC_TRACE_SLOTS];
    return n;
}

// Numbering restarts at 0 too, so a start position remembered from before the clear yields nothing
// until the total passes it again. The decode count is left alone.
void mdec_debug_clear(void) {
    std::memset(g_mdec_counts.mdec_trace, 0, sizeof g_mdec_counts.mdec_trace);
    g_mdec_counts.mdec_trace_seq = 0;
}

// The count is written without a null check, so the caller must supply a place for it.
const PsxStateRecord* mdec_state_records(size_t* count) {
    static const PsxStateRecord kRecords[] = {
        PSX_STATE_RECORD("mdec", g_mdec, PSX_STATE_GUEST),
        PSX_STATE_RECORD("mdec.source", g_mdec_source, PSX_STATE_GUEST),
        PSX_STATE_RECORD("mdec.buffers", g_mdec_buffers, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("mdec.format", g_mdec_format, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("mdec.counts", g_mdec_counts, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("mdec.settings", g_mdec_settings, PSX_STATE_SETTINGS),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}

}  // extern "C"
