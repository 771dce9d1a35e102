// Memory-card files of the launcher: the formatter, the save list and the save copy (see the
// header).
#include "launcher/services/launcher_memcard.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/regular_file.h"
#include "sio/card_image.h"

bool launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
    if (!m || slot < 0 || slot > 1 || !path || !*path || vantorui_memcard_format_file(path) != 0) return false;
    launcher_model_set_memcard_path(m, slot, path);
    m->card_fresh[slot] = 1;
    return true;
}

int vantorui_memcard_format_file(const char* path, std::string* error) {
    std::string ignored;
    std::string& why = error ? *error : ignored;
    why.clear();
    if (!path || !*path) {
        why = "no path";
        return -1;
    }
    std::string image(SIO_CARD_IMAGE_SIZE, '\0');
    sio_card_image_format(reinterpret_cast<uint8_t*>(image.data()));
    // Written beside the target and linked into place, so the name either holds a whole card or
    // nothing, and a card created meanwhile by someone else is never replaced.
    bool existed = false;
    if (!psx::atomic_create_file(path, image, &why, &existed)) return -1;
    if (existed) {
        why = "a file of that name exists";
        return -1;
    }
    return 0;
}

namespace {

// Cards hold 128 KiB; a codec's payload may follow, but nothing near this size is a card file.
constexpr size_t kMaxCardFile = 64u << 20;

const char* copy_refusal(int code) {
    switch (code) {
    case SIO_CARD_COPY_NOT_FORMATTED: return "The other card is not formatted.";
    case SIO_CARD_COPY_NO_SAVE: return "That save is no longer on the card.";
    case SIO_CARD_COPY_NAME_TAKEN: return "The other card already holds this save.";
    case SIO_CARD_COPY_NO_ROOM: return "The other card has too few free blocks for this save.";
    default: return "The save could not be copied.";
    }
}

}  // namespace

int launcher_memcard_saves(const char* path, SioCardSave out[15]) {
    if (!path || !*path || !out) return 0;
    std::string image, why;
    if (!psx_read_regular_file(path, image, &why, kMaxCardFile)) return 0;
    return sio_card_image_list_saves(reinterpret_cast<const uint8_t*>(image.data()), image.size(), out);
}

int launcher_memcard_copy_save(const char* from, int first, const char* to, std::string* error) {
    std::string ignored;
    std::string& why = error ? *error : ignored;
    why.clear();
    if (!from || !*from || !to || !*to) {
        why = "Both cards need a file.";
        return -1;
    }
    std::error_code ec;
    if (std::filesystem::equivalent(from, to, ec)) {
        why = "Both slots hold the same card file.";
        return -1;
    }
    std::string src, reason;
    if (!psx_read_regular_file(from, src, &reason, kMaxCardFile) || src.size() < SIO_CARD_IMAGE_SIZE) {
        why = "The card with the save cannot be read.";
        return -1;
    }
    // A card path may be a symbolic link: its target is the card, so the target is replaced.
    std::filesystem::path target = to;
    const bool exists = std::filesystem::exists(target, ec);
    if (exists) target = std::filesystem::canonical(target, ec);
    std::string dst;
    if (exists) {
        if (ec || !psx_read_regular_file(target.c_str(), dst, &reason, kMaxCardFile)) {
            why = "The other card cannot be read.";
            return -1;
        }
    } else {
        dst.assign(SIO_CARD_IMAGE_SIZE, '\0');
        sio_card_image_format(reinterpret_cast<uint8_t*>(dst.data()));
    }
    if (dst.size() < SIO_CARD_IMAGE_SIZE) {
        why = copy_refusal(SIO_CARD_COPY_NOT_FORMATTED);
        return -1;
    }
    const int code = sio_card_image_copy_save(reinterpret_cast<const uint8_t*>(src.data()), first,
                                              reinterpret_cast<uint8_t*>(dst.data()));
    if (code != SIO_CARD_COPY_OK) {
        why = copy_refusal(code);
        return -1;
    }
    bool existed = false;
    const bool ok = exists ? psx::atomic_write_file(target, dst, &reason)
                           : psx::atomic_create_file(target, dst, &reason, &existed);
    if (!ok || existed) {
        why = existed ? "The other card appeared meanwhile; try again." : "The other card could not be written: " + reason;
        return -1;
    }
    return 0;
}
