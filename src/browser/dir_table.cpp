// The home and current directory. The listing itself arrives with the
// file browser.
#include "browser/dir_table.h"

#include <cstring>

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

void dir_init() {
    dos_get_cwd(home_dir, sizeof home_dir);
    home_drive = uint8_t(home_dir[0] - 'A');
    std::strcpy(current_dir, home_dir);
    current_drive = home_drive;
    dos_at_exit(dir_release);
}

void dir_release() {
    if (dir_table) far_free(dir_table);
    dir_table = nullptr;
}
