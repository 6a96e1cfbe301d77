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

// The save under way: its scratch file, open or written, by the name it
// was opened with and by its full name (the exit handlers before ours may
// change the directory). A program ended mid-save (SIGTERM, SIGHUP land at
// any platform call) removes it at exit, and the file it was to replace
// stays as it was.
char pending_name[PATH_ROOM];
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
    pending_name[0] = '\0';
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

DosFile* dir_save_begin(const char* name) {
    // A file that is there but may not be written would only be found out
    // once all of the new one is written beside it.
    if (DosFile* old = dos_fopen(name, "rb")) {
        dos_fclose(old);
        DosFile* update = dos_fopen(name, "rb+");
        if (!update) return nullptr;
        dos_fclose(update);
    }
    if (!scratch_beside(name, SCRATCH_NAME, pending_name)) return nullptr;
    if (dos_same_file(pending_name, name) && !scratch_beside(name, SCRATCH_ASIDE, pending_name)) return nullptr;
    full_name(pending_name, pending_scratch);
    pending_file = dos_fopen(pending_name, "wb");
    if (!pending_file) pending_done();
    return pending_file;
}

DirSaveResult dir_save_finish(DosFile* file, const char* name, bool written) {
    pending_file = nullptr;   // closed by dos_fclose, even should the program end in it
    int closed = dos_fclose(file);
    written = closed == 0 && written;   // a full disk often shows only here
    DirSaveResult result = DIR_SAVED;
    if (!written) result = DIR_SAVE_NOT_WRITTEN;
    else if (!dos_replace(pending_name, name)) result = DIR_SAVE_NOT_OPENED;
    if (result != DIR_SAVED) dos_delete(pending_name);
    pending_done();
    return result;
}

DirSaveResult dir_save_whole(const char* name, const void* bytes, uint32_t count) {
    DosFile* file = dir_save_begin(name);
    if (!file) return DIR_SAVE_NOT_OPENED;
    bool written = count == 0 || dos_fwrite(bytes, count, 1, file) == 1;
    return dir_save_finish(file, name, written);
}
