// Console line helpers. Each line is formatted into one buffer and written with one call, so a
// line reaches the stream whole even when several threads log at once.
#include "platform/console.h"

#include "platform/env_switch.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

void emit(FILE* stream, const char* fmt, va_list ap) {
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return;
    std::string line = PSX_HOST_PREFIX;
    if (static_cast<size_t>(n) < sizeof small) {
        line.append(small, static_cast<size_t>(n));
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(big.data(), big.size(), fmt, ap);
        big.resize(static_cast<size_t>(n));
        line += big;
    }
    line += '\n';
    fwrite(line.data(), 1, line.size(), stream);
}

}  // namespace

void psx_console_init(void) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setvbuf(stderr, nullptr, _IOLBF, 0);
}

void psx_host_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    emit(stdout, fmt, ap);
    va_end(ap);
}

void psx_host_error(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    emit(stderr, fmt, ap);
    va_end(ap);
}

int psx_console_verbose(void) { return psx_env_on("PSX_VERBOSE"); }

void psx_verbose_printf(const char* fmt, ...) {
    if (!psx_console_verbose()) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stdout, fmt, ap);
    va_end(ap);
}
