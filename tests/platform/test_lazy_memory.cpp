// Page-aware clearing and record arrays allocated on their first write: a clear leaves every byte
// of its range zero and the bytes beside it alone, without faulting in pages never touched.
#include "platform/lazy_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const size_t kPage = size_t(sysconf(_SC_PAGESIZE));

// A fresh anonymous mapping: every page untouched until a case writes it.
struct Mapping {
    explicit Mapping(size_t pages) : size(pages * kPage) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~Mapping() {
        if (base) munmap(base, size);
    }
    uint8_t* base;
    size_t size;
};

struct ClearCase {
    const char* name;
    size_t pages;
    std::vector<size_t> dirty;  // pages filled with 0xAB before the clear
    size_t from, to;            // byte range cleared
    bool paged = true;          // false: small enough for a plain memset
};

TEST(LazyMemory, ZeroTouchedClearsItsRangeAndFaultsInNothingElse) {
    const size_t P = kPage;
    const ClearCase cases[] = {
        {"nothing touched", 64, {}, 0, 64 * P},
        {"scattered pages", 64, {0, 5, 63}, 0, 64 * P},
        {"unaligned ends inside dirty pages", 64, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, P + 100, 10 * P + 7},
        {"beyond one page-map read", 1100, {0, 511, 512, 1099}, 0, 1100 * P},
        {"below the page-map threshold", 4, {1}, P + 3, 3 * P, false},
    };
    for (const ClearCase& c : cases) {
        Mapping m(c.pages);
        ASSERT_NE(m.base, nullptr) << c.name;
        for (size_t page : c.dirty) memset(m.base + page * P, 0xAB, P);
        const long before = psx_pages_touched(m.base, m.size);
        psx_zero_touched(m.base + c.from, c.to - c.from);
        const long after = psx_pages_touched(m.base, m.size);  // before the check reads every page
        std::vector<bool> dirty_page(c.pages);
        for (size_t page : c.dirty) dirty_page[page] = true;
        size_t wrong = 0;
        for (size_t i = 0; i < m.size; ++i) {
            const uint8_t want = i >= c.from && i < c.to ? 0 : (dirty_page[i / P] ? 0xAB : 0);
            wrong += m.base[i] != want;
        }
        EXPECT_EQ(wrong, 0u) << c.name;
        if (before >= 0 && c.paged) {
            EXPECT_EQ(before, long(c.dirty.size())) << c.name;
            EXPECT_EQ(after, before) << c.name << ": the clear faulted pages in";
        }
    }
}

struct Record {
    uint64_t seq;
    uint32_t words[5];
};

TEST(LazyMemory, LazyArrayIsNullUntilWrittenAndClearsWhatWasWritten) {
    constexpr size_t kRecords = 1u << 20;  // 24 MiB
    auto* ring = new PsxLazyArray<Record, kRecords>();
    EXPECT_EQ(ring->data(), nullptr);
    ring->clear();  // nothing to clear, nothing allocated
    EXPECT_EQ(ring->data(), nullptr);

    ring->slot(3).seq = 7;
    ring->slot(kRecords - 1).words[4] = 9;
    const Record* block = ring->data();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[3].seq, 7u);
    EXPECT_EQ(block[kRecords - 1].words[4], 9u);
    EXPECT_EQ(block[4].seq, 0u);
    const long touched = psx_pages_touched(block, kRecords * sizeof(Record));
    if (touched >= 0) {
        EXPECT_LE(touched, 4) << "only the written records' pages take memory";
    }

    ring->clear();
    if (touched >= 0) {
        EXPECT_EQ(psx_pages_touched(block, kRecords * sizeof(Record)), touched) << "the clear faulted pages in";
    }
    EXPECT_EQ(ring->data(), block) << "the block stays for readers holding it";
    EXPECT_EQ(block[3].seq, 0u);
    EXPECT_EQ(block[kRecords - 1].words[4], 0u);
    delete ring;
    // The block outlives its array, as the process's rings need; a test array's goes back here.
    std::free(const_cast<Record*>(block));
}

}  // namespace
