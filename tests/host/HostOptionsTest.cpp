#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostOptions.h"
#include "host/sources/HexSource.h"
#include "host/sources/Source.h"
#include "pc/Keyboard.h"

namespace orvix {
namespace {

ParseResult Parse(std::vector<std::string> words, HostOptions& options)
{
    std::vector<const char*> argv{"orvix"};
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    return ParseHostOptions(int(argv.size()), argv.data(), options);
}

TEST(HostOptions, HostOptionsAreTakenOutWhereverTheyStandTheRestGoesToTheProgramInOrder)
{
    HostOptions o;
    const ParseResult r = Parse({"/D", "--in", "hex:90 3C 64", "-p330", "--cpu=286", "/I5", "--headless",
                                 "--", "--card", "x"},
                                o);
    ASSERT_EQ(r.action, ParseResult::Action::Run) << r.message;
    EXPECT_EQ(o.in, "hex:90 3C 64");
    EXPECT_EQ(o.cpu, CpuClass::I286);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.params, (std::vector<std::string>{"/D", "-p330", "/I5", "--card", "x"}));
}

TEST(HostOptions, EachInIsKeptInOrder)
{
    HostOptions o;
    ASSERT_EQ(Parse({"--in", "demo", "/D", "--in=raw:a b", "--in", "hex:90"}, o).action, ParseResult::Action::Run);
    EXPECT_EQ(o.in, "demo");
    EXPECT_EQ(o.moreIn, (std::vector<std::string>{"raw:a b", "hex:90"}));
    EXPECT_EQ(InputsOf(o), (std::vector<std::string>{"demo", "raw:a b", "hex:90"}));
    EXPECT_EQ(o.params, (std::vector<std::string>{"/D"}));
    HostOptions none;
    ASSERT_EQ(Parse({}, none).action, ParseResult::Action::Run);
    EXPECT_TRUE(none.moreIn.empty());
    EXPECT_EQ(InputsOf(none), (std::vector<std::string>{""}));
}

TEST(HostOptions, ValuesAreParsed)
{
    HostOptions o;
    const ParseResult r = Parse({"--card", "vrk", "--mpu-port", "300", "--mpu-irq", "5", "--mpu-fault", "late-ack",
                                 "--display", "ega", "--rate", "wire", "--keys", "enter,a,comma,f10,ctrl-break",
                                 "--dump", "json", "--dump-at", "idle", "--timeout", "2.5", "--stats"},
                                o);
    ASSERT_EQ(r.action, ParseResult::Action::Run) << r.message;
    EXPECT_EQ(o.card, CardKind::Vrk);
    EXPECT_EQ(o.mpuPort, 0x300);
    EXPECT_EQ(o.mpuIrq, 5);
    EXPECT_EQ(o.mpuFault, MpuFault::LateAck);
    EXPECT_EQ(o.display, DisplayKind::Ega);
    ASSERT_TRUE(o.rate);
    EXPECT_FALSE(o.rate->max);
    EXPECT_EQ(o.rate->bytesPerSecond, kWireBytesPerSecond);
    EXPECT_EQ(o.keys, (std::vector<uint16_t>{keys::kEnter, keys::Char('a'), keys::Char(','), keys::Function(10),
                                             keys::kCtrlBreak}));
    EXPECT_EQ(o.dump, DumpFormat::Json);
    EXPECT_EQ(o.dumpAt, DumpAt::Idle);
    EXPECT_DOUBLE_EQ(o.timeoutSeconds, 2.5);
    EXPECT_TRUE(o.stats);
}

TEST(HostOptions, BadOptionsEndWithExitCode2AndOneLine)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},           {"--card", "sb16"},    {"--mpu-port", "33G"}, {"--mpu-port", "-1"},
        {"--mpu-port", "FFFF"}, // its second port would wrap to 0
        {"--mpu-irq", "16"},   {"--mpu-irq", "x"},    {"--cpu", "486"},      {"--display", "tv"},
        {"--rate", "0"},       {"--rate", "fast"},    {"--keys", "enter,,q"}, {"--keys", "f11"},
        {"--dump", "pdf"},     {"--dump-at", "never"}, {"--timeout", "-3"},   {"--mpu-fault", "fire"},
        {"--in"},
    };
    for (const auto& words : bad) {
        HostOptions o;
        const ParseResult r = Parse(words, o);
        EXPECT_EQ(r.action, ParseResult::Action::Exit) << words[0];
        EXPECT_EQ(r.exitCode, 2) << words[0];
        EXPECT_EQ(r.message.find('\n'), r.message.size() - 1) << r.message;
    }
}

TEST(HostOptions, HelpAndVersionExitWithZero)
{
    for (const char* word : {"--help", "--version"}) {
        HostOptions o;
        const ParseResult r = Parse({word}, o);
        EXPECT_EQ(r.action, ParseResult::Action::Exit);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_FALSE(r.message.empty());
    }
}

// The help of --keys lists the names of the parser's own table, each of
// which parses, tab and backspace among them.
TEST(HostOptions, EveryKeyNameTheHelpListsIsTaken)
{
    HostOptions o;
    std::string help = Parse({"--help"}, o).message;
    for (char& c : help)
        if (c == '\n')
            c = ' ';
    const std::size_t from = help.find("a character, ");
    const std::size_t to = help.find("f1..f10; then q", from);
    ASSERT_NE(from, std::string::npos) << help;
    ASSERT_NE(to, std::string::npos) << help;
    std::string names = help.substr(from + 13, to - from - 13);
    std::vector<std::string> listed;
    for (std::size_t start = 0; start < names.size();) {
        const std::size_t comma = names.find(',', start);
        std::string name = names.substr(start, comma - start);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty())
            listed.push_back(name);
        start = comma == std::string::npos ? names.size() : comma + 1;
    }
    EXPECT_GE(listed.size(), 12u) << names;
    for (const std::string& name : listed) {
        uint16_t key = 0;
        EXPECT_TRUE(ParseKeyName(name, key)) << name;
    }
    uint16_t key = 0;
    ASSERT_TRUE(ParseKeyName("tab", key));
    EXPECT_EQ(key, keys::kTab);
    ASSERT_TRUE(ParseKeyName("backspace", key));
    EXPECT_EQ(key, keys::kBackspace);
}

TEST(Sources, HexBytesAllowBlanksAndRejectTheRest)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ParseHexBytes("903C64 3e64", bytes, error));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x64, 0x3E, 0x64}));
    EXPECT_TRUE(ParseHexBytes("", bytes, error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(ParseHexBytes("90 3", bytes, error));
    EXPECT_FALSE(ParseHexBytes("9G", bytes, error));
}

TEST(Sources, UnopenableSourcesSayWhy)
{
    std::string error;
    for (const char* source : {"raw:/nonexistent/file", "raw:/", "raw:", "tape:x", "hex:zz"}) {
        error.clear();
        SourceOptions options;
        options.name = source;
        EXPECT_EQ(OpenSource(options, error), nullptr) << source;
        EXPECT_FALSE(error.empty()) << source;
    }
}

} // namespace
} // namespace orvix
