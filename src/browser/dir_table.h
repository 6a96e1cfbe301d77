// The directory table: the program's one listing of a directory (folders
// first, then files, each group in byte order), the free space of its
// drive, and the home and current drive and directory.
#pragma once

#include <cstdint>

constexpr uint8_t DIR_KIND_DIRECTORY = 1;
constexpr uint8_t DIR_KIND_FILE = 9;

struct DirEntry {
    uint8_t kind;       // DIR_KIND_DIRECTORY or DIR_KIND_FILE
    char name[13];      // 8.3 with its dot, as the directory search reports it
    int32_t size;       // 0 for a subdirectory
    uint8_t tagged;     // 1: tagged for deletion; 0 after every build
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

// Start-up: records the home directory, builds the first table and
// registers dir_release as an exit handler.
void dir_init();
// An empty mask keeps the one in force.
void dir_set_mask(const char* mask);
// The table for dir_mask in the system's current directory, and free_bytes.
// A current directory that is gone is left first (dir_leave_gone_folder).
void dir_build();
// When the system's current directory was removed behind the program's
// back (or may no longer be read), goes to the nearest folder above it
// that is there, or else to the home directory, and reads current_dir
// again. True when it moved.
bool dir_leave_gone_folder();
// free_bytes for the default drive.
void dir_free_space();
// Sort order: kind, then the name as unsigned bytes.
int dir_compare(const DirEntry* a, const DirEntry* b);
// A name in a directory as a full path: "%s%s" when the directory ends in
// a backslash (a root, "C:\"), "%s\%s" otherwise. Cut to size.
void dir_full_path(char* dest, int size, const char* dir, const char* name);
// Exit handler: frees the table and returns to the home drive and directory.
void dir_release();
