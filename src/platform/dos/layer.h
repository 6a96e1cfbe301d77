// Inside the DOS layer: host folders seen as DOS drives, 8.3 names and the
// aliases of host names that do not fit them, DOS paths resolved to host
// paths. Shared by the drive, search, file and child-process calls.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/state.h"
#include "platform/machine/machine.h"
#include "platform/text.h"   // upper()

namespace pc::dos {

// ---- names ----------------------------------------------------------------

// A name as DOS writes it: up to 8 characters, a dot and up to 3 more,
// its case kept. Nothing when DOS cannot hold the name at all (empty,
// a character DOS forbids, a leading dot, a second dot).
std::optional<std::string> cut_name(std::string_view component);
bool fits_8_3(std::string_view host_name);
// The short alias NAME~N.EXT of a host name that does not fit 8.3.
std::string make_alias(std::string_view host_name, unsigned n);

struct FolderName {
    std::string host_name;
    std::string dos_name;   // 8.3, upper case: the host name itself or its alias
};
// Every name in a host folder, sorted by host name, each with the DOS name
// it goes by. Read afresh at every call; empty when the folder cannot be read.
std::vector<FolderName> folder_names(const std::string& host_folder);

// ---- drives and paths --------------------------------------------------------

bool drive_mapped(int drive);   // a letter with a host folder
bool drive_exists(int drive);   // mapped, or an (empty) floppy drive
// The drive a DOS path names (the default drive without a letter) and the
// path behind the letter.
int path_drive(std::string_view path, std::string_view* rest);
// Host path of a folder given as host names below a drive's root.
std::string host_path(int drive, const std::string& host_dir);
// The same folder as DOS shows it, "\HOME\ALICE\MYPROJ~1", "" for the root.
std::string dos_dir(int drive, const std::string& host_dir);

enum class Last { MustExist, MayBeNew };

struct Location {
    int drive = -1;
    std::string host_dir;    // host names below the root joined by '/'
    std::string host_path;   // the full host path
    std::string name;        // host name of the last component; empty when the
                             // path ends at a folder by ".", ".." or a root
    bool exists = false;
    bool directory = false;
    bool regular = false;
    bool read_only = false;  // the user cannot write it
};

// A DOS path on a mapped drive resolved to the host, without regard to
// case and never above the drive's root. Nothing when a folder on the way
// is missing, or the last name is missing (MustExist) or cannot be held
// by DOS (MayBeNew: it is then created under its 8.3 cut).
std::optional<Location> locate(std::string_view path, Last last);

bool is_read_only(const std::string& host_path);

// The three figures DOS gives for a disk of this size and free room.
DosFreeSpace free_space_figures(uint64_t total_bytes, uint64_t avail_bytes);

}  // namespace pc::dos
