// What the fuzz targets share: the input read from the front, one byte as
// one key, the program's module state put back as a fresh process has it,
// and a headless PC whose user acts whenever the program waits.
//
// A target is one file, NAME_fuzz.cpp, with LLVMFuzzerTestOneInput, and
// its seeds in corpus/NAME/; the build and tests/fuzz/run find both.
//
// The program runs on the fuzzer's own thread: when it waits for input
// with nothing left to do, the scripted user does the next thing of the
// input (a key, bytes from the TNC), and once the input is used up types
// the keys that leave the program. A program that is still running after
// those, or whose virtual clock runs for days, is stuck: a finding.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <sanitizer/common_interface_defs.h>

#include "browser/browser.h"
#include "browser/dir_table.h"
#include "config/config.h"
#include "editor/editor.h"
#include "platform/headless/headless.h"
#include "platform/machine/keys.h"
#include "serial/com.h"
#include "support/temp_dir.h"
#include "terminal/commbuf.h"
#include "terminal/monitor.h"
#include "terminal/terminal.h"

namespace fuzz {

// C: and the kept trees go to memory when the machine has it and nothing
// else was asked for: the saves' syncs and the folders made and removed for
// every input then cost no disk.
inline const bool temp_in_memory = [] {
    if (!std::getenv("TMPDIR") && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
    return true;
}();

// A target's own defaults for libFuzzer's flags ("-max_len=1024"), used
// unless the command line gives the flag: FUZZ_DEFAULT_FLAGS("-max_len=1024").
#define FUZZ_DEFAULT_FLAGS(...)                                                   \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {              \
        ::fuzz::add_default_flags(argc, argv, {__VA_ARGS__});                    \
        return 0;                                                                \
    }

inline void add_default_flags(int* argc, char*** argv, std::initializer_list<const char*> flags) {
    static std::vector<char*> args;
    args.assign(*argv, *argv + *argc);
    for (const char* flag : flags) {
        std::string_view name(flag, std::string_view(flag).find('=') + 1);
        bool given = false;
        for (int i = 1; i < *argc; ++i) given = given || std::string_view((*argv)[i]).substr(0, name.size()) == name;
        if (!given) args.push_back(const_cast<char*>(flag));
    }
    args.push_back(nullptr);
    *argc = int(args.size() - 1);
    *argv = args.data();
}

// A broken invariant: said on stderr, then the run ends as a crash, so
// that the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("invariant broken: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

#define FUZZ_CHECK(condition, ...) \
    do {                           \
        if (!(condition)) ::fuzz::fail(__VA_ARGS__); \
    } while (0)

// The input, taken from the front; what is missing reads as zero.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    size_t left() const { return size_ - at_; }
    uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    uint16_t word() {
        uint16_t low = byte();
        return uint16_t(low | byte() << 8);
    }
    // At most n bytes.
    std::string_view take(size_t n) {
        n = std::min(n, left());
        std::string_view s(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return s;
    }
    std::string_view rest() { return take(left()); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The keys a byte from 80h up stands for: every named key of the BIOS
// table that the program has a use for, and the Ctrl keys that have no
// character of their own (Ctrl-M is not Enter, Ctrl-H not Backspace).
inline const std::vector<uint16_t>& special_keys() {
    static const std::vector<uint16_t> keys = [] {
        std::vector<uint16_t> k;
        for (const char* name : {"Ctrl-M", "Ctrl-H", "Ctrl-I"}) k.push_back(*pc::key_by_name(name));
        for (const pc::NamedKey& named : pc::NAMED_KEYS)
            if (k.size() < 128) k.push_back(named.code);
        return k;
    }();
    return keys;
}

// One byte as one key: below 80h the character typed (control characters
// as their Ctrl keys), from 80h up one of special_keys().
inline uint16_t key_of_byte(uint8_t b) {
    return b < 0x80 ? pc::key_for_char(b) : special_keys()[b - 0x80];
}

// The program's module state as the process started with it. Taken once,
// before the first run; put back before every run.
class ProgramState {
public:
    static void reset() {
        static ProgramState initial;
        initial.restore();
    }

private:
    struct Part {
        void* at;
        std::vector<uint8_t> bytes;
    };
    template <typename T>
    void keep(T& variable) {
        auto* p = reinterpret_cast<uint8_t*>(&variable);
        parts_.push_back({p, std::vector<uint8_t>(p, p + sizeof variable)});
    }
    void restore() const {
        for (const Part& part : parts_) std::memcpy(part.at, part.bytes.data(), part.bytes.size());
    }
    ProgramState() {
        keep(config);
        keep(edit), keep(text), keep(file_name);
        keep(dir_table), keep(dir_count), keep(dir_mask), keep(home_dir), keep(home_drive);
        keep(current_dir), keep(current_drive), keep(drive_count), keep(free_bytes);
        keep(browse_attr), keep(browse_dir_attr), keep(browse_box_attr), keep(bar_attr);
        keep(per_page), keep(columns), keep(column_width), keep(page), keep(page_count);
        keep(page_first), keep(page_last), keep(sel), keep(drawn_page), keep(tag_count);
        keep(commbuf), keep(rx_line), keep(rx_length), keep(connected), keep(peer_call);
        keep(node_name), keep(node_config_name), keep(ok_counter_enabled), keep(ok_count);
        keep(printer_echo);
        keep(rx_window), keep(tx_window), keep(block_buffer), keep(tx_line), keep(tx_length);
        keep(last_line), keep(exit_requested);
        keep(serial_port), keep(com_cts_waited_out);
    }
    std::vector<Part> parts_;
};

// Every regular file below a folder, by its path from there ("WORK/job.txt"),
// with its bytes; symbolic links are not followed.
inline std::map<std::string, std::string> files_below(const std::string& root) {
    std::map<std::string, std::string> out;
    std::vector<std::pair<std::string, std::string>> folders = {{root, ""}};
    while (!folders.empty()) {
        auto [folder, prefix] = folders.back();
        folders.pop_back();
        DIR* dir = opendir(folder.c_str());
        if (!dir) continue;
        while (const dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = folder + "/" + name;
            if (e->d_type == DT_DIR) folders.push_back({path, prefix + name + "/"});
            if (e->d_type != DT_REG) continue;
            std::string& bytes = out[prefix + name];
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            char buffer[4096];
            ssize_t n;
            while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
            close(fd);
        }
        closedir(dir);
    }
    return out;
}

// A tree of files that every input starts on: made once, watched, and made
// again only when an input changed something in it. Making and removing
// a tree for every input was most of a run; the kernel's word that nothing
// was written, made, removed, renamed or had its mode changed makes the
// kept tree as good as a new one.
class KeptTree {
public:
    using Maker = void (*)(const std::string& root);
    // Kept for the whole run (a static): closing the watch waits on the kernel.
    explicit KeptTree(Maker make) : make_(make), watcher_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (watcher_ < 0) fail("no inotify: %s", std::strerror(errno));
    }
    KeptTree(const KeptTree&) = delete;
    KeptTree& operator=(const KeptTree&) = delete;

    // The tree as made, for the next input: its host folder.
    const std::string& fresh() {
        if (root_.empty()) {
            root_ = support::temp_dir_for_the_run("fuzz-tree").path();
            dirty_ = true;
        }
        if (changed() || dirty_) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(root_)) std::filesystem::remove_all(e.path(), ec);
            make_(root_);
            as_made_ = files_below(root_);
            watch();
            changed();
            dirty_ = false;
        }
        return root_;
    }
    // Something changed below the root since the last look.
    bool changed() {
        alignas(inotify_event) char buffer[16 * 1024];
        bool any = false;
        while (read(watcher(), buffer, sizeof buffer) > 0) any = true;   // an overflow is an event too
        if (any) {
            dirty_ = true;
            watch();   // folders made meanwhile
        }
        return any;
    }
    // The files as made.
    const std::map<std::string, std::string>& as_made() const { return as_made_; }

private:
    int watcher() const { return watcher_; }
    void watch() {
        constexpr uint32_t EVENTS = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
        inotify_add_watch(watcher(), root_.c_str(), EVENTS);
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) inotify_add_watch(watcher(), it->path().c_str(), EVENTS);
    }

    Maker make_;
    int watcher_;
    std::string root_;
    bool dirty_ = true;
    std::map<std::string, std::string> as_made_;
};

// Writes a file below a host folder, its folders made on the way.
inline void write_below(const std::string& root, std::string_view relative, std::string_view bytes) {
    std::filesystem::path p = std::filesystem::path(root) / relative;
    std::filesystem::create_directories(p.parent_path());
    FILE* out = std::fopen(p.c_str(), "wb");
    if (!out) fail("cannot write %s", p.c_str());
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

// The program cannot be left, or its clock runs on and on.
struct Stuck {
    const char* why;
};

// The headless PC with a scripted user.
class ScriptedPc : public pc::Headless {
public:
    // The user acts only while the program waits, and a wait ends with a
    // full poll of the lines: the poll at every platform call that tests
    // on the test's thread need (a modem line changed between two calls)
    // is left off, and the machine polls at the real one's cadence.
    explicit ScriptedPc(bool monochrome = false) : pc::Headless(monochrome) {}
    bool polled_at_every_call() const override { return false; }

    // The user's next action when the program waits: false once the
    // input is used up.
    std::function<bool(ScriptedPc&)> next;
    // Checked whenever the program waits for input: what must hold
    // between two actions of the user.
    std::function<void()> on_idle;
    // Typed in turn once the input is used up, until the program ends.
    std::vector<uint16_t> way_out;
    // Virtual time the program may spend in all (the TNC's answers and the
    // program's pauses add up; days of it is a loop).
    uint64_t time_limit_us = uint64_t(24) * 3600 * 1000000;

    void wait(uint64_t deadline_us, std::span<const pc::LineWait> lines) override {
        if (deadline_us != pc::NO_DEADLINE) {
            if (deadline_us > time_limit_us) {
                __sanitizer_print_stack_trace();
                throw Stuck{"the program waits past its time"};
            }
            pc::Headless::wait(deadline_us, lines);
            return;
        }
        if (!done_ && on_idle) on_idle();
        if (!done_ && next && next(*this)) return;
        done_ = true;
        if (way_out.empty() || typed_ >= way_out.size() * WAY_OUT_ROUNDS) {
            __sanitizer_print_stack_trace();   // where it waits
            throw Stuck{"the program goes on waiting after the keys that leave it"};
        }
        key(way_out[typed_++ % way_out.size()]);
    }

private:
    static constexpr size_t WAY_OUT_ROUNDS = 8;
    bool done_ = false;
    size_t typed_ = 0;
};

// Runs entry on this thread until it returns or the program ends; false
// when it got stuck (the reason in why).
inline bool run_to_end(void (*entry)(), const char** why = nullptr) {
    try {
        entry();
        dos_exit(0);
    } catch (const pc::ProgramExit&) {
        return true;
    } catch (const Stuck& s) {
        if (why) *why = s.why;
        return false;
    }
}

// The keys that leave the terminal from wherever the user left it: Esc
// out of dialogs and the editor, N to questions, Enter where only Enter
// ends a dialog, then Alt-X and Y.
inline std::vector<uint16_t> leave_terminal() {
    return {*pc::key_by_name("Esc"), *pc::key_by_name("Esc"), pc::key_for_char('N'), pc::key_for_char('\r'),
            *pc::key_by_name("Alt-X"), pc::key_for_char('Y')};
}

}  // namespace fuzz
