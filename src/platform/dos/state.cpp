// The DOS layer's state for the run, and the exit handlers.
#include "platform/dos/state.h"

#include "platform/machine/machine.h"

namespace pc {

namespace {

DosState the_dos;

}  // namespace

DosState& dos_state() { return the_dos; }

void dos_reset() {
    the_dos = DosState{};
    the_dos.drives[0].floppy = the_dos.drives[1].floppy = true;
}

}  // namespace pc

using namespace pc;

void dos_at_exit(void (*handler)()) {
    note_activity();
    dos_state().exit_handlers.push_back(handler);
}

void dos_exit(int status) {
    DosState& d = dos_state();
    // An exit handler that ends the process itself (with 0) must not turn a
    // failure that is ending the program into a success.
    if (!d.exiting || d.exit_status == 0) d.exit_status = status;
    if (!d.exiting) {
        d.exiting = true;
        while (!d.exit_handlers.empty()) {
            void (*handler)() = d.exit_handlers.back();
            d.exit_handlers.pop_back();
            try {
                handler();
            } catch (const ProgramExit&) {
                // a handler that ends the process: the ones before it still run
            }
        }
    }
    throw ProgramExit{d.exit_status};
}
