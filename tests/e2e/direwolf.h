// An AX.25 station of another make for end-to-end tests, with no radio:
// two instances of Debian's sound-card modem (direwolf) whose audio runs
// through FIFOs, what one sends the other hears. The near one offers KISS
// on a TCP port (for KORVANE); the far one is a station of its own through
// its connected-mode stack, driven over its AGW port by the test.
//
//   e2e::private_network(&why);        // first: loopback of our own
//   e2e::ModemPair modems(dir.path());
//   ASSERT_TRUE(modems.start(&why));
//   e2e::AgwStation far;
//   ASSERT_TRUE(far.open(e2e::ModemPair::FAR_AGW_PORT, "N0BBB", &why));
//
// A KissFilter in front of the near modem's KISS port plays a station of
// AX.25 2.0 for a TNC that calls with SABME, which direwolf cannot be made
// to be (its V20 setting only shapes the calls it makes itself).
//
// The modems listen on every address, so they run only in a network
// namespace of the test's own. Their audio goes through ALSA's file plugin
// in front of its null device into a FIFO that the other reads as stdin;
// both are full duplex, as the audio stops dead after each frame. The
// null device takes the audio at once; paced, a thread of ours passes it on
// at the sample rate, so that the channel runs at 1200 bit/s as on the air.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/tmux.h"
#include "support/wait.h"

namespace e2e {

// True when a program of that name is on the PATH.
inline bool program_installed(const std::string& name) {
    int status = 0;
    run_program({"sh", "-c", "command -v " + name}, &status);
    return status == 0;
}

// A network namespace for this process and what it starts, with its
// loopback up and nothing else.
inline bool private_network(std::string* why) {
    if (unshare(CLONE_NEWNET) != 0) {
        *why = std::string("no network namespace of our own: ") + std::strerror(errno);
        return false;
    }
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
              (ifr.ifr_flags |= IFF_UP | IFF_RUNNING, ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    if (s >= 0) close(s);
    if (!up) *why = std::string("no loopback: ") + std::strerror(errno);
    return up;
}

// A TCP connection to 127.0.0.1:port, or -1.
inline int connect_local(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// How the two modems run.
struct ModemOptions {
    bool paced = false;          // the audio at the sample rate, as on the air
    int baud = 1200;             // 1200 (AFSK, as on VHF) or 9600 (G3RUH)
    std::string near_config{};   // more lines for a modem's configuration: "V20 N0BBB"
    std::string far_config{};
};

class ModemPair {
public:
    static constexpr int NEAR_KISS_PORT = 8001;
    static constexpr int NEAR_AGW_PORT = 8000;
    static constexpr int FAR_KISS_PORT = 8011;
    static constexpr int FAR_AGW_PORT = 8010;

    static constexpr int AUDIO_BYTES_PER_SECOND = 44100 * 2;   // 16-bit mono

    explicit ModemPair(std::string dir, ModemOptions options = {}) : dir_(std::move(dir)), options_(std::move(options)) {}
    ~ModemPair() { stop(); }
    ModemPair(const ModemPair&) = delete;
    ModemPair& operator=(const ModemPair&) = delete;

    // Both modems running and listening; false with why otherwise.
    bool start(std::string* why) {
        if (!program_installed("direwolf")) {
            *why = "direwolf is not installed";
            return false;
        }
        std::ofstream(dir_ + "/.asoundrc") << "pcm.to_far { type file slave.pcm \"null\" file \"" << sent("near") << "\" format \"raw\" }\n"
                                           << "pcm.to_near { type file slave.pcm \"null\" file \"" << sent("far") << "\" format \"raw\" }\n";
        for (const char* side : {"near", "far"}) {
            bool made = mkfifo(fifo(side).c_str(), 0600) == 0 && (!options_.paced || mkfifo(sent(side).c_str(), 0600) == 0);
            if (!made) {
                *why = std::string("mkfifo: ") + std::strerror(errno);
                return false;
            }
            if (options_.paced) pacers_.emplace_back([this, side = std::string(side)] { pace(sent(side), fifo(side)); });
        }
        // each hears what the other sends
        pids_[0] = run("near", "to_far", "N0MDA", NEAR_AGW_PORT, NEAR_KISS_PORT, fifo("far"));
        pids_[1] = run("far", "to_near", "N0MDB", FAR_AGW_PORT, FAR_KISS_PORT, fifo("near"));
        for (int port : {NEAR_KISS_PORT, FAR_AGW_PORT}) {
            if (!wait_listening(port)) {
                *why = "direwolf does not listen on port " + std::to_string(port) + "; its logs:\n" + log("near") + log("far");
                return false;
            }
        }
        return true;
    }

    void stop() {
        stopping_ = true;
        for (std::thread& t : pacers_) t.join();
        pacers_.clear();
        for (pid_t& pid : pids_) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            if (!support::wait_until([&] { return waitpid(pid, nullptr, WNOHANG) != 0; }, 2000)) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            pid = 0;
        }
    }

    // The modems' processes (0 when not running).
    const std::array<pid_t, 2>& pids() const { return pids_; }

    // The transmissions a modem has keyed up for so far.
    int transmissions(const std::string& side) const {
        std::string text = log(side);
        int n = 0;
        for (size_t at = 0; (at = text.find("PTT 0 = 1", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    std::string log(const std::string& side) const {
        std::ifstream in(dir_ + "/" + side + ".log");
        return side + ":\n" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    // What a side's receiver hears, and what its transmitter writes (the same
    // FIFO unless paced).
    std::string fifo(const std::string& side) const { return dir_ + "/" + side + ".audio"; }
    std::string sent(const std::string& side) const { return options_.paced ? dir_ + "/" + side + ".raw" : fifo(side); }

    // Passes the audio on no faster than it would play.
    void pace(const std::string& from, const std::string& to) {
        int in = ::open(from.c_str(), O_RDWR | O_CLOEXEC);
        int out = ::open(to.c_str(), O_RDWR | O_CLOEXEC);
        auto due = std::chrono::steady_clock::now();
        char chunk[AUDIO_BYTES_PER_SECOND / 50];   // 20 ms
        while (!stopping_ && in >= 0 && out >= 0) {
            pollfd p{in, POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            ssize_t n = ::read(in, chunk, sizeof chunk);
            if (n <= 0) break;
            due = std::max(due, std::chrono::steady_clock::now()) +
                  std::chrono::microseconds(int64_t(n) * 1'000'000 / AUDIO_BYTES_PER_SECOND);
            std::this_thread::sleep_until(due);
            for (ssize_t done = 0; done < n && !stopping_;) {
                ssize_t w = ::write(out, chunk + done, size_t(n - done));
                if (w <= 0) break;
                done += w;
            }
        }
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
    }

    pid_t run(const std::string& side, const std::string& pcm, const std::string& call, int agw, int kiss,
              const std::string& hears) {
        std::string conf = dir_ + "/" + side + ".conf";
        std::ofstream(conf) << "ADEVICE stdin " << pcm << "\nARATE 44100\nACHANNELS 1\nCHANNEL 0\nMYCALL " << call
                            << "\nMODEM " << options_.baud << "\nFULLDUP ON\nAGWPORT " << agw << "\nKISSPORT " << kiss
                            << "\n" << (side == "far" ? options_.far_config : options_.near_config);
        std::string log = dir_ + "/" + side + ".log";
        pid_t pid = fork();
        if (pid == 0) {
            // read-write, so that opening the FIFO never waits for a writer
            int in = open(hears.c_str(), O_RDWR);
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            setenv("HOME", dir_.c_str(), 1);
            // -d o: each transmission's PTT in the log
            execlp("direwolf", "direwolf", "-t", "0", "-T", "%T", "-q", "d", "-d", "o", "-c", conf.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    static bool wait_listening(int port) {
        return support::wait_until(
            [&] {
                int fd = connect_local(port);
                if (fd >= 0) close(fd);
                return fd >= 0;
            },
            15000, 50);
    }

    std::string dir_;
    ModemOptions options_;
    std::array<pid_t, 2> pids_{};
    std::vector<std::thread> pacers_;
    std::atomic<bool> stopping_{false};
};

// A station on a modem's own connected-mode stack, through its AGW port:
// its call registered, connections it takes, data both ways.
class AgwStation {
public:
    ~AgwStation() { close_it(); }

    bool open(int port, const std::string& call, std::string* why) {
        call_ = call;
        fd_ = connect_local(port);
        if (fd_ < 0) {
            *why = "no AGW port " + std::to_string(port);
            return false;
        }
        reader_ = std::thread([this] { read_loop(); });
        put('X', call_, "", "");
        if (!support::wait_until([&] { return registered_.load(); }, 10000)) {
            *why = "the call " + call + " was not registered";
            return false;
        }
        return true;
    }

    void send(const std::string& to, const std::string& data) { put('D', call_, to, data); }
    void connect(const std::string& to) { put('c', call_, to, ""); }
    void disconnect(const std::string& to) { put('d', call_, to, ""); }

    std::string data() {
        std::lock_guard<std::mutex> lock(mutex_);
        return data_;
    }
    std::string peer() {
        std::lock_guard<std::mutex> lock(mutex_);
        return peer_;
    }
    bool connected() const { return connected_; }
    bool disconnected() const { return disconnected_; }

private:
    static constexpr size_t HEADER = 36;

    void put(char kind, const std::string& from, const std::string& to, const std::string& data) {
        std::string h(HEADER, '\0');
        h[4] = kind;
        h[6] = char(0xF0);
        std::memcpy(&h[8], from.data(), std::min<size_t>(from.size(), 9));
        std::memcpy(&h[18], to.data(), std::min<size_t>(to.size(), 9));
        uint32_t length = uint32_t(data.size());
        for (int i = 0; i < 4; ++i) h[28 + size_t(i)] = char((length >> (8 * i)) & 0xFF);
        std::string message = h + data;
        std::lock_guard<std::mutex> lock(write_mutex_);
        for (size_t done = 0; done < message.size();) {
            ssize_t n = ::send(fd_, message.data() + done, message.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += size_t(n);
        }
    }

    void read_loop() {
        std::string buffer;
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, size_t(n));
            while (buffer.size() >= HEADER) {
                uint32_t length = 0;
                for (int i = 3; i >= 0; --i) length = length << 8 | uint8_t(buffer[28 + size_t(i)]);
                if (buffer.size() < HEADER + length) break;
                handle(buffer[4], std::string(buffer.data() + 8, strnlen(buffer.data() + 8, 10)),
                       buffer.substr(HEADER, length));
                buffer.erase(0, HEADER + length);
            }
        }
    }

    void handle(char kind, const std::string& from, const std::string& data) {
        std::lock_guard<std::mutex> lock(mutex_);
        switch (kind) {
        case 'X': registered_ = !data.empty() && data[0] == 1; break;
        case 'C':
            peer_ = from;
            connected_ = true;
            disconnected_ = false;
            break;
        case 'D': data_ += data; break;
        case 'd': disconnected_ = true; break;
        default: break;
        }
    }

    void close_it() {
        stopping_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
    std::string call_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> registered_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> disconnected_{false};
    std::mutex mutex_;
    std::mutex write_mutex_;
    std::string data_;
    std::string peer_;
};

// Between a TNC and a modem's KISS TCP port, the link a TNC of version 2.0
// would be: every frame goes through as it is, but a SABME (which direwolf
// always takes, whatever its V20 setting) is answered as a station of 2.0
// answers it, DM or FRMR, or not at all, and never reaches the modem.
class KissFilter {
public:
    enum class Answer { Dm, Frmr, Nothing };
    static constexpr int PORT = 8002;

    KissFilter(int modem_port, Answer answer) : modem_port_(modem_port), answer_(answer) {}
    ~KissFilter() { stop(); }
    KissFilter(const KissFilter&) = delete;
    KissFilter& operator=(const KissFilter&) = delete;

    bool start(std::string* why) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(PORT);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0) {
            *why = std::string("the KISS filter cannot listen: ") + std::strerror(errno);
            return false;
        }
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        for (int* fd : {&listener_, &tnc_, &modem_})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }

    int sabmes() const { return sabmes_; }

private:
    static constexpr uint8_t FEND = 0xC0, FESC = 0xDB, TFEND = 0xDC, TFESC = 0xDD;
    static constexpr uint8_t SABME = 0x6F, DM = 0x0F, FRMR = 0x87, PF = 0x10;

    void run() {
        while (!stopping_) {
            std::vector<pollfd> fds = {{listener_, POLLIN, 0}};
            if (tnc_ >= 0) fds.push_back({tnc_, POLLIN, 0});
            if (modem_ >= 0) fds.push_back({modem_, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 100) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    if (tnc_ >= 0) close(tnc_);
                    if (modem_ >= 0) close(modem_);
                    tnc_ = fd;
                    modem_ = connect_local(modem_port_);
                    from_tnc_.clear();
                }
                continue;
            }
            char chunk[4096];
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    close(tnc_);
                    close(modem_);
                    tnc_ = modem_ = -1;
                    break;
                }
                if (fds[i].fd == modem_) {
                    put(tnc_, std::string(chunk, size_t(n)));
                } else {
                    from_tnc(std::string(chunk, size_t(n)));
                }
            }
        }
    }

    // The TNC's stream a KISS frame at a time: a SABME stops here.
    void from_tnc(const std::string& bytes) {
        for (char c : bytes) {
            from_tnc_ += c;
            if (uint8_t(c) != FEND || from_tnc_.size() == 1) continue;
            std::string raw = std::move(from_tnc_);
            from_tnc_ = std::string(1, char(FEND));
            std::string frame = unescape(raw.substr(1, raw.size() - 2));
            if (frame.empty()) continue;
            size_t control = 1;
            while (control + 7 <= frame.size() && !(uint8_t(frame[control + 6]) & 1)) control += 7;
            control += 7;
            if (uint8_t(frame[0]) == 0x00 && control < frame.size() && (uint8_t(frame[control]) & ~PF) == SABME) {
                ++sabmes_;
                answer(frame, uint8_t(frame[control]) & PF);
                continue;
            }
            put(modem_, raw);
        }
    }

    // A response from the station called, back to the caller (no digipeaters).
    void answer(const std::string& sabme, bool pf) {
        if (answer_ == Answer::Nothing) return;
        std::string to = sabme.substr(8, 7), from = sabme.substr(1, 7);
        to[6] = char((uint8_t(to[6]) & 0x7E));          // C clear, not the last address
        from[6] = char((uint8_t(from[6]) | 0x80 | 1));  // C set, the last address
        std::string frame = std::string(1, '\0') + to + from;
        if (answer_ == Answer::Dm) {
            frame += char(DM | (pf ? PF : 0));
        } else {
            frame += char(FRMR | (pf ? PF : 0));
            frame += std::string("\x6f\x00\x01", 3);   // SABME rejected: W, not known here
        }
        put(tnc_, escape(frame));
    }

    static std::string unescape(const std::string& in) {
        std::string out;
        for (size_t i = 0; i < in.size(); ++i) {
            if (uint8_t(in[i]) == FESC && i + 1 < in.size()) {
                ++i;
                out += uint8_t(in[i]) == TFEND ? char(FEND) : char(FESC);
            } else {
                out += in[i];
            }
        }
        return out;
    }

    static std::string escape(const std::string& in) {
        std::string out(1, char(FEND));
        for (char c : in) {
            if (uint8_t(c) == FEND) {
                out += {char(FESC), char(TFEND)};
            } else if (uint8_t(c) == FESC) {
                out += {char(FESC), char(TFESC)};
            } else {
                out += c;
            }
        }
        return out + char(FEND);
    }

    static void put(int fd, const std::string& bytes) {
        for (size_t done = 0; fd >= 0 && done < bytes.size();) {
            ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += size_t(n);
        }
    }

    int modem_port_;
    Answer answer_;
    int listener_ = -1, tnc_ = -1, modem_ = -1;
    std::string from_tnc_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> sabmes_{0};
};

}  // namespace e2e
