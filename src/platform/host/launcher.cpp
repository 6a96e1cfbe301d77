#include "platform/host/launcher.h"

int korvane_launch(int, char**, void (*)()) { return 0; }
