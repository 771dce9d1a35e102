// Input-route reader and container writer (see the header).
#include "state/input_route_file.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace psx {
namespace {

// Decodes and encodes input-route files. route_decode picks the format from the first 8 bytes:
// versions 1 and 2 have their fixed header checked there, while version 3 goes through decode_v3,
// which validates the container's metadata. Both ways end in read_records, which folds equal
// neighbouring records into steps. Decoding fills a local RouteData and moves it out only on
// success, so a refused file leaves the caller an empty one. route_encode goes the other way for
// version 3: metadata entries first, then the header, then the records numbered from 1.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Reads `frames` records at `p` into steps; the texts are those of the record readers.
const char* read_records(const uint8_t* p, size_t avail, uint32_t frames, RouteLayout layout, uint32_t capacity,
                         std::vector<RouteStep>* steps) {
    const uint32_t size = layout == RouteLayout::kDigital ? 8 : 12;
    const bool two = layout == RouteLayout::kTwoDigital, dual = layout == RouteLayout::kDualShock;
    steps->clear();
    for (uint32_t k = 1; k <= frames; ++k, p += size) {
        // `avail` is counted down and tested before each record is touched, so a frame count
        // larger than the data ends here and not in a read past the buffer.
        if (avail < size) return two ? "short two-port record" : "short record";
        avail -= size;
        RouteRecord r;
        // Records carry their own number, counted from 1, so a dropped, repeated or swapped record
        // is noticed at the first place it shifts the count.
        const bool seq = le32(p) == k;
        r.word = (uint16_t)(p[4] | p[5] << 8);
        if (two) {
            if (!seq) return "two-port record sequence";
            if (p[6] || p[7] || p[10] || p[11]) return "two-port record reserved";
            r.port2 = (uint16_t)(p[8] | p[9] << 8);
        } else if (dual) {
            std::memcpy(r.axes, p + 6, 4);
            r.mode_button = p[10];
            if (!seq || r.mode_button > 1 || p[11]) return "record sequence/button/reserved";
        } else if (!seq || p[6] || p[7]) {
            return "record sequence/reserved";
        }
        // Only neighbours are merged: inputs A A B A become the steps (2, A), (1, B), (1, A). The
        // capacity test below is reached only when a new run starts, so a long run costs one step.
        if (!steps->empty() && steps->back().input.same_input(r)) {
            ++steps->back().count;
            continue;
        }
        if (steps->size() == capacity) return "step capacity";
        steps->push_back({1, r});
    }
    return nullptr;
}

const char* decode_v3(const uint8_t* bytes, size_t size, RouteData* d) {
    ReplayData meta;
    ContainerHead head;
    if (const char* err = container_read(bytes, size, &meta, &d->extras, &head)) return err;
    RouteMeta& x = d->extras;
    d->frames = head.frames, d->record_size = head.record_size;
    // The capacity entry does two things: it admits a route longer than a replay may be, and it
    // raises the step limit passed to read_records below.
    if (head.frames > kReplayMaxFrames && !x.capacity) return "long route lacks capacity admission";
    // A declared layout must be one pad of device 1 or 2, or two pads of device 1. Without a
    // declaration the record size alone selects digital or DualShock.
    if (x.has_ports) {
        const bool one = x.port_count == 1 && (x.port_device[0] == 1 || x.port_device[0] == 2);
        const bool two = x.port_count == 2 && x.port_device[0] == 1 && x.port_device[1] == 1;
        if (!one && !two) return "declared port layout not supported";
    } else if (head.record_size != 8 && head.record_size != 12) {
        return "record size";
    }
    if (x.has_events && !x.has_discs) return "console events require disc set";
    // Disc values from 0 up to and including the disc count pass; with 2 discs, 3 is refused.
    for (const RouteEvent& e : x.events)
        if (e.disc > x.discs.size()) return "console event disc index";
    // One bit per identity entry: the file carries none of the five or all of them (31).
    if (head.identity_mask != 0 && head.identity_mask != 31) return "partial identity";
    d->identity = meta.identity;
    d->identity.present = head.identity_mask == 31;
    // Each checkpoint needs a marker on the same frame; a marker without a checkpoint is accepted.
    for (const RouteCheckpoint& c : meta.checkpoints) {
        bool marked = false;
        for (const RouteMarker& m : x.markers) marked |= m.frame == c.frame;
        if (!marked) return "checkpoint without marker";
    }
    d->checkpoints = std::move(meta.checkpoints);
    // The port count is tested first because two-pad and DualShock records are both 12 bytes, so
    // size cannot tell them apart.
    d->layout = x.has_ports && x.port_count == 2 ? RouteLayout::kTwoDigital
                : head.record_size == 8          ? RouteLayout::kDigital
                                                 : RouteLayout::kDualShock;
    return read_records(bytes + head.records_at, size - head.records_at, head.frames, d->layout,
                        x.capacity ? kRouteStepsAdmitted : kRouteSteps, &d->steps);
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}


}  // namespace

uint32_t RouteData::recorded_frames() const {
    uint32_t n = 0;
    for (const RouteStep& s : steps) n += s.count;
    return n;
}

const char* route_decode(const uint8_t* bytes, size_t size, RouteData* out) {
    *out = RouteData();
    RouteData d;
    if (size < 8) return "short header";
    // Eight bytes are compared, so the terminating zero after the seven letters is part of the
    // magic.
    if (std::memcmp(bytes, "PSXRTI3", 8) == 0) {
        d.format = 3;
        if (const char* err = decode_v3(bytes, size, &d)) return err;
        *out = std::move(d);
        return nullptr;
    }
    const bool v1 = std::memcmp(bytes, "PSXRTI1", 8) == 0, v2 = std::memcmp(bytes, "PSXRTI2", 8) == 0;
    if (!v1 && !v2) return "unsupported route format";
    if (size < 24) return "short header";
    d.format = v1 ? 1 : 2;
    d.layout = v1 ? RouteLayout::kDigital : RouteLayout::kDualShock;
    d.record_size = le32(bytes + 12), d.frames = le32(bytes + 16);
    if (le32(bytes + 8) != (uint32_t)d.format || d.record_size != (v1 ? 8u : 12u)) return "header identity";
    if (le32(bytes + 20) != 0 || d.frames < 1 || d.frames > kReplayMaxFrames) return v1 ? "frame count" : "frame count/reserved";
    if (const char* err = read_records(bytes + 24, size - 24, d.frames, d.layout, kRouteSteps, &d.steps)) return err;
    // read_records notices only missing data; this catches surplus. A version 1 file of 10 frames
    // must be exactly 24 + 10 * 8 = 104 bytes. The product is taken in 64 bits so it cannot wrap.
    if (size != 24 + (uint64_t)d.frames * d.record_size) return "trailing bytes/read error";
    *out = std::move(d);
    return nullptr;
}

const char* route_read_file(const std::string& path, RouteData* out) {
    *out = RouteData();
    std::string bytes;
    if (const char* why = replay_read_outside_file(path, bytes)) return why;
    return route_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

std::vector<uint8_t> route_encode(RouteLayout layout, const std::vector<RouteRecord>& records, const RouteData& meta,
                                  const char** error) {
    *error = nullptr;
    if (records.empty() || records.size() > kRouteMaxFrames) return *error = "frame count", std::vector<uint8_t>();
    std::vector<uint8_t> ext;
    const ReplayIdentity& id = meta.identity;
    if (id.present) {
        auto text = [&](uint32_t tag, const std::string& s) { input_route_v3_put_entry(ext, tag, std::vector<uint8_t>(s.begin(), s.end())); };
        text(0x80000101, id.revision);
        text(0x80000102, id.serial);
        std::vector<uint8_t> dd = {(uint8_t)id.digest_kind, 0, 0, 0};
        dd.insert(dd.end(), id.digest, id.digest + 32);
        input_route_v3_put_entry(ext, 0x80000103, dd);
        text(0x80000104, id.bios_stem);
        text(0x80000105, id.boot_mode);
    }
    const RouteMeta& x = meta.extras;
    if (layout == RouteLayout::kTwoDigital) input_route_v3_put_entry(ext, 0x0201, {2, 0, 0, 0, 1, 1});
    else if (x.has_ports) input_route_v3_put_entry(ext, 0x0201, {1, 0, 0, 0, (uint8_t)(layout == RouteLayout::kDualShock ? 2 : 1)});
    // Written for a long route even when `meta` does not ask for it, since decode_v3 would refuse
    // the result otherwise.
    if (records.size() > kReplayMaxFrames || x.capacity) {
        std::vector<uint8_t> p;
        put32(p, 1), put32(p, kRouteMaxFrames);
        input_route_v3_put_entry(ext, 0x0204, p);
    }
    if (!x.events.empty()) {
        std::vector<uint8_t> p;
        put32(p, (uint32_t)x.events.size());
        for (const RouteEvent& e : x.events) put32(p, e.frame), p.push_back(e.kind), p.push_back(e.disc), p.push_back(0), p.push_back(0);
        input_route_v3_put_entry(ext, 0x0202, p);
    }
    if (!x.discs.empty()) {
        std::vector<uint8_t> p;
        put32(p, (uint32_t)x.discs.size());
        for (const RouteDisc& disc : x.discs) {
            p.push_back(disc.kind), p.push_back(0), p.push_back(0), p.push_back(0);
            p.insert(p.end(), disc.sha256, disc.sha256 + 32);
        }
        input_route_v3_put_entry(ext, 0x0203, p);
    }
    for (const RouteMarker& m : x.markers) {
        std::vector<uint8_t> p;
        put32(p, m.frame), p.push_back((uint8_t)m.kind), p.push_back(0), p.push_back(0), p.push_back(0);
        input_route_v3_put_entry(ext, 0x80000110, p);
    }
    for (const RouteCheckpoint& c : meta.checkpoints) {
        std::vector<uint8_t> p;
        put32(p, c.frame), put32(p, 0), put32(p, (uint32_t)c.cycle), put32(p, (uint32_t)(c.cycle >> 32));
        p.insert(p.end(), c.ram_sha256, c.ram_sha256 + 32);
        for (uint64_t h : c.page_hash) put32(p, (uint32_t)h), put32(p, (uint32_t)(h >> 32));
        input_route_v3_put_entry(ext, 0x80000111, p);
    }
    const uint32_t size = layout == RouteLayout::kDigital ? 8 : 12;
    // Eight zero bytes with seven copied over them leave the terminating zero that route_decode
    // compares.
    std::vector<uint8_t> b(8, 0);
    std::memcpy(b.data(), "PSXRTI3", 7);
    put32(b, 3), put32(b, size), put32(b, (uint32_t)records.size()), put32(b, 0), put32(b, (uint32_t)ext.size());
    b.insert(b.end(), ext.begin(), ext.end());
    uint32_t k = 0;
    // The byte positions must mirror read_records: number at 0, port 1 word at 4, then for two
    // pads the port 2 word at 8, or for DualShock the axes at 6 and mode button at 10. Filler
    // bytes must be zero or the reader refuses the record.
    for (const RouteRecord& r : records) {
        put32(b, ++k);
        b.push_back((uint8_t)r.word), b.push_back((uint8_t)(r.word >> 8));
        if (layout == RouteLayout::kDigital) {
            b.push_back(0), b.push_back(0);
        } else if (layout == RouteLayout::kTwoDigital) {
            b.push_back(0), b.push_back(0), b.push_back((uint8_t)r.port2), b.push_back((uint8_t)(r.port2 >> 8));
            b.push_back(0), b.push_back(0);
        } else {
            b.insert(b.end(), r.axes, r.axes + 4);
            b.push_back(r.mode_button), b.push_back(0);
        }
    }
    return b;
}

}  // namespace psx
