// TCP serial servers against the real program in tmux: a greeting sent the
// moment the connection is made shows (the start-up pause drops nothing
// of it), and a connection reset while a large backlog waits shows
// NO LINE and is made again at once, the backlog still shown.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "support/e2e_fixture.h"
#include "support/tcp_listener.h"
#include "support/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// A serial server on 127.0.0.1; each connection it takes is handed to serve.
class TcpServer {
public:
    explicit TcpServer(std::function<void(int connection, int round)> serve) {
        thread_ = std::thread([this, serve] {
            for (int round = 0;; ++round) {
                int c = accept(listener_.fd(), nullptr, nullptr);
                if (c < 0) return;
                ++accepted;
                serve(c, round);
            }
        });
    }
    ~TcpServer() {
        listener_.stop();
        thread_.join();
    }
    std::string wiring() const { return listener_.wiring(); }
    std::atomic<int> accepted{0};

private:
    support::TcpListener listener_;
    std::thread thread_;
};

// The greeting at once; the connection stays up until the program goes.
void greet_and_stay(int connection, const std::string& greeting) {
    ssize_t ignored = write(connection, greeting.data(), greeting.size());
    (void)ignored;
    char buffer[256];
    while (read(connection, buffer, sizeof buffer) > 0) {
    }
    close(connection);
}

void reset(int connection) {
    linger hard{1, 0};
    setsockopt(connection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(connection);
}

class TcpServerLines : public e2e::KorvaneTest {
protected:
    // COM1 on the server's line, the welcome text up.
    void start_on(const TcpServer& server) {
        launch({.com1 = server.wiring()});
        ASSERT_TRUE(t.wait_for(e2e::BANNER)) << t.text();
    }
};

bool no_line_shown(const e2e::Tmux& t) { return t.lines()[22].find(" NO LINE ") != std::string::npos; }

// The highest backlog line number on the screen (-1: none).
int last_backlog_line(const e2e::Tmux& t) {
    static const std::regex number("backlog line ([0-9]+)");
    int last = -1;
    for (const std::string& l : t.lines()) {
        std::smatch m;
        if (std::regex_search(l, m, number)) last = std::max(last, std::stoi(m[1]));
    }
    return last;
}

}  // namespace

TEST_F(TcpServerLines, AGreetingSentAtOnceShows) {
    TcpServer server([](int c, int) {
        greet_and_stay(c, "early bytes from the server\r\n");
    });
    start_on(server);
    EXPECT_TRUE(t.wait_for("early bytes from the server", 15000)) << t.text();
    EXPECT_EQ(server.accepted, 1);
    leave();
}

TEST_F(TcpServerLines, AResetUnderABacklogReconnectsAtOnce) {
    std::atomic<bool> go_reset{false};
    std::atomic<int64_t> reset_at_ms{0};
    std::atomic<int64_t> second_at_ms{0};
    auto ms = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    };
    TcpServer server([&](int c, int round) {
        if (round == 0) {
            // As much as the kernel takes, up to 1 MB: far more than 9600
            // baud shows in a minute.
            fcntl(c, F_SETFL, fcntl(c, F_GETFL) | O_NONBLOCK);
            std::string lines;
            for (int i = 0; lines.size() < 1'000'000; ++i) {
                char text[80];
                std::snprintf(text, sizeof text, "backlog line %06d of the first connection\r\n", i);
                lines += text;
            }
            size_t sent = 0;
            auto until = Clock::now() + std::chrono::seconds(5);
            while (sent < lines.size() && Clock::now() < until) {
                ssize_t n = write(c, lines.data() + sent, lines.size() - sent);
                if (n > 0) sent += size_t(n);
                else std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // a test that fails before it says go ends, instead of hanging here
            support::wait_until([&] { return go_reset.load(); }, 30000, 10);
            reset(c);
            reset_at_ms = ms();
            return;
        }
        second_at_ms = ms();
        greet_and_stay(c, "second connection\r\n");
    });
    start_on(server);
    ASSERT_TRUE(t.wait_until([&] { return last_backlog_line(t) >= 0; }, 15000)) << t.text();
    go_reset = true;
    ASSERT_TRUE(t.wait_until([&] { return reset_at_ms != 0; }));
    int at_reset = last_backlog_line(t);

    // down at once, and made again as a quiet line is (after a second)
    EXPECT_TRUE(t.wait_until([&] { return no_line_shown(t); }, 3000)) << t.text();
    ASSERT_TRUE(t.wait_until([&] { return second_at_ms != 0; }, 5000));
    EXPECT_LT(second_at_ms - reset_at_ms, 3000);
    EXPECT_TRUE(t.wait_until([&] { return !no_line_shown(t); }, 3000)) << t.text();
    // what had come goes on showing, at the line's pace
    EXPECT_TRUE(t.wait_until([&] { return last_backlog_line(t) > at_reset + 20; }, 10000)) << t.text();

    leave();
}
