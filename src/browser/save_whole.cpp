// Saving a file whole or not at all: written beside it, then put in its
// place in one step.
#include <cstring>

#include "browser/browser.h"
#include "platform/pc.h"

namespace {

constexpr char SCRATCH_NAME[] = "KORVANE.$$$";
// For a file that is itself named like the scratch file.
constexpr char SCRATCH_ASIDE[] = "KORVANE.$$2";
constexpr size_t PATH_ROOM = 128;

// The scratch file's name in the folder of name: name's drive and folders
// (everything up to its last ':', '\' or '/') and then scratch.
bool scratch_beside(const char* name, const char* scratch, char* out) {
    size_t folder = 0;
    for (size_t i = 0; name[i]; ++i)
        if (name[i] == ':' || name[i] == '\\' || name[i] == '/') folder = i + 1;
    if (folder + std::strlen(scratch) + 1 > PATH_ROOM) return false;
    std::memcpy(out, name, folder);
    std::strcpy(out + folder, scratch);
    return true;
}

}  // namespace

DirSaveResult dir_save_whole(const char* name, const void* bytes, uint32_t count) {
    char scratch[PATH_ROOM];
    if (!scratch_beside(name, SCRATCH_NAME, scratch)) return DIR_SAVE_NOT_OPENED;
    if (dos_same_file(scratch, name) && !scratch_beside(name, SCRATCH_ASIDE, scratch)) return DIR_SAVE_NOT_OPENED;

    DosFile* file = dos_fopen(scratch, "wb");
    if (!file) return DIR_SAVE_NOT_OPENED;
    bool written = count == 0 || dos_fwrite(bytes, count, 1, file) == 1;
    written = dos_fclose(file) == 0 && written;   // a full disk often shows only here
    if (!written) {
        dos_delete(scratch);
        return DIR_SAVE_NOT_WRITTEN;
    }
    if (!dos_replace(scratch, name)) {
        dos_delete(scratch);
        return DIR_SAVE_NOT_OPENED;
    }
    return DIR_SAVED;
}
