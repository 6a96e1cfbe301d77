/*
 * Defines the selection screen's shared state; per_page, columns and column_width start with the
 * values of SHORT_FORMAT in dir_select.cpp.
 */
#include "browser/browser.h"

uint8_t browse_attr = 0x07;
uint8_t browse_dir_attr = 0x0F;
uint8_t browse_box_attr = 0x0F;
uint8_t bar_attr = 0x70;

int16_t per_page = 75;
int16_t columns = 5;
int16_t column_width = 14;
int16_t page = 1;
int16_t page_count = 0;
int16_t page_first = 0;
int16_t page_last = 0;
int16_t sel = 0;
int16_t drawn_page = 0;
int16_t tag_count = 0;
