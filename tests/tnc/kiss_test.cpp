/*
 * Checks KISS framing in both directions: the exact bytes the encoder makes, the data frames the
 * decoder finds in a byte stream, and the two against each other. Streams go to the decoder one
 * byte at a time, and a frame is collected whenever it reports one complete. Most of the decoder
 * cases are damaged streams, where a bad frame must be lost without taking the good one after it
 * along.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tnc/kiss.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes encoded(tnc::KissCommand command, const bytes& data) {
    bytes out;
    tnc::kiss_encode(command, data, &out);
    return out;
}

// Every data frame the decoder finds in a stream.
std::vector<bytes> decoded(const bytes& stream, tnc::KissDecoder* decoder = nullptr) {
    tnc::KissDecoder own;
    // A caller passes its own decoder to carry a half-received frame from one call to the next;
    // otherwise every call starts afresh.
    if (!decoder) decoder = &own;
    std::vector<bytes> frames;
    for (uint8_t b : stream)
        if (decoder->feed(b)) frames.emplace_back(decoder->frame().begin(), decoder->frame().end());
    return frames;
}

TEST(Kiss, EscapesOnTheWayOut) {
    // The framing byte 0xC0 becomes DB DC and the escape byte 0xDB becomes DB DD. 0xDC and 0xDD
    // mean something only after an escape, so on their own they pass unchanged.
    struct Case {
        bytes data;
        bytes wire;
    } cases[] = {
        {{0x41, 0x42}, {0xC0, 0x00, 0x41, 0x42, 0xC0}},
        {{0xC0}, {0xC0, 0x00, 0xDB, 0xDC, 0xC0}},
        {{0xDB}, {0xC0, 0x00, 0xDB, 0xDD, 0xC0}},
        {{0xDB, 0xDC, 0xC0, 0xDD}, {0xC0, 0x00, 0xDB, 0xDD, 0xDC, 0xDB, 0xDC, 0xDD, 0xC0}},
        {{}, {0xC0, 0x00, 0xC0}},
    };
    for (const Case& c : cases) EXPECT_EQ(encoded(tnc::KISS_DATA, c.data), c.wire);
    EXPECT_EQ(encoded(tnc::KISS_TXDELAY, {30}), (bytes{0xC0, 0x01, 30, 0xC0}));
    EXPECT_EQ(encoded(tnc::KISS_FULLDUP, {1}), (bytes{0xC0, 0x05, 1, 0xC0}));
}

TEST(Kiss, EveryByteValueSurvivesTheRoundTrip) {
    bytes all;
    // The counter is an int because a uint8_t would wrap to 0 after 255 and the loop would not
    // end.
    for (int i = 0; i < 256; ++i) all.push_back(uint8_t(i));
    std::vector<bytes> frames = decoded(encoded(tnc::KISS_DATA, all));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], all);
}

TEST(Kiss, DecodesWhatTheStreamCarries) {
    // One FEND may end a frame and open the next, and empty frames between doubled FENDs count for
    // nothing. The high half of the type byte is the port, so 0x10 and 0x20 belong to others.
    // After a bad escape the rest is skipped up to the next FEND, which already opens the
    // following frame.
    struct Case {
        const char* what;
        bytes stream;
        std::vector<bytes> frames;
    } cases[] = {
        {"escapes", {0xC0, 0x00, 0x41, 0xDB, 0xDC, 0xDB, 0xDD, 0xC0}, {{0x41, 0xC0, 0xDB}}},
        {"garbage before the first FEND", {0x41, 0x42, 0xDB, 0xC0, 0x00, 0x43, 0xC0}, {{0x43}}},
        {"FENDs shared and doubled", {0xC0, 0xC0, 0x00, 0x41, 0xC0, 0x00, 0x42, 0xC0, 0xC0}, {{0x41}, {0x42}}},
        {"other ports are not ours", {0xC0, 0x10, 0x41, 0xC0, 0xC0, 0x20, 0x42, 0xC0, 0xC0, 0x00, 0x43, 0xC0}, {{0x43}}},
        {"parameter frames are not data", {0xC0, 0x01, 0x30, 0xC0, 0xC0, 0x00, 0x43, 0xC0}, {{0x43}}},
        {"a broken escape drops the frame", {0xC0, 0x00, 0x41, 0xDB, 0x41, 0x42, 0xC0, 0x00, 0x43, 0xC0}, {{0x43}}},
        {"an escape before FEND drops the frame", {0xC0, 0x00, 0x41, 0xDB, 0xC0, 0x00, 0x43, 0xC0}, {{0x43}}},
        {"a type byte alone is no frame", {0xC0, 0x00, 0xC0}, {}},
        {"a frame without its end is not delivered", {0xC0, 0x00, 0x41, 0x42}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.stream), c.frames) << c.what;
}

TEST(Kiss, OverlongFrameIsSkippedAndTheNextTaken) {
    bytes stream = {0xC0, 0x00};
    // One data byte over the limit. The frame after it has exactly KISS_FRAME_MAX, so the type
    // byte is not counted in the limit.
    stream.insert(stream.end(), tnc::KISS_FRAME_MAX + 1, 0x41);
    stream.push_back(0xC0);
    bytes longest(tnc::KISS_FRAME_MAX, 0x42);
    tnc::kiss_encode(tnc::KISS_DATA, longest, &stream);
    std::vector<bytes> frames = decoded(stream);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], longest);
}

TEST(Kiss, ResetDropsAFrameCutInTheMiddle) {
    tnc::KissDecoder decoder;
    // Leaves 41 42 waiting in the decoder. Without the reset the 0x43 that follows would join them
    // and the next FEND would deliver a frame made from two connections.
    EXPECT_TRUE(decoded({0xC0, 0x00, 0x41, 0x42}, &decoder).empty());
    decoder.reset();   // the connection went and came back
    // the new stream starts without a FEND: what comes before one is garbage
    EXPECT_EQ(decoded({0x43, 0xC0, 0x00, 0x44, 0xC0}, &decoder), std::vector<bytes>{{0x44}});
}

}  // namespace
