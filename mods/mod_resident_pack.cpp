// Resident packs in memory and on disk (see mod_resident.h): the SHA-256 behind every digest, the
// "PSXRES01" cache file's writer and its all-or-nothing reader, the LBA index, and building a pack
// from the spec's disc files with the derive callback's blobs. Runs on the preparing thread.
#include "mods/mod_resident.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/psx_sha256.h"
#include "mods/mod_disc.h"
#include "mods/mod_rules.h"

namespace fs = std::filesystem;

namespace AmbertideV4::resident {
namespace {

// load() compares the file's size with this before it opens the file, so a huge file is refused
// before memory is set aside for its tables or blobs.
constexpr uint64_t kLoadLimit = 2147483648ull;
constexpr uint64_t kPiece = 1073741824ull;  // hashed in pieces of 1 GiB

// Low byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01, which get32
// turns back into the same number.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; i++) out.push_back(uint8_t(v >> (8 * i)));
}
// The cast on the top byte matters: p[3] would otherwise be promoted to int, and a value of 0x80
// or more would be shifted into the sign bit.
uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return get32(p) | uint64_t(get32(p + 4)) << 32; }

// A file descriptor closed when it goes out of scope.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// A write may take fewer bytes than asked, so the loop advances by what was really written. A
// length of zero succeeds without a system call.
bool write_all(int fd, const uint8_t* p, uint64_t n) {
    while (n) {
        const ssize_t w = ::write(fd, p, size_t(std::min<uint64_t>(n, 1u << 30)));
        if (w <= 0) return false;
        p += w, n -= uint64_t(w);
    }
    return true;
}

bool read_all(int fd, uint8_t* p, uint64_t n) {
    while (n) {
        const ssize_t r = ::read(fd, p, size_t(std::min<uint64_t>(n, 1u << 30)));
        // Zero means the file ended before n bytes arrived, which counts as a failure just as an
        // error does; the buffer may then be partly filled.
        if (r <= 0) return false;
        p += r, n -= uint64_t(r);
    }
    return true;
}

// A plain C array cannot be a map key, so the digest is copied into a std::array that the sink's
// digest_map can order.
std::array<uint8_t, 32> digest_of(const uint8_t* d) {
    std::array<uint8_t, 32> a;
    std::memcpy(a.data(), d, 32);
    return a;
}

}  // namespace

// Returns `out` so that a call can stand directly inside a memcmp, as load() does. With a size of
// zero the loop does not run, and the result is the digest of empty input.
uint8_t* sha(uint8_t out[32], const void* data, uint64_t size) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint64_t at = 0; at < size; at += kPiece) psx_sha256_update(&ctx, p + at, size_t(std::min(kPiece, size - at)));
    psx_sha256_final(&ctx, out);
    return out;
}

// The head is built in memory first because its digest, which closes it, covers the magic, counts,
// key and tables. The blob area follows straight after. Field order and widths must stay in step
// with the offsets load() reads; a change to either calls for another version number.
void publish(const fs::path& path, const PSXResidentPack& pack, const uint8_t key[32]) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::vector<uint8_t> head(kMagic, kMagic + 8);
    put32(head, 1);
    put32(head, uint32_t(pack.files.size()));
    put32(head, uint32_t(pack.derived.size()));
    put32(head, uint32_t(pack.blobs.size()));
    head.insert(head.end(), key, key + 32);
    // This must equal the number of bytes written after the head, gaps between blobs included,
    // because load() checks it against the file's real size.
    put64(head, pack.area_size());
    for (const auto& f : pack.files) {
        for (uint32_t v : {f.lba, f.size, f.sector_bytes, f.stock, f.blob}) put32(head, v);
    }
    for (const auto& d : pack.derived) {
        put32(head, d.file);
        put32(head, d.kind);
        head.insert(head.end(), d.param.bytes, d.param.bytes + 16);
        put32(head, d.blob);
    }
    for (const auto& b : pack.blobs) {
        put64(head, b.offset);
        put32(head, b.size);
        // Four zero bytes fill the record to 8 + 4 + 4 + 32 = 48 bytes, the step load() uses; it
        // reads the digest from position 16.
        put32(head, 0);
        head.insert(head.end(), b.digest, b.digest + 32);
    }
    uint8_t digest[32];
    sha(digest, head.data(), head.size());
    head.insert(head.end(), digest, digest + 32);

    const fs::path tmp = path.string() + "." + std::to_string(::getpid()) + ".tmp";
    bool ok = false;
    {
        // The process id in the name keeps two processes from writing to one temporary file.
        // O_NOFOLLOW makes the open fail if that name is a symbolic link.
        Fd f{::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644)};
        ok = f.fd >= 0 && write_all(f.fd, head.data(), head.size());
        if (ok && pack.storage_per_blob) {
            static const uint8_t kZeros[16] = {};
            uint64_t at = 0;
            for (size_t i = 0; ok && i < pack.blobs.size(); i++) {
                const auto& b = pack.blobs[i];
                // Separate buffers carry no padding, so the gaps that add_blob left for alignment
                // are written here as zeros. With a first blob of 100 bytes and a second at offset
                // 112, this writes 12 zeros.
                while (ok && at < b.offset) {
                    const uint64_t n = std::min<uint64_t>(sizeof kZeros, b.offset - at);
                    ok = write_all(f.fd, kZeros, n);
                    at += n;
                }
                ok = ok && write_all(f.fd, pack.blob_buffers[i].data(), b.size);
                at = b.offset + b.size;
            }
        } else if (ok) {
            ok = write_all(f.fd, pack.blob_area.data(), pack.blob_area.size());
        }
        // The contents must reach the disk before the rename; otherwise a crash could leave the
        // final name on an incomplete file.
        ok = ok && ::fsync(f.fd) == 0;
        // close() stands first in the condition so that it runs even after a failed write, and its
        // own error counts too. Setting fd to -1 keeps the destructor from closing the descriptor
        // a second time.
        if (f.fd >= 0) ok = ::close(f.fd) == 0 && ok, f.fd = -1;
    }
    std::error_code ec;
    if (!ok) {
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + tmp.string());
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot publish " + path.string());
    }
    // The move is made durable with the folder that holds it.
    Fd dir{::open(path.has_parent_path() ? path.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // A failure here is ignored: the finished file already stands under its final name.
    if (dir.fd >= 0) ::fsync(dir.fd);
}

// Checks go from cheap to costly: size, header, table digest, records, then blob contents. The
// pack is returned after the last check has passed, so a caller gets a whole pack or null. A null
// `why` drops the reason.
std::unique_ptr<PSXResidentPack> load(const fs::path& path, const uint8_t key[32], uint32_t file_count,
                                      std::string* why) {
    auto refuse = [&](std::string reason) -> std::unique_ptr<PSXResidentPack> {
        if (why) *why = std::move(reason);
        return nullptr;
    };
    if (why) why->clear();
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    if (ec) return refuse("cannot be read");
    if (size < 64 || size > kLoadLimit) return refuse("its size " + std::to_string(size) + " is out of bounds");
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    uint8_t h[64];
    if (f.fd < 0 || !read_all(f.fd, h, 64)) return refuse("cannot be read");
    if (std::memcmp(h, kMagic, 8) != 0) return refuse("not a resident pack");
    if (get32(h + 8) != 1) return refuse("unsupported version " + std::to_string(get32(h + 8)));
    // The file count is compared as well as the key, so a pack's file indexes line up with the
    // entries the caller expects.
    if (get32(h + 12) != file_count || std::memcmp(h + 24, key, 32) != 0)
        return refuse("made for another disc, plan or pack spec");
    const uint64_t nf = get32(h + 12), nd = get32(h + 16), nb = get32(h + 20), area = get64(h + 56);
    // The products cannot overflow, since 32-bit counts are multiplied in 64 bits. One file, two
    // derived records and three blobs give 20 + 56 + 144 = 220 bytes of tables, so with 64 bytes
    // of header and 32 of digest the area starts at 316.
    const uint64_t tables = 20 * nf + 28 * nd + 48 * nb;
    // The first test keeps the subtraction in the second from wrapping. Together they tie the
    // counts to the real file size before the resize below relies on them.
    if (size < 96 + tables || area != size - 96 - tables) return refuse("its size does not match its tables");
    std::vector<uint8_t> head(h, h + 64);
    head.resize(size_t(64 + tables + 32));
    if (!read_all(f.fd, head.data() + 64, tables + 32)) return refuse("cannot be read");
    uint8_t digest[32];
    if (std::memcmp(sha(digest, head.data(), 64 + tables), head.data() + 64 + tables, 32) != 0)
        return refuse("its tables are damaged");

    auto pack = std::make_unique<PSXResidentPack>();
    pack->storage_per_blob = false;
    const uint8_t* p = head.data() + 64;
    for (uint64_t i = 0; i < nf; i++, p += 20)
        pack->files.push_back({get32(p), get32(p + 4), get32(p + 8), get32(p + 12), get32(p + 16)});
    for (uint64_t i = 0; i < nd; i++, p += 28) {
        PSXResidentPack::DerivedRec d;
        d.file = get32(p), d.kind = get32(p + 4);
        std::memcpy(d.param.bytes, p + 8, 16);
        d.blob = get32(p + 24);
        pack->derived.push_back(d);
    }
    for (uint64_t i = 0; i < nb; i++, p += 48) {
        PSXResidentPack::Blob b;
        b.offset = get64(p), b.size = get32(p + 8);
        // Written as a subtraction because offset + size could wrap around for a huge offset; the
        // first test keeps area - b.offset from going below zero.
        if (b.offset > area || area - b.offset < b.size)
            return refuse("blob " + std::to_string(i) + " lies outside its area");
        std::memcpy(b.digest, p + 16, 32);
        pack->blobs.push_back(b);
    }
    for (size_t i = 0; i < pack->files.size(); i++) {
        const auto& r = pack->files[i];
        // The stored sectors must be the file's size rounded up to 2048. A size of 5000 needs 6144
        // bytes, leaving 1144 spare; 8192 would leave 3192 and is refused. An empty file with zero
        // sector bytes passes.
        if (r.blob >= nb || r.sector_bytes != pack->blobs[r.blob].size || r.sector_bytes % 2048 != 0 ||
            r.size > r.sector_bytes || r.sector_bytes - r.size > 2047)
            return refuse("file " + std::to_string(i) + " does not match its sectors");
    }
    for (size_t i = 0; i < pack->derived.size(); i++)
        if (pack->derived[i].blob >= nb || pack->derived[i].file >= nf)
            return refuse("derived blob " + std::to_string(i) + " names no blob or file");
    pack->blob_area.resize(size_t(area));
    if (!read_all(f.fd, pack->blob_area.data(), area)) return refuse("cannot be read");
    for (size_t i = 0; i < pack->blobs.size(); i++) {
        const auto& b = pack->blobs[i];
        if (std::memcmp(sha(digest, pack->blob_area.data() + b.offset, b.size), b.digest, 32) != 0)
            return refuse("blob " + std::to_string(i) + " is damaged");
    }
    index_lba(*pack);
    return pack;
}

// Fills lba_index with file positions ordered by start sector, leaving `files` in the spec's order
// so that indexes handed out elsewhere keep their meaning. Both building and loading end with this
// call, since neither the index nor the count is stored in the cache file.
void index_lba(PSXResidentPack& pack) {
    pack.lba_index.resize(pack.files.size());
    for (uint32_t i = 0; i < pack.lba_index.size(); i++) pack.lba_index[i] = i;
    std::sort(pack.lba_index.begin(), pack.lba_index.end(),
              [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified_count = 0;
    // build() sets stock to 1 only on a digest match, so a file whose entry gives no expected
    // digest is counted as modified too.
    for (const auto& f : pack.files) pack.modified_count += f.stock == 0;
}

// Stores the bytes once per digest and returns the blob's index; a repeat returns the earlier
// index and leaves `buffer` untouched. A null `digest` is computed here. When `buffer` is given,
// it must hold the same bytes as `data`, because its contents are taken instead of copied.
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* data, uint32_t size, const uint8_t* digest,
                  std::vector<uint8_t>* buffer) {
    uint8_t own[32];
    if (!digest) digest = sha(own, data, size);
    const auto key = digest_of(digest);
    if (auto it = sink.digest_map.find(key); it != sink.digest_map.end()) return it->second;
    PSXResidentPack& pack = *sink.pack;
    // Rounds up to a multiple of 16: after 100 bytes the next blob starts at (100 + 15) / 16 * 16
    // = 112. The limit is tested before anything is stored, so a throw leaves the pack as it was.
    const uint64_t offset = (pack.area_size() + 15) / 16 * 16;
    if (offset + size > kAreaLimit) throw std::runtime_error("pack size limit");
    if (pack.storage_per_blob) {
        if (buffer)
            pack.blob_buffers.push_back(std::move(*buffer));
        else
            pack.blob_buffers.emplace_back(data, data + size);
        pack.blob_bytes = offset + size;
    } else {
        // The resize fills the alignment gap with zeros before the new bytes are appended.
        pack.blob_area.resize(size_t(offset));
        pack.blob_area.insert(pack.blob_area.end(), data, data + size);
    }
    PSXResidentPack::Blob b;
    b.offset = offset, b.size = size;
    std::memcpy(b.digest, digest, 32);
    pack.blobs.push_back(b);
    const uint32_t index = uint32_t(pack.blobs.size() - 1);
    sink.digest_map.emplace(key, index);
    return index;
}

std::unique_ptr<PSXResidentPack> build(const PSXResidentSpec& spec, std::string& error) {
    auto pack = std::make_unique<PSXResidentPack>();
    // The derive callback holds a pointer into a file's bytes while it emits more blobs. With one
    // buffer per blob, growing the list moves the vectors but not their bytes, so that pointer
    // stays valid; one shared growing area could be reallocated under it.
    pack->storage_per_blob = true;
    PSXResidentSink sink;
    sink.pack = pack.get();
    sink.file_count = spec.entry_count;
    const uint32_t max_bytes = spec.max_file_bytes ? spec.max_file_bytes : kMaxFileBytes;
    for (uint32_t j = 0; j < spec.entry_count; j++) {
        const PSXResidentEntry& e = spec.entries[j];
        const std::string path = e.path;
        std::vector<uint8_t> buffer;
        uint32_t lba = 0, size = 0;
        std::string why;
        if (!mod_runtime_read_disc_file_sectors(path, max_bytes, buffer, lba, size, &why)) {
            // The reader's reason already begins with the path.
            error = why;
            return nullptr;
        }
        uint8_t digest[32];
        sha(digest, buffer.data(), buffer.size());
        const std::string hex = hex_bytes(std::string_view(reinterpret_cast<const char*>(digest), 32));
        uint32_t stock = 0;
        // The digest covers whole sectors, including what follows the file's end, while
        // expected_size is compared with the file's own size. The digests are compared as text, so
        // the spec must write its hex as hex_bytes does.
        if (e.expected_sha256 && (e.expected_size == 0 || e.expected_size == size) && hex == e.expected_sha256) {
            stock = 1;
        } else if (spec.strict == 1 && e.expected_sha256) {
            error = path + ": differs from the original disc";
            return nullptr;
        }
        const uint32_t sector_bytes = uint32_t(buffer.size());
        // The callback sees the bytes read now; when they were stored before, that is this copy.
        const uint32_t blob = add_blob(sink, buffer.data(), sector_bytes, digest, &buffer);
        // An empty buffer means add_blob took it, so the bytes now live in the pack. If an
        // identical file was stored earlier, the buffer is still full and serves the callback
        // directly.
        const uint8_t* data = buffer.empty() ? pack->blob_data(blob) : buffer.data();
        pack->files.push_back({lba, size, sector_bytes, stock, blob});
        if (!spec.derive) continue;
        // Remembers where this file's records begin, so the check after the callback looks at just
        // the ones it added.
        const size_t before = pack->derived.size();
        if (!spec.derive(&sink, j, data, sector_bytes, int(stock), spec.user)) {
            error = !sink.error.empty() ? sink.error : path + ": derive failed";
            return nullptr;
        }
        for (size_t k = before; k < pack->derived.size(); k++)
            if (pack->derived[k].file != j) {
                error = path + ": derived blob names another file";
                return nullptr;
            }
    }
    index_lba(*pack);
    return pack;
}

}  // namespace AmbertideV4::resident

// Called from inside the derive callback. Exceptions stop here, as the caller may be plain C;
// their text is kept in the sink, where build() finds it if the callback then reports failure.
// Refused arguments return 0 without setting a text.
extern "C" int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t kind, const PSXResidentParam* param,
                                 const uint8_t* data, uint32_t size) {
    if (!sink || file >= sink->file_count || (!data && size != 0)) return 0;
    try {
        static const uint8_t kNone = 0;
        // Null data with size zero is a valid empty blob, so a real address stands in for the null
        // pointer.
        const uint32_t blob = AmbertideV4::resident::add_blob(*sink, data ? data : &kNone, size, nullptr, nullptr);
        PSXResidentPack::DerivedRec d;
        d.file = file, d.kind = kind, d.blob = blob;
        // Without a parameter the record keeps the zeros it was initialised with.
        if (param) d.param = *param;
        sink->pack->derived.push_back(d);
        return 1;
    } catch (const std::exception& e) {
        sink->error = e.what();
        return 0;
    } catch (...) {
        sink->error = "derived blob could not be stored";
        return 0;
    }
}
