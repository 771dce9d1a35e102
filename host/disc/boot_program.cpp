// Boot program of a disc (see boot_program.h).
#include "host/disc/boot_program.h"

#include "cdrom/iso_reader.h"
#include "exec/interp_bios_backend.h"

// Opens the image, takes the boot file's name from SYSTEM.CNF and loads that file;
// disc_boot_program_verdict then turns the record into a number and a message. On failure exe
// stays empty and why gives the reason. Damage is recorded separately, because a damaged image may
// still yield its program.
DiscBootProgram disc_read_boot_program(const std::string& disc) {
    DiscBootProgram p;
    PS1::ISOReader iso;
    if (!iso.Open(disc)) {
        p.why = "the image cannot be read: " + iso.OpenError();
        p.damage = iso.OpenError();
        return p;
    }
    p.damage = iso.ImageProblem();
    std::vector<uint8_t> buf(64 * 1024);
    const uint64_t cnf = iso.ReadFile("SYSTEM.CNF", buf.data(), buf.size());
    char boot[256] = "";
    if (!cnf || !psx_interp_system_cnf_boot_path(reinterpret_cast<const char*>(buf.data()), (size_t)cnf, boot,
                                                 sizeof boot)) {
        // A damaged image explains a missing file better than the file's absence does.
        p.why = p.damage.empty() ? "no SYSTEM.CNF with a BOOT line" : p.damage;
        return p;
    }
    p.name = boot;
    PS1::ISOFileEntry entry;
    if (!iso.FindFile(boot, &entry)) {
        p.why = std::string("boot file ") + boot + " not on the disc";
        return p;
    }
    // Main RAM bounds any program the loader can take; a larger file is malformed anyway.
    const uint64_t cap = 2048u + 2u * 1024u * 1024u;
    buf.assign(entry.size < cap ? entry.size : cap, 0);
    const uint64_t got = iso.ReadFile(boot, buf.data(), buf.size());
    // A short read counts as a failure, so a partly filled buffer never reaches exe. An empty boot
    // file fails here as well.
    if (got == 0 || got < buf.size()) {
        p.why = std::string("boot file ") + boot + " cannot be read" + (p.damage.empty() ? "" : ": " + p.damage);
        return p;
    }
    p.exe = std::move(buf);
    return p;
}

// The result is 1 for a program from an image with no known damage, 2 for one from a damaged image
// and 3 when the disc cannot be started. It is 0 when an undamaged image names no boot file;
// detail is then empty, as it is for 1.
int disc_boot_program_verdict(const DiscBootProgram& p, std::string* detail) {
    std::string text;
    int verdict = 0;
    if (p.exe.empty() && !p.damage.empty()) {
        verdict = 3;
        text = "The disc image cannot be started: " + p.why + ".";
    } else if (!p.exe.empty() && !p.damage.empty()) {
        verdict = 2;
        text = "The disc image is damaged (" + p.damage + "); the game may stop where it reads the missing part.";
    } else if (!p.exe.empty()) {
        verdict = 1;
    } else if (!p.name.empty()) {
        verdict = 3;
        text = "The disc image cannot be started: " + p.why + ".";
    }
    if (detail) *detail = text;
    return verdict;
}
