/*
 * Checks the decoding of terminal input bytes into the key words a PC BIOS would return. Feed
 * turns bytes into keys and holds back an unfinished sequence; Flush, the caller's timeout,
 * resolves what is held. A table covers single inputs with a fresh decoder each. The later tests
 * keep one decoder across calls, or look at overlong input, learned sequences and the code page
 * lookup.
 */
#include "host/terminal/Keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include <string>
#include <vector>

#include "pc/Keyboard.h"

namespace orvix {
namespace {

std::vector<KeyEvent> Decode(KeyDecoder& decoder, const std::string& bytes, bool flush = true)
{
    std::vector<KeyEvent> out;
    // The length is passed along because the input may contain zero bytes, as a line break
    // condition does.
    decoder.Feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, out);
    // Without the flush a lone Esc stays pending, since it may be the start of a longer sequence.
    if (flush)
        decoder.Flush(out);
    return out;
}

std::vector<KeyEvent> Decode(const std::string& bytes)
{
    KeyDecoder decoder;
    return Decode(decoder, bytes);
}

// The high byte is the scan code and the low byte the character: 1E61h is scan code 1Eh with 'a'.
// Keys without a character, such as F11 (8500h), have a zero low byte.
KeyEvent K(uint16_t key) { return KeyEvent::Of(key); }

struct Case {
    const char* name;
    std::string bytes;
    std::vector<KeyEvent> keys;
};

// Shown by name, not as the bytes of the record.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class KeyTable : public testing::TestWithParam<Case> {};

TEST_P(KeyTable, DecodesToPcKeyWords)
{
    EXPECT_EQ(Decode(GetParam().bytes), GetParam().keys) << GetParam().name;
}

// Some literals are split because a hex escape takes in every hex digit that follows: "\xff"
// joined to "a" would be one escape, not two bytes. The break sequence gives its length, or the
// string would end at the first zero. In modified keys the second parameter is 1 plus Shift 1, Alt
// 2, Ctrl 4, so 5 is Ctrl and 3 is Alt.
const Case kCases[] = {
    {"printables carry the US scan code", "aZ1 ~", {K(0x1E61), K(0x2C5A), K(0x0231), K(0x3920), K(0x297E)}},
    {"Enter", "\r", {K(keys::kEnter)}},
    {"Tab", "\t", {K(keys::kTab)}},
    {"Backspace as DEL and as BS", "\x7f\x08", {K(keys::kBackspace), K(keys::kBackspace)}},
    {"Ctrl-C is 3", "\x03", {K(keys::kCtrlC)}},
    {"Ctrl-A and Ctrl-Z", "\x01\x1a", {K(0x1E01), K(0x2C1A)}},
    {"Ctrl-\\ is Ctrl-Break", "\x1c", {KeyEvent::CtrlBreak()}},
    {"a break on the line (PARMRK)", std::string("\xff\x00\x00", 3), {KeyEvent::CtrlBreak()}},
    {"PARMRK escaped FFh is no key", "\xff\xff" "a", {K(0x1E61)}},
    {"Esc alone", "\x1b", {K(keys::kEsc)}},
    {"Esc Esc", "\x1b\x1b", {K(keys::kEsc), K(keys::kEsc)}},
    {"cursor keys, normal and application mode", "\x1b[A\x1b[B\x1bOC\x1bOD",
     {K(keys::kUp), K(keys::kDown), K(keys::kRight), K(keys::kLeft)}},
    {"editing keys", "\x1b[H\x1b[F\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~",
     {K(keys::kHome), K(keys::kEnd), K(keys::kInsert), K(keys::kDelete), K(keys::kPageUp), K(keys::kPageDown),
      K(keys::kHome), K(keys::kEnd)}},
    {"F1-F4 (SS3) and F5-F12 (VT220)", "\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[23~\x1b[24~",
     {K(keys::Function(1)), K(keys::Function(4)), K(keys::Function(5)), K(keys::Function(10)), K(0x8500),
      K(0x8600)}},
    {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {K(keys::Function(1)), K(keys::Function(5))}},
    {"modified keys: Ctrl-Left, Alt-Up, Shift-F1, Ctrl-F10", "\x1b[1;5D\x1b[1;3A\x1b[1;2P\x1b[21;5~",
     {K(0x7300), K(0x9800), K(0x5400), K(0x6700)}},
    {"Shift-Tab", "\x1b[Z", {K(0x0F00)}},
    {"Alt-letter and Alt-digit", "\x1bx\x1b" "1", {K(0x2D00), K(0x7800)}},
    {"Esc then a key that has no Alt form", "\x1b\r", {K(keys::kEsc), K(keys::kEnter)}},
    {"UTF-8 characters of code page 437", "\xc3\xa9\xe2\x96\x91", {K(0x0082), K(0x00B0)}},
    {"UTF-8 outside code page 437 is dropped", "\xe2\x82\xac" "a", {K(0x1E61)}},
    {"invalid UTF-8 is dropped", "\xc3" "a\x80" "b", {K(0x1E61), K(0x3062)}},
    {"mouse and focus reports are no keys", "\x1b[I\x1b[<0;1;1M" "a", {K(0x1E61)}},
    {"CSI u: Ctrl-a, and Ctrl with Pause is Ctrl-Break", "\x1b[97;5u\x1b[57362;5u",
     {K(0x1E01), KeyEvent::CtrlBreak()}},
};

// GoogleTest wants unique names made of letters, digits and underscores, so other characters are
// dropped and the index is added: "Ctrl-C is 3" becomes CtrlCis3_4. The cast matters because
// isalnum is undefined for negative values.
INSTANTIATE_TEST_SUITE_P(Keys, KeyTable, testing::ValuesIn(kCases), [](const testing::TestParamInfo<Case>& param) {
    std::string name;
    for (const char* c = param.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
    return name + "_" + std::to_string(param.index);
});

TEST(KeyDecoder, SequenceSplitAcrossReadsIsOneKey)
{
    KeyDecoder decoder;
    EXPECT_TRUE(Decode(decoder, "\x1b", false).empty());
    EXPECT_TRUE(decoder.Pending());
    EXPECT_TRUE(Decode(decoder, "[1;", false).empty());
    EXPECT_EQ(Decode(decoder, "5C", false), std::vector{K(0x7400)});
    EXPECT_FALSE(decoder.Pending());
    // A split UTF-8 character likewise.
    EXPECT_TRUE(Decode(decoder, "\xc3", false).empty());
    // The first byte alone gives no key; C3 A9 together are U+00E9, which is 82h in code page 437.
    EXPECT_EQ(Decode(decoder, "\xa9", false), std::vector{K(0x0082)});
}

TEST(KeyDecoder, UnfinishedSequenceAtTheTimeoutIsEscAndKeys)
{
    KeyDecoder decoder;
    EXPECT_TRUE(Decode(decoder, "\x1b[1", false).empty());
    std::vector<KeyEvent> out;
    decoder.Flush(out);
    // The held bytes come out one by one: Esc, then '[' and '1' as ordinary keys, not as Alt with
    // '['.
    EXPECT_EQ(out, (std::vector{K(keys::kEsc), K(0x1A5B), K(0x0231)}));
    EXPECT_FALSE(decoder.Pending());
}

TEST(KeyDecoder, OverlongSequenceDoesNotBlockLaterKeys)
{
    const std::string junk = "\x1b[" + std::string(100, '1');
    const auto out = Decode(junk + "\x1b[A" + "q");
    // An assertion that ends the test is needed here, because size() - 2 would wrap round on a
    // shorter list. What the junk itself decodes to is left open.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[out.size() - 2], K(keys::kUp));
    EXPECT_EQ(out.back(), K(0x1071));
}

TEST(KeyDecoder, LearnedSequenceComesFirst)
{
    KeyDecoder decoder;
    decoder.AddSequence("\x1b[11^", keys::Function(1)); // not what the built-in rules make of it
    // By the pattern of the next check, 11 with ^ would be Ctrl-F1, so plain F1 shows that the
    // learned entry wins. Sequences not learned still go through the built-in rules.
    EXPECT_EQ(Decode(decoder, "\x1b[11^"), std::vector{K(keys::Function(1))});
    EXPECT_EQ(Decode(decoder, "\x1b[12^"), std::vector{K(0x5F00)}); // rxvt Ctrl-F2
}

TEST(KeyDecoder, Cp437FromUnicodeIsTheInverse)
{
    EXPECT_EQ(Cp437FromUnicode(U'A'), 'A');
    EXPECT_EQ(Cp437FromUnicode(U'\u2551'), 0xBA);
    EXPECT_EQ(Cp437FromUnicode(U'\u00A0'), 0xFF);
    // Zero is the answer for a character with no place in the code page.
    EXPECT_EQ(Cp437FromUnicode(U'\u20AC'), 0); // the euro sign is not in code page 437
}

} // namespace
} // namespace orvix
