// The directory table: the program's one listing, and the home and
// current drive and directory.
#pragma once

#include <cstdint>

struct DirEntry {
    uint8_t kind;       // 1 subdirectory, 9 file
    char name[13];
    int32_t size;
    uint8_t tagged;
};

constexpr int DIR_MAX_ENTRIES = 300;

extern DirEntry* dir_table;
extern int16_t dir_count;
extern char dir_mask[30];
extern char home_dir[80];
extern uint8_t home_drive;
extern char current_dir[80];
extern int16_t current_drive;
extern int16_t drive_count;
extern int32_t free_bytes;

void dir_init();
void dir_release();
