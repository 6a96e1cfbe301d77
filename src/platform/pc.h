// The PC as KORVANE sees it: video page and BIOS video, console library,
// keyboard, I/O ports and interrupts, DOS, BIOS printer and disk, time and
// speaker, heap and process exit.
//
// Principles:
// - This header is the only way the program reaches the machine. Nothing in
//   it names Linux; the backends behind it (host terminal, serial lines,
//   folders) are chosen by the launcher or by the headless test machine.
// - Interrupts are delivered at these calls. Between two calls the
//   program's code runs uninterrupted; at each call pending host events are
//   serviced and, with the interrupt flag on and the UART/PIC path enabled,
//   the installed vector is called.
// - Rows and columns are 0-based where the BIOS takes them (INT 10h) and
//   1-based where the console library does, as on the PC.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- memory -------------------------------------------------------------

// A byte of the PC's real-mode memory. Mapped: the text pages at B800h and
// B000h (4000 bytes each) and the BIOS data area at 0040h (256 bytes).
// Anything else is a programming error and ends the run.
uint8_t* real_memory(uint16_t segment, uint16_t offset);

constexpr uint16_t BIOS_DATA_SEGMENT = 0x0040;
constexpr uint16_t BDA_VIDEO_MODE = 0x0049;   // byte: 3 colour, 7 monochrome
constexpr uint16_t BDA_LPT1_ADDRESS = 0x0008; // word: I/O base of LPT1
constexpr uint16_t VIDEO_COLOR_SEGMENT = 0xB800;
constexpr uint16_t VIDEO_MONO_SEGMENT = 0xB000;
constexpr int VIDEO_PAGE_BYTES = 4000;

// ---- BIOS video, INT 10h, page 0 ------------------------------------------

void bios_set_cursor_shape(uint16_t shape);            // 01h: CH start, CL end
void bios_set_cursor(uint8_t row, uint8_t col);        // 02h: DH, DL (0-based)
// 03h: DH row, DL column, CX shape.
void bios_get_cursor(uint8_t* row, uint8_t* col, uint16_t* shape);
// 06h: AL lines (0 clears), BH fill attribute, CH/CL top/left, DH/DL
// bottom/right, all 0-based.
void bios_scroll_up(uint8_t lines, uint8_t attr, uint8_t top, uint8_t left,
                    uint8_t bottom, uint8_t right);

// ---- console library ----------------------------------------------------

enum ConsoleCursor { CON_NO_CURSOR = 0, CON_SOLID_CURSOR = 1, CON_NORMAL_CURSOR = 2 };

void con_clear_screen();                 // whole page in attribute 07h, cursor home
void con_cursor_type(int kind);          // ConsoleCursor
// Copy the rectangle (1-based, inclusive) to memory as character/attribute
// pairs, row by row, and back.
void con_save_rect(int left, int top, int right, int bottom, void* dest);
void con_restore_rect(int left, int top, int right, int bottom, const void* src);
// The console's text attribute: what teletype output and the line
// reader's echo are written in from now on. 07h at start.
void con_text_attr(uint8_t attr);
// Teletype output at the hardware cursor in the console's text attribute:
// CR, LF, BS and BEL act; other bytes show as glyphs; the whole screen
// scrolls at the bottom.
void con_putc(char ch);
void con_puts(const char* text);
// Bounded line reader with echo: buffer[0] holds the maximum (room for
// maximum - 1 characters); the count comes back in buffer[1], the text from
// buffer[2] on, NUL-terminated. Returns buffer + 2.
char* con_read_line(char* buffer);

// Standard output: text-mode, so LF becomes CR LF on the console. What was
// written since the last clear screen stays readable after the program ends.
void std_out(const char* text);
void std_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- keyboard -----------------------------------------------------------

bool key_waiting();          // never blocks
uint16_t read_key();         // waits; scan code high, character low
int read_key_byte();         // waits, no echo; an extended key gives 0, then its scan code

// ---- I/O ports and interrupts ---------------------------------------------

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

using InterruptHandler = void (*)();
InterruptHandler get_vector(int number);
void set_vector(int number, InterruptHandler handler);
void disable_interrupts();
void enable_interrupts();    // pending interrupts are taken here

// ---- DOS: drives, directories, search -------------------------------------

// Sets the default drive (0 = A:) when it exists; answers the number of
// logical drives.
int dos_set_drive(int drive);
int dos_get_drive();
// The longest full path a program keeps, letter and terminator included.
// The directory a program starts in always fits.
constexpr int DOS_MAXPATH = 80;
// Current directory of the default drive with its letter: "C:\DIR\SUB", a
// root as "C:\". False when it does not fit.
bool dos_get_cwd(char* buffer, int size);
// May name a drive: "D:\X" changes D:'s directory only. False, with the
// directory as it was, for a folder that is not there or that the user
// may not read.
bool dos_chdir(const char* path);

constexpr uint8_t DOS_ATTR_READONLY = 0x01;
constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;
constexpr uint8_t DOS_ATTR_SYSTEM = 0x04;
constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;
constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;

struct DosFind {
    char name[13];        // 8.3 with its dot, upper case
    uint8_t attrib;
    int32_t size;
    uint32_t search;      // the platform's search handle
};
bool dos_find_first(const char* mask, int attrib, DosFind* found);
bool dos_find_next(DosFind* found);

struct DosFreeSpace {
    uint16_t avail_clusters;
    uint16_t total_clusters;
    uint16_t bytes_per_sector;
    uint16_t sectors_per_cluster;
};
// Of the disk that holds the drive's current directory: drive 0 = default, 1 = A:.
void dos_free_space(int drive, DosFreeSpace* space);

// ---- DOS: files -----------------------------------------------------------

struct DosFile;
// Modes: "rb", "rb+", "wb", "wb+", "w+b", "ab". "PRN" names the printer.
DosFile* dos_fopen(const char* name, const char* mode);
size_t dos_fread(void* dest, size_t size, size_t count, DosFile* file);
size_t dos_fwrite(const void* src, size_t size, size_t count, DosFile* file);
int dos_fgetc(DosFile* file);            // -1 at end or on error
int dos_fputc(int ch, DosFile* file);
int dos_fclose(DosFile* file);
bool dos_delete(const char* name);
// Refuses a name that exists, as DOS does.
bool dos_rename(const char* from, const char* to);
// True when two names lead to one existing file, however they are spelt
// (case, aliases, "..", two letters on one folder, links).
bool dos_same_file(const char* a, const char* b);
// Puts the file from in the place of to in one step, on the same drive: a
// reader finds the old to or the new one whole, never a part, even after a
// crash, since from's data is on the disk before the name changes. An
// existing to is replaced unless it is read-only or no file.
bool dos_replace(const char* from, const char* to);

// ---- DOS: processes and memory ----------------------------------------------

constexpr int DOS_ENOENT = 2;
constexpr int DOS_ENOMEM = 8;
constexpr int DOS_EINVAL = 19;
constexpr int DOS_E2BIG = 20;
constexpr int DOS_ENOEXEC = 21;

struct DosRunResult {
    bool started;
    int error;            // a DOS_E* code when not started
    int status;           // the child's exit status when started
    bool ended = false;   // the user ended it (Ctrl-C) before it finished
};
// Runs a program (a DOS path) with its argument list (argv[0] the program's
// name, NULL-terminated) and waits for it. Its output lands in the page.
// Keys typed meanwhile go to no one; Ctrl-C ends the program (the user is
// told so while it runs).
// An argument that is the full path of a file or folder that exists
// ("C:\DATA\FILE.TXT") reaches a program of the host as the host's name
// for it; every other argument passes as it is.
DosRunResult dos_run(const char* program, const char* const* argv);

void dos_at_exit(void (*handler)());
[[noreturn]] void dos_exit(int status);  // handlers in reverse order, then the end

void* dos_alloc(size_t bytes);           // near heap; NULL when exhausted
void dos_free(void* block);
void* far_alloc(uint32_t bytes);         // far heap; NULL when exhausted
void far_free(void* block);

// ---- BIOS: printer and disk ---------------------------------------------------

constexpr uint8_t PRINTER_TIMEOUT = 0x01;
constexpr uint8_t PRINTER_IO_ERROR = 0x08;
constexpr uint8_t PRINTER_SELECTED = 0x10;
constexpr uint8_t PRINTER_OUT_OF_PAPER = 0x20;
constexpr uint8_t PRINTER_ACK = 0x40;
constexpr uint8_t PRINTER_NOT_BUSY = 0x80;

uint8_t bios_printer_status(int port);
uint8_t bios_printer_out(int port, uint8_t ch);     // answers the status

// Verify sector 1, head 0, track 0 of a BIOS drive (0, 1 floppies; 80h up
// hard disks). 0 is success; a letter with no folder behind it answers 80h
// (time-out), as an empty floppy drive does.
uint8_t bios_disk_verify(uint8_t bios_drive);

// ---- time and sound -----------------------------------------------------------

void delay_ms(unsigned milliseconds);    // interrupts go on meanwhile
void sleep_seconds(unsigned seconds);
void speaker_on(unsigned hertz);         // timer channel 2 and port 61h
void speaker_off();
