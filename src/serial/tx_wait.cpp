// The senders' wait for the next byte: a text file or an editor block goes
// out as fast as the TNC takes it, waits as long as the TNC holds it up,
// and stops when the operator presses Esc.
#include "platform/ascii.h"
#include "platform/pc.h"
#include "serial/com.h"

namespace {

constexpr uint16_t MSR_CTS = 0x10;
// While CTS is off the wait looks at the keyboard and the modem lines this
// often; while only the transmitter is busy it spins.
constexpr unsigned CTS_POLL_MS = 10;

}  // namespace

bool com_wait_tx_ready(void (*each_pass)()) {
    unsigned waited = 0;
    for (;;) {
        if (each_pass) each_pass();
        if (key_waiting()) {
            int key = read_key_byte();
            if (key == 0) read_key_byte();   // an extended key's scan code
            if (key == ESC) return false;
        }
        if (com_tx_ready()) return true;
        if (!(serial_port.modem_status & MSR_CTS)) {
            if (waited >= CTS_WAIT_MS) com_cts_waited_out = true;
            delay_ms(CTS_POLL_MS);
            waited += CTS_POLL_MS;
        }
    }
}
