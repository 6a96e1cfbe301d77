// A fresh folder of the test's own, removed with everything in it at the
// end.
//
//   support::TempDir dir("e2e");          // /tmp/korvane-e2e-XXXXXX
//   dir.write("NOTE.TXT", "hello\r\n");
//   EXPECT_EQ(dir.read("NOTE.TXT"), "hello\r\n");
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"

namespace support {

class TempDir {
public:
    explicit TempDir(std::string_view what = "test") {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / ("korvane-" + std::string(what) + "-XXXXXX")).string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot make a temporary folder " + tmpl + ": " + std::strerror(errno));
        path_ = tmpl;
    }
    ~TempDir() {
        // A test may have taken the rights to a folder away: give them
        // back first, or nothing below it could be removed.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
        }
        ::chmod(path_.c_str(), 0700);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
    std::string read(std::string_view name) const { return read_file(file(name)); }
    void write(std::string_view name, std::string_view bytes) const { write_file(file(name), bytes); }

private:
    std::string path_;
};

// A folder for the rest of the program's run (a fuzz target's tree, made
// once): removed when the program exits, whatever statics still name it.
inline const TempDir& temp_dir_for_the_run(std::string_view what) {
    static auto* kept = new std::vector<std::unique_ptr<TempDir>>;   // outlives the statics at exit
    if (kept->empty()) std::atexit([] { kept->clear(); });
    kept->push_back(std::make_unique<TempDir>(what));
    return *kept->back();
}

}  // namespace support
