#include "browser/browser.h"

uint8_t browse_attr = 0x07;
uint8_t browse_dir_attr = 0x0F;
uint8_t browse_box_attr = 0x0F;
uint8_t bar_attr = 0x70;
