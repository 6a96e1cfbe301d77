// DOS binary streams over host files, the printer device PRN, delete,
// rename and replace, and whether two names are one file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/dos/layer.h"

using namespace pc;
using namespace pc::dos;

namespace {

struct Mode {
    std::string_view text;
    int flags;        // open(2) flags
    const char* stdio;
    bool reads;
    bool writes;
    bool must_exist;
};

constexpr std::array<Mode, 9> MODES = {{
    {"rb", O_RDONLY, "rb", true, false, true},
    {"rb+", O_RDWR, "rb+", true, true, true},
    {"r+b", O_RDWR, "rb+", true, true, true},
    {"wb", O_WRONLY | O_CREAT | O_TRUNC, "wb", false, true, false},
    {"wb+", O_RDWR | O_CREAT | O_TRUNC, "wb+", true, true, false},
    {"w+b", O_RDWR | O_CREAT | O_TRUNC, "wb+", true, true, false},
    {"ab", O_WRONLY | O_CREAT | O_APPEND, "ab", false, true, false},
    {"ab+", O_RDWR | O_CREAT | O_APPEND, "ab+", true, true, false},
    {"a+b", O_RDWR | O_CREAT | O_APPEND, "ab+", true, true, false},
}};

constexpr std::string_view PRINTER_DEVICES[] = {"PRN", "PRN:"};
constexpr mode_t NEW_FILE_MODE = 0666;   // less the umask

struct StreamCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

const Mode* find_mode(const char* mode) {
    if (!mode) return nullptr;
    for (const Mode& m : MODES) {
        if (m.text == mode) return &m;
    }
    return nullptr;
}

bool names_printer(std::string_view name) {
    for (std::string_view device : PRINTER_DEVICES) {
        if (upper(name) == device) return true;
    }
    return false;
}

}  // namespace

struct DosFile {
    std::unique_ptr<FILE, StreamCloser> stream;   // null for the printer
    bool printer = false;
    bool reads = false;
    bool writes = false;
    // stdio wants a flush or a seek between a read and a write
    enum class Last { None, Read, Write } last = Last::None;
};

namespace {

void switch_to(DosFile* file, DosFile::Last next) {
    if (!file->stream || file->last == next) return;
    if (file->last == DosFile::Last::Write) std::fflush(file->stream.get());
    if (file->last == DosFile::Last::Read) std::fseek(file->stream.get(), 0, SEEK_CUR);
    file->last = next;
}

DosFile* open_printer(const Mode& mode) {
    if (!machine().printer || !mode.writes) return nullptr;
    auto file = std::make_unique<DosFile>();
    file->printer = true;
    file->writes = true;
    return file.release();
}

}  // namespace

DosFile* dos_fopen(const char* name, const char* mode_text) {
    service();
    note_activity();
    const Mode* mode = find_mode(mode_text);
    if (!name || !mode) return nullptr;
    if (names_printer(name)) return open_printer(*mode);
    // A save under way finishes whole, whatever signal comes meanwhile.
    if (mode->writes) hold_end_for_writing();
    auto loc = locate(name, mode->must_exist ? Last::MustExist : Last::MayBeNew);
    if (!loc || loc->name.empty()) return nullptr;
    if (loc->exists && (!loc->regular || (mode->writes && loc->read_only))) return nullptr;
    int fd = open(loc->host_path.c_str(), mode->flags | O_CLOEXEC | O_NOCTTY, NEW_FILE_MODE);
    if (fd < 0) return nullptr;
    std::unique_ptr<FILE, StreamCloser> stream(fdopen(fd, mode->stdio));
    if (!stream) {
        close(fd);
        return nullptr;
    }
    auto file = std::make_unique<DosFile>();
    file->stream = std::move(stream);
    file->reads = mode->reads;
    file->writes = mode->writes;
    return file.release();
}

size_t dos_fread(void* dest, size_t size, size_t count, DosFile* file) {
    service();
    note_activity();
    if (!file || !file->reads || !file->stream || size == 0 || count == 0) return 0;
    switch_to(file, DosFile::Last::Read);
    return std::fread(dest, size, count, file->stream.get());
}

size_t dos_fwrite(const void* src, size_t size, size_t count, DosFile* file) {
    service();
    note_activity();
    if (!file || !file->writes || size == 0 || count == 0) return 0;
    if (file->printer) {
        PrinterSink* printer = machine().printer;
        const auto* bytes = static_cast<const uint8_t*>(src);
        size_t done = 0;
        for (; done < count; ++done) {
            if (!printer || !printer->ready()) break;
            for (size_t i = 0; i < size; ++i) printer->put(bytes[done * size + i]);
        }
        return done;
    }
    switch_to(file, DosFile::Last::Write);
    return std::fwrite(src, size, count, file->stream.get());
}

int dos_fgetc(DosFile* file) {
    uint8_t byte;
    return dos_fread(&byte, 1, 1, file) == 1 ? byte : -1;
}

int dos_fputc(int ch, DosFile* file) {
    uint8_t byte = uint8_t(ch);
    return dos_fwrite(&byte, 1, 1, file) == 1 ? byte : -1;
}

int dos_fclose(DosFile* file) {
    std::unique_ptr<DosFile> owned(file);   // closed even when the program leaves at service()
    service();
    note_activity();
    if (!owned) return -1;
    if (!owned->stream) return 0;
    return std::fclose(owned->stream.release()) == 0 ? 0 : -1;
}

bool dos_delete(const char* name) {
    service();
    note_activity();
    if (!name) return false;
    auto loc = locate(name, Last::MustExist);
    // DOS deletes files only, and refuses a read-only one.
    if (!loc || loc->name.empty() || !loc->regular || loc->read_only) return false;
    return unlink(loc->host_path.c_str()) == 0;
}

bool dos_rename(const char* from, const char* to) {
    service();
    note_activity();
    if (!from || !to) return false;
    auto source = locate(from, Last::MustExist);
    auto target = locate(to, Last::MayBeNew);
    if (!source || source->name.empty() || !target || target->name.empty()) return false;
    if (target->exists || target->drive != source->drive) return false;
    // As DOS does, the current directory (or a folder above it) keeps its name.
    const std::string& cwd = dos_state().drives[size_t(source->drive)].host_cwd;
    if (source->directory && (cwd == source->host_dir || cwd.starts_with(source->host_dir + "/"))) return false;
    // No replace even when the target appears between the look and the move.
    if (renameat2(AT_FDCWD, source->host_path.c_str(), AT_FDCWD, target->host_path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    return std::rename(source->host_path.c_str(), target->host_path.c_str()) == 0;
}

bool dos_same_file(const char* a, const char* b) {
    service();
    note_activity();
    if (!a || !b) return false;
    auto first = locate(a, Last::MustExist);
    auto second = locate(b, Last::MustExist);
    if (!first || !second) return false;
    struct stat sa {}, sb {};
    if (stat(first->host_path.c_str(), &sa) != 0 || stat(second->host_path.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

bool sync_path(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

}  // namespace

// A rename that may replace, which DOS's rename refuses to do: saving a
// file whole (write it beside, then put it in the place of the old one)
// needs it, while the browser's rename must never overwrite a user's file.
bool dos_replace(const char* from, const char* to) {
    service();
    note_activity();
    if (!from || !to) return false;
    auto source = locate(from, Last::MustExist);
    auto target = locate(to, Last::MayBeNew);
    if (!source || source->name.empty() || !source->regular || !target || target->name.empty()) return false;
    if (target->drive != source->drive) return false;
    if (target->exists && (!target->regular || target->read_only)) return false;
    // A name that is a host link keeps being one: the file it leads to is replaced.
    std::error_code ec;
    std::filesystem::path place = target->host_path;
    if (target->exists) place = std::filesystem::canonical(place, ec);
    if (ec) return false;
    // The file keeps its permissions (a config kept private stays private).
    if (target->exists) {
        struct stat old_file {};
        if (stat(place.c_str(), &old_file) != 0) return false;
        if (chmod(source->host_path.c_str(), old_file.st_mode & 07777) != 0) return false;
    }
    if (!sync_path(source->host_path, O_RDONLY)) return false;
    if (std::rename(source->host_path.c_str(), place.c_str()) != 0) return false;
    sync_path(place.parent_path().string(), O_RDONLY | O_DIRECTORY);   // the new entry too
    return true;
}
