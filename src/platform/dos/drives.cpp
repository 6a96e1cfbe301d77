// DOS drives: letters mapped to host folders, each with its own current
// directory; the default drive; free space; the BIOS's sector check of a
// letter.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/layer.h"

using namespace pc;
using namespace pc::dos;

namespace {

constexpr int MIN_DRIVE_COUNT = 3;   // A:, B: and C: are always there
constexpr int DRIVE_C = 2;
constexpr uint16_t BYTES_PER_SECTOR = 512;
// 64 sectors (32 KB clusters) is the most DOS reports, so that callers
// multiplying the three figures in 32 bits never go negative: a bigger disk
// shows as nearly 2 GB.
constexpr uint32_t MAX_SECTORS_PER_CLUSTER = 64;
constexpr uint64_t MAX_CLUSTERS = 65535;

constexpr uint8_t BIOS_FIRST_HARD_DISK = 0x80;
constexpr uint8_t BIOS_FLOPPIES = 2;
constexpr uint8_t DISK_OK = 0x00;
constexpr uint8_t DISK_BAD_COMMAND = 0x01;
constexpr uint8_t DISK_TIME_OUT = 0x80;   // what an empty floppy drive answers

void set_host_cwd(int drive, const std::string& host_dir) {
    DriveMap& d = dos_state().drives[size_t(drive)];
    d.host_cwd = host_dir;
    d.cwd = dos_dir(drive, host_dir);
}

std::string real_path(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// "C:" and the directory, a root as "C:\", and the terminator.
bool cwd_fits(int drive) {
    const std::string& cwd = dos_state().drives[size_t(drive)].cwd;
    return 2 + std::max<size_t>(cwd.size(), 1) + 1 <= size_t(DOS_MAXPATH);
}

// The folder of the drive's current directory, or its root when that is
// gone: the disk it is on.
std::string cwd_host_path(int drive) {
    const DriveMap& d = dos_state().drives[size_t(drive)];
    std::string path = host_path(drive, d.host_cwd);
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? path : d.root;
}

}  // namespace

namespace pc::dos {

DosFreeSpace free_space_figures(uint64_t total_bytes, uint64_t avail_bytes) {
    uint32_t sectors = 1;
    while (sectors < MAX_SECTORS_PER_CLUSTER && total_bytes / (uint64_t(BYTES_PER_SECTOR) * sectors) > MAX_CLUSTERS)
        sectors *= 2;
    uint64_t cluster = uint64_t(BYTES_PER_SECTOR) * sectors;
    DosFreeSpace space{};
    space.bytes_per_sector = BYTES_PER_SECTOR;
    space.sectors_per_cluster = uint16_t(sectors);
    space.total_clusters = uint16_t(std::min(total_bytes / cluster, MAX_CLUSTERS));
    space.avail_clusters = uint16_t(std::min(avail_bytes / cluster, MAX_CLUSTERS));
    return space;
}

}  // namespace pc::dos

namespace pc {

void map_drive(int drive, const std::string& host_root, bool floppy) {
    DriveMap& d = dos_state().drives.at(size_t(drive));
    d.root = host_root;
    d.floppy = floppy;
    d.cwd.clear();
    d.host_cwd.clear();
}

void set_drive_cwd(int drive, const std::string& dos_path) {
    if (!drive_mapped(drive)) return;
    std::string path = std::string(1, char('A' + drive)) + ":\\" + dos_path;
    auto loc = locate(path, Last::MustExist);
    if (loc && loc->directory) set_host_cwd(drive, loc->host_dir);
}

bool set_drive_cwd_from_host(int drive, const std::string& host_dir) {
    if (!drive_mapped(drive)) return false;
    std::string root = real_path(dos_state().drives[size_t(drive)].root);
    std::string dir = real_path(host_dir);
    if (root.empty() || dir.empty()) return false;
    if (root.back() != '/') root += '/';
    if (dir + "/" == root) {
        set_host_cwd(drive, "");
        return true;
    }
    if (dir.compare(0, root.size(), root) != 0) return false;
    set_host_cwd(drive, dir.substr(root.size()));
    return true;
}

int start_in(const std::string& host_dir) {
    DosState& dos = dos_state();
    std::vector<int> order = {DRIVE_C};
    for (int d = 0; d < int(dos.drives.size()); ++d)
        if (d != DRIVE_C) order.push_back(d);
    for (int d : order) {
        if (!set_drive_cwd_from_host(d, host_dir)) continue;
        if (cwd_fits(d)) {
            dos_set_drive(d);
            return d;
        }
        set_host_cwd(d, "");
    }
    std::string folder = real_path(host_dir);
    for (int d = DRIVE_C + 1; d < int(dos.drives.size()) && !folder.empty(); ++d) {
        if (drive_exists(d)) continue;
        map_drive(d, folder);
        set_host_cwd(d, "");
        dos_set_drive(d);
        return d;
    }
    // Every letter taken: the program starts in C:'s root.
    dos_set_drive(DRIVE_C);
    return DRIVE_C;
}

}  // namespace pc

int dos_set_drive(int drive) {
    DosState& dos = dos_state();
    service();
    note_activity();
    if (drive_exists(drive)) dos.current_drive = drive;
    int count = MIN_DRIVE_COUNT;
    for (int d = 0; d < int(dos.drives.size()); ++d) {
        if (drive_exists(d)) count = std::max(count, d + 1);
    }
    return count;
}

int dos_get_drive() {
    service();
    note_activity();
    return dos_state().current_drive;
}

bool dos_get_cwd(char* buffer, int size) {
    DosState& dos = dos_state();
    service();
    note_activity();
    int drive = dos.current_drive;
    std::string dir;
    if (drive_mapped(drive)) {
        DriveMap& d = dos.drives[size_t(drive)];
        d.cwd = dos_dir(drive, d.host_cwd);
        dir = d.cwd;
    }
    std::string text = std::string(1, char('A' + drive)) + ":" + (dir.empty() ? "\\" : dir);
    if (!buffer || size <= 0 || text.size() >= size_t(size)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

bool dos_chdir(const char* path) {
    service();
    note_activity();
    if (!path || !*path) return false;
    auto loc = locate(path, Last::MustExist);
    if (!loc || !loc->directory) return false;
    // A folder the user may not list would show as empty: DOS has no such
    // folder, and the directory stays where it was.
    if (access(loc->host_path.c_str(), R_OK | X_OK) != 0) return false;
    set_host_cwd(loc->drive, loc->host_dir);
    return true;
}

// A letter answers when it is mapped to a folder that is there; any other
// letter, a floppy letter included, answers as an empty drive does.
uint8_t bios_disk_verify(uint8_t bios_drive) {
    service();
    note_activity();
    int drive;
    if (bios_drive < BIOS_FLOPPIES) drive = bios_drive;
    else if (bios_drive >= BIOS_FIRST_HARD_DISK) drive = BIOS_FLOPPIES + (bios_drive - BIOS_FIRST_HARD_DISK);
    else return DISK_BAD_COMMAND;
    if (!drive_mapped(drive)) return DISK_TIME_OUT;
    struct stat st {};
    if (stat(dos_state().drives[size_t(drive)].root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return DISK_TIME_OUT;
    return DISK_OK;
}

void dos_free_space(int drive, DosFreeSpace* space) {
    service();
    note_activity();
    *space = {};
    int d = drive == 0 ? dos_state().current_drive : drive - 1;
    if (!drive_mapped(d)) return;
    // A folder below the drive's root may be another disk (a mount point).
    struct statvfs vfs {};
    if (statvfs(cwd_host_path(d).c_str(), &vfs) != 0) return;
    *space = free_space_figures(uint64_t(vfs.f_blocks) * vfs.f_frsize, uint64_t(vfs.f_bavail) * vfs.f_frsize);
}
