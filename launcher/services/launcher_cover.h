// Cover art download for the game panel: the cover picture of a disc's serial is fetched with the
// system's curl (a child process with a time and a size limit), checked to be a PNG or JPEG of a
// sane size, and only then put in place of the destination; partial files never stay behind.
// One job at a time runs on a worker thread of its own; the panel polls it from the UI thread.
#pragma once
#include <stddef.h>

enum LauncherCoverResult {
    LAUNCHER_COVER_FETCHING = 1,
    LAUNCHER_COVER_SAVED = 2,
    LAUNCHER_COVER_NOT_FOUND = 3,
    LAUNCHER_COVER_NO_NETWORK = 4,
    LAUNCHER_COVER_NOT_PICTURE = 5,
    LAUNCHER_COVER_NO_SERIAL = 6,
    LAUNCHER_COVER_NO_TOOL = 7,
    LAUNCHER_COVER_NOT_SAVED = 8,
};
// Fetch results.
enum { COVER_FETCH_OK = 0, COVER_FETCH_NOT_FOUND = 1, COVER_FETCH_FAILED = 2, COVER_FETCH_NO_TOOL = 3 };

// (user, URL, output path) -> a fetch result; with COVER_FETCH_OK the file is at the output path.
typedef int (*LauncherCoverFetch)(void* user, const char* url, const char* out_path);

// What the curl fetch is allowed; a null `user` of launcher_cover_fetch_curl takes the defaults.
struct LauncherCoverCurl {
    const char* tool = "/usr/bin/curl";
    int max_seconds = 20;           // curl's own limit; the child is ended 10 s after it
    long max_bytes = 8 * 1024 * 1024;  // a larger download is stopped and removed
    // Also plain http to 127.0.0.1 with a port (the loopback servers of tests; never a default).
    bool allow_loopback_http = false;
    const char* base = nullptr;     // URL in front of "covers/default/"; null: the cover server's
};

const char* launcher_cover_state_text(int code);
// 1 and "ABCD-12345" in out (11 bytes) for abcd-12345, ABCD_12345, ABCD12345 or ABCD-123.45.
int launcher_cover_serial(const char* text, char* out);
// 1 and the serial's cover URL in buf; 0 with buf empty when it is no serial or does not fit.
int launcher_cover_url(const char* text, char* buf, size_t size);
int launcher_cover_url_from(const char* base, const char* text, char* buf, size_t size);
int launcher_cover_tool_available(void);
int launcher_cover_fetch_curl(void* user, const char* url, const char* out_path);
// 1 when the file is a PNG or JPEG (baseline or progressive) of 64..4096 pixels a side, 1 KiB..8 MiB.
int launcher_cover_check_file(const char* path, int* width, int* height);
// The whole download on the calling thread; a LauncherCoverResult. out_serial (16 bytes) gets
// the serial whose cover was saved.
int launcher_cover_fetch_sync(const char* const* candidates, int count, const char* destination,
                              LauncherCoverFetch fetch, void* user, char* out_serial);
// 1 when a job was started (none was running); `user` must outlive the job.
int launcher_cover_job_start(const char* const* candidates, int count, const char* destination,
                             LauncherCoverFetch fetch, void* user);
// 0 idle, 1 running, or the finished job's result (out_serial, 16 bytes, then holds its serial).
int launcher_cover_job_poll(char* out_serial);
// The one-shot end notice: 1 once after a job finished.
int launcher_cover_job_take_finished(void);
