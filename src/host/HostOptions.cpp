#include "host/HostOptions.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cstdio>
#include <map>
#include <string_view>

#include "host/Visible.h"
#include "host/terminal/Terminal.h"
#include "pc/DisplayProfile.h"
#include "pc/Keyboard.h"
#include "pc/Mpu401.h"

namespace orvix {

namespace {

constexpr const char* kVersion = "orvix 0.1.0";
constexpr unsigned kHighestPort = 0xFFFF - mpu::kStatusOffset; // the card also takes the port above its base
constexpr unsigned kHighestRate = 100'000'000;

const std::map<std::string, CardKind> kCards = {
    {"mpu401", CardKind::Mpu401}, {"vrk", CardKind::Vrk}, {"none", CardKind::None}};
const std::map<std::string, CpuClass> kCpus = {
    {"8086", CpuClass::I8086}, {"186", CpuClass::I186}, {"286", CpuClass::I286}, {"386", CpuClass::I386}};
const std::map<std::string, DumpFormat> kDumps = {
    {"text", DumpFormat::Text}, {"ansi", DumpFormat::Ansi}, {"json", DumpFormat::Json}, {"html", DumpFormat::Html}};
const std::map<std::string, LogFormat> kLogFormats = {{"text", LogFormat::Text}, {"json", LogFormat::Json}};
const std::map<std::string, DumpAt> kDumpAts = {{"exit", DumpAt::Exit}, {"idle", DumpAt::Idle}};

// The names of --keys besides single characters and f1 to f10, in the
// order the help lists them.
struct KeyName {
    std::string_view name;
    uint16_t key;
};
constexpr std::array<KeyName, 12> kKeyNames{{
    {"esc", keys::kEsc},     {"enter", keys::kEnter},         {"space", keys::kSpace},
    {"tab", keys::kTab},     {"backspace", keys::kBackspace}, {"comma", keys::Char(',')},
    {"ctrl-c", keys::kCtrlC}, {"ctrl-break", keys::kCtrlBreak}, {"up", keys::kUp},
    {"down", keys::kDown},   {"left", keys::kLeft},           {"right", keys::kRight},
}};

// The help of --keys, from the table, in lines of at most 80 characters.
std::string KeysHelp()
{
    std::string text = "Keys typed one at a time whenever the machine goes idle after its input ended, "
                       "comma-separated: a character, ";
    for (const KeyName& entry : kKeyNames)
        text.append(entry.name).append(", ");
    text += "f1..f10; then q each time (default: q)";
    std::size_t lineStart = 0;
    std::size_t lastBlank = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ')
            lastBlank = i;
        if (i - lineStart >= 80 && lastBlank != std::string::npos && lastBlank > lineStart) {
            text[lastBlank] = '\n';
            lineStart = lastBlank + 1;
        }
    }
    return text;
}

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
        const std::size_t bar = std::min(names.find('|', start), names.size());
        const std::string name = names.substr(start, bar - start);
        if (Value value{}; parse(name, value))
            table.emplace(name, value);
        start = bar + 1;
    }
    return table;
}

// Turns one of the table's names into its value; anything else (a number
// too) is refused: "`what`, not 'VALUE'".
template <class Value>
CLI::Validator Choice(const std::map<std::string, Value>& table, const std::string& what)
{
    CLI::CheckedTransformer convert(table);
    return CLI::Validator(
        [table, what, convert](std::string& value) {
            if (!table.contains(value))
                return what + ", not '" + Visible(value) + "'";
            return convert(value);
        },
        "");
}

// The inner check, with a message of our own.
CLI::Validator Explained(CLI::Validator inner, std::string what)
{
    return CLI::Validator(
        [inner, what](std::string& value) {
            const std::string failed = inner(value);
            return failed.empty() ? failed : what + ", not '" + Visible(value) + "'";
        },
        "");
}

// A number in hex, up to `highest`, turned into decimal.
CLI::Validator Hex(unsigned highest, std::string what)
{
    return CLI::Validator(
        [highest, what](std::string& value) {
            const bool digits = !value.empty() && value.size() <= 8 &&
                                value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
            if (!digits || std::stoul(value, nullptr, 16) > highest)
                return what + ", not '" + Visible(value) + "'";
            value = std::to_string(std::stoul(value, nullptr, 16));
            return std::string();
        },
        "");
}

// A number in upper-case hex digits.
std::string HexDigits(unsigned value)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%X", value);
    return digits;
}

// max (as 0), wire (as its bytes a second) or a number of bytes a second.
CLI::Validator RateValue()
{
    return CLI::Validator(
        [](std::string& value) {
            if (value == "max") {
                value = "0";
                return std::string();
            }
            if (value == "wire") {
                value = std::to_string(kWireBytesPerSecond);
                return std::string();
            }
            const bool digits = !value.empty() && value.size() <= 9 &&
                                value.find_first_not_of("0123456789") == std::string::npos;
            if (digits && std::stoul(value) >= 1 && std::stoul(value) <= kHighestRate)
                return std::string();
            return "takes max, wire or a number of bytes per second, not '" + Visible(value) + "'";
        },
        "");
}

// Key names, comma-separated; false with the first unknown one in `bad`.
bool ParseKeyList(const std::string& list, std::vector<uint16_t>& keys, std::string& bad)
{
    keys.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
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

CLI::Validator KeyList()
{
    return CLI::Validator(
        [](std::string& value) {
            std::vector<uint16_t> keys;
            std::string bad;
            return ParseKeyList(value, keys, bad) ? std::string() : "unknown key '" + Visible(bad) + "'";
        },
        "");
}

} // namespace

std::vector<std::string> InputsOf(const HostOptions& options)
{
    std::vector<std::string> inputs{options.in};
    inputs.insert(inputs.end(), options.moreIn.begin(), options.moreIn.end());
    return inputs;
}

bool ParseKeyName(const std::string& name, uint16_t& key)
{
    if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7F) {
        key = keys::Char(uint8_t(name[0]));
        return true;
    }
    for (const KeyName& entry : kKeyNames)
        if (entry.name == name) {
            key = entry.key;
            return true;
        }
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

ParseResult ParseHostOptions(int argc, const char* const* argv, HostOptions& options)
{
    // "--" ends the host options: what follows goes to the program as it is.
    std::vector<std::string> hostWords;
    std::vector<std::string> tail;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (ended)
            tail.push_back(word);
        else if (word == "--")
            ended = true;
        else
            hostWords.push_back(word);
    }

    CLI::App app{std::string("orvix: a full-screen MIDI input monitor.\n"
                             "Host options begin with --; every other word is a parameter of the monitor\n"
                             "(/D first: driver diagnostics; /Pnnn: MPU-401 port in hex; /In: its IRQ).\n"
                             "Any key quits. ") +
                     std::string(Terminal::kBreakHelp) + " It ends the program with exit code 255.",
                 "orvix"};
    app.set_help_flag("--help", "Print this help and exit");
    app.set_version_flag("--version", kVersion);
    app.allow_extras();

    const auto faults = TableOf<MpuFault>(MpuFaultNames(), ParseMpuFault);
    auto displays = TableOf<int>(DisplayKindNames(), [](const std::string& name, int& kind) {
        DisplayKind k{};
        const bool known = ParseDisplayKind(name, k);
        kind = int(k);
        return known;
    });
    displays.emplace("auto", -1);

    app.add_option("--in", options.in,
                   "MIDI input: demo, the built-in stream;\n"
                   "hex:BYTES, a few bytes in hex;\n"
                   "raw:PATH, a file (paced by --rate), standard input\n"
                   "  (-, not a terminal), a FIFO (headless, the end of its\n"
                   "  first writer ends the input; in a terminal it stays\n"
                   "  open for every new writer until the run ends), or a\n"
                   "  device such as a raw MIDI port or a pseudo-terminal\n"
                   "  (live: each byte as it arrives);\n"
                   "smf:PATH, a Standard MIDI File in real time;\n"
                   "serial:DEVICE[@BAUD], a serial line, raw 8N1, 31250\n"
                   "  baud by default;\n"
                   "alsa[:PORT], jack[:PORT]: PORT is a number --list\n"
                   "  shows, or a name or part of one; without it, orvix's\n"
                   "  own port, also connected to the hardware.\n"
                   "Default: ALSA, else JACK. ALSA and JACK deliver whole\n"
                   "messages, so a device's running status shows only\n"
                   "through a raw device or a serial line.\n"
                   "A device given by name that goes away is opened\n"
                   "again as soon as it is back.\n"
                   "Given more than once, the sources are merged as a\n"
                   "MIDI merge box does: message by message, a system\n"
                   "exclusive never split by another source's message.")
        ->type_name("SOURCE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeFirst);
    app.add_flag("--list", options.list, "List the MIDI input ports that can be opened, and exit");
    app.add_option("--card", options.card, "Interface card: " + Choices(kCards) + " (default mpu401)")
        ->type_name("KIND")
        ->transform(Choice(kCards, "must be one of " + Choices(kCards)));
    app.add_option("--mpu-port", options.mpuPort,
                   "MPU-401 base port in hex, 0 to " + HexDigits(kHighestPort) +
                       ": the card also takes the\nport above it (default " + HexDigits(mpu::kDefaultPort) + ")")
        ->type_name("HEX")
        ->transform(Hex(kHighestPort, "takes a port in hex from 0 to " + HexDigits(kHighestPort) + " (such as " +
                                          HexDigits(mpu::kDefaultPort) + ")"));
    app.add_option_function<unsigned>(
           "--mpu-irq", [&options](unsigned irq) { options.mpuIrq = uint8_t(irq); },
           "MPU-401 IRQ line, 0-15 (default " + std::to_string(mpu::kDefaultIrq) + ")")
        ->type_name("N")
        ->check(Explained(CLI::Range(0u, 15u), "takes an IRQ line from 0 to 15"));
    app.add_option("--mpu-fault", options.mpuFault, "Make the MPU-401 misbehave: " + MpuFaultNames())
        ->type_name("NAME")
        ->transform(Choice(faults, "must be one of " + MpuFaultNames()));
    app.add_option("--cpu", options.cpu, "Processor class: " + Choices(kCpus) + " (default 386)")
        ->type_name("CLASS")
        ->transform(Choice(kCpus, "must be one of " + Choices(kCpus)));
    app.add_option_function<int>(
           "--display",
           [&options](int kind) {
               options.display = kind < 0 ? std::nullopt : std::optional<DisplayKind>(DisplayKind(kind));
           },
           "Display adapter: auto|" + DisplayKindNames() + " (default auto)")
        ->type_name("ADAPTER")
        ->transform(Choice(displays, "must be one of auto|" + DisplayKindNames()));
    app.add_option_function<unsigned>(
           "--rate",
           [&options](unsigned perSecond) {
               options.rate = perSecond == 0 ? Rate{true, 0} : Rate{false, perSecond};
           },
           "Pacing of raw files, FIFOs, standard input and hex:\n"
           "max (as fast as the program takes them, without\n"
           "loss), wire (3125 bytes a second) or bytes a second;\n"
           "default wire in a terminal, max headless. An smf:\n"
           "file keeps its own time unless --rate max")
        ->type_name("RATE")
        ->transform(RateValue());
    app.add_flag("--headless", options.headless, "No terminal (implied when standard output is not one)");
    app.add_option_function<std::string>(
           "--keys",
           [&options](const std::string& list) {
               std::string bad;
               ParseKeyList(list, options.keys, bad);
           },
           KeysHelp())
        ->type_name("LIST")
        ->check(KeyList());
    app.add_option("--dump", options.dump, "Print the screen on standard output: text, ansi, json or html")
        ->type_name("FORMAT")
        ->transform(Choice(kDumps, "must be text, ansi, json or html"));
    app.add_option("--dump-at", options.dumpAt, "When to dump: exit (default) or idle")
        ->type_name("WHEN")
        ->transform(Choice(kDumpAts, "must be exit or idle"));
    app.add_option("--timeout", options.timeoutSeconds, "Headless: end a run not finished by then (exit code 124)")
        ->type_name("SECONDS")
        ->check(Explained(CLI::PositiveNumber, "takes a number of seconds"));
    app.add_option("--capture", options.capture,
                   "Write every byte the source delivers to PATH as it\n"
                   "arrives: a Standard MIDI File for .mid and .smf (it\n"
                   "replays byte for byte with smf:), raw bytes otherwise")
        ->type_name("PATH");
    app.add_flag("--force", options.force, "Let --capture overwrite an existing file");
    app.add_option("--log", options.logPath,
                   "Write every row a pane finishes to PATH (- is standard output, headless only),\n"
                   "one a line: seconds since the start, pane, text")
        ->type_name("PATH");
    app.add_option("--log-format", options.logFormat, "Lines of the log: text (default) or json")
        ->type_name("FORMAT")
        ->transform(Choice(kLogFormats, "must be text or json"));
    app.add_flag("--stats", options.stats,
                 "At exit, print received, ring-peak, dropped, clock-bpm and sensing-lost\non standard error");

    std::vector<const char*> args{"orvix"};
    for (const std::string& word : hostWords)
        args.push_back(word.c_str());
    try {
        app.parse(int(args.size()), args.data());
    } catch (const CLI::CallForHelp&) {
        return {ParseResult::Action::Exit, 0, app.help()};
    } catch (const CLI::CallForVersion&) {
        return {ParseResult::Action::Exit, 0, std::string(kVersion) + "\n"};
    } catch (const CLI::ParseError& e) {
        return {ParseResult::Action::Exit, 2, "orvix: " + Visible(e.what()) + "\n"};
    }

    // The first --in is `in`; the others are merged with it.
    const std::vector<std::string>& given = app.get_option("--in")->results();
    options.moreIn.assign(given.size() > 1 ? given.begin() + 1 : given.end(), given.end());

    options.params.clear();
    for (const std::string& word : app.remaining()) {
        if (word.rfind("--", 0) == 0)
            return {ParseResult::Action::Exit, 2, "orvix: unknown option " + Visible(word) + " (see --help)\n"};
        options.params.push_back(word);
    }
    options.params.insert(options.params.end(), tail.begin(), tail.end());
    if (options.logPath.empty() && app.count("--log") > 0)
        return {ParseResult::Action::Exit, 2, "orvix: --log takes a path (or - for standard output)\n"};
    return {};
}

} // namespace orvix
