// A headless PC with a few helpers for the DOS layer's tests: host files
// made and inspected below C:, searches and reads through the DOS calls.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/headless.h"

class DosTest : public ::testing::Test {
protected:
    pc::Headless m;

    void make_dir(const std::string& relative) { std::filesystem::create_directories(m.c_path(relative)); }
    void set_mode(const std::string& relative, mode_t mode) { ::chmod(m.c_path(relative).c_str(), mode); }

    // Every match of a search, in the order DOS hands them out.
    std::vector<DosFind> find_all(const char* mask, int attrib = 0x30) {
        std::vector<DosFind> out;
        DosFind f{};
        for (bool more = dos_find_first(mask, attrib, &f); more; more = dos_find_next(&f)) out.push_back(f);
        return out;
    }
    std::vector<std::string> names(const char* mask, int attrib = 0x30) {
        std::vector<std::string> out;
        for (const DosFind& f : find_all(mask, attrib)) out.push_back(f.name);
        return out;
    }

    std::string cwd() {
        char buffer[128];
        return dos_get_cwd(buffer, sizeof buffer) ? buffer : "<none>";
    }

    // The whole file read through a DOS stream; "<closed>" when it does not open.
    std::string slurp(const char* name) {
        DosFile* f = dos_fopen(name, "rb");
        if (!f) return "<closed>";
        std::string out;
        for (int c; (c = dos_fgetc(f)) != -1;) out += char(c);
        dos_fclose(f);
        return out;
    }

    bool write_dos(const char* name, const std::string& bytes, const char* mode = "wb") {
        DosFile* f = dos_fopen(name, mode);
        if (!f) return false;
        size_t n = dos_fwrite(bytes.data(), 1, bytes.size(), f);
        return dos_fclose(f) == 0 && n == bytes.size();
    }

    // Host names directly below C: (or a folder of it), sorted.
    std::vector<std::string> host_names(const std::string& relative = "") {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(m.c_path(relative))) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};
