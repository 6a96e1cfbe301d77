/*
 * Opens the modem's line and wraps it in the carried TNC, which takes ownership of it. The text
 * after the prefix is checked first: a device may end in a speed, a TCP address must end in a port
 * number. Only wiring that passes is handed to open_serial_line, and each refusal returns null.
 */
#include "platform/host/kiss_line.h"

#include <string_view>

#include "platform/tnc/tnc.h"

namespace host {

namespace {

constexpr std::string_view TCP_PREFIX = "tcp:";
constexpr uint32_t DEFAULT_SPEED = 9600;
constexpr uint32_t SPEED_MIN = 50;
constexpr uint32_t SPEED_MAX = 4'000'000;
constexpr std::string_view TEXT_BAD = "not a KISS modem: give kiss:tcp:HOST:PORT or kiss:DEVICE[,SPEED]";
constexpr std::string_view TEXT_BAD_SPEED = "not a speed: ";
constexpr std::string_view NAME_SUFFIX = " (KISS)";

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::unique_ptr<pc::SerialLine> open_kiss_tnc(const std::string& wiring, const LineOptions& options,
                                              const std::string& settings_path, std::string* message) {
    message->clear();
    // The prefix is cut by its length alone, so wiring must already be known to start with it.
    std::string_view rest = std::string_view(wiring).substr(std::string_view(KISS_PREFIX).size());
    std::string modem_wiring(rest);
    uint32_t speed = DEFAULT_SPEED;
    bool device = !rest.starts_with(TCP_PREFIX);
    if (device) {
        if (size_t comma = rest.rfind(','); comma != std::string_view::npos) {
            std::string_view digits = rest.substr(comma + 1);
            // The order matters: std::stoul throws on empty text and on numbers too large, while
            // one to seven digits, enough for SPEED_MAX, convert.
            if (!all_digits(digits) || digits.size() > 7 || std::stoul(std::string(digits)) < SPEED_MIN ||
                std::stoul(std::string(digits)) > SPEED_MAX) {
                *message = wiring + ": " + std::string(TEXT_BAD_SPEED) + std::string(digits);
                return nullptr;
            }
            speed = uint32_t(std::stoul(std::string(digits)));
            modem_wiring = std::string(rest.substr(0, comma));
        }
    }
    if (!device) {
        // tcp:HOST:PORT; the TCP line says what is wrong with a host that is not found
        std::string_view host_port = rest.substr(TCP_PREFIX.size());
        size_t colon = host_port.rfind(':');
        if (colon == std::string_view::npos || colon == 0 || !all_digits(host_port.substr(colon + 1))) modem_wiring.clear();
    }
    if (modem_wiring.empty()) {
        *message = wiring + ": " + std::string(TEXT_BAD);
        return nullptr;
    }
    // The modem's line says it is up by CTS, whatever its cable has.
    LineOptions modem_options = options;
    modem_options.ignore_cts = true;
    // This concerns only the modem's side; the launcher applies the operator's own ",unpaced" to
    // the TNC.
    modem_options.unpaced = true;
    modem_options.name = options.name + std::string(NAME_SUFFIX);
    std::unique_ptr<pc::SerialLine> modem = open_serial_line(modem_wiring, modem_options, message);
    if (!modem) return nullptr;
    if (device) {
        pc::LineSettings settings;
        settings.baud = speed;
        modem->configure(settings);
        modem->set_modem_outputs(true, true);
    }
    return pc::make_kiss_tnc(std::move(modem), wiring, settings_path);
}

}  // namespace host
