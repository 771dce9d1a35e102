// HD movies (see the header). The movie folder holds "liste.txt" (one movie sub-folder a line),
// each movie's "index.bin" (luma signatures of its source frames, the picture's placement and,
// in "FMVHD003", the disc sector each frame begins at) and its frames as "frames/%06d.jpg" or
// ".png". The lookup matches the picture, picks the HD frame from the time since the source frame
// began, keeps the loaders 28 frames ahead and hands out a ready frame; the ring and its counters
// are shared with the loaders under one mutex, the movie table is written only while none runs.
#include "content/gpu_fmv_hd.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "content/texture_image.h"
#include "core/state_record.h"

namespace {

constexpr int kMaxMovies = 16;
// The ring has to stay larger than the 28-frame look-ahead in choose(). The four spare slots can
// hold frames just behind the current one, which serve as the fallback.
constexpr int kRing = 32;
constexpr int kWorkers = 6;
constexpr uint64_t kMaxFile = 64ull << 20;
constexpr uint64_t kMaxIndexBytes = 64ull << 20;
// Limits the pixels held by ready slots plus those being decoded. A 1920x1080 frame takes
// 8,294,400 bytes, so a full ring of 32 such frames still fits.
constexpr uint64_t kDecodedBudget = 256ull << 20;
constexpr double kCyclesPerSecond = 33868800.0;
// Vertical shifts tried around a movie's last known dy. Zero must stay first: the quick pass tries
// only that entry, and the full pass uses it to decide whether the other shifts are worth trying.
const int k_dys[7] = {0, -8, 8, -16, 16, -4, 4};

// `frames` counts source frames, and each one stands for `per_source` HD frames. `signatures`
// holds grid_w * grid_h bytes per source frame, one frame after another. `timeline`, when present,
// has one strictly rising start sector per source frame. `dy` is learnt by the look-up and is in
// reference lines, not output lines.
struct Movie {
    std::string folder;
    uint32_t frames = 0, grid_w = 0, grid_h = 0, per_source = 0, rate_num = 0, rate_den = 0;
    uint32_t pic_w = 0, pic_h = 0, ref_w = 0, ref_h = 0;
    int32_t pic_x = 0, pic_y = 0, first_sector = 0, last_sector = 0;
    std::vector<uint8_t> signatures;
    std::vector<uint32_t> timeline;
    int32_t dy = 0;
    bool has_timeline = false;
};

// choose() moves a slot to queued, a loader to loading and then to ready or failed. A failed slot
// keeps its movie and frame, so the frame is not requested again until the slot is reused. `bytes`
// is the slot's share of s_decoded_bytes and must be given back when the slot is reused.
struct Slot {
    int32_t movie = -1, frame = -1;
    uint32_t state = 0;  // 0 free, 1 queued, 4 loading, 2 ready, 3 failed
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    uint64_t last_use = 0, bytes = 0;
};

bool s_init = false, s_enabled = false;
std::vector<Movie> s_movies;
int s_nmovies = 0;
uint64_t s_index_bytes = 0;
Slot s_ring[kRing];
std::mutex s_mutex;
// s_cond wakes loaders when a slot is queued; s_settled wakes gpu_fmv_hd_wait_loaders when a load
// ends.
std::condition_variable s_cond, s_settled;
std::vector<std::thread> s_workers;
bool s_stopping = false;
uint64_t s_decoded_bytes = 0, s_clock = 0;

bool s_have_timeline = false;
GpuFmvHdQuery s_last_timeline{};
// The last matched movie and source frame, used as the hint for the next look-up, with the guest
// cycle at which that source frame was first seen.
int32_t s_cur_movie = -1, s_cur_src = -1;
uint64_t s_cur_since = 0;
// A copy of the frame last handed out. The caller gets a pointer into it, so the ring slot can be
// reused meanwhile; the serial changes whenever the contents are replaced.
std::vector<uint8_t> s_shown;
uint32_t s_shown_w = 0, s_shown_h = 0;
int32_t s_shown_movie = -1, s_shown_frame = -1;
uint64_t s_shown_serial = 0;
uint64_t s_queries = 0, s_hd_frames = 0, s_misses = 0;
uint32_t s_dbg_best = 0xFFFFFFFFu;
int32_t s_dbg_frame = -1, s_dbg_src_w = 0, s_dbg_src_h = 0;

bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    // Opening at the end makes tellg return the size, so the limit is tested before memory is
    // allocated. An empty file counts as a failure.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxFile) return false;
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

// The top byte is cast to unsigned before the shift, because a value of 0x80 or more shifted by 24
// does not fit a signed int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The movie folder: PSX_FMV_HD_DIR, "0" for none, else "fmv_hd" beside the executable.
std::string movie_folder() {
    const char* env = std::getenv("PSX_FMV_HD_DIR");
    if (env && *env) return std::strcmp(env, "0") == 0 ? std::string() : std::string(env);
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string base;
    // readlink does not terminate the buffer, so the returned length is used. If it fails, base
    // stays empty and the folder is "fmv_hd" relative to the working directory.
    if (n > 0) {
        base.assign(buf, static_cast<size_t>(n));
        base = base.substr(0, base.rfind('/') + 1);
    }
    return base + "fmv_hd";
}

// One index, validated whole; false leaves `m` unusable.
bool parse_index(const std::vector<uint8_t>& b, Movie& m) {
    if (b.size() < 8) return false;
    const bool v3 = std::memcmp(b.data(), "FMVHD003", 8) == 0;
    const bool v2 = std::memcmp(b.data(), "FMVHD002", 8) == 0;
    const char* legacy = std::getenv("PSX_FMV_HD_LEGACY");
    // The older "FMVHD002" layout has no sectors and is accepted only when PSX_FMV_HD_LEGACY is
    // "1".
    if (!v3 && !(v2 && legacy && std::strcmp(legacy, "1") == 0)) return false;
    const uint64_t header = v3 ? 64 : 56;
    if (b.size() < header) return false;
    m.frames = le32(&b[8]);
    m.grid_w = le32(&b[12]);
    m.grid_h = le32(&b[16]);
    m.per_source = le32(&b[20]);
    m.rate_num = le32(&b[24]);
    m.rate_den = le32(&b[28]);
    m.pic_w = le32(&b[32]);
    m.pic_h = le32(&b[36]);
    m.ref_w = le32(&b[40]);
    m.ref_h = le32(&b[44]);
    m.pic_x = static_cast<int32_t>(le32(&b[48]));
    m.pic_y = static_cast<int32_t>(le32(&b[52]));
    m.first_sector = v3 ? static_cast<int32_t>(le32(&b[56])) : 0;
    m.last_sector = v3 ? static_cast<int32_t>(le32(&b[60])) : 0;
    m.has_timeline = v3;
    if (m.frames < 1 || m.grid_w < 1 || m.grid_w > 64 || m.grid_h < 1 || m.grid_h > 64) return false;
    // The total number of HD frames stays under 2147483616, so a frame index fits the int32_t in
    // Slot, even with the 28-frame look-ahead added.
    if (m.per_source < 1 || m.per_source >= (1u << 30) ||
        static_cast<uint64_t>(m.per_source) * m.frames >= 2147483616ull)
        return false;
    if (m.pic_w > 8192 || m.pic_h > 8192 || m.ref_w > 8192 || m.ref_h > 8192) return false;
    // -1 in pic_x or pic_y asks place() to centre the picture on that axis.
    if (m.pic_x < -1 || m.pic_x > 8192 || m.pic_y < -1 || m.pic_y > 8192) return false;
    if (v3 && (m.first_sector < 0 || m.last_sector < m.first_sector)) return false;
    const uint64_t sig = static_cast<uint64_t>(m.frames) * m.grid_w * m.grid_h;
    // Each part is tested against what the earlier parts leave, so the unsigned subtractions
    // cannot wrap. For 1000 frames on a 16x12 grid, the signatures take 192,000 bytes and the
    // timeline 4,000, and with the 64-byte header the file needs at least 196,064.
    if (sig > kMaxIndexBytes - header) return false;
    const uint64_t tl = v3 ? 4ull * m.frames : 0;
    if (tl > kMaxIndexBytes - header - sig || header + sig + tl > b.size()) return false;
    m.signatures.assign(b.begin() + static_cast<std::ptrdiff_t>(header),
                        b.begin() + static_cast<std::ptrdiff_t>(header + sig));
    m.timeline.clear();
    for (uint32_t i = 0; i < (v3 ? m.frames : 0); i++) {
        const uint32_t t = le32(&b[header + sig + 4ull * i]);
        if (t > (1u << 30)) return false;
        // Strictly rising sectors give each source frame its own range, so a delivered sector
        // selects at most one frame in the look-up.
        if (i && static_cast<int32_t>(t) <= static_cast<int32_t>(m.timeline.back())) return false;
        m.timeline.push_back(t);
    }
    return true;
}

// Takes one queued slot at a time and holds the mutex only to claim it, to reserve budget and to
// publish the result; reading and decoding run unlocked. It reads s_movies without the lock, which
// is why shutdown joins the loaders before clearing the table.
void worker() {
    for (;;) {
        std::unique_lock<std::mutex> lock(s_mutex);
        int slot = -1;
        for (;;) {
            if (s_stopping) return;
            // The search takes the lowest ring index, not the earliest frame. It runs before each
            // wait, so a loader that was busy during a notify still finds the queued slot.
            for (int i = 0; i < kRing && slot < 0; i++)
                if (s_ring[i].state == 1) slot = i;
            if (slot >= 0) break;
            s_cond.wait(lock);
        }
        const int32_t m = s_ring[slot].movie, f = s_ring[slot].frame;
        // State 4 keeps choose() from reusing the slot and other loaders from claiming it while
        // the lock is released.
        s_ring[slot].state = 4;
        lock.unlock();
        // init() refuses folders of 1024 characters or more, so the folder, "/frames/", the number
        // and the extension fit.
        char path[1200];
        std::vector<uint8_t> data;
        std::snprintf(path, sizeof path, "%s/frames/%06d.jpg", s_movies[m].folder.c_str(), f);
        bool read = read_file(path, data);
        if (!read) {
            std::snprintf(path, sizeof path, "%s/frames/%06d.png", s_movies[m].folder.c_str(), f);
            read = read_file(path, data);
        }
        TextureImageProbe probe;
        std::string why;
        // The probe supplies the dimensions before decoding, so the budget can be reserved before
        // the pixels are allocated.
        const bool probed = read && texture_image_probe(data.data(), data.size(), kTextureImageMaxDecoded, &probe, &why);
        uint64_t reserved = 0;
        bool ok = probed;
        if (ok) {
            lock.lock();
            const uint64_t need = static_cast<uint64_t>(probe.width) * probe.height * 4;
            if (!s_stopping && s_decoded_bytes + need <= kDecodedBudget) {
                s_decoded_bytes += need;
                reserved = need;
            } else {
                ok = false;
            }
            lock.unlock();
        }
        DecodedImage img;
        // The decoded size must equal the probed one, because the reservation was computed from
        // the probe.
        if (ok) ok = texture_image_decode(data.data(), data.size(), kTextureImageMaxDecoded, &img, &why) &&
                     img.width == probe.width && img.height == probe.height;
        data.clear();
        lock.lock();
        Slot& s = s_ring[slot];
        // The claim is checked again after the unlocked stretch, and a result that arrives during
        // shutdown is dropped.
        const bool still = !s_stopping && s.movie == m && s.frame == f && s.state == 4;
        if (ok && still) {
            s.pixels = std::move(img.pixels);
            s.width = img.width;
            s.height = img.height;
            s.bytes = reserved;
            s.state = 2;
            s_settled.notify_all();
            continue;
        }
        // Gives the reservation back on failure or shutdown; it is zero if none was made.
        s_decoded_bytes -= reserved;
        if (still) {
            s.pixels.clear();
            s.width = probed ? probe.width : 0;
            s.height = probed ? probe.height : 0;
            s.bytes = 0;
            s.state = 3;
        }
        s_settled.notify_all();
    }
}

void init() {
    // Set before anything can fail, so a missing folder or list is not searched for again on each
    // look-up. Only shutdown clears it.
    s_init = true;
    const std::string folder = movie_folder();
    if (folder.empty() || folder.size() >= 1024) return;
    std::vector<uint8_t> list;
    if (!read_file(folder + "/liste.txt", list)) return;
    std::string text(list.begin(), list.end());
    size_t at = 0;
    // Each line end is a separator of its own, so a CRLF file yields empty lines, which are
    // skipped. Names with a slash, backslash or colon, and the names "." and "..", are skipped
    // too, which keeps each movie directly under the folder.
    while (at <= text.size() && s_nmovies < kMaxMovies) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#' || line.find_first_of("/\\:") != std::string::npos || line == "." ||
            line == "..")
            continue;
        const std::string dir = folder + "/" + line;
        if (dir.size() >= 1024) continue;
        std::vector<uint8_t> index;
        Movie m;
        if (!read_file(dir + "/index.bin", index) || !parse_index(index, m)) continue;
        const uint64_t bytes = m.signatures.size() + 4ull * m.timeline.size();
        // The limit covers all loaded movies together. One that does not fit is passed over, and a
        // smaller one later in the list can still load.
        if (s_index_bytes + bytes > kMaxIndexBytes) continue;
        m.folder = dir;
        s_index_bytes += bytes;
        s_movies.push_back(std::move(m));
        ++s_nmovies;
    }
    if (!s_nmovies) return;
    for (Slot& s : s_ring) s = Slot{};
    try {
        for (int i = 0; i < kWorkers; i++) {
            s_workers.emplace_back(worker);
            pthread_setname_np(s_workers.back().native_handle(), "psx-fmv-hd");
        }
    } catch (const std::exception&) {
        // If a thread cannot be started, the ones already running are joined and all state is
        // cleared. Shutdown also clears s_init, so it is set again to keep the next look-up from
        // retrying.
        gpu_fmv_hd_shutdown();
        s_init = true;
        return;
    }
    s_enabled = true;
}

struct Placement {
    int x0, y0, cw, ch;
};

// Scales the movie's reference rectangle to the actual picture. With a 320x240 reference, a
// 320x160 picture, pic_y -1 and a 320x240 source, yr is 40 and the result is y0 40, ch 160; dy 8
// moves y0 to 48. Horizontally the rectangle is clamped into the active width, but one that leaves
// the picture vertically returns false, so that shift is not tried.
bool place(const Movie& m, int width, int height, int active, int dy, Placement* p) {
    const int ref_w = m.ref_w ? static_cast<int>(m.ref_w) : active;
    const int ref_h = m.ref_h ? static_cast<int>(m.ref_h) : height;
    int cw = static_cast<int>(static_cast<int64_t>(active) * m.pic_w / ref_w);
    if (cw <= 0 || cw > active) cw = active;
    int ch = static_cast<int>(static_cast<int64_t>(height) * m.pic_h / ref_h);
    if (ch <= 0 || ch > height) ch = height;
    int x0 = m.pic_x >= 0 ? static_cast<int>(static_cast<int64_t>(m.pic_x) * active / ref_w) : (active - cw) / 2;
    if (x0 + cw > active) x0 = active - cw;
    int yr = m.pic_y >= 0 ? m.pic_y : (ref_h - static_cast<int>(m.pic_h)) / 2;
    yr += dy;
    const int y0 = static_cast<int>(static_cast<int64_t>(height) * yr / ref_h);
    if (y0 < 0 || y0 + ch > height) return false;
    (void)width;
    *p = Placement{x0, y0, cw, ch};
    return true;
}

// Reduces the placed rectangle to one mean luma byte per grid cell. Neighbouring cells share their
// computed edge, so they cover the rectangle without gaps or overlap. `width` is the row stride of
// the full picture, not the active width.
void signature(const uint32_t* px, int width, const Movie& m, const Placement& p, std::vector<uint8_t>& out) {
    out.assign(static_cast<size_t>(m.grid_w) * m.grid_h, 0);
    for (uint32_t r = 0; r < m.grid_h; r++)
        for (uint32_t c = 0; c < m.grid_w; c++) {
            const int y_a = p.y0 + static_cast<int>(r * p.ch / m.grid_h), y_b = p.y0 + static_cast<int>((r + 1) * p.ch / m.grid_h);
            const int x_a = p.x0 + static_cast<int>(c * p.cw / m.grid_w), x_b = p.x0 + static_cast<int>((c + 1) * p.cw / m.grid_w);
            uint64_t sum = 0, n = 0;
            for (int y = y_a; y < y_b; y++)
                for (int x = x_a; x < x_b; x++) {
                    const uint32_t v = px[static_cast<size_t>(y) * width + x];
                    // The weights 77, 150 and 29 add up to 256, so the shift by 8 keeps white at
                    // 255.
                    sum += (77 * ((v >> 16) & 255) + 150 * ((v >> 8) & 255) + 29 * (v & 255)) >> 8;
                    ++n;
                }
            // A rectangle with fewer pixels than grid cells leaves some cells empty; they become 0
            // instead of dividing by zero.
            out[r * m.grid_w + c] = static_cast<uint8_t>(n ? sum / n : 0);
        }
}

// Mean absolute luma difference per cell, rounded down, so the thresholds in the look-up do not
// depend on the grid size.
uint32_t distance(const std::vector<uint8_t>& sig, const Movie& m, uint32_t frame) {
    const uint8_t* ref = &m.signatures[static_cast<size_t>(frame) * sig.size()];
    uint64_t sum = 0;
    for (size_t i = 0; i < sig.size(); i++) sum += static_cast<uint64_t>(std::abs(int(sig[i]) - int(ref[i])));
    return static_cast<uint32_t>(sum / sig.size());
}

// Forgets the hint and the identity of the shown frame, but keeps the pixels and the serial. The
// next hit therefore copies its frame again and gets a new serial.
void reset_tracking() {
    s_shown_frame = s_shown_movie = s_cur_src = s_cur_movie = -1;
    s_cur_since = 0;
}

// Prefetches and chooses a frame under s_mutex: the slot index, or -1.
int choose(int32_t m, int64_t k, int64_t g, int64_t total) {
    // Refreshes last_use for frames already in the ring and queues the missing ones, nearest
    // first, so the window of the current call is the last to be evicted.
    for (int64_t f = k; f < k + 28 && f < total; f++) {
        int found = -1;
        for (int i = 0; i < kRing; i++)
            if (s_ring[i].movie == m && s_ring[i].frame == f) found = i;
        if (found >= 0) {
            s_ring[found].last_use = ++s_clock;
            continue;
        }
        int victim = -1;
        for (int i = 0; i < kRing; i++) {
            // A queued or loading slot cannot be the victim, because a loader may be about to fill
            // it. If all slots are busy, the frame is left for a later look-up.
            if (s_ring[i].state == 1 || s_ring[i].state == 4) continue;
            if (victim < 0 || s_ring[i].last_use < s_ring[victim].last_use) victim = i;
        }
        if (victim < 0) continue;
        Slot& s = s_ring[victim];
        s.pixels.clear();
        s.pixels.shrink_to_fit();
        // The old frame's bytes return to the budget here, just after its memory was released.
        s_decoded_bytes -= s.bytes;
        s.movie = m;
        s.frame = static_cast<int32_t>(f);
        s.state = 1;
        s.bytes = 0;
        s.last_use = ++s_clock;
        s_cond.notify_one();
    }
    auto find = [&](int64_t f) {
        for (int i = 0; i < kRing; i++)
            if (s_ring[i].movie == m && s_ring[i].frame == f) return i;
        return -1;
    };
    const int at = find(k);
    if (at >= 0) {
        s_ring[at].last_use = ++s_clock;
        if (s_ring[at].state == 2) return at;
    }
    // If frame k is not ready, the nearest earlier ready frame is used, at most two source frames
    // back: for k 100 and g 2 it tries 99 down to 96. Later frames are not considered, so the
    // picture does not run ahead.
    for (int64_t f = k - 1; f >= 0 && f >= k - 2 * g; f--) {
        const int i = find(f);
        if (i < 0) continue;
        s_ring[i].last_use = ++s_clock;
        if (s_ring[i].state == 2) return i;
    }
    return -1;
}

}  // namespace

extern "C" {

int gpu_fmv_hd_lookup(const uint32_t* pixels, int width, int height, int active_width, const GpuFmvHdQuery* query,
                      GpuFmvHdFrame* out) {
    if (!s_init) init();
    if (!s_enabled || !pixels || width < 1 || width > 16384 || height < 1 || height > 16384 || !out || !query) return 0;
    // An active width outside 1 to width - 1 means that the whole picture is active.
    const int active = active_width >= 1 && active_width <= width - 1 ? active_width : width;
    const GpuFmvHdQuery& q = *query;
    // A changed decode serial means that a new picture was decoded, even if it matches the same
    // source frame; the sub-frame clock then starts again.
    const bool restart = !s_have_timeline || s_last_timeline.decode_serial != q.decode_serial;
    int32_t hint_movie = s_cur_movie, hint_src = s_cur_src;
    // A new epoch or stream, or time running backwards, makes the old hint meaningless. The reset
    // also keeps the cycle difference taken further down from wrapping, since s_cur_since cannot
    // then lie in the future.
    if (s_have_timeline && (s_last_timeline.epoch != q.epoch || s_last_timeline.stream_generation != q.stream_generation ||
                            q.guest_cycle < s_last_timeline.guest_cycle || q.host_frame < s_last_timeline.host_frame)) {
        reset_tracking();
        hint_movie = hint_src = -1;
    }
    s_last_timeline = q;
    s_have_timeline = true;
    ++s_queries;
    s_dbg_src_w = width;
    s_dbg_src_h = height;
    s_dbg_best = 0xFFFFFFFFu;
    uint32_t overall = 0xFFFFFFFFu;
    int32_t overall_frame = -1;
    int32_t best_movie = -1, best_src = -1;
    uint32_t best_dist = 0xFFFFFFFFu;
    std::vector<uint8_t> sig;
    // Pass 0 checks only the hinted movie, near the hinted frame and at its known shift, with the
    // looser limit of 14. Pass 1 runs if that finds nothing; it searches all movies and shifts but
    // demands 9 or less, because a wide search has more chances of a false match.
    for (int pass = 0; pass < 2 && best_movie < 0; pass++) {
        if (pass == 0 && (hint_movie < 0 || hint_src < 0)) continue;
        const uint32_t threshold = pass == 0 ? 14 : 9;
        for (int mi = 0; mi < s_nmovies; mi++) {
            if (pass == 0 && mi != hint_movie) continue;
            Movie& m = s_movies[mi];
            if (m.has_timeline && !(m.first_sector <= q.stream_lba && q.stream_lba <= m.last_sector)) continue;
            const int lo = pass == 0 ? std::max(0, hint_src - 3) : 0;
            const int hi = pass == 0 ? std::min<int>(hint_src + 16, static_cast<int>(m.frames) - 1)
                                     : static_cast<int>(m.frames) - 1;
            uint32_t mbest = 0xFFFFFFFFu;
            int32_t mframe = -1, mdy = 0;
            const int offsets = pass == 0 ? 1 : 7;
            for (int i = 0; i < offsets; i++) {
                Placement p;
                const int dy = m.dy + k_dys[i];
                if (place(m, width, height, active, dy, &p)) {
                    signature(pixels, width, m, p, sig);
                    // With a timeline, only the frame whose sector range holds delivered_lba is
                    // compared. For start sectors 100, 110 and 120, sector 113 leaves frame 1. The
                    // last frame has no upper end.
                    for (int j = lo; j <= hi; j++) {
                        if (m.has_timeline &&
                            !(static_cast<int32_t>(m.timeline[j]) <= q.delivered_lba &&
                              (j == static_cast<int>(m.frames) - 1 || q.delivered_lba < static_cast<int32_t>(m.timeline[j + 1]))))
                            continue;
                        const uint32_t d = distance(sig, m, static_cast<uint32_t>(j));
                        if (d < overall) overall = d, overall_frame = j;
                        if (d < mbest) mbest = d, mframe = j, mdy = dy;
                    }
                }
                // Above 27 at the first shift, the movie is given up without trying the others; a
                // shift that could not be placed counts the same way. At 4 or less, the match is
                // close enough to stop.
                if (i == 0 && mbest > 27) break;
                if (mbest <= 4) break;
            }
            // Strictly smaller, so on a tie the movie listed first wins.
            if (mframe >= 0 && mbest < best_dist && mbest <= threshold) {
                best_dist = mbest;
                best_movie = mi;
                best_src = mframe;
                m.dy = mdy;
            }
        }
    }
    if (overall != 0xFFFFFFFFu) {
        s_dbg_best = overall;
        s_dbg_frame = overall_frame;
    }
    if (best_movie < 0) {
        ++s_misses;
        reset_tracking();
        return 0;
    }
    // A new source frame, or a fresh decode of the same one, restarts the time base and forces a
    // new copy. Otherwise s_cur_since stays put, and the elapsed time moves the choice through the
    // HD frames of this source frame.
    if (best_movie != hint_movie || best_src != hint_src || restart) {
        s_cur_movie = best_movie;
        s_cur_src = best_src;
        s_shown_movie = s_shown_frame = -1;
        s_cur_since = q.guest_cycle;
    }
    const Movie& m = s_movies[best_movie];
    const int64_t g = m.per_source;
    int64_t sub = 0;
    // The rate is in source frames per second. At 15 per second with two HD frames each, 1,693,440
    // cycles are a twentieth of a second, or 0.75 of a source frame; times 2 this is 1.5, so sub
    // is 1. The cap at g - 1 holds the last HD frame until another source frame is matched.
    if (g > 1 && m.rate_num) {
        double v = static_cast<double>(q.guest_cycle - s_cur_since) / kCyclesPerSecond * m.rate_num;
        if (m.rate_den) v /= m.rate_den;
        v *= static_cast<double>(g);
        sub = v >= static_cast<double>(g) ? g - 1 : v > 0 ? static_cast<int64_t>(v) : 0;
    }
    const int64_t k = static_cast<int64_t>(best_src) * g + sub;
    std::lock_guard<std::mutex> lock(s_mutex);
    const int slot = choose(best_movie, k, g, g * m.frames);
    // No frame is ready yet. This counts as neither a miss nor an HD frame, and the match is kept
    // for the next call.
    if (slot < 0 || s_ring[slot].pixels.empty()) return 0;
    const Slot& s = s_ring[slot];
    // The same frame is not copied twice, and its serial stays the same, so the caller can tell
    // that the picture has not changed.
    if (!(s.movie == s_shown_movie && s.frame == s_shown_frame && !s_shown.empty())) {
        s_shown.assign(s.pixels.begin(), s.pixels.end());
        s_shown_w = s.width;
        s_shown_h = s.height;
        s_shown_movie = s.movie;
        s_shown_frame = s.frame;
        ++s_shown_serial;
    }
    // The pointer stays valid until a look-up replaces the shown frame or shutdown clears it.
    out->pixels = s_shown.data();
    out->width = s_shown_w;
    out->height = s_shown_h;
    out->serial = s_shown_serial;
    ++s_hd_frames;
    return 1;
}

void gpu_fmv_hd_reset_tracking(void) { reset_tracking(); }

// Blocks until no slot is queued or loading. Failed slots count as settled, and without loaders it
// returns at once.
void gpu_fmv_hd_wait_loaders(void) {
    std::unique_lock<std::mutex> lock(s_mutex);
    s_settled.wait(lock, [] {
        if (s_stopping || s_workers.empty()) return true;
        for (const Slot& s : s_ring)
            if (s.state == 1 || s.state == 4) return false;
        return true;
    });
}

void gpu_fmv_hd_shutdown(void) {
    s_enabled = false;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // Set under the mutex, so a loader cannot miss it between testing the flag and starting to
        // wait.
        s_stopping = true;
    }
    s_cond.notify_all();
    s_settled.notify_all();
    // The joins come before the ring and movie table are cleared, because loaders read both until
    // they exit. Afterwards s_stopping and s_init are lowered, so the next look-up can load
    // everything again.
    for (std::thread& t : s_workers) t.join();
    s_workers.clear();
    for (Slot& s : s_ring) s = Slot{};
    s_movies.clear();
    s_shown.clear();
    s_shown.shrink_to_fit();
    s_index_bytes = s_decoded_bytes = 0;
    s_stopping = false;
    s_init = false;
    s_nmovies = 0;
    s_clock = 0;
    s_shown_w = s_shown_h = 0;
    s_shown_serial = 0;
    s_have_timeline = false;
    s_last_timeline = GpuFmvHdQuery{};
    reset_tracking();
}

// Any of the three pointers may be null. Shutdown leaves these totals alone;
// gpu_fmv_hd_state_reset clears them.
void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses) {
    if (hd_frames) *hd_frames = s_hd_frames;
    if (queries) *queries = s_queries;
    if (misses) *misses = s_misses;
}

// Writes the members of a JSON object without the enclosing braces. The result is that of
// snprintf, the full length needed, so a value of `size` or more means that the text was cut
// short.
int gpu_fmv_hd_debug_json(char* buf, uint64_t size) {
    if (!buf || !size) return 0;
    const int dy = s_cur_movie >= 0 && s_cur_movie < s_nmovies ? s_movies[s_cur_movie].dy : 0;
    return std::snprintf(
        buf, static_cast<size_t>(size),
        "\"init\":%d,\"enabled\":%d,\"movies\":%d,\"queries\":%llu,\"hd_frames\":%llu,\"misses\":%llu,"
        "\"last_src\":[%d,%d],\"last_best_dist\":%u,\"last_best_frame\":%d,\"cur_src\":%d,\"dy\":%d,"
        "\"guest_cycle\":%llu,\"epoch\":%llu,\"stream_generation\":%llu,\"stream_lba\":%d,\"delivered_lba\":%d,"
        "\"decode_serial\":%u",
        s_init ? 1 : 0, s_enabled ? 1 : 0, s_nmovies, static_cast<unsigned long long>(s_queries),
        static_cast<unsigned long long>(s_hd_frames), static_cast<unsigned long long>(s_misses), s_dbg_src_w,
        s_dbg_src_h, s_dbg_best, s_dbg_frame, s_cur_src, dy, static_cast<unsigned long long>(s_last_timeline.guest_cycle),
        static_cast<unsigned long long>(s_last_timeline.epoch),
        static_cast<unsigned long long>(s_last_timeline.stream_generation), s_last_timeline.stream_lba,
        s_last_timeline.delivered_lba, s_last_timeline.decode_serial);
}

}  // extern "C"

// Clears what was learnt from the guest and the diagnostics, while the movies, ring, loaders and
// shown pixels stay loaded. The serial is kept as well, so a frame shown after the reset cannot
// reuse an earlier number.
void gpu_fmv_hd_state_reset(void) {
    reset_tracking();
    s_have_timeline = false;
    s_last_timeline = GpuFmvHdQuery{};
    s_queries = s_hd_frames = s_misses = 0;
    s_dbg_best = 0xFFFFFFFFu;
    s_dbg_frame = -1;
    s_dbg_src_w = s_dbg_src_h = 0;
}

const PsxStateRecord* gpu_fmv_hd_state_records(size_t* count) {
    // The class of each record has to agree with gpu_fmv_hd_state_reset: the SCRATCH and
    // DIAGNOSTIC variables are those it resets, and the SESSION ones are left alone. A new static
    // variable needs a record here and, unless it is SESSION, a line in that reset.
    static const PsxStateRecord kRecords[] = {
        // The movie set, the loader threads and the ring they fill live from the first look-up to
        // shutdown, and the shown frame is what the renderer holds by its serial.
        PSX_STATE_RECORD("hd_fmv.loaded", s_init, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.enabled", s_enabled, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.movies", s_movies, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.movie_count", s_nmovies, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.index_bytes", s_index_bytes, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.ring", s_ring, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.lock", s_mutex, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.wake", s_cond, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.settled", s_settled, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.workers", s_workers, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.stopping", s_stopping, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.decoded_bytes", s_decoded_bytes, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.clock", s_clock, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.shown", s_shown, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.shown_width", s_shown_w, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.shown_height", s_shown_h, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.shown_serial", s_shown_serial, PSX_STATE_SESSION),
        PSX_STATE_RECORD("hd_fmv.have_timeline", s_have_timeline, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("hd_fmv.last_timeline", s_last_timeline, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("hd_fmv.movie", s_cur_movie, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("hd_fmv.source", s_cur_src, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("hd_fmv.since", s_cur_since, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("hd_fmv.shown_movie", s_shown_movie, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("hd_fmv.shown_frame", s_shown_frame, PSX_STATE_SCRATCH),
        PSX_STATE_RECORD("hd_fmv.queries", s_queries, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("hd_fmv.hd_frames", s_hd_frames, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("hd_fmv.misses", s_misses, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("hd_fmv.best_distance", s_dbg_best, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("hd_fmv.best_frame", s_dbg_frame, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("hd_fmv.source_width", s_dbg_src_w, PSX_STATE_DIAGNOSTIC),
        PSX_STATE_RECORD("hd_fmv.source_height", s_dbg_src_h, PSX_STATE_DIAGNOSTIC),
    };
    *count = sizeof kRecords / sizeof kRecords[0];
    return kRecords;
}
