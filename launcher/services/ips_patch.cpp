// IPS, IPS32 and BPS patch application (see the header).
#include "launcher/services/ips_patch.h"

#include <cstdlib>
#include <cstring>

#include "core/crc32.h"

namespace {

// Three little-endian CRC-32 values: of the source, of the target and of the patch itself.
constexpr size_t kBpsFooter = 12;
constexpr size_t kBpsMinimum = 19;  // magic, three one-byte numbers and the footer

// The cast keeps the top byte's shift unsigned; as a plain int, a byte of 0x80 or more would
// overflow.
uint32_t rd_le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// A BPS number at *pos that must end before `end`. At most 10 bytes; a value past 64 bits fails.
bool bps_number(const uint8_t* p, size_t end, size_t* pos, uint64_t* value) {
    // Seven bits a byte, lowest first; the high bit marks the last byte. Each byte that continues
    // also adds the new shift, so no value has two spellings. Example: 0x80 is 0, and 0x00 0x80 is
    // 128.
    uint64_t v = 0, shift = 1;
    for (int i = 0; i < 10; ++i) {
        if (*pos >= end) return false;
        const uint8_t b = p[(*pos)++];
        const uint64_t add = (uint64_t)(b & 0x7F);
        // Each product and sum is tested before it is made, as a wrapped number would pass the
        // later range checks. The test on add also avoids dividing by zero.
        if (add && shift > UINT64_MAX / add) return false;
        if (v > UINT64_MAX - add * shift) return false;
        v += add * shift;
        if (b & 0x80) {
            *value = v;
            return true;
        }
        if (shift > UINT64_MAX / 128) return false;
        shift <<= 7;
        if (v > UINT64_MAX - shift) return false;
        v += shift;
    }
    return false;
}

bool bps_body(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
              size_t* out_size) {
    // Cannot wrap, because bps_apply has already refused patches shorter than kBpsMinimum. Both
    // CRCs are compared before a number is parsed or memory is taken.
    const size_t footer = patch_size - kBpsFooter;
    if (rd_le32(patch + patch_size - 4) != vantorui_crc32_compute(patch, patch_size - 4)) return false;
    if (rd_le32(patch + footer) != vantorui_crc32_compute(src, src_size)) return false;
    const uint32_t target_crc = rd_le32(patch + footer + 4);
    size_t pos = 4;
    uint64_t source_size = 0, target_size = 0, meta = 0;
    if (!bps_number(patch, footer, &pos, &source_size) || !bps_number(patch, footer, &pos, &target_size) ||
        !bps_number(patch, footer, &pos, &meta))
        return false;
    // Written as a subtraction so that a huge meta cannot overflow a sum; bps_number never moves
    // pos past footer.
    if (source_size != src_size || meta > footer - pos) return false;
    pos += meta;
    if (target_size > kRomPatchMaxOutput) return false;
    // An empty target still gets a one-byte block, so the caller has a real pointer to free. The
    // CRC-32 of no bytes is 0.
    if (target_size == 0) {
        if (pos != footer || target_crc != 0) return false;
        *out = static_cast<uint8_t*>(std::malloc(1));
        if (!*out) return false;
        *out_size = 0;
        return true;
    }
    uint8_t* t = static_cast<uint8_t*>(std::malloc(target_size));
    if (!t) return false;
    size_t written = 0;
    int64_t src_rel = 0, tgt_rel = 0;
    bool ok = true;
    while (ok && written < target_size) {
        uint64_t action = 0;
        if (!bps_number(patch, footer, &pos, &action)) {
            ok = false;
            break;
        }
        // The low two bits choose the command, the rest is the length less one. Example: action 22
        // gives command 2 and length 22 / 4 + 1 = 6, a copy of six source bytes.
        const uint64_t len = (action >> 2) + 1;
        const unsigned cmd = action & 3;
        // This one check keeps the writes of all four commands inside the target block.
        if (len > target_size - written) {
            ok = false;
            break;
        }
        // Command 0 copies from the source at the same offset as the output; command 1 takes its
        // bytes from the patch itself.
        if (cmd == 0) {
            if (written + len > src_size) ok = false;
            else std::memcpy(t + written, src + written, len);
        } else if (cmd == 1) {
            if (len > footer - pos) ok = false;
            else {
                std::memcpy(t + written, patch + pos, len);
                pos += len;
            }
        } else {
            uint64_t change = 0;
            if (!bps_number(patch, footer, &pos, &change)) {
                ok = false;
                break;
            }
            // Source and target copies each have their own read position, which carries on from
            // the end of that kind's previous copy. The number read is a move relative to it, with
            // the sign in the lowest bit: 5 means back by 2.
            int64_t& rel = cmd == 2 ? src_rel : tgt_rel;
            const uint64_t mag = change >> 1;
            if (mag > (uint64_t)INT64_MAX) {
                ok = false;
                break;
            }
            const int64_t delta = (change & 1) ? -(int64_t)mag : (int64_t)mag;
            if ((delta > 0 && rel > INT64_MAX - delta) || rel + delta < 0) {
                ok = false;
                break;
            }
            rel += delta;
            for (uint64_t i = 0; i < len; ++i, ++rel) {
                const uint64_t at = (uint64_t)rel;
                // A target copy may read only bytes already written, including those of this same
                // copy. Starting one byte behind the output with length 5 repeats that byte five
                // times, so the loop must go byte by byte and memcpy would not do.
                if (cmd == 2 ? at >= src_size : at >= written + i) {
                    ok = false;
                    break;
                }
                t[written + i] = cmd == 2 ? src[at] : t[at];
            }
        }
        if (ok) written += len;
    }
    // The commands must end exactly at the footer, and the result must match the target CRC,
    // before the block is handed over.
    ok = ok && pos == footer && vantorui_crc32_compute(t, target_size) == target_crc;
    if (!ok) {
        std::free(t);
        return false;
    }
    *out = t;
    *out_size = target_size;
    return true;
}

}  // namespace

int ips_detect_format(const uint8_t* patch, size_t patch_size) {
    if (!patch || patch_size < 4) return 0;
    if (patch_size >= 5 && std::memcmp(patch, "PATCH", 5) == 0) return 1;
    if (patch_size >= 5 && std::memcmp(patch, "IPS32", 5) == 0) return 2;
    return std::memcmp(patch, "BPS1", 4) == 0 ? 3 : 0;
}

bool ips_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size) {
    if (!out || !out_size || (src_size && !src) || !patch || patch_size <= 4) return false;
    const int format = ips_detect_format(patch, patch_size);
    if (format != 1 && format != 2) return false;
    // The width of a record's offset, and also the length of the end marker: 3 bytes for IPS, 4
    // for IPS32.
    const size_t a = format == 1 ? 3 : 4;
    const char* marker = format == 1 ? "EOF" : "EEOF";
    if (patch_size < 5 + a) return false;
    // Starts above zero even for an empty source, since the growth below doubles the capacity and
    // 0 would stay 0.
    size_t cap = src_size ? src_size : 4096, len = src_size;
    uint8_t* o = static_cast<uint8_t*>(std::malloc(cap));
    if (!o) return false;
    if (src_size) std::memcpy(o, src, src_size);
    size_t pos = 5;
    for (;;) {
        if (patch_size - pos >= a && std::memcmp(patch + pos, marker, a) == 0) break;
        if (patch_size - pos < a + 2) {
            std::free(o);
            return false;
        }
        size_t offset = 0;
        for (size_t i = 0; i < a; ++i) offset = offset << 8 | patch[pos + i];
        pos += a;
        // Sizes and offsets are big-endian, unlike the numbers in BPS. Size 0 marks a run: a
        // two-byte count and one value. Example for IPS: 00 00 10, 00 00, 00 05, FF writes five
        // bytes of FF at offsets 16 to 20.
        const size_t n = (size_t)patch[pos] << 8 | patch[pos + 1];
        pos += 2;
        size_t end = 0, run = 0;
        if (n > 0) {
            if (patch_size - pos < n) {
                std::free(o);
                return false;
            }
            end = offset + n;
        } else {
            if (patch_size - pos < 3) {
                std::free(o);
                return false;
            }
            run = (size_t)patch[pos] << 8 | patch[pos + 1];
            end = offset + run;
        }
        // Checked before the buffer grows, so a small patch with a far offset cannot ask for more
        // than the limit allows.
        if (end > kRomPatchMaxOutput) {
            std::free(o);
            return false;
        }
        while (cap < end) {
            uint8_t* grown = static_cast<uint8_t*>(std::realloc(o, cap * 2));
            // A failed realloc leaves the old block allocated, so it is still ours to free.
            if (!grown) {
                std::free(o);
                return false;
            }
            o = grown;
            cap *= 2;
        }
        // A record may start past the current end, and the gap must read as zeros because realloc
        // leaves new memory unset. Example: length 10 and four bytes at 16 clear 10 to 19, then
        // fill 16 to 19.
        if (end > len) {
            std::memset(o + len, 0, end - len);
            len = end;
        }
        if (n > 0) {
            std::memcpy(o + offset, patch + pos, n);
            pos += n;
        } else {
            std::memset(o + offset, patch[pos + 2], run);
            pos += 3;
        }
        if (patch_size - pos < a) break;  // a patch that stops after a whole record
    }
    *out = o;
    *out_size = len;
    return true;
}

bool bps_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size) {
    if (!out || !out_size || (src_size && !src) || !patch || patch_size < kBpsMinimum) return false;
    if (std::memcmp(patch, "BPS1", 4) != 0) return false;
    return bps_body(src, src_size, patch, patch_size, out, out_size);
}

bool rom_patch_apply(const uint8_t* src, size_t src_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                     size_t* out_size) {
    // A null or very short patch is detected as format 0 and goes to ips_apply, which refuses it.
    if (ips_detect_format(patch, patch_size) == 3) return bps_apply(src, src_size, patch, patch_size, out, out_size);
    return ips_apply(src, src_size, patch, patch_size, out, out_size);
}
