#include "game/core/message_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/core/draw_list.h"
#include "game/core/engine_standin.h"
#include "game/core/game_vars.h"

namespace velmora {
namespace {

// Each case works in a folder of its own holding dat/velm1.dat made from plain text.
class MessageStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name and process id keep each case's folder apart from other cases and from
        // parallel runs of the binary.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("messages_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(getpid()));
        // Clears leftovers from an earlier run that used the same name and id.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "dat");
        // The file is written under dir_/dat and loaded relative to the working directory, so each
        // case must stand in its own folder.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        // Without this, messages loaded by an earlier case would still be there, and
        // MissingFileFails and the undrawn-record check would see them.
        ClearMessages();
    }
    void TearDown() override {
        // Leaves the folder before removing it; if leaving fails the folder is kept rather than
        // removed from under the process.
        if (chdir(::testing::TempDir().c_str()) == 0) std::filesystem::remove_all(dir_);
    }
    // Writes the plain text scrambled as the game stores it.
    void WriteFile(const std::string& plain) {
        std::vector<uint8_t> bytes(plain.begin(), plain.end());
        // Scrambles in place: source and destination are the same buffer.
        ScrambleBuffer(bytes.data(), bytes.data(), 0, bytes.size());
        std::ofstream out(dir_ / "dat" / "velm1.dat", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // Message 0 as given, the rest short.
    void WriteFirst(const std::string& first) {
        std::string plain = first;
        // Message i becomes "m<i>@e", so message 1 is 4 bytes, message 17 is "m17@e" and message
        // 95 is 5 bytes.
        for (int i = 1; i < kMessageCount; ++i) plain += "m" + std::to_string(i) + "@e";
        WriteFile(plain);
        ASSERT_TRUE(LoadMessages());
    }
    std::filesystem::path dir_;
};

TEST_F(MessageStoreTest, MissingFileFails) {
    EXPECT_FALSE(LoadMessages());
}

TEST_F(MessageStoreTest, IndexesMessagesAndKeepsThemScrambled) {
    WriteFirst("hello@e");
    // Lengths count the "@e" end tag: "hello" plus "@e" is 7.
    EXPECT_EQ(GetMessageLength(0), 7);
    EXPECT_EQ(GetMessageLength(1), 4);
    EXPECT_EQ(GetMessageLength(95), 5);
    // Past the last written message, and at -1, the length is 0.
    EXPECT_EQ(GetMessageLength(96), 0);
    EXPECT_EQ(GetMessageLength(-1), 0);
    uint8_t buffer[kMessageBufferBytes];
    UnscrambleMessage(buffer, 17);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "m17@e");
    UnscrambleMessage(buffer, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer), "hello@e");
}

// The draw list's message-line records draw their line through the store, and nothing while
// no messages have been loaded.
TEST_F(MessageStoreTest, MessageLineRecordsDrawOnlyOnceTheMessagesAreLoaded) {
    // Builds, flushes and reads a fresh draw list on each call, keeping only the DrawTextAt lines.
    const auto drawnTexts = [] {
        standin::ClearDrawLog();
        ResetDrawList();
        QueueMessageLine(8, 16, 1, 0);
        FlushDrawList();
        std::vector<std::string> texts;
        for (const std::string& line : standin::DrawLog())
            if (line.rfind("DrawTextAt", 0) == 0) texts.push_back(line);
        return texts;
    };
    EXPECT_TRUE(drawnTexts().empty());
    WriteFirst("hello@e");
    // Parsing fills the line the record draws; the drawn text is "hello" without its end tag.
    ParseMessage(0, 0);
    const std::vector<std::string> texts = drawnTexts();
    ASSERT_EQ(texts.size(), 1u);
    // Only a prefix is matched because the two colour words follow the text.
    EXPECT_EQ(texts[0].rfind("DrawTextAt 8 16 hello ", 0), 0u) << texts[0];
}

struct ParseCase {
    const char* text;
    int skip;
    int result;
    std::vector<std::string> lines;
};

TEST_F(MessageStoreTest, ParsesPagesLinesAndTags) {
    const ParseCase cases[] = {
        {"A@nB@e", 0, 1, {"A", "B"}},
        {"A@wB@e", 0, 1, {"A"}},
        {"A@wB@e", 1, 0, {"B"}},
        {"A@nB@wC@nD@w@e", 2, 2, {"C", "D"}},
        {"A\r\nB@e", 0, 0, {"AB"}},
        {"x@@yz@e", 0, 0, {"x@yz"}},
        // An escaped "@@" before "n" is text, not a break: pages stay aligned.
        {"A@@nB@wC@e", 0, 1, {"A@nB"}},
        {"A@@nB@wC@e", 1, 0, {"C"}},
        {"A@@wB@wC@e", 1, 0, {"C"}},
        {"@c2Hi@e", 0, 0, {"Hi"}},
        // A message with more breaks than there are lines stops at the last line.
        {"@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@n@nX@e", 0, 31, {}},
    };
    for (const ParseCase& c : cases) {
        WriteFirst(c.text);
        EXPECT_EQ(ParseMessage(0, c.skip), c.result) << c.text << " skip " << c.skip;
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(GetMessageLine(static_cast<int>(i)), c.lines[i]) << c.text << " line " << i;
        // The line after the expected ones must be empty, so a case also fails when extra lines
        // appear.
        EXPECT_STREQ(GetMessageLine(static_cast<int>(c.lines.size())), "") << c.text;
    }
}

TEST_F(MessageStoreTest, SpeakerAndValuesLastWhilePagingAndResetOnAFreshStart) {
    // "@c2" names speaker 2 and "@p5" gives that speaker the value 5; both tags leave no text.
    WriteFirst("@c2@p5A@wB@e");
    ParseMessage(0, 0);
    EXPECT_EQ(GetMessageSpeaker(), 2);
    EXPECT_EQ(GetSpeakerValue(2), 5);
    // Skipping to the second page of the same message keeps the speaker and its value.
    ParseMessage(0, 1);
    EXPECT_EQ(GetMessageSpeaker(), 2);
    EXPECT_EQ(GetSpeakerValue(2), 5);
    // Parsing another message from its start clears them again.
    ParseMessage(1, 0);
    EXPECT_EQ(GetMessageSpeaker(), 0);
    EXPECT_EQ(GetSpeakerValue(2), 0);
    EXPECT_EQ(GetSpeakerValue(4), 0);
    EXPECT_EQ(GetSpeakerValue(-1), 0);
}

TEST_F(MessageStoreTest, SpeakerDigitsOutsideTheirRangeAreIgnored) {
    // "@c7" is ignored, "@p3" applies to speaker 1, and "@cx" and "@pz" are consumed without text,
    // leaving "A".
    WriteFirst("@c1@c7@p3@cx@pzA@e");
    ParseMessage(0, 0);
    EXPECT_EQ(GetMessageSpeaker(), 1);
    EXPECT_EQ(GetSpeakerValue(1), 3);
    EXPECT_EQ(GetMessageLine(0), std::string("A"));
}

TEST_F(MessageStoreTest, MissingEndRunsToTheDataAndLaterMessagesAreEmpty) {
    // Message 0 is "first@e" (7 bytes); message 1 has no end tag and runs to the end of the data,
    // 18 bytes.
    WriteFile("first@esecond without end");
    ASSERT_TRUE(LoadMessages());
    EXPECT_EQ(GetMessageLength(0), 7);
    EXPECT_EQ(GetMessageLength(1), 18);
    for (int n = 2; n < kMessageCount; ++n) EXPECT_EQ(GetMessageLength(n), 0) << n;
    EXPECT_EQ(ParseMessage(1, 0), 0);
    EXPECT_EQ(GetMessageLine(0), std::string("second without end"));
    EXPECT_EQ(ParseMessage(50, 0), 0);
    EXPECT_STREQ(GetMessageLine(0), "");
}

TEST_F(MessageStoreTest, LongMessagesAndLinesAreCutAtTheirLimits) {
    // A file longer than the image, one message of 40,000 bytes without breaks.
    WriteFile(std::string(40000, 'a') + "@e");
    ASSERT_TRUE(LoadMessages());
    // The length stops at the image size, and a parsed or raw-copied line keeps at most 255
    // characters.
    EXPECT_EQ(GetMessageLength(0), kMessageImageBytes);
    EXPECT_EQ(ParseMessage(0, 0), 0);
    EXPECT_EQ(std::string(GetMessageLine(0)), std::string(255, 'a'));
    CopyMessageRaw(30, 0);
    EXPECT_EQ(std::string(GetMessageLine(30)), std::string(255, 'a'));
}

TEST_F(MessageStoreTest, RawCopyKeepsTagsUpToTheEnd) {
    // The raw copy keeps "@n" as text and stops before the "@e".
    WriteFirst("T@nx@e");
    CopyMessageRaw(30, 0);
    EXPECT_EQ(GetMessageLine(30), std::string("T@nx"));
    CopyMessageRaw(32, 0);  // no such line: nothing happens
    CopyMessageRaw(-1, 0);
    EXPECT_STREQ(GetMessageLine(32), "");
}

}  // namespace
}  // namespace velmora
