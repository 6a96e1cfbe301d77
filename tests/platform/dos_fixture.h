// A headless PC with a few helpers for the DOS layer's tests: host files
// made and inspected below C:, searches and reads through the DOS calls.
#pragma once

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless.h"

class DosTest : public ::testing::Test {
protected:
    static constexpr uid_t NOBODY = 65534;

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

    // Runs check as an ordinary user, to whom a folder can be closed (root
    // reads every folder): when the tests run as root, in a child process
    // dropped to nobody (C: is opened to it first), else right here. The
    // answer is check's: "" when all went well, else what went wrong.
    // skipped says why no ordinary user could be had.
    std::string as_ordinary_user(const std::function<std::string()>& check, std::string* skipped) {
        if (geteuid() != 0) return check();
        ::chmod(m.drive_c().c_str(), 0755);
        int ends[2];
        if (pipe(ends) != 0) return "no pipe";
        pid_t child = fork();
        if (child == 0) {
            ::close(ends[0]);
            if (::setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(2);
            std::string said = check();
            ssize_t n = ::write(ends[1], said.data(), said.size());
            _exit(n == ssize_t(said.size()) ? 0 : 1);
        }
        ::close(ends[1]);
        std::string said;
        char chunk[512];
        for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) said.append(chunk, size_t(n));
        ::close(ends[0]);
        int status = -1;
        waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
            *skipped = "running as root, and the check could not drop to the user nobody (" +
                       std::to_string(NOBODY) + ") to meet a folder it may not read";
            return "";
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return said + " (the check as nobody did not finish)";
        return said;
    }

    // Host names directly below C: (or a folder of it), sorted.
    std::vector<std::string> host_names(const std::string& relative = "") {
        std::vector<std::string> out;
        for (auto& e : std::filesystem::directory_iterator(m.c_path(relative))) out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
};
