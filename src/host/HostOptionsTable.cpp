/*
 * Builds the one table that drives both the reading of host options and the text of --help. A
 * row's check sees the typed text first and may rewrite it into the form the conversion expects,
 * such as a name into its enum's number or hex into decimal. The row's store then puts the
 * converted value into HostOptions. Both answer with an empty string for success and with the
 * reason for a refusal otherwise. Rows without a check, such as those for sources, targets and
 * keys, leave any parsing to the store. HostHelp walks the same rows in order, so their order here
 * is the order the user reads.
 */
#include "host/HostOptionsTable.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "host/HelpText.h"
#include "host/Visible.h"
#include "host/send/SendBytes.h"
#include "host/terminal/FrozenView.h"
#include "host/terminal/PaneHistory.h"
#include "host/terminal/Terminal.h"
#include "host/thru/ThruTarget.h"
#include "pc/DisplayProfile.h"
#include "pc/Keyboard.h"
#include "pc/Mpu401.h"

namespace orvix {

namespace {

// The highest base whose status port, kStatusOffset above it, still fits in 16 bits.
constexpr unsigned kHighestPort = 0xFFFF - mpu::kStatusOffset; // the card also takes the port above its base
// Nine digits long, which is why RateValue accepts up to nine and no more.
constexpr unsigned kHighestRate = 100'000'000;
// Longer would overflow the clock's deadline; no run waits this long.
constexpr double kLongestTimeout = 1e9;

const std::map<std::string, CardKind> kCards = {
    {"mpu401", CardKind::Mpu401}, {"vrk", CardKind::Vrk}, {"none", CardKind::None}};
const std::map<std::string, CpuClass> kCpus = {
    {"8086", CpuClass::I8086}, {"186", CpuClass::I186}, {"286", CpuClass::I286}, {"386", CpuClass::I386}};
// DumpFormat::None has no name here: it is what HostOptions starts with, and leaving --dump out is
// the way to get it.
const std::map<std::string, DumpFormat> kDumps = {
    {"text", DumpFormat::Text}, {"ansi", DumpFormat::Ansi}, {"json", DumpFormat::Json}, {"html", DumpFormat::Html}};
const std::map<std::string, LogFormat> kLogFormats = {{"text", LogFormat::Text}, {"json", LogFormat::Json}};
const std::map<std::string, TraceFormat> kTraceFormats = {{"text", TraceFormat::Text}, {"json", TraceFormat::Json}};
const std::map<std::string, TraceClock> kTraceClocks = {
    {"start", TraceClock::Start}, {"delta", TraceClock::Delta}, {"wall", TraceClock::Wall}};
// Lookup is by exact case, so both spellings are listed. The refusal for --middle-c is written out
// by hand, because Choices would print each note twice.
const std::map<std::string, MiddleC> kMiddleCs = {{"C3", MiddleC::C3}, {"C4", MiddleC::C4}, {"C5", MiddleC::C5},
                                                  {"c3", MiddleC::C3}, {"c4", MiddleC::C4}, {"c5", MiddleC::C5}};
const std::map<std::string, DumpAt> kDumpAts = {{"exit", DumpAt::Exit}, {"idle", DumpAt::Idle}};

// The names of --keys besides single characters and f1 to f10, in the
// order the help lists them.
struct KeyName {
    std::string_view name;
    uint16_t key;
};
// "comma" and "space" need names because neither can be typed as a character: a comma separates
// the list in ParseKeyList, and ParseKeyName takes single characters only above 20h.
constexpr std::array<KeyName, 12> kKeyNames{{
    {"esc", keys::kEsc},     {"enter", keys::kEnter},         {"space", keys::kSpace},
    {"tab", keys::kTab},     {"backspace", keys::kBackspace}, {"comma", keys::Char(',')},
    {"ctrl-c", keys::kCtrlC}, {"ctrl-break", keys::kCtrlBreak}, {"up", keys::kUp},
    {"down", keys::kDown},   {"left", keys::kLeft},           {"right", keys::kRight},
}};

// The help of --keys, from the table (the help fills the lines).
std::string KeysHelp()
{
    std::string text = "Keys typed one at a time whenever the machine goes idle after its input ended, "
                       "comma-separated: a character, ";
    // Each name is followed by a comma without a test for the last one, since f1..f10 comes after
    // them.
    for (const KeyName& entry : kKeyNames)
        text.append(entry.name).append(", ");
    return text + "f1..f10; then q each time (default: q)";
}

// The table's names joined with '|', for the help and the refusals. The order is the map's sorted
// one, not the order written above: kCpus gives 186|286|386|8086.
std::string Choices(const auto& table)
{
    std::string out;
    for (const auto& [name, value] : table)
        out += (out.empty() ? "" : "|") + name;
    return out;
}

// The table of names that `names` ("a|b|c") lists, each parsed by `parse`.
template <class Value, class Parse>
std::map<std::string, Value> TableOf(const std::string& names, Parse parse)
{
    std::map<std::string, Value> table;
    std::size_t start = 0;
    while (start <= names.size()) {
        // With no further bar the end is clamped to the string's size, which makes the next start
        // one past it and ends the loop. For "a|b" the start goes 0, 2, 4 against a size of 3,
        // giving "a" and then "b".
        const std::size_t bar = std::min(names.find('|', start), names.size());
        const std::string name = names.substr(start, bar - start);
        // A name that the parser does not know is left out of the table, and Choice then refuses
        // it like any other unknown word.
        if (Value value{}; parse(name, value))
            table.emplace(name, value);
        start = bar + 1;
    }
    return table;
}

// The reason without the option's name, which TakeValues puts in front: "--cpu: must be one of
// 186|286|386|8086, not 'z80'". The value goes through Visible because it is whatever the user
// typed.
std::string Refusal(const std::string& what, const std::string& value)
{
    return what + ", not '" + Visible(value) + "'";
}

// Turns one of the table's names into its value; anything else (a number
// too) is refused: "`what`, not 'VALUE'".
template <class Value>
ValueCheck Choice(const std::map<std::string, Value>& table, const std::string& what)
{
    CLI::CheckedTransformer convert(table);
    // The table is captured by value because some tables, such as those of faults and displays,
    // are locals of HostOptionTable and are gone when the check runs. The lookup comes before the
    // conversion because CheckedTransformer on its own also accepts a value that is already one of
    // the mapped numbers. After the conversion `value` holds the enum's number as text, which the
    // store reads back.
    return [table, what, convert](std::string& value) {
        if (!table.contains(value))
            return Refusal(what, value);
        return convert(value);
    };
}

// The inner check, with a message of our own.
ValueCheck Explained(CLI::Validator inner, std::string what)
{
    // Only whether the inner validator complained matters: its own text is dropped and `what` is
    // shown in its place.
    return [inner, what](std::string& value) {
        const std::string failed = inner(value);
        return failed.empty() ? failed : Refusal(what, value);
    };
}

// A number in hex, up to `highest`, turned into decimal.
ValueCheck Hex(unsigned highest, std::string what)
{
    return [highest, what](std::string& value) {
        // At most eight digits, so that the number fits in 32 bits and stoul can neither overflow
        // nor throw. The digit test also keeps out a sign, blanks and a 0x prefix, which stoul
        // would accept.
        const bool digits = !value.empty() && value.size() <= 8 &&
                            value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (!digits || std::stoul(value, nullptr, 16) > highest)
            return Refusal(what, value);
        // The store converts the text as an ordinary number, so it has to be decimal by then:
        // "330" becomes "816". Left as it was, it would be read as three hundred and thirty.
        value = std::to_string(std::stoul(value, nullptr, 16));
        return std::string();
    };
}

// A number in upper-case hex digits.
std::string HexDigits(unsigned value)
{
    // Eight digits for a 32-bit value and the terminator.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%X", value);
    return digits;
}

// max (as 0), wire (as its bytes a second) or a number of bytes a second.
ValueCheck RateValue()
{
    // The 0 that stands for max comes from this check alone: a typed 0 fails the lower bound
    // below, so the store of --rate can take 0 to mean max without doubt.
    return [](std::string& value) {
        if (value == "max") {
            value = "0";
            return std::string();
        }
        if (value == "wire") {
            value = std::to_string(kWireBytesPerSecond);
            return std::string();
        }
        // Nine digits at most keep stoul in range; the limit itself is tested after that, so
        // 100000000 passes and 100000001 is refused.
        const bool digits = !value.empty() && value.size() <= 9 &&
                            value.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stoul(value) >= 1 && std::stoul(value) <= kHighestRate)
            return std::string();
        return Refusal("takes max, wire or a number of bytes per second", value);
    };
}

// A number of seconds above 0 and up to kLongestTimeout.
ValueCheck Seconds()
{
    return [](std::string& value) {
        char* end = nullptr;
        // strtod leaves `end` at the first character it did not read, so "5s" is refused for its
        // tail. For an empty value it is not called and `end` stays null, which is why the test
        // below asks for empty before it looks at *end.
        const double seconds = value.empty() ? 0 : std::strtod(value.c_str(), &end);
        // strtod also reads "nan" and "inf". A NaN would slip past both comparisons, as each is
        // false for it, so isfinite has to be asked too.
        if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > kLongestTimeout)
            return Refusal("takes a number of seconds, more than 0 and at most 1000000000", value);
        return std::string();
    };
}

// Rows of the panes' history: 0 to PaneHistory::kMostRows.
ValueCheck HistoryRows()
{
    return [](std::string& value) {
        // Seven digits at most, so that stoul cannot overflow before the limit is compared. Unlike
        // a rate, 0 is a valid answer here and means no history.
        const bool digits =
            !value.empty() && value.size() <= 7 && value.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stoul(value) <= PaneHistory::kMostRows)
            return std::string();
        return Refusal("takes a number of rows from 0 to " + std::to_string(PaneHistory::kMostRows), value);
    };
}

// Key names, comma-separated; false with the first unknown one in `bad`.
bool ParseKeyList(const std::string& list, std::vector<uint16_t>& keys, std::string& bad)
{
    // The list replaces what `keys` held. After a failure it keeps the keys read before the bad
    // name, which does no harm in Keys because a refused value ends the command line.
    keys.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // A comma at the end makes `start` equal to the size, where substr is still legal and
        // gives an empty name. So "a,", "a,,b" and an empty list each reach ParseKeyName with an
        // empty name, which it refuses, leaving `bad` empty as the sign of a missing name.
        const std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
        uint16_t key = 0;
        if (!ParseKeyName(name, key)) {
            bad = name;
            return false;
        }
        keys.push_back(key);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// --- Where the values go --------------------------------------------------

// The value, converted as CLI11 converts it, into a member.
template <class Value>
ValueStore Into(Value HostOptions::*member)
{
    // The member's type picks the conversion: a path is taken as text, the timeout as a double,
    // and an enum from the number that Choice left in place of the name. Ranges are the check's
    // business, as nothing is tested here.
    return [member](const CLI::Option& option, HostOptions& options) {
        options.*member = option.as<Value>();
        return std::string();
    };
}

// A flag: set when given.
ValueStore Set(bool HostOptions::*member)
{
    // The option is not read, as TakeValues calls the store only for options that were given.
    return [member](const CLI::Option&, HostOptions& options) {
        options.*member = true;
        return std::string();
    };
}

// A --thru or --send-to target; `option` names it in what goes wrong later.
ValueStore Target(std::optional<ThruTarget> HostOptions::*member, std::string option)
{
    return [member, option](const CLI::Option& given, HostOptions& options) {
        // Parsed into a local, so that the member stays as it was unless the whole target is good.
        ThruTarget target;
        std::string error;
        if (!ParseThruTarget(given.as<std::string>(), target, error)) {
            // The option's name is put in front of the reason by the caller.
            const std::size_t from = error.rfind("--thru: ", 0) == 0 ? 8 : error.rfind("--thru ", 0) == 0 ? 7 : 0;
            // Cuts off "--thru: " (8 characters) or "--thru " (7), whichever the reason begins
            // with; a reason with neither is kept whole. Without the cut --send-to would be
            // refused under two names, its own and that of --thru.
            return error.substr(from);
        }
        target.option = option;
        options.*member = std::move(target);
        return std::string();
    };
}

// A list read by one of the filter's parsers, which gives its own reason.
ValueStore Filter(bool (*parse)(const std::string&, uint16_t&, std::string&), uint16_t FilterSettings::*member)
{
    // The parser writes straight into the filter's member. Its text counts only when it returns
    // false, so anything it left in `error` on success is ignored.
    return [parse, member](const CLI::Option& given, HostOptions& options) {
        std::string error;
        return parse(given.as<std::string>(), options.filter.*member, error) ? std::string() : error;
    };
}

// Adds one source for each --in, in the order of the command line. The text in `error` is returned
// in either case, so ParseInputPlan has to leave it empty when it gives a plan: anything in it
// refuses the option.
ValueStore Input()
{
    return [](const CLI::Option& given, HostOptions& options) {
        std::string error;
        std::optional<InputPlan> input = ParseInputPlan(given.as<std::string>(), error);
        if (input)
            options.in.push_back(std::move(*input));
        return error;
    };
}

ValueStore Keys()
{
    return [](const CLI::Option& given, HostOptions& options) {
        const std::string list = given.as<std::string>();
        std::string bad;
        if (ParseKeyList(list, options.keys, bad))
            return std::string();
        // An empty `bad` means that two commas met or one stood at an end, so the whole list is
        // quoted, there being no name to show.
        return bad.empty() ? "a key name is missing in '" + Visible(list) + "'" : "unknown key '" + Visible(bad) + "'";
    };
}

ValueStore SendBytes()
{
    return [](const CLI::Option& given, HostOptions& options) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!ParseSendBytes(given.as<std::string>(), bytes, error))
            return error;
        // Each --send stays an entry of its own instead of being joined to the one before, which
        // keeps their order and their bounds.
        options.send.push_back(std::move(bytes));
        return std::string();
    };
}

// The second line starts with blanks, and FormatHelp keeps such lines as they are instead of
// filling them into the paragraph.
constexpr const char* kUsage = "Usage: orvix [host options] [--] [/D] [/Pnnn] [/In]\n"
                               "       orvix --list | --help | --version\n";

} // namespace

// Three forms are tried in turn: one printable character, a name from kKeyNames in its exact case,
// then f1 to f10. The single character comes first, so "f" alone is the letter and not an
// unfinished function key. `key` is written only on success.
bool ParseKeyName(const std::string& name, uint16_t& key)
{
    // Both bounds are exclusive: 21h to 7Eh pass, so a blank, control characters and bytes from
    // 7Fh up do not.
    if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7F) {
        key = keys::Char(uint8_t(name[0]));
        return true;
    }
    for (const KeyName& entry : kKeyNames)
        if (entry.name == name) {
            key = entry.key;
            return true;
        }
    // One or two characters, all digits, follow the f, so stoi cannot throw. "f10" gives 10, while
    // "f0" and "f11" pass this test and fail the range below.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        name.find_first_not_of("0123456789", 1) == std::string::npos) {
        const int n = std::stoi(name.substr(1));
        if (n >= 1 && n <= 10) {
            key = keys::Function(n);
            return true;
        }
    }
    return false;
}

// Rows of one section must stand together, because HostHelp opens a new section whenever the title
// changes. A row without a placeholder is a flag and takes no value. A row without a store is
// handled in ReadWords, which takes it for --help by name and for --version otherwise, so a new
// option needs a store. The fields of a row have to be named in the order HostOption declares
// them.
std::vector<HostOption> HostOptionTable()
{
    // Built from the same string of names that the help prints, so that what is listed and what is
    // accepted cannot drift apart.
    const auto faults = TableOf<MpuFault>(MpuFaultNames(), ParseMpuFault);
    // The values are int and not DisplayKind because "auto" needs one that is no adapter. It gets
    // -1, which the store of --display turns back into an empty optional.
    auto displays = TableOf<int>(DisplayKindNames(), [](const std::string& name, int& kind) {
        DisplayKind k{};
        const bool known = ParseDisplayKind(name, k);
        // Set even for an unknown name, which is harmless because TableOf drops the entry when the
        // result is false.
        kind = int(k);
        return known;
    });
    displays.emplace("auto", -1);
    // The options start from kDefaultHistoryRows while the help quotes PaneHistory's own figure;
    // this keeps the two equal.
    static_assert(kDefaultHistoryRows == PaneHistory::kDefaultRows);

    // The names of each section, in the order --help lists them.
    const std::string input = "Input", replay = "Replay and capture", pc = "The modelled PC",
                      terminal = "The terminal", headless = "Headless runs", logs = "Logs and counts",
                      filters = "Filters, trace and thru", asking = "Asking a device", help = "Help";
    // Used by ReadWords when no value follows, and put after the option's name: "--log takes a
    // path, or - for standard output". A lone "-" is not an option word, so it does count as the
    // value.
    const std::string pathOrStdout = "takes a path, or - for standard output";

    return {
        {.name = "--in", .placeholder = "SOURCE", .section = input,
         .help = "MIDI input (default: ALSA, else JACK):\n"
                 "  demo, the built-in stream;\n"
                 "  hex:BYTES, a few bytes in hex;\n"
                 "  raw:PATH, a file (paced by --rate), standard input (-, not a terminal), a FIFO "
                 "(headless, the end of its first writer ends the input; in a terminal it stays open "
                 "for every new writer until the run ends), or a device such as a "
                 "pseudo-terminal (live: each byte as it arrives);\n"
                 "  smf:PATH, a Standard MIDI File in real time;\n"
                 "  serial:DEVICE[@BAUD], a serial line, raw 8N1, 31250 baud by default;\n"
                 "  rawmidi:DEVICE (as PORT, or C,D), a card's raw MIDI device, big dumps whole;\n"
                 "  alsa[:PORT], jack[:PORT]: PORT is a number --list shows, or a name or part of one; "
                 "without it, orvix's own port, also connected to the hardware.\n"
                 "ALSA and JACK hide running status. A device that goes away is opened again when "
                 "it is back. Given more than once, the sources are merged message by message, as "
                 "a merge box does.",
         // A source refused says so as opening it would have.
         .repeats = true, .ownLine = true, .store = Input()},
        {.name = "--list", .shortForm = "-l", .section = input,
         .help = "List the MIDI input ports that can be opened, and exit", .store = Set(&HostOptions::list)},

        {.name = "--rate", .placeholder = "RATE", .section = replay,
         .help = "Pacing of raw files, FIFOs, standard input and hex: max (as fast as the program takes "
                 "them, without loss), wire (3125 bytes a second) or bytes a second; default wire in a "
                 "terminal, max headless. An smf: file keeps its own time unless --rate max",
         .check = RateValue(),
         .store = [](const CLI::Option& given, HostOptions& options) {
             // RateValue has already turned max into 0 and wire into its number of bytes a second,
             // so only numbers arrive here.
             const unsigned perSecond = given.as<unsigned>();
             options.rate = perSecond == 0 ? Rate::Max() : Rate::PerSecond(perSecond);
             return std::string();
         }},
        {.name = "--capture", .placeholder = "PATH", .section = replay,
         .help = "Write every byte the source delivers to PATH as it arrives: a Standard MIDI File for "
                 ".mid and .smf (it replays byte for byte with smf:), raw bytes otherwise",
         .store = Into(&HostOptions::capture)},
        {.name = "--force", .section = replay, .help = "Let --capture overwrite an existing file",
         .store = Set(&HostOptions::force)},

        {.name = "--card", .placeholder = "KIND", .section = pc,
         .help = "Interface card: " + Choices(kCards) + " (default mpu401)",
         .check = Choice(kCards, "must be one of " + Choices(kCards)), .store = Into(&HostOptions::card)},
        {.name = "--mpu-port", .placeholder = "HEX", .section = pc,
         .help = "MPU-401 base port in hex, 0 to " + HexDigits(kHighestPort) +
                 ": the card also takes the port above it (default " + HexDigits(mpu::kDefaultPort) + ")",
         .check = Hex(kHighestPort, "takes a port in hex from 0 to " + HexDigits(kHighestPort) + " (such as " +
                                        HexDigits(mpu::kDefaultPort) + ")"),
         .store = Into(&HostOptions::mpuPort)},
        {.name = "--mpu-irq", .placeholder = "N", .section = pc,
         .help = "MPU-401 IRQ line, 0-15 (default " + std::to_string(mpu::kDefaultIrq) + ")",
         .check = Explained(CLI::Range(0u, 15u), "takes an IRQ line from 0 to 15"),
         .store = [](const CLI::Option& given, HostOptions& options) {
             // The range check has held the number to 0 to 15, so narrowing it loses nothing.
             options.mpuIrq = uint8_t(given.as<unsigned>());
             return std::string();
         }},
        {.name = "--mpu-fault", .placeholder = "NAME", .section = pc,
         .help = "Make the MPU-401 misbehave: " + MpuFaultNames(),
         .check = Choice(faults, "must be one of " + MpuFaultNames()), .store = Into(&HostOptions::mpuFault)},
        {.name = "--cpu", .placeholder = "CLASS", .section = pc,
         .help = "Processor class: " + Choices(kCpus) + " (default 386)",
         .check = Choice(kCpus, "must be one of " + Choices(kCpus)), .store = Into(&HostOptions::cpu)},
        {.name = "--display", .placeholder = "ADAPTER", .section = pc,
         .help = "Display adapter (default auto):\nauto|" + DisplayKindNames(),
         .check = Choice(displays, "must be one of auto|" + DisplayKindNames()),
         .store = [](const CLI::Option& given, HostOptions& options) {
             // Negative only for "auto", which leaves the choice of adapter open; any other number
             // came from a DisplayKind in the table and is cast back to it.
             const int kind = given.as<int>();
             options.display = kind < 0 ? std::nullopt : std::optional<DisplayKind>(DisplayKind(kind));
             return std::string();
         }},

        {.name = "--history", .placeholder = "ROWS", .section = terminal,
         .help = "Rows kept of what scrolled out of each pane, to look back at while the view is frozen "
                 "(Ctrl-S), 0 for none (default " + std::to_string(PaneHistory::kDefaultRows) + ")",
         .check = HistoryRows(), .store = Into(&HostOptions::historyRows)},

        {.name = "--headless", .section = headless, .help = "No terminal (implied when standard output is not one)",
         .store = Set(&HostOptions::headless)},
        {.name = "--keys", .placeholder = "LIST", .section = headless, .help = KeysHelp(), .store = Keys()},
        {.name = "--dump", .placeholder = "FORMAT", .section = headless,
         .help = "Print the screen on standard output: text, ansi, json or html",
         .check = Choice(kDumps, "must be text, ansi, json or html"), .store = Into(&HostOptions::dump)},
        {.name = "--dump-at", .placeholder = "WHEN", .section = headless,
         .help = "When to dump: exit (after the program's end) or idle (default: when the input is "
                 "done, before any key is typed)",
         .check = Choice(kDumpAts, "must be exit or idle"), .store = Into(&HostOptions::dumpAt)},
        {.name = "--timeout", .placeholder = "SECONDS", .section = headless,
         .help = "End a run not finished by then (exit code 124)", .check = Seconds(),
         .store = Into(&HostOptions::timeoutSeconds)},

        {.name = "--log", .placeholder = "PATH", .section = logs,
         .help = "Write every row a pane finishes to PATH (- is standard output, headless only), one a "
                 "line: seconds since the start, pane, text",
         .noValue = pathOrStdout, .store = Into(&HostOptions::logPath)},
        {.name = "--log-format", .placeholder = "FORMAT", .section = logs,
         .help = "Lines of the log: text (default) or json", .check = Choice(kLogFormats, "must be text or json"),
         .store = Into(&HostOptions::logFormat)},
        {.name = "--stats", .section = logs,
         .help = "At exit, print received, ring-peak, dropped, clock-bpm and sensing-lost on standard error, "
                 "then the drops by cause, how the run ended and the other counts",
         .store = Set(&HostOptions::stats)},

        // The filter in front of the card.
        {.name = "--ignore", .placeholder = "KINDS", .section = filters,
         .help = "Leave out messages of these kinds, comma-separated: " + FilterKindNames() +
                 " (clock: F8h, start, continue and stop; realtime: F8h-FFh); what passes keeps its "
                 "meaning, what is left out is counted as filtered",
         .store = Filter(ParseIgnoredKinds, &FilterSettings::ignored)},
        {.name = "--channels", .placeholder = "LIST", .section = filters,
         .help = "Pass channel messages of these channels only, 1-16, comma-separated, ranges too (such as 1-4,10)",
         .store = Filter(ParseChannelList, &FilterSettings::channels)},
        // The message trace.
        {.name = "--trace", .placeholder = "PATH", .section = filters,
         .help = "Write every MIDI message the card is given to PATH (- is standard output, headless "
                 "only), one a line: seconds, its bytes in hex, what they mean",
         .noValue = pathOrStdout, .store = Into(&HostOptions::tracePath)},
        {.name = "--trace-format", .placeholder = "FORMAT", .section = filters,
         .help = "Lines of the trace: text (default) or json", .check = Choice(kTraceFormats, "must be text or json"),
         .store = Into(&HostOptions::traceFormat)},
        {.name = "--trace-time", .placeholder = "CLOCK", .section = filters,
         .help = "Trace text times: start (default, seconds since the start), delta (since the line before) "
                 "or wall (local time of day, with ms)",
         .check = Choice(kTraceClocks, "must be start, delta or wall"), .store = Into(&HostOptions::traceClock)},
        {.name = "--middle-c", .placeholder = "NOTE", .section = filters,
         .help = "The name of note 60 in the trace: C3, C4 (default) or C5",
         .check = Choice(kMiddleCs, "must be C3, C4 or C5"), .store = Into(&HostOptions::middleC)},
        {.name = "--thru", .placeholder = "TARGET", .section = filters,
         .help = "Send every byte the source delivers on, unchanged, as it arrives, before any filter: "
                 "jack[:PORT] (orvix's own port out, connected to PORT or to the hardware), alsa[:PORT] "
                 "(the same), raw:DEVICE (a device or FIFO) or serial:DEVICE[@BAUD]. It never slows the "
                 "input: what the target cannot take at once is dropped and counted",
         .store = Target(&HostOptions::thru, "--thru")},

        {.name = "--send", .placeholder = "BYTES", .section = asking,
         .help = "Once the input is open, send BYTES (whole messages in hex, or " + SendNames() +
                 ") to its own device (ALSA port, raw device, serial line); more than once: in order",
         .repeats = true, .store = SendBytes()},
        {.name = "--send-to", .placeholder = "TARGET", .section = asking,
         .help = "Send --send's bytes to TARGET instead (the forms of --thru)",
         .store = Target(&HostOptions::sendTo, "--send-to")},

        {.name = "--help", .shortForm = "-h", .section = help, .help = "Print this help and exit"},
        {.name = "--version", .shortForm = "-V", .section = help, .help = "Print the version and exit"},
    };
}

// Groups the rows into sections and puts the usage and the introduction before them. The text is
// derived from the table passed in, so a row added there shows up without a change here.
std::string HostHelp(const std::vector<HostOption>& table)
{
    std::vector<HelpSection> sections;
    for (const HostOption& option : table) {
        // Compared with the last section only, so a title that came back later in the table would
        // be printed a second time.
        if (sections.empty() || sections.back().title != option.section)
            sections.push_back({option.section, {}});
        // The left column holds the name, then the short form, then the placeholder: "--list, -l"
        // or "--rate RATE".
        std::string left = option.name;
        if (!option.shortForm.empty())
            left += ", " + option.shortForm;
        if (!option.placeholder.empty())
            left += " " + option.placeholder;
        sections.back().entries.push_back({left, option.help});
    }
    // The sentences about the break key and the frozen view come from the classes that handle
    // them, so the wording is changed there and not here.
    const std::string head =
        std::string(kUsage) +
        "\n"
        "orvix is a full-screen MIDI input monitor. Host options begin with --; "
        "-h, -V and -l stand for --help, --version and --list. Every other word, "
        "and every word after --, is a parameter of the monitor: /D first shows "
        "the driver's diagnostics, /Pnnn sets the MPU-401 port in hex, /In its IRQ.\n"
        "Any key quits. " +
        std::string(Terminal::kBreakHelp) + " It ends the program with exit code 255. " +
        std::string(FrozenView::kKeysHelp);
    return FormatHelp(head, sections);
}

} // namespace orvix
