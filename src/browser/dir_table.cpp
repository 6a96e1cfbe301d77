// The directory table: listed with the DOS directory search, capped at 300
// entries in the order the system returns them, then sorted.
#include "browser/dir_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "browser/browser.h"
#include "platform/pc.h"

DirEntry* dir_table = nullptr;
int16_t dir_count = 0;
char dir_mask[30] = "*.*";
char home_dir[80] = "";
uint8_t home_drive = 0;
char current_dir[80] = "";
int16_t current_drive = 0;
int16_t drive_count = 0;
int32_t free_bytes = 0;

namespace {

constexpr char NO_MEMORY[] = "Error initializing dir table...\n";
constexpr int NO_MEMORY_STATUS = 1;
// Subdirectories and archive: ordinary files (read-only ones too) and
// folders; hidden and system files and the volume label stay out.
constexpr int SEARCH_ATTRIBUTE = DOS_ATTR_DIRECTORY | DOS_ATTR_ARCHIVE;
constexpr char UP_ONE[] = "\\..";

void fill_entry(DirEntry* e, const DosFind& found) {
    e->kind = (found.attrib & DOS_ATTR_DIRECTORY) ? DIR_KIND_DIRECTORY : DIR_KIND_FILE;
    std::memcpy(e->name, found.name, sizeof e->name);
    e->name[sizeof e->name - 1] = '\0';
    e->tagged = 0;
    e->size = found.size;
}

}  // namespace

void dir_init() {
    // A start folder whose DOS path does not fit the 80 bytes cannot be
    // named: the root of its drive stands in for it, and is made current,
    // so that what is listed is what the paths name.
    if (!dos_get_cwd(home_dir, sizeof home_dir)) {
        home_dir[0] = char('A' + dos_get_drive());
        std::strcpy(home_dir + 1, ":\\");
        dos_chdir(home_dir);
    }
    home_drive = uint8_t(home_dir[0] - 'A');
    std::strcpy(current_dir, home_dir);
    current_drive = home_drive;
    dir_build();
    dos_at_exit(dir_release);
    dos_at_exit(dir_save_abandon);
}

void dir_set_mask(const char* mask) {
    if (!mask || !*mask) return;
    std::strncpy(dir_mask, mask, sizeof dir_mask - 1);
    dir_mask[sizeof dir_mask - 1] = '\0';
}

bool dir_leave_gone_folder() {
    if (dos_chdir(".")) return false;
    // "..", "..\..", ... up to the root, which ".." never leaves.
    char up[sizeof current_dir] = "..";
    while (!dos_chdir(up) && std::strlen(up) + sizeof UP_ONE <= sizeof up) std::strcat(up, UP_ONE);
    if (!dos_chdir(".")) {
        dos_set_drive(home_drive);
        dos_chdir(home_dir);
        current_drive = int16_t(dos_get_drive());
    }
    if (!dos_get_cwd(current_dir, sizeof current_dir)) std::strcpy(current_dir, home_dir);
    return true;
}

void dir_build() {
    dir_leave_gone_folder();
    if (!dir_table) {
        dir_table = static_cast<DirEntry*>(far_alloc(DIR_MAX_ENTRIES * sizeof(DirEntry)));
        if (!dir_table) {
            std_out(NO_MEMORY);
            dos_exit(NO_MEMORY_STATUS);
        }
    }
    dir_count = 0;
    DosFind found{};
    for (bool more = dos_find_first(dir_mask, SEARCH_ATTRIBUTE, &found); more;
         more = dos_find_next(&found)) {
        // One-character names go: this drops ".", and any one-letter name.
        if (std::strlen(found.name) != 1) fill_entry(&dir_table[dir_count++], found);
        if (dir_count >= DIR_MAX_ENTRIES) break;
    }
    if (dir_count > 0)
        std::sort(dir_table, dir_table + dir_count,
                  [](const DirEntry& a, const DirEntry& b) { return dir_compare(&a, &b) < 0; });
    dir_free_space();
}

void dir_free_space() {
    DosFreeSpace space{};
    dos_free_space(0, &space);
    free_bytes = int32_t(uint32_t(space.bytes_per_sector) * space.sectors_per_cluster * space.avail_clusters);
}

int dir_compare(const DirEntry* a, const DirEntry* b) {
    if (a->kind != b->kind) return int(a->kind) - int(b->kind);
    const auto* p = reinterpret_cast<const unsigned char*>(a->name);
    const auto* q = reinterpret_cast<const unsigned char*>(b->name);
    while (*p && *p == *q) {
        ++p;
        ++q;
    }
    return int(*p) - int(*q);
}

void dir_full_path(char* dest, int size, const char* dir, const char* name) {
    size_t length = std::strlen(dir);
    bool root = length > 0 && dir[length - 1] == '\\';
    std::snprintf(dest, size_t(size), root ? "%s%s" : "%s\\%s", dir, name);
}

void dir_release() {
    if (dir_table) far_free(dir_table);
    dir_table = nullptr;
    if (!home_dir[0]) return;
    dos_set_drive(home_drive);
    dos_chdir(home_dir);
}
