// The built-in TNC simulator. It behaves like a plain command-mode TNC with
// one link: "cmd:" prompt and echo in command mode, converse mode once
// connected, and three stations on the air. Everything it says is queued;
// the UART delivers it at the programmed speed.
#include "platform/tnc_sim.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <string>
#include <string_view>

namespace pc {

namespace {

// ---- texts ------------------------------------------------------------------

constexpr std::string_view PROMPT = "cmd:";
constexpr std::string_view EOL = "\r\n";
constexpr std::string_view ERASE = "\b \b";
constexpr std::string_view DEFAULT_MYCALL = "N0CALL";

constexpr std::string_view CONNECTED_REPORT = "*** CONNECTED to ";
constexpr std::string_view DISCONNECTED_REPORT = "*** DISCONNECTED";
constexpr std::string_view RETRY_REPORT = "*** retry count exceeded";

constexpr std::string_view MYCALL_IS = "MYCALL ";
constexpr std::string_view MYCALL_WAS = "MYCALL was ";

constexpr std::string_view ERR_UNKNOWN = "?EH";
constexpr std::string_view ERR_NOT_CONNECTED = "?not connected";
constexpr std::string_view ERR_BAD_CALL = "?bad call";
constexpr std::string_view ERR_CONNECTED = "?already connected";
constexpr std::string_view ERR_CONNECTING = "?connect in progress";

constexpr std::array SIGN_ON = {
    std::string_view{"KORVANE TNC simulator"},
    std::string_view{"Type HELP for the commands and the stations."},
};

constexpr std::array HELP_HEAD = {
    std::string_view{"Commands:"},
    std::string_view{"  MYCALL [call]      show or set your call (MY)"},
    std::string_view{"  CONNECT call       connect to a station (C)"},
    std::string_view{"  DISCONNECT         end the connection (D)"},
    std::string_view{"  CONVERSE           back to the connected station (CONV, K)"},
    std::string_view{"  HELP               this list (?)"},
    std::string_view{"Ctrl-C leaves converse mode; the link stays up."},
    std::string_view{"Stations:"},
};
constexpr size_t HELP_ABOUT_COLUMN = 21;   // where a station's line in HELP says what it does

// ---- stations -------------------------------------------------------------

// A station answers each line it receives with its reply; an empty reply
// means the line itself comes back. Stations with a fixed reply ignore
// blank lines: they carry nothing to answer, and a text file sent to
// CONFIG ends with a lone CR that must not add an "OK".
struct Station {
    std::string_view call;
    std::string_view about;      // for HELP
    std::string_view greeting;
    std::string_view reply;
};

// The node line ends right after the node name: the terminal takes the
// text behind "-0 @ 3100" up to the CR, blank included, and keeps six
// characters of it.
constexpr std::array STATIONS = {
    Station{"ECHO", "sends every line back", "ECHO: every line you send comes back to you.", ""},
    Station{"NODE", "a node that names itself", "NODE:N0DE-7} Welcome to the test node N0DE-0 @ 3100 KVNET",
            "NODE:N0DE-7} Nothing to do here: Ctrl-C, then D, leaves."},
    Station{"CONFIG", "acknowledges every line", "CONFIG: every line you send is acknowledged.", "OK"},
};

// ---- commands ---------------------------------------------------------------

enum class Verb { MyCall, Connect, Disconnect, Converse, Help };

// A typed word names the first command it is a prefix of, when it has at
// least min_length letters: C is CONNECT, CONV is CONVERSE.
struct CommandName {
    std::string_view name;
    size_t min_length;
    Verb verb;
};

constexpr std::array COMMANDS = {
    CommandName{"CONNECT", 1, Verb::Connect},      CommandName{"CONVERSE", 4, Verb::Converse},
    CommandName{"DISCONNECT", 1, Verb::Disconnect}, CommandName{"MYCALL", 2, Verb::MyCall},
    CommandName{"K", 1, Verb::Converse},            CommandName{"HELP", 1, Verb::Help},
    CommandName{"?", 1, Verb::Help},
};

// ---- timing and limits ----------------------------------------------------

constexpr uint64_t CONNECT_DELAY_US = 1'500'000;   // a few frames on a 1200-baud channel
// The TNC signs on this long after DTR comes up, which is after the
// terminal's start-up pause has thrown away what arrived meanwhile.
constexpr uint64_t SIGN_ON_DELAY_US = 3'000'000;
constexpr size_t LINE_LIMIT = 256;                    // a longer converse line goes out as it stands
constexpr size_t CALL_MAX = 6;
constexpr int SSID_MAX = 15;

constexpr uint8_t CTRL_C = 0x03;
constexpr uint8_t BS = 0x08;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t DEL = 0x7F;

// ---- helpers -----------------------------------------------------------------

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A call: one to six letters and digits, optionally "-" and an SSID 0-15.
bool valid_call(std::string_view call) {
    size_t dash = call.find('-');
    std::string_view base = call.substr(0, dash);
    if (base.empty() || base.size() > CALL_MAX || !std::all_of(base.begin(), base.end(), is_alnum)) return false;
    if (dash == std::string_view::npos) return true;
    std::string_view ssid = call.substr(dash + 1);
    if (ssid.empty() || ssid.size() > 2 || !std::all_of(ssid.begin(), ssid.end(), is_digit)) return false;
    return std::stoi(std::string(ssid)) <= SSID_MAX;
}

const CommandName* find_command(std::string_view word) {
    for (const CommandName& c : COMMANDS) {
        if (word.size() >= c.min_length && c.name.starts_with(word)) return &c;
    }
    return nullptr;
}

// Any SSID reaches the same station.
const Station* find_station(std::string_view call) {
    std::string_view base = call.substr(0, call.find('-'));
    for (const Station& s : STATIONS) {
        if (s.call == base) return &s;
    }
    return nullptr;
}

// A delay that starts at the first tick after start(): bytes arrive
// without the time, so the clock is read there.
struct Timer {
    bool starting = false;
    uint64_t delay_us = 0;
    uint64_t due_us = NO_DEADLINE;

    void start(uint64_t delay) {
        starting = true;
        delay_us = delay;
        due_us = NO_DEADLINE;
    }
    void stop() {
        starting = false;
        due_us = NO_DEADLINE;
    }
    uint64_t next_us() const { return starting ? 0 : due_us; }
    // True once, at the first tick at or after the due time.
    bool expired(uint64_t now_us) {
        if (starting) {
            starting = false;
            due_us = now_us + delay_us;
        }
        if (now_us < due_us) return false;
        due_us = NO_DEADLINE;
        return true;
    }
};

enum class Link { Idle, Connecting, Connected };

class TncSimulator final : public SerialLine {
public:
    void set_modem_outputs(bool dtr, bool rts) override;
    void send(uint8_t byte) override;
    size_t receive(uint8_t* dest, size_t max) override;
    uint64_t next_deadline_us() const override;
    void tick(uint64_t now_us) override;

private:
    void put(std::string_view text);
    void reply(std::string_view line);
    void new_line();
    void prompt() { put(PROMPT); }

    void command_byte(uint8_t byte);
    void converse_byte(uint8_t byte);
    void execute(std::string_view line);
    void do_mycall(std::string_view arg);
    void do_connect(std::string_view arg);
    void do_disconnect();
    void do_converse();
    void do_help();
    void deliver(std::string_view line);
    void link_up();
    void sign_on();

    std::deque<uint8_t> out_;
    bool at_line_start_ = true;
    std::string line_;
    std::string mycall_{DEFAULT_MYCALL};
    bool converse_ = false;
    Link link_ = Link::Idle;
    std::string peer_;
    const Station* station_ = nullptr;
    Timer connect_timer_;
    Timer sign_on_timer_;
    bool dtr_ = false;
};

void TncSimulator::set_modem_outputs(bool dtr, bool) {
    if (dtr && !dtr_) sign_on_timer_.start(SIGN_ON_DELAY_US);
    if (!dtr) sign_on_timer_.stop();
    dtr_ = dtr;
}

void TncSimulator::send(uint8_t byte) {
    if (converse_) {
        converse_byte(byte);
    } else {
        command_byte(byte);
    }
}

size_t TncSimulator::receive(uint8_t* dest, size_t max) {
    size_t n = std::min(max, out_.size());
    std::copy_n(out_.begin(), n, dest);
    out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(n));
    return n;
}

uint64_t TncSimulator::next_deadline_us() const {
    return std::min(connect_timer_.next_us(), sign_on_timer_.next_us());
}

void TncSimulator::tick(uint64_t now_us) {
    if (connect_timer_.expired(now_us)) link_up();
    if (sign_on_timer_.expired(now_us)) sign_on();
}

void TncSimulator::put(std::string_view text) {
    if (text.empty()) return;
    out_.insert(out_.end(), text.begin(), text.end());
    at_line_start_ = text.back() == '\n';
}

void TncSimulator::reply(std::string_view line) {
    put(line);
    put(EOL);
}

// Reports that come on their own start on a line of their own.
void TncSimulator::new_line() {
    if (!at_line_start_) put(EOL);
}

void TncSimulator::command_byte(uint8_t byte) {
    switch (byte) {
    case CTRL_C:
        // At an empty prompt there is nothing to cancel; the terminal sends a
        // Ctrl-C after every disconnect, which must not stack up prompts.
        if (line_.empty()) return;
        line_.clear();
        put(EOL);
        prompt();
        return;
    case CR: {
        put(EOL);
        std::string line = std::move(line_);
        line_.clear();
        execute(line);
        return;
    }
    case BS:
    case DEL:
        if (line_.empty()) return;
        line_.pop_back();
        put(ERASE);
        return;
    default:
        // Other control bytes are ignored; a full line takes no more.
        if (byte < 0x20 || line_.size() >= LINE_LIMIT) return;
        line_ += char(byte);
        put(std::string_view(&line_.back(), 1));
        return;
    }
}

void TncSimulator::converse_byte(uint8_t byte) {
    switch (byte) {
    case CTRL_C:
        converse_ = false;
        line_.clear();
        new_line();
        prompt();
        return;
    case CR:
        deliver(line_);
        line_.clear();
        return;
    case BS:
    case DEL:
        if (!line_.empty()) line_.pop_back();
        return;
    default:
        if (byte < 0x20) return;
        line_ += char(byte);
        if (line_.size() >= LINE_LIMIT) {
            deliver(line_);
            line_.clear();
        }
        return;
    }
}

void TncSimulator::execute(std::string_view line) {
    line = trim(line);
    if (line.empty()) {
        prompt();
        return;
    }
    size_t blank = line.find(' ');
    std::string word = upper(line.substr(0, blank));
    std::string_view arg = blank == std::string_view::npos ? std::string_view{} : trim(line.substr(blank));
    const CommandName* command = find_command(word);
    if (!command) {
        reply(ERR_UNKNOWN);
        prompt();
        return;
    }
    switch (command->verb) {
    case Verb::MyCall: do_mycall(arg); break;
    case Verb::Connect: do_connect(arg); break;
    case Verb::Disconnect: do_disconnect(); break;
    case Verb::Converse: do_converse(); break;
    case Verb::Help: do_help(); break;
    }
}

void TncSimulator::do_mycall(std::string_view arg) {
    if (arg.empty()) {
        put(MYCALL_IS);
        reply(mycall_);
    } else if (valid_call(arg)) {
        put(MYCALL_WAS);
        reply(mycall_);
        mycall_ = upper(arg);
    } else {
        reply(ERR_BAD_CALL);
    }
    prompt();
}

// The TNC stays in command mode while it calls; the answer comes after
// the delay, and with it converse mode or the prompt.
void TncSimulator::do_connect(std::string_view arg) {
    if (link_ == Link::Connected) {
        reply(ERR_CONNECTED);
    } else if (link_ == Link::Connecting) {
        reply(ERR_CONNECTING);
    } else if (!valid_call(arg)) {
        reply(ERR_BAD_CALL);
    } else {
        peer_ = upper(arg);
        station_ = find_station(peer_);
        link_ = Link::Connecting;
        connect_timer_.start(CONNECT_DELAY_US);
        return;
    }
    prompt();
}

// D while calling gives up the call.
void TncSimulator::do_disconnect() {
    if (link_ == Link::Idle) {
        reply(ERR_NOT_CONNECTED);
    } else {
        connect_timer_.stop();
        link_ = Link::Idle;
        station_ = nullptr;
        reply(DISCONNECTED_REPORT);
    }
    prompt();
}

void TncSimulator::do_converse() {
    if (link_ == Link::Connected) {
        converse_ = true;
        return;
    }
    reply(ERR_NOT_CONNECTED);
    prompt();
}

void TncSimulator::do_help() {
    for (std::string_view line : HELP_HEAD) reply(line);
    for (const Station& s : STATIONS) {
        std::string line = "  ";
        line += s.call;
        line.resize(std::max(line.size(), HELP_ABOUT_COLUMN), ' ');
        line += s.about;
        reply(line);
    }
    prompt();
}

void TncSimulator::deliver(std::string_view line) {
    if (!station_) return;
    if (station_->reply.empty()) {
        reply(line);
    } else if (!trim(line).empty()) {
        reply(station_->reply);
    }
}

void TncSimulator::link_up() {
    new_line();
    if (!station_) {
        link_ = Link::Idle;
        reply(RETRY_REPORT);
        reply(DISCONNECTED_REPORT);
        prompt();
        return;
    }
    link_ = Link::Connected;
    put(CONNECTED_REPORT);
    reply(peer_);
    reply(station_->greeting);
    converse_ = true;
    line_.clear();
}

void TncSimulator::sign_on() {
    new_line();
    for (std::string_view line : SIGN_ON) reply(line);
    if (!converse_) prompt();
}

}  // namespace

std::unique_ptr<SerialLine> make_tnc_simulator() { return std::make_unique<TncSimulator>(); }

}  // namespace pc
