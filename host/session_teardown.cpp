// Session teardown. Most subsystems released here (replay, rewind, audio device, renderers,
// the in-game menu) are not in this build yet, so each step does only what exists: netplay
// stops, the memory cards are flushed, the window and its surfaces go; every later subsystem
// adds its own release in the order this file keeps.
#include "host/session_teardown.h"

#include "diag/function_trace.h"
#include "host/memcard.h"
#include "host/netplay_stub.h"
#include "host/video_startup.h"
#include "platform/fresh_file.h"

#include <unistd.h>

#include <cstdio>

void shutdown_runtime(void) {
    psx_netplay_shutdown();
    memcard_flush_all();
    std::fflush(stdout);
    video_session_end();
}

void teardown_game_session_keep_lobby(void) {
    psx_netplay_shutdown();
    memcard_flush_all();
}

bool session_write_exit_trace(const CPUState* cpu, const char* path) {
    const int fd = psx_open_fresh_file(path, 0644);
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    const unsigned long long seq = g_fntrace_seq;
    std::fprintf(f,
                 "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": "
                 "\"0x%08X\",\n  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
                 cpu->pc, cpu->gpr[31], cpu->gpr[29], seq);
    // No function trace ring exists yet, so the tail is empty whatever the count says.
    std::fputs("  ],\n  \"stack\": [\n", f);
    const uint32_t base = (cpu->gpr[29] - 64u) & ~3u;
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t addr = base + 4u * i;
        const uint32_t val = cpu->read_word ? cpu->read_word(addr) : 0u;
        std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val,
                     i + 1 < 40 ? "," : "");
    }
    std::fputs("  ]\n}\n", f);
    std::fclose(f);
    return true;
}
