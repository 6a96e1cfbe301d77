// What the DOS layer keeps for the run: the drives and the default one,
// the directory searches under way, the aliases handed out, and the exit
// handlers with the process's exit status.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pc {

struct DriveMap {
    std::string root;   // host folder; empty when the letter is not mapped
    std::string cwd;    // DOS path below the root, "" or "\DIR\SUB"
    // The same directory as host names below the root ("" or "home/alice"):
    // what the DOS layer follows, so that a new alias beside it never moves it.
    std::string host_cwd;
    bool floppy = false;
};

// A directory search under way: the names that match its mask, listed at
// find first (host name and DOS name), each looked at and handed out by
// find next only when it is its turn, so that a program that stops early
// (the directory table takes 300) pays for no more.
struct DosSearch {
    uint32_t id = 0;
    std::string folder;   // the host folder searched
    int attrib = 0;       // the search attribute
    std::vector<std::pair<std::string, std::string>> names;
    size_t next = 0;
};

// The aliases handed out in one host folder: by host name, and all of them.
struct FolderAliases {
    std::unordered_map<std::string, std::string> by_host;
    std::unordered_set<std::string> given;
};

struct DosState {
    // A: and B: are floppy drives without a disk; C: is the default.
    std::array<DriveMap, 26> drives{};
    int current_drive = 2;
    std::vector<DosSearch> searches;
    uint32_t last_search_id = 0;
    // aliases handed out, by host folder: stable for the run
    std::unordered_map<std::string, FolderAliases> aliases;
    std::vector<void (*)()> exit_handlers;
    bool exiting = false;
    int exit_status = 0;
};

DosState& dos_state();
// Fresh DOS state, as at the start of a run (machine_reset).
void dos_reset();

}  // namespace pc
