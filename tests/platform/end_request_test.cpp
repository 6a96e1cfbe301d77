// A request to end from outside (a signal, the terminal gone) is taken at
// the program's next platform call, with the status it was given; while a
// file is being written, only once the program next waits for a key or for
// time, so that a save under way is finished whole, whatever comes.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "platform/headless/headless.h"
#include "platform/machine/machine.h"

namespace {

constexpr int HUNG_UP = 128 + SIGHUP;

// The status the call ended the program with; -1 when it did not.
int ended_by(const std::function<void()>& call) {
    try {
        call();
    } catch (const pc::ProgramExit& e) {
        return e.status;
    }
    return -1;
}

class EndRequest : public ::testing::Test {
protected:
    pc::Headless m;
};

TEST_F(EndRequest, TakenAtTheNextPlatformCallWithItsStatus) {
    pc::request_terminate(128 + SIGTERM);
    pc::request_terminate(HUNG_UP);   // the first reason is the one told
    EXPECT_EQ(ended_by([] { dos_get_drive(); }), 128 + SIGTERM);
}

TEST_F(EndRequest, ReadingAFileHoldsNothingUp) {
    m.write_file("NOTE.TXT", "old");
    DosFile* f = dos_fopen("NOTE.TXT", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(pc::end_held());
    pc::request_terminate(HUNG_UP);
    char byte;
    EXPECT_EQ(ended_by([&] { dos_fread(&byte, 1, 1, f); }), HUNG_UP);
    dos_fclose(f);   // as the program's end would
}

// The steps of a save (write beside, close, put in place), then whatever
// the program does next: the save is whole before the request is taken,
// at the next wait for a key or for time.
TEST_F(EndRequest, ASaveUnderWayFinishesFirst) {
    const std::function<void()> waits[] = {
        [] { key_waiting(); },
        [] { read_key(); },
        [] { delay_ms(10); },
    };
    for (const auto& wait : waits) {
        m.write_file("NOTE.TXT", "old");
        DosFile* f = dos_fopen("KORVANE.$$$", "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(pc::end_held());
        pc::request_terminate(HUNG_UP);
        pc::request_terminate(128 + SIGTERM);
        EXPECT_EQ(ended_by([&] {
                      EXPECT_EQ(dos_fwrite("new", 3, 1, f), 1u);
                      EXPECT_EQ(dos_fclose(f), 0);
                      EXPECT_TRUE(dos_replace("KORVANE.$$$", "NOTE.TXT"));
                      con_puts("Saved");   // the program says so on the screen
                  }),
                  -1);
        EXPECT_EQ(m.read_file("NOTE.TXT"), "new");
        EXPECT_FALSE(m.file_exists("KORVANE.$$$"));
        EXPECT_EQ(ended_by(wait), HUNG_UP);
        EXPECT_FALSE(pc::end_held());
        pc::dos_state().exiting = false;   // the next round's program
    }
}

}  // namespace
