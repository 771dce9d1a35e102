// Cover art download (see the header). The curl child runs from an argument vector in its own
// process group; its standard output carries only the HTTP status (-w), read from a pipe whose
// poll also paces the checks of the time and size limits. The job record is written by the
// starter before the worker exists and read by it without the lock; results go under the lock.
#include "launcher/services/launcher_cover.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/regular_file.h"

namespace {

constexpr const char* kCoverServer = "https://covers.ambertide.net/psx/";
constexpr size_t kUrlMax = 159;
// The longest destination plus ".part" comes to 1029 characters, which still fits kOutMax.
constexpr size_t kDestMax = 1024;
constexpr size_t kOutMax = 1039;
constexpr long kMinFile = 1024, kMaxFile = 8 * 1024 * 1024;
constexpr int kMinSide = 64, kMaxSide = 4096;
constexpr int kGraceSeconds = 10;  // curl's own limit first; the child is ended after this much more

// The single job slot. State 1 reserves it for the worker: another start is refused until the
// state changes, which is what lets the worker read the input fields unlocked. The finished flag
// is separate from state, so taking it leaves the result readable.
struct CoverJob {
    char candidates[4][16];
    int count = 0;
    char destination[kDestMax + 1];
    LauncherCoverFetch fetch = nullptr;
    void* user = nullptr;
    char result_serial[16];
    int result = 0;
    int state = 0;  // 0 idle, 1 running, 2 finished
    int finished = 0;
};

CoverJob s_job;

std::mutex& cover_lock() {
    static std::mutex m;
    return m;
}

// Monotonic, so a change of the wall clock neither cuts a download short nor extends it.
double now_seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

bool is_regular(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// A missing file gives -1, so the size check in the download loop does not trip before curl has
// created its output.
long file_size(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The protocol curl may use for the URL: "=https" for a cover URL, "=http" for a loopback one
// when allowed; null when the URL is refused (ports, queries and other characters included).
const char* url_protocol(const char* url, bool allow_loopback) {
    if (!url || std::strlen(url) > kUrlMax) return nullptr;
    // Host and path are tested as one run of characters, so a ':' after the https scheme refuses
    // the URL, as do '?', '%' and '@'. The loop stops before the terminator, which strchr would
    // otherwise find in its set.
    auto path_ok = [](const char* p) {
        if (!*p) return false;
        for (; *p; p++)
            if (!std::isalnum(static_cast<unsigned char>(*p)) && !std::strchr("-./_", *p)) return false;
        return true;
    };
    if (std::strncmp(url, "https://", 8) == 0) return path_ok(url + 8) ? "=https" : nullptr;
    constexpr const char* kLoop = "http://127.0.0.1:";
    if (!allow_loopback || std::strncmp(url, kLoop, std::strlen(kLoop)) != 0) return nullptr;
    // A loopback URL needs a port of one to five digits, a slash and a non-empty path: 8080/a.jpg
    // passes here, 123456/a.jpg and 8080/ do not.
    const char* p = url + std::strlen(kLoop);
    const char* digits = p;
    while (std::isdigit(static_cast<unsigned char>(*p))) p++;
    if (p == digits || p - digits > 5 || *p != '/') return nullptr;
    return path_ok(p + 1) ? "=http" : nullptr;
}

// Runs curl; 1 with the three-digit status in *status when it exited with 0. A child over the
// time or size limit is ended (0).
int cover_run_tool(const LauncherCoverCurl& o, const char* url, const char* proto, const char* out_path,
                   int* status) {
    psx::ChildSpawn job;
    // The protocol is given twice because -L follows redirects, and --proto-redir keeps those on
    // the same protocol as the first request. The body goes to out_path, which leaves the pipe to
    // the status alone.
    job.argv = {o.tool, "-s", "-L", "--max-time", std::to_string(o.max_seconds), "--max-filesize",
                std::to_string(o.max_bytes), "--proto", proto, "--proto-redir", proto, "-o", out_path,
                "-w", "%{http_code}", url};
    job.capture_output = true;
    psx::ChildProcess child;
    if (!psx::child_spawn(job, &child)) return 0;
    // A limit of 20 seconds, for example, gives curl 20 to stop by itself and ends it by force
    // after 30.
    const double deadline = now_seconds() + o.max_seconds + kGraceSeconds;
    std::string out;
    bool stopped = false;
    for (;;) {
        pollfd p{child.read_fd, POLLIN, 0};
        const int r = poll(&p, 1, 50);
        if (r > 0) {
            char buf[64];
            // End of file means the write end is closed, normally by curl's exit, and is the
            // loop's regular way out. Once 64 bytes are held, further output is read and dropped,
            // so the child cannot block on a full pipe.
            const ssize_t n = read(child.read_fd, buf, sizeof buf);
            if (n == 0) break;
            if (n > 0 && out.size() < 64) out.append(buf, static_cast<size_t>(n));
        }
        // curl enforces its size limit only when the server announces a length.
        if (now_seconds() > deadline || file_size(out_path) > o.max_bytes) {
            // The negative pid signals the whole process group. The child still has to be waited
            // for below, or it would stay behind as a zombie.
            kill(-child.pid, SIGKILL);
            stopped = true;
            break;
        }
    }
    close(child.read_fd);
    child.read_fd = -1;
    const int code = psx::child_wait(child);
    if (stopped || code != 0) return 0;
    // Exactly three leading digits are accepted: "404" passes, while "40" and "4040" give -1,
    // which the caller treats as a failure because it is not 1.
    if (out.size() < 3 || !std::isdigit(static_cast<unsigned char>(out[0])) ||
        !std::isdigit(static_cast<unsigned char>(out[1])) || !std::isdigit(static_cast<unsigned char>(out[2])) ||
        (out.size() > 3 && std::isdigit(static_cast<unsigned char>(out[3]))))
        return -1;
    *status = std::stoi(out.substr(0, 3));
    return 1;
}

int be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
long be32(const unsigned char* p) {
    return (static_cast<long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The frame size of a JPEG walk; false when no accepted frame marker comes first.
bool jpeg_size(FILE* f, long size, int* w, int* h) {
    // Starts behind the two-byte start marker, which the caller has already checked. The step
    // limit bounds the walk through a file made of very many tiny segments.
    long at = 2;
    for (int step = 0; step < 4096; step++) {
        unsigned char m[2];
        if (std::fseek(f, at, SEEK_SET) != 0 || std::fread(m, 1, 2, f) != 2 || m[0] != 0xFF) return false;
        const int marker = m[1];
        // FF may be repeated as padding before a marker. Moving on by one byte makes the second FF
        // the prefix of the next try.
        if (marker == 0xFF) {
            at += 1;
            continue;
        }
        // These markers stand alone, with no length field to read.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // Scan data, the end of the image or a stray start marker before any frame header means
        // there is no size to find.
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return false;
        unsigned char l[2];
        if (std::fread(l, 1, 2, f) != 2) return false;
        // The length counts its own two bytes but not the marker, so a segment at offset 2 with
        // length 16 ends at 20, where the next marker is expected.
        const int len = be16(l);
        if (len < 2 || at + 2 + len > size) return false;
        if (marker >= 0xC0 && marker <= 0xC2) {
            // The six bytes are the sample precision, height, width and component count, with
            // height before width. Each component adds three bytes to the header, so a
            // three-component picture must have length 17.
            unsigned char sof[6];
            if (std::fread(sof, 1, 6, f) != 6) return false;
            if (sof[5] < 1 || sof[5] > 4 || len != 8 + 3 * sof[5]) return false;
            *h = be16(sof + 1);
            *w = be16(sof + 3);
            return true;
        }
        // C4, C8 and CC lie in the same range but are not frame headers, so they are skipped like
        // other segments. The rest are frame types that are not accepted.
        if ((marker >= 0xC3 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return false;
        at += 2 + len;
    }
    return false;
}

void remove_file(const std::string& p) { std::remove(p.c_str()); }

}  // namespace

// Code 0 and unknown codes give an empty string, so the result is never null and can be shown as
// it is.
const char* launcher_cover_state_text(int code) {
    switch (code) {
    case 1: return "Fetching the cover...";
    case 2: return "Cover saved.";
    case 3: return "No cover for this disc at the source.";
    case 4: return "The cover could not be fetched (no network?).";
    case 5: return "The file that came back is not a picture.";
    case 6: return "This disc has no serial to look up.";
    case 7: return "This system has no curl to fetch the cover with.";
    case 8: return "The cover could not be saved in the game folder.";
    default: return "";
    }
}

// Normalises a disc serial to four capitals, a hyphen and five digits: "slus_005.94" becomes
// "SLUS-00594". The separator is optional, and so is the dot, which is accepted only before the
// fourth digit. Anything left over refuses the text. The caller's buffer needs 11 bytes and is
// written only on success.
int launcher_cover_serial(const char* text, char* out) {
    if (!text || !out) return 0;
    char s[11];
    const char* p = text;
    for (int i = 0; i < 4; i++, p++) {
        if (!std::isalpha(static_cast<unsigned char>(*p)) || static_cast<unsigned char>(*p) > 127) return 0;
        s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    s[4] = '-';
    if (*p == '-' || *p == '_') p++;
    for (int d = 0; d < 5; d++, p++) {
        if (d == 3 && *p == '.') p++;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
        s[5 + d] = *p;
    }
    if (*p) return 0;
    s[10] = '\0';
    std::memcpy(out, s, sizeof s);
    return 1;
}

// A given base must bring its own closing slash. The buffer is emptied at the start and again when
// the text does not fit, so a caller never sees a shortened URL.
int launcher_cover_url_from(const char* base, const char* text, char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    char serial[11];
    if (!launcher_cover_serial(text, serial)) return 0;
    const int n = std::snprintf(buf, size, "%scovers/default/%s.jpg", base ? base : kCoverServer, serial);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buf[0] = '\0';
        return 0;
    }
    return 1;
}

int launcher_cover_url(const char* text, char* buf, size_t size) {
    return launcher_cover_url_from(nullptr, text, buf, size);
}

// Looks only for a regular file at the default path; the fetch itself also requires it to be
// executable.
int launcher_cover_tool_available(void) { return is_regular(LauncherCoverCurl{}.tool); }

int launcher_cover_fetch_curl(void* user, const char* url, const char* out_path) {
    const LauncherCoverCurl defaults;
    const LauncherCoverCurl& o = user ? *static_cast<const LauncherCoverCurl*>(user) : defaults;
    if (!o.tool || !is_regular(o.tool) || access(o.tool, X_OK) != 0) return COVER_FETCH_NO_TOOL;
    const char* proto = url_protocol(url, o.allow_loopback_http);
    if (!proto || !out_path || !*out_path || std::strlen(out_path) > kOutMax) return COVER_FETCH_FAILED;
    // A file left from an earlier run would otherwise count towards the size limit and could be
    // taken for this download.
    remove_file(out_path);
    int status = 0;
    const int ran = cover_run_tool(o, url, proto, out_path, &status);
    // Without -f, curl exits with 0 on an HTTP error too and stores the error page in out_path.
    // Success therefore needs status 200, and in every other case the file is removed.
    if (ran == 1 && status == 200) return COVER_FETCH_OK;
    remove_file(out_path);
    return ran == 1 && status == 404 ? COVER_FETCH_NOT_FOUND : COVER_FETCH_FAILED;
}

// Judges the file by its content, not its name: PNG or JPEG, with size and sides inside the limits
// above, both ends included. The outputs are zeroed first and filled only when the picture is
// accepted.
int launcher_cover_check_file(const char* path, int* width, int* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!path) return 0;
    FILE* f = psx_fopen_regular_file(path);  // a FIFO under the name is not waited on
    if (!f) return 0;
    int w = 0, h = 0;
    bool ok = false;
    long size = -1;
    // Enough for the start of a PNG: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
    // then width at 16 and height at 20.
    unsigned char head[24];
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size >= kMinFile && size <= kMaxFile && std::fseek(f, 0, SEEK_SET) == 0 &&
        std::fread(head, 1, sizeof head, f) == sizeof head) {
        static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (std::memcmp(head, kPng, 8) == 0) {
            if (be32(head + 8) == 13 && std::memcmp(head + 12, "IHDR", 4) == 0) {
                const long pw = be32(head + 16), ph = be32(head + 20);
                ok = pw <= kMaxSide && ph <= kMaxSide;
                w = static_cast<int>(pw);
                h = static_cast<int>(ph);
            }
        } else if (head[0] == 0xFF && head[1] == 0xD8) {
            ok = jpeg_size(f, size, &w, &h);
        }
    }
    std::fclose(f);
    // Also catches a side of 0, which the header readers let through.
    if (!ok || w < kMinSide || w > kMaxSide || h < kMinSide || h > kMaxSide) return 0;
    if (width) *width = w;
    if (height) *height = h;
    return 1;
}

// Blocks while it tries the candidates in order, and the first one that yields an accepted picture
// wins. With the built-in fetch, user must be null or point to a LauncherCoverCurl; another
// callback gets it back untouched. A non-null out_serial needs at least 11 bytes and stays empty
// unless a cover was saved.
int launcher_cover_fetch_sync(const char* const* candidates, int count, const char* destination,
                              LauncherCoverFetch fetch, void* user, char* out_serial) {
    if (out_serial) out_serial[0] = '\0';
    if (!destination || !*destination || std::strlen(destination) > kDestMax) return LAUNCHER_COVER_NOT_SAVED;
    if (!candidates || count <= 0) return LAUNCHER_COVER_NO_SERIAL;
    if (!fetch) fetch = launcher_cover_fetch_curl;
    // The partial file sits beside the destination, so the rename stays within one folder. A
    // download that is refused never touches an existing cover.
    const std::string part = std::string(destination) + ".part";
    const LauncherCoverCurl* curl = fetch == launcher_cover_fetch_curl ? static_cast<const LauncherCoverCurl*>(user) : nullptr;
    char seen[4][11];
    int seen_count = 0, attempts = 0;
    bool failed = false, rejected = false;
    for (int i = 0; i < count; i++) {
        char serial[11];
        if (!candidates[i] || !launcher_cover_serial(candidates[i], serial)) continue;
        bool dup = false;
        for (int k = 0; k < seen_count; k++) dup = dup || std::strcmp(seen[k], serial) == 0;
        if (dup) continue;
        // Only the first four distinct serials are remembered for the duplicate test; later ones
        // are still tried.
        if (seen_count < 4) std::memcpy(seen[seen_count++], serial, sizeof serial);
        char url[kUrlMax + 1];
        if (!launcher_cover_url_from(curl ? curl->base : nullptr, serial, url, sizeof url)) continue;
        // Keeps a callback that reports success without writing anything from passing off an
        // earlier file as its own.
        remove_file(part);
        attempts++;
        const int r = fetch(user, url, part.c_str());
        if (r == COVER_FETCH_NO_TOOL) {
            remove_file(part);
            // An earlier candidate's outcome is more telling than the missing tool, so it is
            // reported first when there was one.
            return rejected ? LAUNCHER_COVER_NOT_PICTURE : failed ? LAUNCHER_COVER_NO_NETWORK : LAUNCHER_COVER_NO_TOOL;
        }
        if (r != COVER_FETCH_OK) {
            remove_file(part);
            // A plain "not found" is not counted as a failure, which keeps the final answer apart
            // from a network problem.
            failed = failed || r == COVER_FETCH_FAILED;
            continue;
        }
        if (launcher_cover_check_file(part.c_str(), nullptr, nullptr)) {
            if (std::rename(part.c_str(), destination) != 0) {
                remove_file(destination);
                if (std::rename(part.c_str(), destination) != 0) {
                    remove_file(part);
                    return LAUNCHER_COVER_NOT_SAVED;
                }
            }
            if (out_serial) std::memcpy(out_serial, serial, sizeof serial);
            return LAUNCHER_COVER_SAVED;
        }
        remove_file(part);
        rejected = true;
    }
    if (attempts == 0) return LAUNCHER_COVER_NO_SERIAL;
    // The order matters with mixed outcomes: if one serial was not found and another failed, the
    // answer is the network, since a cover may still exist for the second.
    return rejected ? LAUNCHER_COVER_NOT_PICTURE : failed ? LAUNCHER_COVER_NO_NETWORK : LAUNCHER_COVER_NOT_FOUND;
}

// Copies the serials and the destination, so the caller may release its own at once; user is kept
// as a pointer and must outlive the worker. Returns 0 for an unusable destination, a job still
// running or a thread that cannot be started. Without a usable serial the job still runs and ends
// with the no-serial result.
int launcher_cover_job_start(const char* const* candidates, int count, const char* destination,
                             LauncherCoverFetch fetch, void* user) {
    if (!destination || !*destination || std::strlen(destination) > kDestMax) return 0;
    {
        std::lock_guard<std::mutex> lock(cover_lock());
        if (s_job.state == 1) return 0;
        s_job.count = 0;
        for (int i = 0; candidates && i < count && s_job.count < 4; i++) {
            char serial[11];
            if (!candidates[i] || !launcher_cover_serial(candidates[i], serial)) continue;
            bool dup = false;
            for (int k = 0; k < s_job.count; k++) dup = dup || std::strcmp(s_job.candidates[k], serial) == 0;
            if (!dup) std::memcpy(s_job.candidates[s_job.count++], serial, sizeof serial);
        }
        std::snprintf(s_job.destination, sizeof s_job.destination, "%s", destination);
        s_job.result_serial[0] = '\0';
        s_job.finished = 0;
        s_job.user = user;
        s_job.fetch = fetch ? fetch : launcher_cover_fetch_curl;
        s_job.result = LAUNCHER_COVER_NO_NETWORK;
        // Set under the same lock as the test above, so two starts cannot both claim the slot.
        s_job.state = 1;
    }
    try {
        std::thread([] {
            const char* list[4];
            for (int i = 0; i < s_job.count; i++) list[i] = s_job.candidates[i];
            char serial[16] = "";
            const int r = launcher_cover_fetch_sync(list, s_job.count, s_job.destination, s_job.fetch, s_job.user, serial);
            // Taken only after the download, so a poll from the interface never waits for the
            // network.
            std::lock_guard<std::mutex> lock(cover_lock());
            std::memcpy(s_job.result_serial, serial, sizeof serial);
            s_job.result = r;
            s_job.state = 2;
            s_job.finished = 1;
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(cover_lock());
        // No worker exists to finish the job, so the slot is released here; otherwise each later
        // start would be refused.
        s_job.state = 0;
        return 0;
    }
    return 1;
}

// Gives 0 when idle and 1 while running, then the job's result on every call until the next start.
// A non-null out_serial needs 16 bytes, as the whole field is copied.
int launcher_cover_job_poll(char* out_serial) {
    if (out_serial) out_serial[0] = '\0';
    std::lock_guard<std::mutex> lock(cover_lock());
    if (s_job.state != 2) return s_job.state;
    if (out_serial) std::memcpy(out_serial, s_job.result_serial, sizeof s_job.result_serial);
    return s_job.result;
}

// Reads and clears the flag under one lock, so each completion is reported once, while polling
// goes on returning the result.
int launcher_cover_job_take_finished(void) {
    std::lock_guard<std::mutex> lock(cover_lock());
    const int f = s_job.finished;
    s_job.finished = 0;
    return f;
}
