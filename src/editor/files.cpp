// Editor file commands: load, append and save. They pick their files in
// the file browser and arrive with it; until then the keys do nothing.
#include "editor/editor.h"

void ed_load_file() {}
void ed_append_file() {}
void ed_save_file() {}
