/*
 * Feeds whole command lines to the option parser and checks the outcome it returns, run or exit
 * with a code and a message, and the HostOptions it filled in. One helper turns a list of words
 * into argv, so a case reads as it would be typed. Words that belong to the program are checked as
 * closely as the host's own, since the two share one line. The last tests go below the parser, to
 * the hex reader and to the opening of sources. Messages are mostly compared in full, so a change
 * of wording has to be made here too.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/HostOptions.h"
#include "host/sources/HexSource.h"
#include "host/sources/ParsedInputs.h"
#include "host/sources/Source.h"
#include "pc/Keyboard.h"

namespace orvix {
namespace {

// The words come by value and own the characters that argv points into, so the pointers hold for
// the whole parse and no longer. A caller may pass a braced list.
ParseResult Parse(std::vector<std::string> words, HostOptions& options)
{
    // The program's own name fills argv[0], so {"/D"} arrives with an argc of 2. No null pointer
    // follows the last word; argc alone marks the end.
    std::vector<const char*> argv{"orvix"};
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    return ParseHostOptions(int(argv.size()), argv.data(), options);
}

TEST(HostOptions, HostOptionsAreTakenOutWhereverTheyStandTheRestGoesToTheProgramInOrder)
{
    HostOptions o;
    // The first "--" ends the host's options. Were it ignored, "--card x" would be refused as an
    // unknown kind and the run would not start.
    const ParseResult r = Parse({"/D", "--in", "hex:90 3C 64", "-p330", "--cpu=286", "/I5", "--headless",
                                 "--", "--card", "x"},
                                o);
    ASSERT_EQ(r.action, ParseResult::Action::Run) << r.message;
    EXPECT_EQ(test::TextsOf(o.in), (std::vector<std::string>{"hex:90 3C 64"}));
    EXPECT_EQ(o.cpu, CpuClass::I286);
    EXPECT_TRUE(o.headless);
    // The "--" itself is dropped, while "--card" and "x" behind it arrive untouched and in their
    // places after "/I5".
    EXPECT_EQ(o.params, (std::vector<std::string>{"/D", "-p330", "/I5", "--card", "x"}));
}

TEST(HostOptions, EachInIsKeptInOrder)
{
    HostOptions o;
    // Both spellings, "--in X" and "--in=X", add to one list. The blank in "raw:a b" survives
    // because it lies inside a single argv word.
    ASSERT_EQ(Parse({"--in", "demo", "/D", "--in=raw:a b", "--in", "hex:90"}, o).action, ParseResult::Action::Run);
    EXPECT_EQ(test::TextsOf(o.in), (std::vector<std::string>{"demo", "raw:a b", "hex:90"}));
    EXPECT_EQ(o.params, (std::vector<std::string>{"/D"}));
    // With no --in the list stays empty; the parser puts no default source in it.
    HostOptions none;
    ASSERT_EQ(Parse({}, none).action, ParseResult::Action::Run);
    EXPECT_TRUE(none.in.empty());
}

TEST(HostOptions, AnInNoSourceCanReadIsRefusedBeforeAnythingOpens)
{
    // Any --in of several; the line is the one opening it would say.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--in", "hex:9"},
                                                   std::vector<std::string>{"--in", "demo", "--in=hex:9", "/D"}}) {
        HostOptions o;
        const ParseResult r = Parse(words, o);
        EXPECT_EQ(r.action, ParseResult::Action::Exit);
        EXPECT_EQ(r.exitCode, 2);
        // The line is the source's own complaint, without the "(see --help)" that ends the
        // parser's other refusals.
        EXPECT_EQ(r.message, "orvix: hex: source: odd number of hex digits\n");
    }
    // --help still wins.
    HostOptions o;
    // The exit code tells the two outcomes apart: 0 for the help, 2 had the source been refused
    // first.
    EXPECT_EQ(Parse({"--in", "tape:x", "--help"}, o).exitCode, 0);
}

TEST(HostOptions, EachSendIsKeptInOrder)
{
    HostOptions o;
    ASSERT_EQ(Parse({"--send", "identity", "--send=90 3C 64", "--send-to", "raw:/dev/midi1"}, o).action,
              ParseResult::Action::Run);
    // Each --send makes one message of its own: the name "identity" becomes six bytes and the hex
    // text three, and they are not run together into nine.
    EXPECT_EQ(o.send, (std::vector<std::vector<uint8_t>>{{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0x90, 0x3C, 0x64}}));
    ASSERT_TRUE(o.sendTo);
    EXPECT_EQ(o.sendTo->device, "/dev/midi1");
    EXPECT_EQ(o.sendTo->option, "--send-to");
    HostOptions twice;
    // Unlike --send, --send-to may stand only once; a second one is refused even though it names
    // another device.
    EXPECT_EQ(Parse({"--send", "gm-on", "--send-to", "alsa", "--send-to", "jack"}, twice).message,
              "orvix: --send-to given twice (see --help)\n");
}

TEST(HostOptions, ValuesAreParsed)
{
    HostOptions o;
    const ParseResult r = Parse({"--card", "vrk", "--mpu-port", "300", "--mpu-irq", "5", "--mpu-fault", "late-ack",
                                 "--display", "ega", "--rate", "wire", "--keys", "enter,a,comma,f10,ctrl-break",
                                 "--dump", "json", "--dump-at", "idle", "--timeout", "2.5", "--stats", "--trace-time",
                                 "wall", "--middle-c", "c3", "--history", "0"},
                                o);
    ASSERT_EQ(r.action, ParseResult::Action::Run) << r.message;
    EXPECT_EQ(o.card, CardKind::Vrk);
    // The port is read as hex without a prefix, so "300" is 0x300, or 768. The IRQ on the next
    // line is decimal.
    EXPECT_EQ(o.mpuPort, 0x300);
    EXPECT_EQ(o.mpuIrq, 5);
    EXPECT_EQ(o.mpuFault, MpuFault::LateAck);
    EXPECT_EQ(o.display, DisplayKind::Ega);
    ASSERT_TRUE(o.rate);
    // "wire" sets a definite number of bytes per second, where "max" would make max() true.
    EXPECT_FALSE(o.rate->max());
    EXPECT_EQ(o.rate->bytesPerSecond, kWireBytesPerSecond);
    // A comma separates the keys, so the comma key itself has to be spelled "comma". The order
    // typed is the order kept.
    EXPECT_EQ(o.keys, (std::vector<uint16_t>{keys::kEnter, keys::Char('a'), keys::Char(','), keys::Function(10),
                                             keys::kCtrlBreak}));
    EXPECT_EQ(o.dump, DumpFormat::Json);
    EXPECT_EQ(o.dumpAt, DumpAt::Idle);
    EXPECT_DOUBLE_EQ(o.timeoutSeconds, 2.5);
    EXPECT_TRUE(o.stats);
    EXPECT_EQ(o.traceClock, TraceClock::Wall);
    EXPECT_EQ(o.middleC, MiddleC::C3);
    // Zero is a valid count of rows and must not be taken for "not given", which yields 10,000.
    // Together with the 1,000,000 below, it covers both ends of the accepted range.
    EXPECT_EQ(o.historyRows, 0u);
    HostOptions byDefault, most;
    ASSERT_EQ(Parse({}, byDefault).action, ParseResult::Action::Run);
    EXPECT_EQ(byDefault.historyRows, 10'000u);
    ASSERT_EQ(Parse({"--history=1000000"}, most).action, ParseResult::Action::Run);
    EXPECT_EQ(most.historyRows, 1'000'000u);
}

TEST(HostOptions, AHeadlessDumpShowsTheScreenWhenTheInputIsDoneUnlessAskedForTheEnd)
{
    // Without --dump-at the dump is set to idle; the second command line shows that an explicit
    // "exit" overrides that.
    HostOptions byDefault;
    ASSERT_EQ(Parse({"--in", "hex:90", "--dump", "text"}, byDefault).action, ParseResult::Action::Run);
    EXPECT_EQ(byDefault.dumpAt, DumpAt::Idle);
    HostOptions atExit;
    ASSERT_EQ(Parse({"--dump", "text", "--dump-at", "exit"}, atExit).action, ParseResult::Action::Run);
    EXPECT_EQ(atExit.dumpAt, DumpAt::Exit);
}

TEST(HostOptions, ShortWordsStandForHelpVersionAndListOthersGoToTheProgram)
{
    HostOptions o;
    const ParseResult r = Parse({"-l", "-p330", "-i5", "-D"}, o);
    ASSERT_EQ(r.action, ParseResult::Action::Run) << r.message;
    EXPECT_TRUE(o.list);
    EXPECT_EQ(o.params, (std::vector<std::string>{"-p330", "-i5", "-D"}));

    HostOptions afterEnd;
    // Before the "--", -h or -V would end the parse with Exit, so reaching Run shows that neither
    // was acted on.
    ASSERT_EQ(Parse({"--", "-h", "-V", "-l"}, afterEnd).action, ParseResult::Action::Run);
    EXPECT_FALSE(afterEnd.list);
    EXPECT_EQ(afterEnd.params, (std::vector<std::string>{"-h", "-V", "-l"}));

    // Each short form is compared with its long form, not with fixed text, so the help and the
    // version can change without touching this test.
    for (const char* word : {"-h", "-V"}) {
        HostOptions s;
        const ParseResult shortForm = Parse({word}, s);
        HostOptions l;
        const ParseResult longForm = Parse({std::string(word) == "-h" ? "--help" : "--version"}, l);
        EXPECT_EQ(shortForm.action, ParseResult::Action::Exit) << word;
        EXPECT_EQ(shortForm.exitCode, 0) << word;
        EXPECT_EQ(shortForm.message, longForm.message) << word;
    }
}

TEST(HostOptions, WordsThatLookLikeAMistypedOptionOrAFileAreWarnedAboutAndStillGoToTheProgram)
{
    struct Case {
        std::vector<std::string> words;
        std::string warning; // empty: none
    };
    // Stray hex words are reported when they directly follow a hex source, and are joined to it in
    // the suggestion: "hex:90" with "3C" and "64" gives "hex:903C64". With "/D" in between, "3C"
    // passes without a warning, and so does whatever stands after "--".
    const Case table[] = {
        {{"-in", "demo"}, "orvix: warning: '-in' goes to the monitor as it is; did you mean --in?\n"},
        {{"-headles"}, "orvix: warning: '-headles' goes to the monitor as it is; did you mean --headless?\n"},
        {{"song.mid"}, "orvix: warning: 'song.mid' goes to the monitor as it is; did you mean --in smf:song.mid?\n"},
        {{"Song.SMF"}, "orvix: warning: 'Song.SMF' goes to the monitor as it is; did you mean --in smf:Song.SMF?\n"},
        {{"--in", "hex:90", "3C", "64", "/D"},
         "orvix: warning: '3C 64' go to the monitor as they are; did you mean --in hex:903C64?\n"},
        // The monitor's own parameters, in either form, pass without a word.
        {{"/D", "/P300", "/I5", "-p330", "-i5", "-I$A", "-D", "/in"}, ""},
        {{"--in", "hex:90", "--", "3C", "song.mid", "-in"}, ""},
        {{"--in", "hex:90", "/D", "3C"}, ""},
    };
    for (const Case& c : table) {
        HostOptions o;
        const ParseResult r = Parse(c.words, o);
        ASSERT_EQ(r.action, ParseResult::Action::Run) << c.words[0] << r.message;
        // The comparison is exact, so an empty expectation also proves that no warning was given.
        EXPECT_EQ(r.warnings, c.warning) << c.words[0];
        // The expected parameters are rebuilt from the words by dropping each --in with its value
        // and the first "--". For "--in hex:90 -- 3C song.mid -in" that leaves "3C", "song.mid"
        // and "-in". A new case using another host option, or the "--in=" form, needs this loop
        // extended.
        std::vector<std::string> params;
        bool ended = false;
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            if (c.words[i] == "--in" && !ended)
                ++i;
            else if (c.words[i] == "--" && !ended)
                ended = true;
            else
                params.push_back(c.words[i]);
        }
        EXPECT_EQ(o.params, params) << c.words[0];
    }
}

// Every command line orvix cannot run ends with exit code 2 and one line of
// its own that points to --help.
TEST(HostOptions, BadCommandLinesEndWithExitCode2AndOneLineOfOrvixsOwn)
{
    // The message holds only the middle of the line; the "orvix: " before it and the " (see
    // --help)" after it are added at the comparison.
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    // A word starting with two dashes is not taken as a value, so "--in --headless" lacks one,
    // while "-1" is taken and then fails the range check. Only the name of an unknown option is
    // quoted: "--bogus=3" is reported as "--bogus". An escape character in it is printed as the
    // two characters \e, so it does not reach the terminal as a control code.
    const Case cases[] = {
        {{"--card", "vrk", "--card=vrk"}, "--card given twice"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--bogus=3"}, "unknown option --bogus"},
        {{"--hedless"}, "unknown option --hedless; did you mean --headless?"},
        {{"--dump-a", "idle"}, "unknown option --dump-a; did you mean --dump-at?"},
        {{"--x\x1b[2J"}, "unknown option --x\\e[2J"},
        {{"--in"}, "--in needs a value: SOURCE"},
        {{"--in="}, "--in needs a value: SOURCE"},
        {{"--in", "--headless"}, "--in needs a value: SOURCE"},
        {{"--card", ""}, "--card needs a value: KIND"},
        {{"--log", ""}, "--log takes a path, or - for standard output"},
        {{"--log"}, "--log takes a path, or - for standard output"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--list=1"}, "--list takes no value"},
        {{"--card", "sb16"}, "--card: must be one of mpu401|none|vrk, not 'sb16'"},
        {{"--mpu-port", "33G"}, "--mpu-port: takes a port in hex from 0 to FFFE (such as 330), not '33G'"},
        {{"--mpu-port", "-1"}, "--mpu-port: takes a port in hex from 0 to FFFE (such as 330), not '-1'"},
        // its second port would wrap to 0
        {{"--mpu-port", "FFFF"}, "--mpu-port: takes a port in hex from 0 to FFFE (such as 330), not 'FFFF'"},
        {{"--mpu-irq", "16"}, "--mpu-irq: takes an IRQ line from 0 to 15, not '16'"},
        {{"--mpu-irq=x"}, "--mpu-irq: takes an IRQ line from 0 to 15, not 'x'"},
        {{"--cpu", "486"}, "--cpu: must be one of 186|286|386|8086, not '486'"},
        {{"--display", "tv"}, "--display: must be one of auto|vga|ega|cga|mda|hercules|mcga|pcjr, not 'tv'"},
        {{"--rate", "0"}, "--rate: takes max, wire or a number of bytes per second, not '0'"},
        {{"--rate", "fast"}, "--rate: takes max, wire or a number of bytes per second, not 'fast'"},
        {{"--keys", "enter,,q"}, "--keys: a key name is missing in 'enter,,q'"},
        {{"--keys", "f11"}, "--keys: unknown key 'f11'"},
        {{"--dump", "pdf"}, "--dump: must be text, ansi, json or html, not 'pdf'"},
        {{"--dump-at", "never"}, "--dump-at: must be exit or idle, not 'never'"},
        {{"--log-format", "xml"}, "--log-format: must be text or json, not 'xml'"},
        {{"--trace-time", "utc"}, "--trace-time: must be start, delta or wall, not 'utc'"},
        {{"--middle-c", "C6"}, "--middle-c: must be C3, C4 or C5, not 'C6'"},
        {{"--mpu-fault", "fire"}, "--mpu-fault: must be one of none|never-ready|ignore-first-reset|no-reset-ack|"
                                  "wrong-ack|late-ack|bad-version|no-version|not-ready-for-uart, not 'fire'"},
        // a deadline that far would overflow the clock
        {{"--timeout", "-3"}, "--timeout: takes a number of seconds, more than 0 and at most 1000000000, not '-3'"},
        {{"--timeout", "1e300"},
         "--timeout: takes a number of seconds, more than 0 and at most 1000000000, not '1e300'"},
        {{"--timeout", "nan"}, "--timeout: takes a number of seconds, more than 0 and at most 1000000000, not 'nan'"},
        {{"--history", "1000001"}, "--history: takes a number of rows from 0 to 1000000, not '1000001'"},
        {{"--history", "-1"}, "--history: takes a number of rows from 0 to 1000000, not '-1'"},
        {{"--history", "1e4"}, "--history: takes a number of rows from 0 to 1000000, not '1e4'"},
        // The first fault is the one reported.
        {{"--bogus", "--in"}, "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        HostOptions o;
        const ParseResult r = Parse(c.words, o);
        EXPECT_EQ(r.action, ParseResult::Action::Exit);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.message, "orvix: " + std::string(c.message) + " (see --help)\n");
    }
}

// The help of --keys lists the names of the parser's own table, each of
// which parses, tab and backspace among them.
TEST(HostOptions, EveryKeyNameTheHelpListsIsTaken)
{
    HostOptions o;
    std::string help = Parse({"--help"}, o).message;
    // The list of names may wrap over several lines of the help, so line ends become blanks, which
    // the trimming below removes.
    for (char& c : help)
        if (c == '\n')
            c = ' ';
    const std::size_t from = help.find("a character, ");
    // If the first marker is missing, this search starts past the end and finds nothing, so both
    // results can be checked afterwards.
    const std::size_t to = help.find("f1..f10; then q", from);
    // Both markers must be found before the cut below, whose unsigned arithmetic would otherwise
    // wrap and pick out unrelated text.
    ASSERT_NE(from, std::string::npos) << help;
    ASSERT_NE(to, std::string::npos) << help;
    // 13 is the length of the first marker, "a character, ", so the cut begins at the first key
    // name.
    std::string names = help.substr(from + 13, to - from - 13);
    std::vector<std::string> listed;
    for (std::size_t start = 0; start < names.size();) {
        const std::size_t comma = names.find(',', start);
        // After the last comma the search gives npos; the count is then huge, and substr stops at
        // the end of the text.
        std::string name = names.substr(start, comma - start);
        // A piece made of blanks alone is erased whole here, the next line copes with the empty
        // string, and the piece is then skipped.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        if (!name.empty())
            listed.push_back(name);
        start = comma == std::string::npos ? names.size() : comma + 1;
    }
    // A minimum count keeps the loop below from passing on an empty or badly cut list.
    EXPECT_GE(listed.size(), 12u) << names;
    for (const std::string& name : listed) {
        uint16_t key = 0;
        EXPECT_TRUE(ParseKeyName(name, key)) << name;
    }
    // The loop above shows only that names are accepted; these two are also checked for the key
    // they give.
    uint16_t key = 0;
    ASSERT_TRUE(ParseKeyName("tab", key));
    EXPECT_EQ(key, keys::kTab);
    ASSERT_TRUE(ParseKeyName("backspace", key));
    EXPECT_EQ(key, keys::kBackspace);
}

TEST(HostOptions, ValuesMayLookLikeProgramParametersOrStartWithADash)
{
    HostOptions o;
    // Neither a lone "-" nor "-,/" is mistaken for an option or a program parameter once an option
    // is waiting for its value. In "--capture a=b.mid" the equals sign belongs to the path, as
    // only a word that is itself an option is split there.
    const ParseResult r = Parse({"--log", "-", "--keys", "-,/", "--in=raw:-", "--capture", "a=b.mid", "/D"}, o);
    ASSERT_EQ(r.action, ParseResult::Action::Run) << r.message;
    EXPECT_EQ(o.logPath, "-");
    EXPECT_EQ(o.keys, (std::vector<uint16_t>{keys::Char('-'), keys::Char('/')}));
    EXPECT_EQ(test::TextsOf(o.in), (std::vector<std::string>{"raw:-"}));
    EXPECT_EQ(o.capture, "a=b.mid");
    EXPECT_EQ(o.params, (std::vector<std::string>{"/D"}));

    // A switch without a value may be repeated, whereas a second --card is refused.
    HostOptions twice;
    ASSERT_EQ(Parse({"--headless", "--stats", "--headless"}, twice).action, ParseResult::Action::Run);
    EXPECT_TRUE(twice.headless);
}

TEST(HostOptions, HelpAndVersionExitWithZeroWhateverElseIsWrong)
{
    // In "--keys -h" the help is given even though -h stands where a value is due. The last case
    // has both -h and --version, and the help is what is printed.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"--help"}, {"--in", "demo", "--bogus", "--help"}, {"--keys", "-h"}, {"--card", "x", "-h", "--version"}}) {
        HostOptions o;
        const ParseResult r = Parse(words, o);
        EXPECT_EQ(r.action, ParseResult::Action::Exit) << words[0];
        EXPECT_EQ(r.exitCode, 0) << words[0];
        EXPECT_EQ(r.message.rfind("Usage: orvix ", 0), 0u) << r.message;
    }
    HostOptions o;
    // The --in without a value would by itself end with code 2.
    const ParseResult r = Parse({"--version", "--in"}, o);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.message.rfind("orvix ", 0), 0u) << r.message;
    // The first line end must also be the last character, so the version is exactly one line.
    EXPECT_EQ(r.message.find('\n'), r.message.size() - 1) << r.message;
}

// The help fits an 80-column terminal, a section at a time on 24 rows, and
// lists every option at the start of a line, as the man page and the
// completion are checked against.
TEST(HostOptions, HelpFits80ColumnsInSectionsOfAScreenEach)
{
    HostOptions o;
    const std::string help = Parse({"--help"}, o).message;
    EXPECT_EQ(help.rfind("Usage: orvix [host options] [--] [/D] [/Pnnn] [/In]\n", 0), 0u) << help;
    std::istringstream lines(help);
    std::string line;
    int sectionLines = 0;
    std::string options;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        // An empty line passes too: the search gives npos, and size() - 1 wraps to the same value.
        EXPECT_EQ(line.find_last_not_of(' '), line.size() - 1) << "trailing blanks: '" << line << "'";
        // A blank line ends a section and restarts the count. The limit of 23 lines leaves one row
        // of the 24 free.
        sectionLines = line.empty() ? 0 : sectionLines + 1;
        EXPECT_LE(sectionLines, 23) << "a section longer than a 24-row screen, at: " << line;
        // Only lines indented by exactly two blanks before the dashes name an option. From "
        // --list, -l" the cut runs from position 2 to the comma at 8 and gives "--list".
        if (line.rfind("  --", 0) == 0)
            options += line.substr(2, line.find_first_of(" ,", 2) - 2) + " ";
    }
    // The list fixes the order as well as the names, so an option added, moved or renamed has to
    // be changed here too. Each name is followed by a blank, the last one included.
    EXPECT_EQ(options, "--in --list --rate --capture --force --card --mpu-port --mpu-irq --mpu-fault --cpu "
                       "--display --history --headless --keys --dump --dump-at --timeout --log --log-format --stats --ignore --channels "
                       "--trace --trace-format --trace-time --middle-c --thru --send --send-to "
                       "--help --version ");
    for (const char* shown : {"--help, -h", "--version, -V", "--list, -l", "/D", "/Pnnn", "/In", "mpu401|none|vrk",
                              "auto|vga|ega|cga|mda|hercules|mcga|pcjr", "186|286|386|8086"})
        EXPECT_NE(help.find(shown), std::string::npos) << shown;
}

TEST(Sources, HexBytesAllowBlanksAndRejectTheRest)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ParseHexBytes("903C64 3e64", bytes, error));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x64, 0x3E, 0x64}));
    // Empty text is valid and replaces the five bytes left from the call before; they are not
    // added to.
    EXPECT_TRUE(ParseHexBytes("", bytes, error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(ParseHexBytes("90 3", bytes, error));
    EXPECT_FALSE(ParseHexBytes("9G", bytes, error));
    // A comma with a blank after it counts as one gap, not as a missing byte.
    EXPECT_TRUE(ParseHexBytes("90,3C, 64", bytes, error));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    // Digits never pair across a separator.
    for (const char* split : {"1,2", "90 3 C64", "9\t0"}) {
        // Cleared each time, so a message left by an earlier case cannot satisfy the search below.
        // All three texts have an even number of digits, so a parser that only counted digits
        // would accept them.
        error.clear();
        EXPECT_FALSE(ParseHexBytes(split, bytes, error)) << split;
        EXPECT_NE(error.find("each byte is two hex digits together"), std::string::npos) << error;
    }
}

TEST(Sources, UnopenableSourcesSayWhy)
{
    std::string error;
    // The second path exists but is a directory, so a source has to be refused for more than a
    // missing file.
    for (const char* source : {"raw:/nonexistent/file", "raw:/"}) {
        error.clear();
        SourceOptions options;
        options.inputs = test::Inputs({source});
        EXPECT_EQ(OpenSource(options, error), nullptr) << source;
        EXPECT_FALSE(error.empty()) << source;
    }
}

} // namespace
} // namespace orvix
