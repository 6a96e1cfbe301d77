// Placeholder until the DOS layer lands: drives map, nothing else works.
#include "platform/machine.h"

using namespace pc;

namespace pc {
// Drive numbers count from 0 for A:. The bounds-checked at() throws on a number outside the table,
// a negative one included, since the cast turns it into a huge index.
void map_drive(int drive, const std::string& host_root, bool floppy) {
    machine().drives.at(size_t(drive)).root = host_root;
    machine().drives.at(size_t(drive)).floppy = floppy;
}
void set_drive_cwd(int drive, const std::string& dos_path) { machine().drives.at(size_t(drive)).cwd = dos_path; }
}  // namespace pc

int dos_set_drive(int drive) {
    Machine& m = machine();
    // The range test comes first because it guards the unchecked index behind it. A floppy letter
    // can be selected even with no folder mapped; a refused number leaves the current drive as it
    // was.
    if (drive >= 0 && drive < 26 && (!m.drives[size_t(drive)].root.empty() || m.drives[size_t(drive)].floppy))
        m.current_drive = drive;
    return 3;
}
int dos_get_drive() { return machine().current_drive; }
bool dos_get_cwd(char* buffer, int size) {
    std::string s = std::string(1, char('A' + machine().current_drive)) + ":\\" ;
    // The text is three characters, so with its NUL it needs size 4: at size 3 the call fails and
    // buffer stays untouched.
    if (int(s.size()) >= size) return false;
    // Running up to and including s.size() copies the terminating NUL too.
    for (size_t i = 0; i <= s.size(); ++i) buffer[i] = s.c_str()[i];
    return true;
}
bool dos_chdir(const char*) { return false; }
bool dos_find_first(const char*, int, DosFind*) { return false; }
bool dos_find_next(DosFind*) { return false; }
// Zeroed figures make a caller's product come out as no space.
void dos_free_space(int, DosFreeSpace* s) { *s = {}; }
DosFile* dos_fopen(const char*, const char*) { return nullptr; }
size_t dos_fread(void*, size_t, size_t, DosFile*) { return 0; }
size_t dos_fwrite(const void*, size_t, size_t, DosFile*) { return 0; }
int dos_fgetc(DosFile*) { return -1; }
int dos_fputc(int, DosFile*) { return -1; }
int dos_fclose(DosFile*) { return -1; }
bool dos_delete(const char*) { return false; }
bool dos_rename(const char*, const char*) { return false; }
DosRunResult dos_run(const char*, const char* const*) { return {false, DOS_ENOENT, 0}; }
namespace pc {
bool set_drive_cwd_from_host(int, const std::string&) { return false; }
}  // namespace pc
