// The character buffer, the key inputs' editing, and the input method's messages through the
// platform's composition context, with the engine started on the dummy drivers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/handle.h"
#include "engine/base/sjis.h"
#include "engine/core/engine_lock.h"
#include "engine/input/input.h"
#include "engine/input/input_test_support.h"
#include "engine/input/key_input.h"
#include "engine/input/text_input_state.h"
#include "platform/imm/imm.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace input_test {
namespace {

using namespace tessra::sjis_literals;
using tessra::GetTextInputState;

// Bytes as a string, for comparisons that print.
std::string Bytes(std::initializer_list<int> bytes) {
    // Each int goes in as one char, so byte values above 0x7F, such as Shift-JIS lead bytes, can
    // be written as plain numbers and still compare and print as strings.
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// Helpers that read one key input's text and status and measure how much of the character buffer
// is taken; every test runs with the engine lock held by the fixture.
class TextInputTest : public TextInputFixture {
protected:
    // The 2048-byte array is larger than any maximum used here. The returned string stops at the
    // first 0 that ReadKeyInputText writes, and a negative result fails the test.
    static std::string Text(int handle) {
        char text[2048];
        EXPECT_GE(tessra::ReadKeyInputText(handle, text, sizeof text), 0);
        return text;
    }
    static tessra::KeyInputStatus Status(int handle) {
        tessra::KeyInputStatus status{};
        EXPECT_EQ(tessra::ReadKeyInputStatus(handle, &status), 0);
        return status;
    }
    // The buffer holds 1024 bytes (the first test fills it), so held is 1024 less its room: one
    // typed byte leaves room 1023 and gives 1.
    static int BufferHeld() { return 1024 - tessra::CharBufferRoom(); }
    static plat::HWND Window() { return GetEngineWindow(); }
};

// 1024 bytes cycle through a to z, and the 1025th is refused with -1. Taking one byte writes a 0
// after it in out[1], and frees exactly one place, so 'x' fits and 'y' does not.
TEST_F(TextInputTest, BufferHolds1024BytesAndTakingFreesOnePlace) {
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(tessra::PutInputChar('a' + i % 26), 0) << i;
    EXPECT_EQ(tessra::PutInputChar('x'), -1);
    uint8_t out[2] = {9, 9};
    EXPECT_EQ(tessra::TakeInputChar(out, 1), 1);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(tessra::PutInputChar('x'), 0);
    EXPECT_EQ(tessra::PutInputChar('y'), -1);
    // The indices wrap: everything comes out in order, the last being the late 'x'.
    int taken = 0;
    uint8_t last = 0;
    // TakeInputChar returns 1 per single byte and 0 once the buffer is empty. That gives the 1023
    // left from the first fill plus the late 'x', 1024 in all.
    while (tessra::TakeInputChar(out, 1) == 1) {
        last = out[0];
        ++taken;
    }
    EXPECT_EQ(taken, 1024);
    EXPECT_EQ(last, 'x');
}

// A lead byte alone is never handed out: the take returns 0 and leaves it. Once its trail comes, a
// take with 0 as its second argument only peeks, giving both bytes and leaving both held; a take
// with 1 removes both.
TEST_F(TextInputTest, PeekLeavesADoubleByteCharacterAndALoneLeadWaits) {
    Type("\x8A");  // the lead byte of a kanji, its trail still to come
    uint8_t out[2];
    EXPECT_EQ(tessra::TakeInputChar(out, 1), 0);
    EXPECT_EQ(BufferHeld(), 1);
    Type("\xBF");
    EXPECT_EQ(tessra::TakeInputChar(out, 0), 2);
    EXPECT_EQ(out[0], 0x8A);
    EXPECT_EQ(out[1], 0xBF);
    EXPECT_EQ(BufferHeld(), 2);
    EXPECT_EQ(tessra::TakeInputChar(out, 1), 2);
    EXPECT_EQ(BufferHeld(), 0);
    // A control code is one byte whatever its value.
    EXPECT_EQ(tessra::IsControlCharCode(tessra::kCharLeft), 1);
    EXPECT_EQ(tessra::IsControlCharCode('a'), 0);
}

// 1023 bytes leave room 1, too little for a lead and its trail. The refused lead makes its trail
// refused as well, although one byte would fit, so no lone trail enters; the next single byte
// takes the place.
TEST_F(TextInputTest, ALeadByteGoesInOnlyWithRoomForItsTrail) {
    for (int i = 0; i < 1023; ++i) ASSERT_EQ(tessra::PutInputChar('a'), 0);
    EXPECT_EQ(tessra::PutInputChar(0x8A), -1);
    EXPECT_EQ(tessra::PutInputChar(0xBF), -1);  // its trail goes with it
    EXPECT_EQ(tessra::PutInputChar('z'), 0);    // and what follows is taken again
    uint8_t out[2];
    for (int i = 0; i < 1023; ++i) ASSERT_EQ(tessra::TakeInputChar(out, 1), 1);
    EXPECT_EQ(tessra::TakeInputChar(out, 1), 1);
    EXPECT_EQ(out[0], 'z');
}

// "a漢b" is the bytes a, 8A BF, b. The count is of whole characters within n bytes: n = 3 covers a
// and the kanji, giving 2; n of 0 or below gives 0; n = 9, past the end, still gives the string's
// 3.
TEST_F(TextInputTest, CountsCharactersInBytes) {
    const std::string text = "a漢b"_sjis;
    struct Case {
        int n;
        int chars;
    };
    for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{4, 3}, Case{9, 3}})
        EXPECT_EQ(tessra::CountCharsInBytes(text.c_str(), c.n), c.chars) << c.n;
}

constexpr char kBs = 8;
constexpr char kDel = tessra::kCharDelete;
constexpr char kLeft = tessra::kCharLeft;
constexpr char kRight = tessra::kCharRight;

// One row of the table: the handle's byte maximum and its three flags, the keys put in the buffer,
// then the expected text, cursor (a byte offset: "a" and a kanji, then one left, gives 1), ended
// and cancelled flags, and bytes left unread.
struct EditCase {
    const char* name;
    int maximum;
    int escapeAllowed, singleByteOnly, digitsOnly;
    std::string keys;  // Shift-JIS bytes and codes, as the buffer gets them
    std::string text;
    int cursor;
    int ended, cancelled;
    // Bytes after a return or an allowed escape stay in the buffer: "ab\rcd" leaves the 2 bytes
    // "cd".
    int leftInBuffer;
};

// The room cases show that when a new character would pass the maximum, whole characters go from
// the end of the text held before it. With a maximum of 3, "abc" followed by d gives "abd"; cursor
// at 1 followed by x gives "axb".
TEST_F(TextInputTest, EditsByTheTable) {
    const std::string kan = "漢"_sjis;  // 8A BF
    const std::string a = "亜"_sjis;    // 88 9F: its trail byte has a lead byte's value
    // A single 0 byte, which the control-bytes case needs and a string literal could not carry.
    const std::string s = std::string(1, '\0');
    // clang-format off
    const EditCase cases[] = {
        {"backspace at 0", 8, 0, 0, 0, std::string(1, kBs), "", 0, 0, 0, 0},
        {"backspace", 8, 0, 0, 0, "ab" + std::string(1, kBs), "a", 1, 0, 0, 0},
        {"backspace over a kanji", 8, 0, 0, 0, "a" + kan + kBs, "a", 1, 0, 0, 0},
        {"backspace after a lead-valued trail", 8, 0, 0, 0, a + "x" + kBs, a, 2, 0, 0, 0},
        {"left at 0", 8, 0, 0, 0, std::string(1, kLeft), "", 0, 0, 0, 0},
        {"left over a kanji", 8, 0, 0, 0, "a" + kan + kLeft, "a" + kan, 1, 0, 0, 0},
        {"left twice to 0", 8, 0, 0, 0, "a" + kan + kLeft + kLeft + kLeft, "a" + kan, 0, 0, 0, 0},
        {"left after a lead-valued trail", 8, 0, 0, 0, a + "x" + kLeft, a + "x", 2, 0, 0, 0},
        {"right at the end", 8, 0, 0, 0, "ab" + std::string(1, kRight), "ab", 2, 0, 0, 0},
        {"right over a kanji", 8, 0, 0, 0, kan + "a" + kLeft + kLeft + kRight, kan + "a", 2, 0, 0, 0},
        {"delete at the end", 8, 0, 0, 0, "ab" + std::string(1, kDel), "ab", 2, 0, 0, 0},
        {"delete a kanji", 8, 0, 0, 0, kan + "a" + kLeft + kLeft + kDel, "a", 0, 0, 0, 0},
        {"insert in the middle", 8, 0, 0, 0, "ac" + std::string(1, kLeft) + "b", "abc", 2, 0, 0, 0},
        {"return leaves later bytes", 8, 0, 0, 0, "ab\rcd", "ab", 2, 1, 0, 2},
        {"escape allowed", 8, 1, 0, 0, "ab\x1b" "c", "ab", 2, 1, 1, 1},
        {"escape ignored", 8, 0, 0, 0, "ab\x1b" "c", "abc", 3, 0, 0, 0},
        {"tab, up and down do nothing", 8, 0, 0, 0, "a\t\x1e\x1f", "a", 1, 0, 0, 0},
        {"digits only", 8, 0, 0, 1, "-1-2a3" + kan, "-123", 4, 0, 0, 0},
        {"digits only: '-' not at 0", 8, 0, 0, 1, "1-", "1", 1, 0, 0, 0},
        {"single-byte only", 8, 0, 1, 0, "a" + kan + "b", "ab", 2, 0, 0, 0},
        {"room made at the end", 3, 0, 0, 0, "abcd", "abd", 3, 0, 0, 0},
        {"room made in the middle", 3, 0, 0, 0, "abc" + std::string(2, kLeft) + "x", "axb", 2, 0, 0, 0},
        {"room made for a kanji", 3, 0, 0, 0, "abc" + kan, "a" + kan, 3, 0, 0, 0},
        {"a kanji cut for a letter", 4, 0, 0, 0, "ab" + kan + "c", "abc", 3, 0, 0, 0},
        {"control bytes are no text", 8, 0, 0, 0, "a\x01" + s + "b\x0a\x0c" "c", "abc", 3, 0, 0, 0},
        {"a kanji longer than the maximum", 1, 0, 0, 0, kan + "a", "a", 1, 0, 0, 0},
        {"nothing fits a maximum of 0", 0, 0, 0, 0, "ab", "", 0, 0, 0, 0},
    };
    // clang-format on
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Arguments in order: maximum bytes, escape allowed, single-byte only, digits only.
        const int input =
            tessra::MakeKeyInputHandle(c.maximum, c.escapeAllowed, c.singleByteOnly, c.digitsOnly);
        ASSERT_NE(input, -1);
        ASSERT_EQ(tessra::SetActiveKeyInput(input), 0);
        Type(c.keys);
        // One update takes from the buffer everything up to and including a return or an allowed
        // escape.
        EXPECT_EQ(tessra::UpdateActiveKeyInput(), 0);
        EXPECT_EQ(Text(input), c.text);
        const tessra::KeyInputStatus st = Status(input);
        EXPECT_EQ(st.length, static_cast<int>(c.text.size()));
        EXPECT_EQ(st.cursor, c.cursor);
        EXPECT_EQ(st.ended, c.ended);
        EXPECT_EQ(st.cancelled, c.cancelled);
        EXPECT_EQ(BufferHeld(), c.leftInBuffer);
        // Each case releases its handle: the table holds 20 and there are more cases than that.
        EXPECT_EQ(tessra::ReleaseKeyInputHandle(input), 0);
        uint8_t out[2];
        // Unread bytes are drained so the next case starts from an empty buffer.
        while (tessra::TakeInputChar(out, 1) != 0) {
        }
    }
}

// 20 handles fill the table and the 21st is refused, as is a negative maximum.
TEST_F(TextInputTest, HandlesAreCheckedAndTheTableHoldsTwenty) {
    std::vector<int> handles;
    for (int i = 0; i < 20; ++i) handles.push_back(tessra::MakeKeyInputHandle(4, 0, 0, 0));
    for (int h : handles) ASSERT_NE(h, -1);
    EXPECT_EQ(tessra::MakeKeyInputHandle(4, 0, 0, 0), -1);
    EXPECT_EQ(tessra::MakeKeyInputHandle(-1, 0, 0, 0), -1);
    const int stale = handles[3];
    EXPECT_EQ(tessra::ReleaseKeyInputHandle(stale), 0);
    // A released handle is refused a second time.
    EXPECT_EQ(tessra::ReleaseKeyInputHandle(stale), -1);
    const int again = tessra::MakeKeyInputHandle(4, 0, 0, 0);
    // The freed slot 3 is given out again under a handle value different from the stale one, so
    // the stale value stays refused everywhere.
    EXPECT_EQ(tessra::HandleSlot(again), 3);
    EXPECT_NE(again, stale);
    EXPECT_EQ(tessra::SetActiveKeyInput(stale), -1);
    tessra::KeyInputStatus st;
    EXPECT_EQ(tessra::ReadKeyInputStatus(stale, &st), -1);
    EXPECT_EQ(tessra::ReadKeyInputStatus(0x20000000, &st), -1);  // a font's kind
    // An active handle gone bad: the update refuses it and takes nothing.
    ASSERT_EQ(tessra::SetActiveKeyInput(again), 0);
    // The stale value is written into the state directly, past SetActiveKeyInput, which would
    // refuse it.
    GetTextInputState().activeHandle = stale;
    Type("a");
    EXPECT_EQ(tessra::UpdateActiveKeyInput(), -1);
    // The refused update leaves the typed 'a' unread.
    EXPECT_EQ(BufferHeld(), 1);
    EXPECT_EQ(tessra::ReleaseAllKeyInputHandles(), 0);
    EXPECT_EQ(tessra::GetActiveKeyInput(), -1);
    for (const tessra::KeyInputRecord& r : GetTextInputState().records) EXPECT_EQ(r.used, 0);
}

// The size passed counts the terminating 0. Size 3 has room for "a" but not "a" plus the 2-byte
// kanji plus 0, so only "a" is written and 1 returned; size 4 takes all 3 bytes.
TEST_F(TextInputTest, ReadingTheTextCutsAtWholeCharacters) {
    const int input = tessra::MakeKeyInputHandle(8, 0, 0, 0);
    tessra::SetActiveKeyInput(input);
    Type("a漢b"_sjis);
    tessra::UpdateActiveKeyInput();
    char out[8];
    EXPECT_EQ(tessra::ReadKeyInputText(input, out, 3), 1);  // the kanji would leave no room
    EXPECT_STREQ(out, "a");
    EXPECT_EQ(tessra::ReadKeyInputText(input, out, 4), 3);
    EXPECT_EQ(tessra::ReadKeyInputText(input, nullptr, 4), -1);
    // An ended input is ready for typing again once it is made active again.
    Type("\r");
    // The return ends the input; setting it active again clears the ended flag.
    tessra::UpdateActiveKeyInput();
    EXPECT_EQ(Status(input).ended, 1);
    tessra::SetActiveKeyInput(input);
    EXPECT_EQ(Status(input).ended, 0);
}

TEST_F(TextInputTest, StartUpSwitchesTheImeOffAndShutDownOn) {
    EXPECT_FALSE(plat::testing::ImeEnabled());
    EXPECT_EQ(CountInLog("ＩＭＥを無効にしました\n"), 1);
    EXPECT_EQ(CountInLog("文字コードバッファの初期化を行います... 完了しました\n"), 1);
    // Shut-down is run under real time and without the lock, as TearDown runs it; the lock is
    // taken back so TearDown's LeaveEngineLock still has one to leave.
    tessra::LeaveEngineLock();
    plat::testing::UseRealClock();
    ShutdownEngine();
    tessra::EnterEngineLock();
    EXPECT_TRUE(plat::testing::ImeEnabled());
}

// Switching the IME off waits for the last handle: releasing the first of two leaves it on.
TEST_F(TextInputTest, ReleasingTheLastKeyInputSwitchesTheImeOff) {
    const int one = tessra::MakeKeyInputHandle(4, 0, 0, 0);
    const int two = tessra::MakeKeyInputHandle(4, 0, 0, 0);
    EXPECT_EQ(tessra::SetImeEnabled(1), 0);
    EXPECT_TRUE(plat::testing::ImeEnabled());
    EXPECT_EQ(GetTextInputState().ime.enabled, 1);
    tessra::ReleaseKeyInputHandle(one);
    EXPECT_TRUE(plat::testing::ImeEnabled());
    tessra::ReleaseKeyInputHandle(two);
    EXPECT_FALSE(plat::testing::ImeEnabled());
    EXPECT_EQ(GetTextInputState().ime.enabled, 0);
}

// While the IME is off, each of these messages returns 0, no composition starts, and the fake's
// result never reaches the buffer.
TEST_F(TextInputTest, ImeMessagesDoNothingWhileTheImeIsOff) {
    plat::testing::FakeImeContext fake;
    fake.result = "漢"_sjis;
    plat::testing::SetImeContext(fake);
    for (plat::UINT m : {plat::WM_IME_STARTCOMPOSITION, plat::WM_IME_COMPOSITION,
                         plat::WM_IME_SETCONTEXT, plat::WM_IME_NOTIFY})
        EXPECT_EQ(Ime(m, 1, static_cast<plat::LPARAM>(0xC000080F)), 0);
    EXPECT_EQ(GetTextInputState().ime.composing, 0);
    EXPECT_EQ(BufferHeld(), 0);
}

// The fake's cursor is in bytes and the state's in characters: byte 4 of "かんじ" (2 bytes a
// character) is character 2. The clause offsets are kept as bytes: 0, 4 and 6.
TEST_F(TextInputTest, CompositionCursorAndClausesFollowTheContext) {
    tessra::SetImeEnabled(1);
    plat::testing::FakeImeContext fake;
    fake.composition = "かんじ"_sjis;
    fake.cursorBytes = 4;
    fake.clauses = {0, 4, 6};
    plat::testing::SetImeContext(fake);
    const tessra::ImeState& ime = GetTextInputState().ime;
    EXPECT_EQ(Ime(plat::WM_IME_STARTCOMPOSITION, 0, 0), 0);
    EXPECT_EQ(ime.composing, 1);
    const auto all =
        static_cast<plat::LPARAM>(plat::GCS_COMPSTR | plat::GCS_CURSORPOS | plat::GCS_COMPCLAUSE);
    EXPECT_EQ(Ime(plat::WM_IME_COMPOSITION, 0, all), 0);
    EXPECT_EQ(std::string(ime.composition), "かんじ"_sjis);
    EXPECT_EQ(ime.compositionCursor, 2);
    EXPECT_EQ(ime.clauseCount, 3);
    EXPECT_EQ(ime.clauses[1], 4u);
    // Every composition context taken during the message is given back.
    EXPECT_EQ(plat::testing::ImeContextsHeld(), 0);
    // A composition is only shown, never typed, so the buffer stays empty.
    EXPECT_EQ(BufferHeld(), 0);
    EXPECT_EQ(Ime(plat::WM_IME_ENDCOMPOSITION, 0, 0), 0);
    EXPECT_EQ(ime.composing, 0);
    EXPECT_EQ(ime.composition[0], '\0');
}

// The result goes into the buffer as typed bytes, 4 for "漢字". The second result needs 4 bytes with
// room for only 3, so only the first kanji goes in, 2 bytes, leaving room 1.
TEST_F(TextInputTest, ResultGoesIntoTheBufferByWholeCharacters) {
    tessra::SetImeEnabled(1);
    plat::testing::FakeImeContext fake;
    fake.result = "漢字"_sjis;
    plat::testing::SetImeContext(fake);
    const auto result = static_cast<plat::LPARAM>(plat::GCS_RESULTSTR);
    Ime(plat::WM_IME_COMPOSITION, 0, result);
    EXPECT_EQ(BufferHeld(), 4);
    EXPECT_EQ(GetTextInputState().ime.composition[0], '\0');  // read again: no composition
    // With room for 3 bytes of the next 4 only the first kanji goes in, whole.
    while (tessra::CharBufferRoom() > 3) tessra::PutInputChar('a');
    Ime(plat::WM_IME_COMPOSITION, 0, result);
    EXPECT_EQ(tessra::CharBufferRoom(), 1);
    EXPECT_EQ(plat::testing::ImeContextsHeld(), 0);
}

// The state's copy holds 1023 bytes at most, for its terminating 0: 1024 'k' keep 1023, and 512
// kanji keep 1022 so that none loses its trail. A result goes into the buffer cut the same way.
TEST_F(TextInputTest, LongCompositionAndResultStayTerminated) {
    tessra::SetImeEnabled(1);
    const tessra::ImeState& ime = GetTextInputState().ime;
    std::string kanji;  // 1024 bytes: cut at 1023, the last character would lose its trail
    for (int i = 0; i < 512; ++i) kanji += "漢"_sjis;
    struct Case {
        std::string composition, result;
        size_t kept;
    };
    const Case cases[] = {
        {std::string(1024, 'k'), std::string(1024, 'r'), 1023},
        {kanji, kanji, 1022},  // whole characters only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept);
        plat::testing::FakeImeContext fake;
        fake.composition = c.composition;
        fake.result = c.result;
        plat::testing::SetImeContext(fake);
        Ime(plat::WM_IME_COMPOSITION, 0, static_cast<plat::LPARAM>(plat::GCS_COMPSTR));
        EXPECT_EQ(strnlen(ime.composition, sizeof ime.composition), c.kept);
        EXPECT_EQ(std::memcmp(ime.composition, c.composition.data(), c.kept), 0);
        Ime(plat::WM_IME_COMPOSITION, 0, static_cast<plat::LPARAM>(plat::GCS_RESULTSTR));
        EXPECT_EQ(BufferHeld(), static_cast<int>(c.kept));
        EXPECT_EQ(strnlen(ime.composition, sizeof ime.composition), c.kept);
        // A letter typed after the result stays a letter of its own.
        ASSERT_EQ(tessra::PutInputChar('a'), 0);
        uint8_t out[2];
        // last becomes -1 for each two-byte take. Ending at 'a' shows the letter came out alone,
        // not joined to a dangling lead from the result.
        int n = 0, last = 0;
        while ((n = tessra::TakeInputChar(out, 1)) != 0) last = n == 1 ? out[0] : -1;
        EXPECT_EQ(last, 'a');
    }
}

// Open, change and move notices each keep a copy of the fake's 12-byte list; the close notice
// frees it.
TEST_F(TextInputTest, CandidateListsAreKeptFreedOrLogged) {
    tessra::SetImeEnabled(1);
    const tessra::ImeState& ime = GetTextInputState().ime;
    plat::testing::FakeImeContext fake;
    fake.candidateList = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    plat::testing::SetImeContext(fake);
    for (plat::WPARAM notice :
         {plat::IMN_OPENCANDIDATE, plat::IMN_CHANGECANDIDATE, plat::IMN_SETCANDIDATEPOS}) {
        EXPECT_EQ(Ime(plat::WM_IME_NOTIFY, notice, 0), 0);
        ASSERT_NE(ime.candidateList, nullptr);
        EXPECT_EQ(std::memcmp(ime.candidateList, fake.candidateList.data(), 12), 0);
    }
    Ime(plat::WM_IME_NOTIFY, plat::IMN_CLOSECANDIDATE, 0);
    EXPECT_EQ(ime.candidateList, nullptr);

    // A failing read keeps nothing and logs the size it was given; an empty list logs that the
    // size was 0.
    fake.failingCandidateReads = 1;
    plat::testing::SetImeContext(fake);
    Ime(plat::WM_IME_NOTIFY, plat::IMN_OPENCANDIDATE, 0);
    EXPECT_EQ(ime.candidateList, nullptr);
    EXPECT_EQ(CountInLog("漢字変換候補の取得に失敗しました  BufSize:12\n"), 1);

    fake = plat::testing::FakeImeContext{};
    plat::testing::SetImeContext(fake);
    Ime(plat::WM_IME_NOTIFY, plat::IMN_OPENCANDIDATE, 0);
    EXPECT_EQ(ime.candidateList, nullptr);
    EXPECT_EQ(CountInLog("漢字変換候補のデータサイズが０でした"), 1);
    EXPECT_EQ(plat::testing::ImeContextsHeld(), 0);
    // Switching the IME off frees a kept list.
    fake.candidateList = {1, 2, 3, 4};
    plat::testing::SetImeContext(fake);
    Ime(plat::WM_IME_NOTIFY, plat::IMN_OPENCANDIDATE, 0);
    ASSERT_NE(ime.candidateList, nullptr);
    tessra::SetImeEnabled(0);
    EXPECT_EQ(ime.candidateList, nullptr);
}

TEST_F(TextInputTest, SetContextHidesTheSystemWindows) {
    tessra::SetImeEnabled(1);
    // The engine's handler passes none of the flags on. The fake records what the default
    // procedure sees, and the direct call below shows that it does.
    Ime(plat::WM_IME_SETCONTEXT, 1, static_cast<plat::LPARAM>(0xC000000Fu | 0x100));
    EXPECT_EQ(plat::testing::ImeSystemWindowFlags(), 0);
    // The default procedure itself sees them when they are passed on.
    plat::DefWindowProcA(Window(), plat::WM_IME_SETCONTEXT, 1,
                         static_cast<plat::LPARAM>(0xC000000Fu));
    EXPECT_EQ(plat::testing::ImeSystemWindowFlags(), static_cast<plat::LPARAM>(0xC000000Fu));
}

// While openStatusGuard is 1, the notice leaves the state's open flag alone. Once the guard is
// cleared, the flag is read from the context, and the guard is 0 again afterwards.
TEST_F(TextInputTest, OpenStatusIsReadAfterTheNoticeAndGuarded) {
    // The notice pumps for 2 ms of the engine's clock.
    plat::testing::UseRealClock();
    tessra::SetImeEnabled(1);
    tessra::ImeState& ime = GetTextInputState().ime;
    plat::testing::FakeImeContext fake;
    fake.open = true;
    plat::testing::SetImeContext(fake);
    ime.openStatusGuard = 1;
    EXPECT_EQ(Ime(plat::WM_IME_NOTIFY, plat::IMN_SETOPENSTATUS, 0), 0);
    EXPECT_EQ(ime.open, 0);
    ime.openStatusGuard = 0;
    EXPECT_EQ(Ime(plat::WM_IME_NOTIFY, plat::IMN_SETOPENSTATUS, 0), 0);
    EXPECT_EQ(ime.open, 1);
    EXPECT_EQ(ime.openStatusGuard, 0);
    EXPECT_EQ(plat::testing::ImeContextsHeld(), 0);
}

TEST_F(TextInputTest, ActivationClosesAndReopensAnOpenIme) {
    plat::testing::UseRealClock();
    tessra::SetImeEnabled(1);
    tessra::ImeState& ime = GetTextInputState().ime;
    plat::testing::FakeImeContext fake;
    fake.composition = "かん"_sjis;
    fake.open = true;
    plat::testing::SetImeContext(fake);
    // Drops the calls recorded so far, so the list checked below holds only what activation does.
    plat::testing::TakeImeCalls();
    // Closed: activation arms nothing.
    tessra::RequestImeReapply();
    EXPECT_EQ(ime.resetStep, 0);
    // With the state's open flag at 1, activation arms step 1. The next update carries it out,
    // saving the composition and making the recorded calls in order, and sets the step back to 0.
    ime.open = 1;
    plat::SendMessageA(Window(), plat::WM_ACTIVATE, plat::WA_ACTIVE, 0);
    EXPECT_EQ(ime.resetStep, 1);
    tessra::UpdateActiveKeyInput();
    EXPECT_EQ(ime.resetStep, 0);
    EXPECT_EQ(std::string(ime.savedComposition), "かん"_sjis);
    const std::vector<std::string> expected = {
        "ImmNotifyIME cancel", "ImmSetOpenStatus 0", "ImmSetOpenStatus 1", "ImmSetOpenStatus 1",
        "ImmSetCompositionStringA 9 " + std::string("かん"_sjis)};
    EXPECT_EQ(plat::testing::TakeImeCalls(), expected);
    EXPECT_EQ(plat::testing::ImeContextsHeld(), 0);
}

// What SDL gives reaches the key input: typed text as bytes, the input method's composition for
// the display, its result once.
TEST_F(TextInputTest, SdlTextAndCompositionReachTheKeyInput) {
    const int input = tessra::MakeKeyInputHandle(16, 0, 0, 0);
    tessra::SetActiveKeyInput(input);
    // The lock is let go so the main thread's pump passes, which need it, can deliver the injected
    // events. Four settles give them room to arrive.
    tessra::LeaveEngineLock();
    plat::testing::InjectTextInput("ｱ漢");
    for (int i = 0; i < 4; ++i) Settle();
    tessra::EnterEngineLock();
    // The UTF-8 text arrives as Shift-JIS bytes: one for the half-width kana, two for the kanji.
    EXPECT_EQ(Text(input), Bytes({0xB1, 0x8A, 0xBF}));
    tessra::SetImeEnabled(1);
    tessra::LeaveEngineLock();
    plat::testing::InjectTextEditing("かん", 2);
    for (int i = 0; i < 4; ++i) Settle();
    tessra::EnterEngineLock();
    const tessra::ImeState& ime = GetTextInputState().ime;
    // The editing event fills the composition in Shift-JIS, with the given cursor of 2. The typed
    // text stays as it was while composing.
    EXPECT_EQ(std::string(ime.composition), Bytes({0x82, 0xA9, 0x82, 0xF1}));
    EXPECT_EQ(ime.composing, 1);
    EXPECT_EQ(ime.compositionCursor, 2);
    EXPECT_EQ(ime.clauseCount, 2);  // one clause: its start and its end
    EXPECT_EQ(Text(input), Bytes({0xB1, 0x8A, 0xBF}));
    tessra::LeaveEngineLock();
    plat::testing::InjectTextInput("漢");
    for (int i = 0; i < 4; ++i) Settle();
    tessra::EnterEngineLock();
    // The result text is typed once and ends the composition, clearing it.
    EXPECT_EQ(Text(input), Bytes({0xB1, 0x8A, 0xBF, 0x8A, 0xBF}));
    EXPECT_EQ(ime.composing, 0);
    EXPECT_EQ(ime.composition[0], '\0');
}

TEST_F(TextInputTest, SeveralCompositionsInOnePumpEachLandOnce) {
    const int input = tessra::MakeKeyInputHandle(64, 0, 0, 0);
    tessra::SetActiveKeyInput(input);
    tessra::SetImeEnabled(1);
    tessra::LeaveEngineLock();
    // Longer than SDL's short editing event: it comes as the extended one.
    const char* longText = "きょうはいいてんきですねとてもながいぶん";
    // The whole long composition comes through converted, cursor 3 included.
    plat::testing::InjectTextEditing(longText, 3);
    for (int i = 0; i < 4; ++i) Settle();
    tessra::EnterEngineLock();
    EXPECT_EQ(std::string(GetTextInputState().ime.composition), tessra::SjisText(longText));
    EXPECT_EQ(GetTextInputState().ime.compositionCursor, 3);
    tessra::LeaveEngineLock();
    // A result, a new composition and its result arrive in the same pump passes. Each result is
    // typed exactly once, and no composition is left.
    plat::testing::InjectTextInput("今日は");
    plat::testing::InjectTextEditing("じ", 1);
    plat::testing::InjectTextInput("字");
    for (int i = 0; i < 8; ++i) Settle();
    tessra::EnterEngineLock();
    EXPECT_EQ(Text(input), "今日は字"_sjis);
    EXPECT_EQ(GetTextInputState().ime.composing, 0);
    // With the IME off, editing makes no message and text is typed as it comes.
    tessra::SetImeEnabled(0);
    tessra::LeaveEngineLock();
    // With the IME off the editing event is dropped, and the text event is typed as it comes.
    plat::testing::InjectTextEditing("か", 1);
    plat::testing::InjectTextInput("か");
    for (int i = 0; i < 4; ++i) Settle();
    tessra::EnterEngineLock();
    EXPECT_EQ(Text(input), "今日は字か"_sjis);
    EXPECT_EQ(GetTextInputState().ime.composing, 0);
}

}  // namespace
}  // namespace input_test
