/* Background compilation: the configured compile command runs as a low-priority child in its own
 * process group (an argument vector through posix_spawn, never a shell) with its own environment
 * block; a watch thread reads its output lines, a preparation thread maps every module it
 * announces, and the host frame makes at most one prepared module live per frame and rescans the
 * cache when the run ends. Periodic capture requests runs through the code provider table. */
#ifndef PSX_EXEC_AUTOCOMPILE_H
#define PSX_EXEC_AUTOCOMPILE_H

#include <stddef.h>
#include <stdint.h>

#include "core/state_record.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The background compiler's table; the program has one, named "gcc". */
typedef struct CodeProvider {
    const char* name;
    int (*configured)(void);
    int (*request)(void);
    int (*busy)(void);
    void (*poll_main)(void);
} CodeProvider;

/* Splits the command into arguments (blanks separate; double or single quotes group; a backslash
 * escapes the next character outside single quotes) and stores it. */
void autocompile_configure(const char* command, const char* working_dir);
void autocompile_set_cache_paths(const char* cache_dir, const char* capture_file);
int autocompile_check_toolchain_hash(const char* include_dir, uint32_t expected);
int autocompile_toolchain_available(void);
int autocompile_request(void);
void autocompile_poll_main(void);
int autocompile_busy(void);
int autocompile_configured(void);
const char* autocompile_degraded_reason(void);
void autocompile_set_degraded(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void autocompile_shutdown(void);
int autocompile_status_json(char* buf, int size);
int autocompile_report_json(char* buf, int size);
void code_provider_init(const char* backend, int cc_available);
const CodeProvider* code_provider_active(void);

/* Tests: a provider that stands in for the background compiler (null: the real one again). */
void code_provider_set_override(const CodeProvider* provider);
/* Tests: waits up to timeout_ms for the run's threads to report (output, end of input, a
 * prepared module); 1 when something changed. */
int autocompile_wait_event(int timeout_ms);
/* Tests: the clock behind the retry back-off (null: the host's monotonic milliseconds). */
void autocompile_set_clock(uint64_t (*now_ms)(void));
/* Tests: everything back to the program's start. */
void autocompile_forget(void);
/* The compile job (the session's, in the host-side list), the provider and clock (settings). */
const PsxStateRecord* autocompile_state_records(size_t* count);

#ifdef __cplusplus
}

#include <string>
#include <vector>

/* The command as an argument vector (the worker builds it so; game.toml texts come through autocompile_configure). */
void autocompile_configure_args(const std::vector<std::string>& argv, const char* working_dir);
/* The splitting rule of autocompile_configure; false for an unterminated quote. */
bool autocompile_split_command(const std::string& text, std::vector<std::string>* out);
#endif

#endif
