// Terminal core: the main loop and its exit handler.
#pragma once

void term_main();
