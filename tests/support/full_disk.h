// Full disks for the tests that save and copy files.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/temp_dir.h"

// A disk that takes no more bytes, for as long as it lives: every write to
// a file of this process fails (EFBIG with SIGXFSZ ignored), as it does on
// a full disk, while files can still be created, opened and read. Given
// room, the writes fail past that many bytes of a file.
class FullDisk {
public:
    explicit FullDisk(rlim_t room = 0) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        saved_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit full = saved_;
        full.rlim_cur = room;
        setrlimit(RLIMIT_FSIZE, &full);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_signal_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
    void (*saved_signal_)(int) = SIG_DFL;
};

// A real disk that fills up: a small tmpfs of its own in a private mount
// namespace, when this machine lets the test mount one (CAP_SYS_ADMIN).
// The folder stays while it lives, unmounted when that failed.
class SmallDisk {
public:
    explicit SmallDisk(const char* size) : own_(std::in_place, "full"), path_(own_->path()) { mount_at(size); }
    // Mounted on a folder that is there (a folder below a drive's root), which
    // stays when the disk goes.
    SmallDisk(const char* size, const std::string& folder) : path_(folder) { mount_at(size); }
    ~SmallDisk() { unmount(); }   // before a folder of its own goes
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }
    void unmount() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
        mounted_ = false;
    }

private:
    void mount_at(const char* size) {
        std::string options = std::string("size=") + size;
        mounted_ = unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }

    std::optional<support::TempDir> own_;
    std::string path_;
    bool mounted_ = false;
};
