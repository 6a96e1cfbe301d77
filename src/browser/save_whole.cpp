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

// The save under way: its scratch file, open or written, by its full
// name (the exit handlers before ours may change the directory). A program
// ended mid-save (SIGTERM, SIGHUP land at any platform call) removes it at
// exit, and the file it was to replace stays as it was.
char pending_scratch[PATH_ROOM];
DosFile* pending_file = nullptr;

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

// name as a full DOS path ("C:\DIR\NAME"), the current drive and
// directory put in front where it has none; name itself when it cannot
// be (a name on another drive without its folder, a path too long).
void full_name(const char* name, char* out) {
    bool has_drive = name[0] && name[1] == ':';
    const char* rest = has_drive ? name + 2 : name;
    bool rooted = rest[0] == '\\' || rest[0] == '/';
    char cwd[PATH_ROOM];
    std::strcpy(out, name);
    if (has_drive && (rooted || (name[0] & 0x1F) - 1 != dos_get_drive())) return;
    if (!dos_get_cwd(cwd, sizeof cwd)) return;
    size_t at = 2;   // the drive's letter and ':'
    if (!rooted) {
        at = std::strlen(cwd);
        if (cwd[at - 1] != '\\') cwd[at++] = '\\';
    }
    if (at + std::strlen(rest) + 1 > PATH_ROOM) return;
    std::memcpy(out, cwd, at);
    std::strcpy(out + at, rest);
}

void pending_done() {
    pending_scratch[0] = '\0';
    pending_file = nullptr;
}

}  // namespace

void dir_save_abandon() {
    if (!pending_scratch[0]) return;
    if (pending_file) dos_fclose(pending_file);
    dos_delete(pending_scratch);
    pending_done();
}

DirSaveResult dir_save_whole(const char* name, const void* bytes, uint32_t count) {
    char scratch[PATH_ROOM];
    if (!scratch_beside(name, SCRATCH_NAME, scratch)) return DIR_SAVE_NOT_OPENED;
    if (dos_same_file(scratch, name) && !scratch_beside(name, SCRATCH_ASIDE, scratch)) return DIR_SAVE_NOT_OPENED;

    full_name(scratch, pending_scratch);
    DosFile* file = dos_fopen(scratch, "wb");
    pending_file = file;
    if (!file) {
        pending_done();
        return DIR_SAVE_NOT_OPENED;
    }
    bool written = count == 0 || dos_fwrite(bytes, count, 1, file) == 1;
    pending_file = nullptr;   // closed by dos_fclose, even should the program end in it
    int closed = dos_fclose(file);
    written = closed == 0 && written;   // a full disk often shows only here
    if (!written) {
        dos_delete(scratch);
        pending_done();
        return DIR_SAVE_NOT_WRITTEN;
    }
    if (!dos_replace(scratch, name)) {
        dos_delete(scratch);
        pending_done();
        return DIR_SAVE_NOT_OPENED;
    }
    pending_done();
    return DIR_SAVED;
}
