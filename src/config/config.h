// The settings record: one 512-byte record, the same in memory and in
// KORVANE.CFG, read by field name everywhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct ConfigRecord {
    uint16_t baud;
    uint8_t port;
    uint8_t data_bits;
    uint8_t parity;
    uint8_t rx_color;
    uint8_t tx_color;
    uint8_t editor_color;
    uint8_t status_color;
    uint8_t dir_color;
    char alert_text[502];
};

static_assert(std::endian::native == std::endian::little, "the record is stored as raw little-endian bytes");
static_assert(sizeof(ConfigRecord) == 512);
static_assert(offsetof(ConfigRecord, baud) == 0);
static_assert(offsetof(ConfigRecord, port) == 2);
static_assert(offsetof(ConfigRecord, data_bits) == 3);
static_assert(offsetof(ConfigRecord, parity) == 4);
static_assert(offsetof(ConfigRecord, rx_color) == 5);
static_assert(offsetof(ConfigRecord, tx_color) == 6);
static_assert(offsetof(ConfigRecord, editor_color) == 7);
static_assert(offsetof(ConfigRecord, status_color) == 8);
static_assert(offsetof(ConfigRecord, dir_color) == 9);
static_assert(offsetof(ConfigRecord, alert_text) == 10);

extern ConfigRecord config;
extern const ConfigRecord config_defaults;

// KORVANE.CFG is the one in the folder the program started in.
void cfg_load();
// True when the whole record reached KORVANE.CFG.
bool cfg_save();
// cfg_save for the dialogs: when the record could not be written, a box
// says so, and what follows from it, until a key is pressed. Unless told
// otherwise, the new settings stay in use this run.
extern const char CFG_IN_USE_UNTIL_EXIT[];
bool cfg_save_and_report(const char* outcome = CFG_IN_USE_UNTIL_EXIT);
void cfg_derive_colors();
void cfg_comm_dialog();
void cfg_colors_dialog();
// Steps one colour with F1 (foreground) and F2 (background), repainting the
// 9 cells at (row, col) in it, until Enter or Esc; both keep the colour.
void cfg_edit_attr(int row, int col, uint8_t* attr);
void cfg_alert_dialog();
