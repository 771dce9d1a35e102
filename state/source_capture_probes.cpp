// Reference capture probes (see source_capture_probes.h). Files are created exclusively with
// owner-only permissions, so a second run into the same folder stops at its first file instead
// of mixing two runs.
#include "state/source_capture_probes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/dma.h"
#include "core/memory.h"
#include "gpu/source_gpu_runtime.h"

namespace {

constexpr uint32_t kPageBytes = 4096, kRamBytes = 2097152, kPages = kRamBytes / kPageBytes;

struct Probes {
    bool cpu_read = false, cpu_on = false;
    uint32_t cpu_limit = 0;
    FILE *ret = nullptr, *ext = nullptr, *clock = nullptr, *dma = nullptr;
    bool ram_read = false, ram_on = false;
    uint32_t ram_limit = 0;
    uint32_t snapshots[64] = {};
    uint32_t snapshot_count = 0;
    FILE* pages = nullptr;
};
Probes s_probes;

[[noreturn]] void stop() {
    std::fflush(nullptr);
    std::_Exit(134);
}

bool env_is_1(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

FILE* create(const char* name) {
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    if (!dir || !*dir) stop();
    const std::string path = std::string(dir) + "/" + name;
    if (path.size() >= 4096) stop();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) stop();
    FILE* f = ::fdopen(fd, "w");
    if (!f) stop();
    return f;
}

void flush(FILE* f) {
    if (std::fflush(f) != 0 || std::ferror(f)) stop();
}

// A register that a pending delayed load targets shows the loaded value.
uint32_t reg(const CPUState* cpu, uint32_t r) {
    if (cpu->delay_reg && cpu->delay_reg == r) return cpu->delay_value;
    return cpu->gpr[r];
}

void read_ram_switches() {
    Probes& p = s_probes;
    p.ram_read = true;
    p.ram_on = env_is_1("PSX_SOURCE_RAM_PAGE_PROBE");
    if (!p.ram_on) return;
    p.ram_limit = source_probe_frame_limit("PSX_SOURCE_RAM_MAX_FRAMES");
    if (!p.ram_limit) stop();
    const char* list = std::getenv("PSX_SOURCE_RAM_SNAPSHOT_FRAMES");
    if (!list || !*list) return;
    const char* c = list;
    for (;;) {
        if (*c < '0' || *c > '9') stop();
        uint64_t v = 0;
        while (*c >= '0' && *c <= '9') v = v * 10 + (uint64_t)(*c++ - '0'), v = v > p.ram_limit ? p.ram_limit + 1ull : v;
        if (v == 0 || v > p.ram_limit || p.snapshot_count == 64) stop();
        for (uint32_t i = 0; i < p.snapshot_count; i++)
            if (p.snapshots[i] == v) stop();
        p.snapshots[p.snapshot_count++] = (uint32_t)v;
        if (!*c) return;
        if (*c++ != ',') stop();
    }
}

}  // namespace

uint32_t source_probe_frame_limit(const char* variable) {
    const char* v = std::getenv(variable);
    if (!v) return 20000;
    const uint64_t cap = env_is_1("PSX_SOURCE_OBSERVER_CAPACITY_V1") ? 4000000 : 1000000;
    if (!*v) return 0;
    uint64_t n = 0;
    for (const char* c = v; *c; c++) {
        if (*c < '0' || *c > '9') return 0;
        n = n * 10 + (uint64_t)(*c - '0');
        if (n > cap) return 0;
    }
    return (uint32_t)n;
}

void source_cpu_return_probe(const CPUState* cpu, uint32_t pc, uint64_t cycle, uint32_t n) {
    Probes& p = s_probes;
    if (!p.cpu_read) {
        p.cpu_read = true;
        p.cpu_on = env_is_1("PSX_SOURCE_CPU_RETURN_PROBE");
        if (p.cpu_on && !(p.cpu_limit = source_probe_frame_limit("PSX_SOURCE_CPU_MAX_FRAMES"))) stop();
    }
    if (!p.cpu_on) return;
    if (n == 0 || n > p.cpu_limit || !cpu) stop();
    if (!p.ret) {
        p.ret = create("cpu-return.tsv");
        p.ext = create("cpu-extended.tsv");
        p.clock = create("gpu-clock.tsv");
        p.dma = create("dma-boundary.tsv");
        std::fputs("frame\tpc\tcycle\tsr\tcause\tepc", p.ret);
        for (unsigned r = 0; r < 32; r++) std::fprintf(p.ret, "\tr%u", r);
        std::fputc('\n', p.ret);
        std::fputs("frame\thi\tlo\n", p.ext);
        std::fputs("frame\tservice_cycle\tgpu_due\tdma_due\tframe_request\traster_cycle\tfraction\tremaining\tline_phase\t"
                   "scanline\tlines\tfield\tmode\tstart\tend\tblank\ty_start\ty_offset\treadout_y\treadout_field\tbudget\t"
                   "phase\tqueued\tdisplay_mode\tdma_direction\n",
                   p.clock);
        std::fputs("frame\tcycle\tdpcr\tdicr\tchannel\tmadr\tbcr\tchcr\tactive\tremaining_words\tcycles_accum\n", p.dma);
    }
    std::fprintf(p.ext, "%u\t%08X\t%08X\n", n, cpu->hi, cpu->lo);
    flush(p.ext);
    DmaDebugState d{};
    dma_debug_get_state(&d);
    for (unsigned ch = 0; ch < 7; ch++)
        std::fprintf(p.dma, "%u\t%llu\t%08X\t%08X\t%u\t%08X\t%08X\t%08X\t%u\t%u\t%u\n", n, (unsigned long long)cycle, d.dpcr,
                     d.dicr, ch, d.ch[ch].madr, d.ch[ch].bcr, d.ch[ch].chcr, d.ch[ch].in_flight, d.ch[ch].words,
                     d.ch[ch].cycles);
    flush(p.dma);
    SourceGpuClock k;
    SourceGpuCommand c;
    source_gpu_runtime_copy_return(&k, &c);
    const SourceGpuRaster& r = k.raster;
    std::fprintf(p.clock,
                 "%u\t%llu\t%llu\t%llu\t%llu\t%llu\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%u\t%d\t%u\t%u\t%u\t%u\n",
                 n, (unsigned long long)k.service_cycle, (unsigned long long)k.gpu_due, (unsigned long long)k.dma_due,
                 (unsigned long long)k.frame_request, (unsigned long long)r.raster_cycle, r.fraction, r.remaining,
                 r.line_phase, r.scanline, r.lines, r.field, r.mode, r.start, r.end, r.blank, r.y_start, r.y_offset,
                 r.readout_y, r.readout_field, (int)c.budget, c.phase, c.queued, c.display_mode, c.dma_direction);
    flush(p.clock);
    std::fprintf(p.ret, "%u\t%08X\t%llu\t%08X\t%08X\t%08X", n, pc, (unsigned long long)cycle, cpu->cop0[12], cpu->cop0[13],
                 cpu->cop0[14]);
    for (uint32_t i = 0; i < 32; i++) std::fprintf(p.ret, "\t%08X", reg(cpu, i));
    std::fputc('\n', p.ret);
    flush(p.ret);
}

void source_ram_page_probe(uint32_t n, uint64_t cycle) {
    Probes& p = s_probes;
    if (!p.ram_read) read_ram_switches();
    if (!p.ram_on) return;
    const uint8_t* ram = memory_get_ram_ptr();
    const char* dir = std::getenv("PSX_INPUT_ROUTE_CAPTURE_DIR");
    if (n == 0 || n > p.ram_limit || !ram || !dir || !*dir) stop();
    if (!p.pages) {
        p.pages = create("ram-pages.tsv");
        std::fputs("# psx-ram-pages-v1 page_bytes=4096 ram_bytes=2097152 hash=fnv1a64\nframe\tcycle", p.pages);
        for (uint32_t i = 0; i < kPages; i++) std::fprintf(p.pages, "\t%06X", i * kPageBytes);
        std::fputc('\n', p.pages);
    }
    std::fprintf(p.pages, "%u\t%llu", n, (unsigned long long)cycle);
    for (uint32_t i = 0; i < kPages; i++)
        std::fprintf(p.pages, "\t%016llX", (unsigned long long)source_ram_fnv1a64(ram + i * kPageBytes, kPageBytes));
    std::fputc('\n', p.pages);
    flush(p.pages);
    for (uint32_t i = 0; i < p.snapshot_count; i++) {
        if (p.snapshots[i] != n) continue;
        char name[32];
        std::snprintf(name, sizeof name, "ram-frame-%06u.bin", n);
        FILE* f = create(name);
        const bool ok = std::fwrite(ram, 1, kRamBytes, f) == kRamBytes;
        if (std::fclose(f) != 0 || !ok) stop();
    }
}

uint64_t source_ram_fnv1a64(const uint8_t* data, size_t size) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 0x100000001B3ull;
    return h;
}

void source_capture_probes_reset() {
    for (FILE* f : {s_probes.ret, s_probes.ext, s_probes.clock, s_probes.dma, s_probes.pages})
        if (f) std::fclose(f);
    s_probes = Probes();
}
