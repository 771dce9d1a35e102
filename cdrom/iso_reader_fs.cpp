// ISO 9660 file access of the disc image reader: the primary volume descriptor, directory
// listings and lookup/reading of files in the root or one directory below it. Reads go through
// ReadSector, so they see the image as stored (no mod patches). Directory records are parsed
// only within the bytes actually read, and directory sizes are bounded by the image.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "cdrom/iso_reader.h"

namespace PS1 {

namespace {

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

uint32_t ISOReader::Read733(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t s[2048];
    if (!ReadSector(16, s)) return false;
    if (s[0] != 1 || std::memcmp(s + 1, "CD001", 5) != 0) return false;
    volume_id.clear();
    for (int i = 0; i < 32; ++i)
        if (s[40 + i] != 0x00 && s[40 + i] != 0x20) volume_id.push_back(static_cast<char>(s[40 + i]));
    root_directory = (uint64_t(Read733(s + 166)) << 32) | Read733(s + 158);
    volume_sectors = Read733(s + 80);
    return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry* entry) {
    // Unbounded callers get the record's own length as the limit; the length byte is all a
    // caller can vouch for here.
    if (!record) return false;
    return ParseDirectoryRecordBounded(record, record[0], entry);
}

bool ISOReader::ParseDirectoryRecordBounded(const uint8_t* record, size_t avail, ISOFileEntry* entry) {
    if (!record || !entry || avail < 1) return false;
    const uint32_t len = record[0];
    if (len <= 32 || len > avail) return false;
    const uint32_t id_len = record[32];
    if (id_len == 0 || 33u + id_len > len) return false;  // identifier must lie inside the record
    ISOFileEntry e;
    e.lba = Read733(record + 2);
    e.size = Read733(record + 10);
    e.is_directory = (record[25] & 0x02) != 0;
    if (id_len == 1 && record[33] == 0x00) {
        e.name = ".";
    } else if (id_len == 1 && record[33] == 0x01) {
        e.name = "..";
    } else {
        const char* id = reinterpret_cast<const char*>(record + 33);
        const void* semi = std::memchr(id, ';', id_len);
        const size_t n = semi ? static_cast<size_t>(static_cast<const char*>(semi) - id) : id_len;
        e.name.assign(id, n);
    }
    *entry = std::move(e);
    return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> out;
    if (!open || lba == 0 || size == 0) return out;
    // The size comes from the disc: a directory cannot be larger than the image holding it.
    const uint64_t image_bytes = uint64_t(GetSectorCount()) * 2048u;
    if (size > image_bytes) return out;
    const uint64_t sectors = (uint64_t(size) + 2047) / 2048;
    std::vector<uint8_t> buf(sectors * 2048, 0);
    for (uint64_t i = 0; i < sectors; ++i)
        if (!ReadSector(static_cast<uint32_t>(lba + i), buf.data() + i * 2048)) break;

    uint64_t d = 0;
    while (d < size) {
        uint32_t len = buf[d];
        if (len == 0) {
            if (d % 2048 == 0) break;
            d = (d / 2048 + 1) * 2048;
            if (d >= size || buf[d] == 0) break;
            len = buf[d];
        }
        const uint64_t rec = d;
        d += len;
        if (d > buf.size()) break;
        if (len >= 33) {
            ISOFileEntry e;
            // The record lies inside the buffer (checked above), so its own length bounds it.
            if (ParseDirectoryRecord(buf.data() + rec, &e) && e.name != "." &&
                e.name != "..")
                out.push_back(std::move(e));
        }
    }
    return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& name) {
    if (!open) return {};
    const uint32_t root_lba = static_cast<uint32_t>(root_directory & 0xFFFFFFFFu);
    const uint32_t root_size = static_cast<uint32_t>(root_directory >> 32);
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba, root_size);
    if (name.empty()) return root;
    const std::string want = upper(name);
    for (const auto& e : root)
        if (e.is_directory && upper(e.name) == want) return ListFilesByLBA(e.lba, e.size ? e.size : 2048);
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry* entry) {
    if (!open || !entry) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    std::string dir, leaf;
    if (sep == std::string::npos) {
        leaf = path;
    } else {
        dir = path.substr(0, sep);
        leaf = path.substr(sep + 1);
    }
    const std::string want = upper(leaf);
    for (const auto& e : ListFiles(dir))
        if (upper(e.name) == want) {
            *entry = e;
            return true;
        }
    return false;
}

uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* buffer, uint64_t capacity) {
    if (!buffer) return 0;
    ISOFileEntry e;
    if (!FindFile(path, &e)) return 0;
    const uint64_t n = std::min<uint64_t>(capacity, e.size);
    uint64_t done = 0;
    uint8_t sector[2048];
    for (uint32_t i = 0; done < n; ++i) {
        if (!open || !ReadSector(e.lba + i, sector)) break;
        const uint64_t take = std::min<uint64_t>(2048, n - done);
        std::memcpy(buffer + done, sector, take);
        done += take;
    }
    return done;
}

uint64_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry e;
    return FindFile(path, &e) ? e.size : 0;
}

}  // namespace PS1
