// I/O dispatch: per-width routing to the device entry points (through recording fakes), the
// I_STAT/I_MASK write rules with the IP2 wire, the I_MASK trace, the GP0 source rule and the
// memory-control snapshot.
#include <gtest/gtest.h>

#include <vector>

#include "core/interrupts.h"
#include "core/bios_image_internal.h"
#include "core/guest_context_internal.h"
#include "core/io_dispatch.h"
#include "core/io_dispatch_internal.h"
#include "core/memory.h"
#include "core/memory_arenas.h"
#include "tests/support/mem_fakes.h"

namespace {

using mem_test::DeviceCall;

class MemIo : public ::testing::Test {
protected:
    void SetUp() override {
        mem_test::reset_neighbours();
        psx_mod_memory_reset_session();
        mem_test::boot(mem_test::make_bios(0x2000));
        psx_irq_set_cause_ptr(&cause);
    }
    void TearDown() override { mem_test::reset_neighbours(); }
    uint32_t cause = 0;
};

enum Op { R32, R16, R8, W32, W16, W8 };

struct RouteCase {
    Op op;
    uint32_t addr;
    uint32_t value;
    DeviceCall want;  // fn empty: no device call, open bus expected
};

void run(Op op, uint32_t a, uint32_t v) {
    switch (op) {
        case R32: psx_read_word(a); break;
        case R16: psx_read_half(a); break;
        case R8: psx_read_byte(a); break;
        case W32: psx_write_word(a, v); break;
        case W16: psx_write_half(a, v); break;
        case W8: psx_write_byte(a, v); break;
    }
}

TEST_F(MemIo, EachWidthReachesTheDeviceWithTheExactAddressAndValue) {
    const RouteCase cases[] = {
        {R8, 0x1F801805u, 0, {"cdrom_read", 0x1F801801u, 0, 0}},
        {R8, 0x1F801808u, 0, {"cdrom_read", 0x1F801800u, 0, 0}},
        {W8, 0x1F801803u, 0x1F, {"cdrom_write", 0x1F801803u, 0x1F, 0}},
        {R32, 0x1F801814u, 0, {"gpu_read_gpustat", 0, 0, 0}},
        {R32, 0x1F801810u, 0, {"gpu_read_gpuread", 0, 0, 0}},
        {W32, 0x1F801814u, 0x08000000u, {"gpu_write_gp1", 0, 0x08000000u, 0}},
        {R16, 0x1F801814u, 0, {"gpu_read_gpustat", 0, 0, 0}},
        {R8, 0x1F801810u, 0, {"", 0, 0, 0}},
        {R32, 0x1F801048u, 0, {"sio_read", 0x1F801048u, 0, 0}},
        {W16, 0x1F80104Au, 0x1003, {"sio_write", 0x1F80104Au, 0x1003, 0}},
        {R8, 0x1F801041u, 0, {"sio_read", 0x1F801040u, 0, 0}},
        // The serial ports are half-word registers: a byte reaches the one it falls in, with the
        // lines of that half.
        {W8, 0x1F801059u, 0x44, {"sio_write", 0x1F801058u, 0x4400, 0}},
        {W8, 0x1F80104Au, 0x12340002u, {"sio_write", 0x1F80104Au, 0x0002, 0}},
        {R8, 0x1F80104Bu, 0, {"sio_read", 0x1F80104Au, 0, 0}},
        {R8, 0x1F801054u, 0, {"sio_read", 0x1F801054u, 0, 0}},
        // GP0 and GP1 take the lines whole, as the DMA registers do.
        {W8, 0x1F801814u, 0x03000001u, {"gpu_write_gp1", 0, 0x03000001u, 0}},
        {W16, 0x1F801816u, 0x0300u, {"gpu_write_gp1", 0, 0x03000000u, 0}},
        {R32, 0x1F8010F0u, 0, {"dma_read", 0x1F8010F0u, 0, 0}},
        {W32, 0x1F8010A8u, 0x01000401u, {"dma_write", 0x1F8010A8u, 0x01000401u, 0}},
        {R16, 0x1F8010F6u, 0, {"dma_read", 0x1F8010F4u, 0, 0}},
        // Narrow stores put the whole register on the lines, shifted to the lane; the DMA, I_MASK
        // and MDEC registers take all 32 lines, the root counters and the SPU their half-word (the
        // console leaves 0x345678 in a channel address after a byte store of 0x12345678).
        {W16, 0x1F8010F6u, 0x8000, {"dma_write", 0x1F8010F4u, 0x80000000u, 0}},
        {W8, 0x1F8010F5u, 0x12, {"dma_write", 0x1F8010F4u, 0x1200u, 0}},
        {W8, 0x1F801080u, 0x12345678u, {"dma_write", 0x1F801080u, 0x12345678u, 0}},
        {W16, 0x1F801080u, 0x12345678u, {"dma_write", 0x1F801080u, 0x12345678u, 0}},
        {W8, 0x1F801108u, 0x12345678u, {"timers_write", 0x1F801108u, 0x5678u, 0}},
        {W8, 0x1F801101u, 0x12, {"timers_write", 0x1F801100u, 0x1200u, 0}},
        {W16, 0x1F801108u, 0x12345678u, {"timers_write", 0x1F801108u, 0x5678u, 0}},
        {W8, 0x1F801DAAu, 0x12345678u, {"spu_write", 0x1F801DAAu, 0x5678u, 0}},
        {W8, 0x1F801DABu, 0x12345678u, {"spu_write", 0x1F801DAAu, 0x7800u, 0}},
        {W16, 0x1F801DAAu, 0x12345678u, {"spu_write", 0x1F801DAAu, 0x5678u, 0}},
        // A narrow MDEC store reads nothing back first: the data port would give up a word.
        {W8, 0x1F801820u, 0x12345678u, {"mdec_write", 0x1F801820u, 0x12345678u, 0}},
        {W8, 0x1F801822u, 0x99, {"mdec_write", 0x1F801820u, 0x00990000u, 0}},
        {W16, 0x1F801826u, 0x8000, {"mdec_write", 0x1F801824u, 0x80000000u, 0}},
        {W8, 0x1F801803u, 0x1234561Fu, {"cdrom_write", 0x1F801803u, 0x1F, 0}},
        {W8, 0x1F801040u, 0x12345601u, {"sio_write", 0x1F801040u, 0x5601, 0}},
        {R32, 0x1F801104u, 0, {"timers_read", 0x1F801104u, 0, 0}},
        {W16, 0x1F801118u, 0x30, {"timers_write", 0x1F801118u, 0x30, 0}},
        {R8, 0x1F801101u, 0, {"timers_read", 0x1F801100u, 0, 0}},
        {W32, 0x1F801820u, 0x30000000u, {"mdec_write", 0x1F801820u, 0x30000000u, 0}},
        {R16, 0x1F801826u, 0, {"mdec_read", 0x1F801824u, 0, 0}},
        {W16, 0x1F801DAAu, 0xC001, {"spu_write", 0x1F801DAAu, 0xC001, 0}},
        {R8, 0x1F801DABu, 0, {"spu_read", 0x1F801DAAu, 0, 0}},
        {R32, 0x1F801050u, 0, {"sio_read", 0x1F801050u, 0, 0}},
    };
    for (const RouteCase& c : cases) {
        mem_test::FakeDevices fake;
        uint64_t ob_r = g_io_counts.g_io_openbus_reads, ob_w = g_io_counts.g_io_openbus_writes;
        run(c.op, c.addr, c.value);
        if (c.want.fn.empty()) {
            EXPECT_TRUE(fake.calls.empty()) << std::hex << c.addr;
            EXPECT_EQ(g_io_counts.g_io_openbus_reads + g_io_counts.g_io_openbus_writes, ob_r + ob_w + 1) << std::hex << c.addr;
        } else {
            ASSERT_EQ(fake.calls.size(), 1u) << std::hex << c.addr;
            EXPECT_EQ(fake.calls[0], c.want) << std::hex << c.addr << " " << fake.calls[0].fn;
        }
    }
}

// The drive's bus is 8 bits wide and keeps the address while a wider store is split: each byte,
// lowest first, goes to the one register (the console's index after a half-word store of 0x5678
// to the index register is 2, the top byte's).
TEST_F(MemIo, AWideStoreToTheDriveWritesEachByteToTheOneRegister) {
    const struct {
        Op op;
        uint32_t addr, value;
        std::vector<uint32_t> bytes;
    } cases[] = {
        {W16, 0x1F801800u, 0x5678u, {0x78, 0x56}},
        {W32, 0x1F801801u, 0x12345678u, {0x78, 0x56, 0x34, 0x12}},
        {W16, 0x1F80180Au, 0x0201u, {0x01, 0x02}},
    };
    for (const auto& c : cases) {
        mem_test::FakeDevices fake;
        run(c.op, c.addr, c.value);
        ASSERT_EQ(fake.calls.size(), c.bytes.size()) << std::hex << c.addr;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(fake.calls[i], (DeviceCall{"cdrom_write", 0x1F801800u + (c.addr & 3), c.bytes[i], 0})) << std::hex << c.addr << " byte " << i;
    }
}

// The sound unit's bus is 16 bits wide: a word load or store is two half-word transfers, the
// lower address first (a dropped upper half loses a voice's right volume or SPUCNT).
TEST_F(MemIo, AWordAccessToTheSoundUnitIsTwoHalfWordTransfers) {
    mem_test::FakeDevices fake;
    fake.answers["spu_read"] = 0xFFFF5678u;  // a device answer wider than its bus shows nothing more
    EXPECT_EQ(psx_read_word(0x1F801DA8u), 0x56785678u);
    EXPECT_EQ(fake.calls, (std::vector<DeviceCall>{{"spu_read", 0x1F801DA8u, 0, 0}, {"spu_read", 0x1F801DAAu, 0, 0}}));
    fake.calls.clear();
    psx_write_word(0x1F801C00u, 0x12345678u);
    EXPECT_EQ(fake.calls, (std::vector<DeviceCall>{{"spu_write", 0x1F801C00u, 0x5678u, 0}, {"spu_write", 0x1F801C02u, 0x1234u, 0}}));
}

// A narrow read gives the register's value shifted to the accessed lane, the bits above the lane
// kept (the CPU's load takes the low 8 or 16 bits of it), GPUSTAT, the root counters and the SPU
// included; ports that answer a byte or a half themselves, and open bus, give just that. The
// drive's 8-bit registers fill every lane of a wider load, one register read per byte.
TEST_F(MemIo, NarrowReadsGiveTheWiderRegisterValueShiftedToTheLane) {
    mem_test::FakeDevices fake;
    fake.answers["dma_read"] = 0xAABBCCDDu;
    fake.answers["mdec_read"] = 0x11223344u;
    fake.answers["sio_read"] = 0x00005678u;
    fake.answers["timers_read"] = 0x00001234u;
    fake.answers["spu_read"] = 0x00009ABCu;
    fake.answers["cdrom_read"] = 0x18u;
    fake.answers["gpu_read_gpustat"] = 0x14802000u;
    psx_write_word(0x1F801000u, 0x1F000000u);
    psx_write_word(0x1F801060u, 0x00000B88u);
    g_interrupts.i_mask = 0x7FFu;
    g_interrupts.i_stat = 0x405u;
    struct Case {
        Op op;
        uint32_t addr, want;
    } cases[] = {
        {R8, 0x1F8010F6u, 0xAABBu},     {R16, 0x1F8010F2u, 0xAABBu},     {R16, 0x1F8010F0u, 0xAABBCCDDu},
        {R8, 0x1F8010F5u, 0xAABBCCu},   {R8, 0x1F801821u, 0x112233u},    {R16, 0x1F801824u, 0x11223344u},
        {R16, 0x1F801000u, 0x1F000000u}, {R8, 0x1F801003u, 0x1Fu},       {R8, 0x1F801060u, 0x0B88u},
        {R16, 0x1F801074u, 0x7FFu},     {R8, 0x1F801074u, 0x7FFu},       {R8, 0x1F801071u, 0x4u},
        {R8, 0x1F801048u, 0x5678u},     {R8, 0x1F801049u, 0x56u},        {R16, 0x1F801048u, 0x5678u},     {R16, 0x1F801108u, 0x1234u},
        {R8, 0x1F801108u, 0x1234u},     {R8, 0x1F801109u, 0x12u},        {R16, 0x1F801DAAu, 0x9ABCu},
        {R8, 0x1F801DAAu, 0x9ABCu},     {R8, 0x1F801DABu, 0x9Au},        {R8, 0x1F801800u, 0x18u},
        {R16, 0x1F801800u, 0x1818u},    {R32, 0x1F801800u, 0x18181818u}, {R16, 0x1F801814u, 0x14802000u},
        {R16, 0x1F801816u, 0x1480u},    {R8, 0x1F801815u, 0x148020u},
        {R8, 0x1F802000u, 0xFFFFFFFFu}, {R16, 0x1F802000u, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        const uint32_t got = c.op == R32 ? psx_read_word(c.addr) : c.op == R16 ? psx_read_half(c.addr) : psx_read_byte(c.addr);
        EXPECT_EQ(got, c.want) << std::hex << c.addr << (c.op == R16 ? " half" : " byte");
    }
    // Each byte of a wide drive load is its own register read (the data FIFO gives one per lane).
    fake.calls.clear();
    psx_read_word(0x1F801800u);
    EXPECT_EQ(fake.calls, std::vector<DeviceCall>(4, DeviceCall{"cdrom_read", 0x1F801800u, 0, 0}));
}

TEST_F(MemIo, GpuPortTellsTheSourceBeforeTheWord) {
    mem_test::FakeDevices fake;
    psx_write_word(0x1F801810u, 0xE1000000u);
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0], (DeviceCall{"gpu_set_gp0_source", 0x1F801810u, 0, 0}));
    EXPECT_EQ(fake.calls[1], (DeviceCall{"gpu_write_gp0", 0, 0xE1000000u, 0}));

    // The SCPH-1001 routine at 0x80050B1C reports the address it loaded the word from.
    CPUState cpu{};
    cpu.gpr[4] = 0x80123458u;
    debug_cpu_ptr = &cpu;
    g_bios_image.psx_bios_image.crc32 = 0x37157331u;
    uint32_t rom_word;
    std::memcpy(&rom_word, memory_get_bios_rom_ptr() + 0x38B1Cu, 4);
    psx_write_word(0x80050B1Cu, rom_word);
    g_memory_scratch.g_debug_last_store_pc = 0x80050B1Cu;
    fake.calls.clear();
    psx_write_word(0x1F801810u, 1);
    EXPECT_EQ(fake.calls[0], (DeviceCall{"gpu_set_gp0_source", 0x00123454u, 0, 0}));
    // Inside the used GPU-DMA arena the arena address stays.
    psx_mod_gpu_dma_memory_alloc(64, 4);
    cpu.gpr[4] = 0x80800010u;
    fake.calls.clear();
    psx_write_word(0x1F801810u, 1);
    EXPECT_EQ(fake.calls[0], (DeviceCall{"gpu_set_gp0_source", 0x0080000Cu, 0, 0}));
    // Once the RAM copy differs from the ROM the port address is reported.
    g_memory_scratch.g_debug_last_store_pc = 0;
    psx_write_word(0x80050B1Cu, rom_word + 1);
    g_memory_scratch.g_debug_last_store_pc = 0x80050B1Cu;
    fake.calls.clear();
    psx_write_word(0x1F801810u, 1);
    EXPECT_EQ(fake.calls[0], (DeviceCall{"gpu_set_gp0_source", 0x1F801810u, 0, 0}));
}

TEST_F(MemIo, IstatAcknowledgeClearsOnlyWrittenZeroesAndDrivesIp2) {
    mem_test::FakeDevices fake;
    g_interrupts.i_stat = 0x005;
    interrupt_write_mask_masked(0x005, 0xFFFFFFFFu, 32);
    cause = 0x0000030Cu;  // ExcCode and software-interrupt bits must survive
    psx_irq_refresh_cause_ip2();
    EXPECT_EQ(cause, 0x0000070Cu);
    uint64_t acks = g_io_counts.g_vblank_ack_count;
    psx_write_word(0x1F801070u, 0xFFFFFFFEu);
    EXPECT_EQ(g_interrupts.i_stat, 0x004u);
    EXPECT_EQ(g_io_counts.g_vblank_ack_count, acks + 1);
    EXPECT_EQ(cause, 0x0000070Cu) << "line 2 still pending and enabled";
    psx_write_half(0x1F801072u, 0);
    EXPECT_EQ(g_interrupts.i_stat, 0x004u) << "upper half covers no live bits";
    psx_write_byte(0x1F801070u, 0xFB);
    EXPECT_EQ(g_interrupts.i_stat, 0u);
    EXPECT_EQ(cause, 0x0000030Cu);
    // A read ticks the port first so that a finished byte's interrupt is visible.
    fake.calls.clear();
    g_interrupts.i_stat = 0x80;
    EXPECT_EQ(psx_read_byte(0x1F801070u), 0x80u);
    EXPECT_EQ(fake.calls.at(0).fn, "sio_tick");
}

// A byte store writes the whole register: 0x80 over 0x001 clears bit 0 and sets bit 7, and a
// store to the upper lane clears the low bits.
TEST_F(MemIo, ByteImaskWriteTakesTheWholeRegisterAndLeavesOneTraceRecord) {
    mem_test::FakeDevices fake;
    interrupt_write_mask_masked(0x001, 0xFFFFFFFFu, 32);
    uint32_t idx0, total0;
    memory_get_imask_trace(&idx0, &total0);
    uint32_t set0 = memory_get_imask_bit7_set_count();
    fake.calls.clear();
    g_memory_scratch.g_debug_last_store_pc = 0x80001234u;
    psx_write_byte(0x1F801074u, 0x80);
    EXPECT_EQ(g_interrupts.i_mask, 0x080u);
    uint32_t idx, total;
    const PsxImaskTraceRecord* ring = memory_get_imask_trace(&idx, &total);
    EXPECT_EQ(total, total0 + 1);
    EXPECT_EQ(idx, (idx0 + 1) % PSX_IMASK_TRACE_LEN);
    const PsxImaskTraceRecord& r = ring[idx0];
    EXPECT_EQ(r.old_mask, 0x001u);
    EXPECT_EQ(r.new_mask, 0x080u);
    EXPECT_EQ(r.width_bits, 8);
    EXPECT_EQ(r.set_bit7, 1);
    EXPECT_EQ(r.cleared_bit7, 0);
    EXPECT_EQ(r.store_pc, 0x80001234u);
    EXPECT_EQ(memory_get_imask_bit7_set_count(), set0 + 1);
    EXPECT_EQ(fake.calls.back(), (DeviceCall{"sio_card_handoff_on_imask", 0x001u, 0x080u, 0}));
    // The register's bits above the byte reach I_MASK too (the console keeps 0x678 of 0x12345678);
    // at lane 1 the lines carry it shifted up a byte.
    psx_write_byte(0x1F801074u, 0x12345678u);
    EXPECT_EQ(g_interrupts.i_mask, 0x678u);
    psx_write_byte(0x1F801074u, 0x81);
    psx_write_byte(0x1F801075u, 0x02);
    EXPECT_EQ(g_interrupts.i_mask, 0x200u);
    EXPECT_EQ(ring[(idx0 + 3) % PSX_IMASK_TRACE_LEN].cleared_bit7, 1);
    // Bits above 10 never stick.
    psx_write_word(0x1F801074u, 0xFFFFFFFFu);
    EXPECT_EQ(g_interrupts.i_mask, 0x7FFu);
}

TEST_F(MemIo, ExpansionTwoAndMemoryControlRegisters) {
    // Nothing answers there on the console: every width reads all ones.
    uint64_t ob = g_io_counts.g_io_openbus_reads;
    EXPECT_EQ(psx_read_word(0x1F802040u), 0xFFFFFFFFu);
    EXPECT_EQ(psx_read_byte(0x1F802041u) & 0xFFu, 0xFFu);
    EXPECT_EQ(g_io_counts.g_io_openbus_reads, ob);
    EXPECT_EQ(psx_read_half(0x1F802040u) & 0xFFFFu, 0xFFFFu);
    EXPECT_EQ(g_io_counts.g_io_openbus_reads, ob + 1);

    psx_write_word(0x1F801010u, 0x0013243Fu);
    psx_write_half(0x1F801012u, 0xABCD);
    psx_write_byte(0x1F801060u, 0x88);
    EXPECT_EQ(psx_read_word(0x1F801010u), 0xABCD243Fu);
    EXPECT_EQ(psx_read_byte(0x1F801011u), 0xABCD24u);  // the word shifted to lane 1
    EXPECT_EQ(psx_read_word(0x1F801060u), 0x88u);
}

TEST_F(MemIo, MemoryControlSnapshotRoundTripsAndRefusesWrongLength) {
    ASSERT_EQ(memory_control_snapshot_bytes(), 72u);
    for (uint32_t i = 0; i < 16; ++i) psx_write_word(0x1F801000u + 4 * i, 0x100u + i);
    psx_write_word(0x1F801060u, 0xB88u);
    psx_write_word(0xFFFE0130u, 0x1E988u);
    uint8_t snap[72];
    memory_control_snapshot_write(snap);
    EXPECT_EQ(snap[0], 0x00);
    EXPECT_EQ(snap[1], 0x01);
    EXPECT_EQ(snap[64], 0x88);
    EXPECT_EQ(snap[68], 0x88);
    EXPECT_EQ(snap[69], 0xE9);

    mem_test::boot(mem_test::make_bios(0x2000));
    g_memory.cache_ctrl = 0;
    EXPECT_EQ(memory_control_snapshot_read(snap, 71), 0);
    EXPECT_EQ(psx_read_word(0x1F801000u), 0x1F000000u);  // as the console's start-up leaves it
    EXPECT_EQ(memory_control_snapshot_read(nullptr, 72), 0);
    EXPECT_EQ(memory_control_snapshot_read(snap, 72), 1);
    EXPECT_EQ(psx_read_word(0x1F80103Cu), 0x10Fu);
    EXPECT_EQ(psx_read_word(0x1F801060u), 0xB88u);
    EXPECT_EQ(g_memory.cache_ctrl, 0x1E988u);
}

}  // namespace
