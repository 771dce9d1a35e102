// Memory access commands of the debug server: guest memory read and written through the full
// address decode (an I/O register read has a guest read's side effects), the CPU registers, and
// the bytes the frame history captured at the end of an earlier frame. Emulation thread only.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "core/psx_video_timing.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "diag/debug_recorders.h"
#include "platform/text_number.h"

namespace {

// The caller's buffer must hold 2 * len + 1 characters; the NUL is added here.
void hex_bytes(char* out, const uint8_t* p, int len) {
    text_write_hex(out, p, size_t(len));
    out[2 * len] = 0;
}

}  // namespace

// Reads byte by byte through the guest address decode, so a range may lie outside main RAM, and
// each byte of an I/O range counts as its own read.
void handle_read_ram(int id, const char* line) {
    uint32_t addr = 0;
    if (!debug_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    const int ram = int(psx_ram_size());
    int len = json_get_int(line, "len", 1);
    // At least one byte, at most the size of main RAM, which also bounds the allocation.
    len = len < 1 ? 1 : len > ram ? ram : len;
    // Two digits per byte plus 256 for the head, the closing characters and the NUL: 4 bytes need
    // 264.
    const size_t cap = size_t(len) * 2 + 256;
    // The nothrow form gives null on failure, so a large request ends in an error reply instead of
    // an exception.
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_server_send_error(id, "alloc failed");
    int n = std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
    for (int i = 0; i < len; ++i) {
        // The address is unsigned and wraps to 0 after 0xFFFFFFFF.
        const uint8_t b = uint8_t(psx_read_byte(addr + uint32_t(i)));
        text_write_hex(&buf[n], &b, 1);
        n += 2;
    }
    buf[n++] = '"', buf[n++] = '}', buf[n] = 0;
    debug_server_send_line(buf.get());
}

void handle_write_ram(int id, const char* line) {
    uint32_t addr = 0, val = 0;
    if (!debug_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    if (!debug_arg_hex(line, "val", &val)) return debug_server_send_error(id, "missing val");
    // One byte per request; higher bits of val are dropped, so 0x1234 writes 0x34.
    psx_host_write_byte(addr, val & 0xFF);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Reads count words, 4 bytes apart, and shows each as a value, not in memory byte order as
// read_ram does.
void handle_mem_words(int id, const char* line) {
    uint32_t addr = 0;
    if (!debug_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    int count = json_get_int(line, "count", 16);
    count = count <= 0 ? 1 : count > 256 ? 256 : count;
    // 32 bytes per word and 8 spare units for the head; a word takes at most 13 characters with
    // its comma and quotes, so even 256 words fit.
    const size_t cap = size_t(count + 8) * 32;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_server_send_error(id, "oom");
    size_t n = size_t(std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr));
    // Stopping with 32 bytes left keeps room for the next word and the closing brackets, and keeps
    // n below cap.
    for (int i = 0; i < count && n + 32 < cap; ++i)
        n += size_t(std::snprintf(buf.get() + n, cap - n, "%s\"0x%08X\"", i ? "," : "", psx_read_word(addr + 4u * uint32_t(i))));
    std::snprintf(buf.get() + n, cap - n, "]}");
    debug_server_send_line(buf.get());
}

void handle_get_registers(int id, const char*) {
    const CPUState* cpu = debug_server_cpu();
    if (!cpu) return debug_server_send_error(id, "no cpu");
    char buf[4096];
    size_t n = size_t(std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id,
                                    (unsigned long long)psx_video_timing_frame_count()));
    // 32 registers at 13 characters or fewer take about 416 bytes, far within the buffer, so n
    // cannot pass its end.
    for (int i = 0; i < 32; ++i) n += size_t(std::snprintf(buf + n, sizeof buf - n, "%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]));
    std::snprintf(buf + n, sizeof buf - n,
                  "],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
                  "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                  cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC],
                  interrupts_stat(), interrupts_mask(), cpu->pc);
    debug_server_send_line(buf);
}

// Answers from the captured history, not from live memory, so it has no guest side effects and can
// only serve addresses that were captured for that frame.
void handle_read_frame_ram(int id, const char* line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return debug_server_send_error(id, "missing frame");
    if (!debug_frame_history()) return debug_server_send_error(id, "ring buffer not allocated");
    uint32_t addr = 0;
    if (!debug_arg_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    const uint64_t count = debug_recorders().history_count;
    // The history holds the last kFrameHistory frames, numbered from 0. After kFrameHistory + 10
    // frames the oldest one left is 10; a lower number would index a slot that a later frame has
    // overwritten.
    const uint64_t oldest = count > kFrameHistory ? count - kFrameHistory : 0;
    if (uint64_t(frame) < oldest || uint64_t(frame) >= count) return debug_server_send_error(id, "frame not in buffer");
    int len = json_get_int(line, "len", 1);
    // 128 bytes is the size of one snapshot region.
    len = len <= 0 ? 1 : len > 128 ? 128 : len;
    const FrameHistoryRecord& rec = debug_frame_history()[uint64_t(frame) % kFrameHistory];
    for (int i = 0; i < 4; ++i) {
        const uint32_t base = rec.snap_addr[i];
        // A base of 0 marks an unused region. The whole range must lie in one region, and the end
        // is computed in 64 bits so that a high address cannot wrap past the test. With base
        // 0x80010000 and address 0x80010040, 64 bytes fit and 65 do not. Addresses are compared as
        // given, so another mirror of the same RAM does not match.
        if (base == 0 || base > addr || uint64_t(addr) + uint64_t(len) > uint64_t(base) + 128) continue;
        // Two digits for each of up to 128 bytes, and the NUL.
        char hex[257];
        hex_bytes(hex, rec.snap[i] + (addr - base), len);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}", id, frame,
                              addr, len, hex);
        return;
    }
    debug_server_send_error(id, "address not in any snapshot region for this frame");
}
