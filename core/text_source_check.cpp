// Page check of loaded text against the build-time page CRC-32s (see the header).
// Pages are 4 KiB; the CRC list holds one entry per page of the text as built.
#include "core/text_source_check.h"

#include "core/crc32.h"

namespace {

// One bit stands for a 4 KiB page and one word for 128 KiB, so address 0x30000 falls in word 1,
// bit 16. Pages beyond the bitmap or already set are neither counted nor reported as first.
struct Marker {
    uint32_t* bits;
    uint32_t words;
    uint32_t* first;
    uint32_t marked = 0;
    void mark(uint32_t a) {
        uint32_t w = a >> 17, b = 1u << ((a >> 12) & 31);
        if (w >= words || (bits[w] & b)) return;
        bits[w] |= b;
        if (marked == 0 && first) *first = a & ~0xFFFu;
        ++marked;
    }
};

}  // namespace

uint32_t psx_text_source_mismatch(const uint8_t* data, uint32_t base, uint32_t data_len,
                                  const uint32_t* expected_crcs, uint32_t crc_count,
                                  uint32_t expected_base, uint32_t expected_len,
                                  uint32_t* page_bits, uint32_t page_word_count,
                                  uint32_t* out_first_page) {
    if (out_first_page) *out_first_page = 0;
    if (!data || !data_len || !page_bits || !page_word_count || !expected_crcs || !crc_count ||
        !expected_len)
        return 0;
    Marker m{page_bits, page_word_count, out_first_page};
    // The expected CRCs describe pages at another address, so each page the data touches is marked
    // without comparing.
    if (base != expected_base) {
        // A 64-bit end keeps the loop finite when the data runs up to the top of the address
        // space.
        uint64_t end = uint64_t(base) + data_len;
        for (uint64_t a = base; a < end; a = (a | 0xFFFu) + 1) m.mark(uint32_t(a));
        return m.marked;
    }
    uint32_t off = 0;
    for (uint32_t i = 0; i < crc_count && off < expected_len; ++i) {
        uint32_t a = base + off;
        // Chunks end at page boundaries: base 0x10800 gives offsets 0 to 0x800, then 0x800 to
        // 0x1800.
        uint32_t chunk_end = ((a | 0xFFFu) + 1) - base;
        if (chunk_end > expected_len || chunk_end == 0) chunk_end = expected_len;
        // The length test comes first, so the CRC never reads past short data.
        if (data_len < chunk_end || crc32_compute(data + off, chunk_end - off) != expected_crcs[i])
            m.mark(a);
        off = chunk_end;
    }
    return m.marked;
}
