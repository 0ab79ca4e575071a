#include "host/HostOptions.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <map>

#include "host/Visible.h"
#include "host/terminal/Terminal.h"
#include "pc/DisplayProfile.h"
#include "pc/Keyboard.h"
#include "pc/Mpu401.h"

namespace orvix {

namespace {

constexpr const char* kVersion = "orvix 0.1.0";

const std::map<std::string, CardKind> kCards = {
    {"mpu401", CardKind::Mpu401}, {"vrk", CardKind::Vrk}, {"none", CardKind::None}};
const std::map<std::string, CpuClass> kCpus = {
    {"8086", CpuClass::I8086}, {"186", CpuClass::I186}, {"286", CpuClass::I286}, {"386", CpuClass::I386}};
const std::map<std::string, DumpFormat> kDumps = {
    {"text", DumpFormat::Text}, {"ansi", DumpFormat::Ansi}, {"json", DumpFormat::Json}, {"html", DumpFormat::Html}};
const std::map<std::string, LogFormat> kLogFormats = {{"text", LogFormat::Text}, {"json", LogFormat::Json}};
const std::map<std::string, DumpAt> kDumpAts = {{"exit", DumpAt::Exit}, {"idle", DumpAt::Idle}};

const std::map<std::string, uint16_t> kKeyNames = {
    {"esc", keys::kEsc},     {"enter", keys::kEnter},         {"space", keys::kSpace},
    {"comma", keys::Char(',')}, {"ctrl-c", keys::kCtrlC},     {"ctrl-break", keys::kCtrlBreak},
    {"up", keys::kUp},       {"down", keys::kDown},           {"left", keys::kLeft},
    {"right", keys::kRight}, {"tab", keys::kTab},             {"backspace", keys::kBackspace},
};

std::string Choices(const auto& table)
{
    std::string out;
    for (const auto& [name, value] : table)
        out += (out.empty() ? "" : "|") + name;
    return out;
}

template <class Table, class Value>
bool Lookup(const Table& table, const std::string& name, Value& out)
{
    const auto it = table.find(name);
    if (it == table.end())
        return false;
    out = it->second;
    return true;
}

bool ParseUnsigned(const std::string& text, int base, unsigned long max, unsigned long& out)
{
    if (text.empty())
        return false;
    std::size_t used = 0;
    try {
        out = std::stoul(text, &used, base);
    } catch (...) {
        return false;
    }
    return used == text.size() && out <= max && std::isxdigit(static_cast<unsigned char>(text[0]));
}

} // namespace

bool ParseKeyName(const std::string& name, uint16_t& key)
{
    if (name.size() == 1 && name[0] > 0x20 && name[0] < 0x7F) {
        key = keys::Char(uint8_t(name[0]));
        return true;
    }
    if (Lookup(kKeyNames, name, key))
        return true;
    if (name.size() >= 2 && name[0] == 'f') {
        unsigned long n = 0;
        if (ParseUnsigned(name.substr(1), 10, 10, n) && n >= 1) {
            key = keys::Function(int(n));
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

    std::string card = "mpu401", mpuPort = "330", mpuIrq = "2", fault = "none", cpu = "386", display = "auto";
    std::string rate, keyList, dump, dumpAt = "exit", timeout, logFormat = "text";
    app.add_option("--in", options.in,
                   "MIDI input: demo, hex:BYTES, raw:PATH (file, FIFO or device; - is stdin)")
        ->type_name("SOURCE");
    app.add_flag("--list", options.list, "List the MIDI input ports that can be opened, and exit");
    app.add_option("--card", card, "Interface card: " + Choices(kCards) + " (default mpu401)")->type_name("KIND");
    app.add_option("--mpu-port", mpuPort, "MPU-401 base port in hex (default 330)")->type_name("HEX");
    app.add_option("--mpu-irq", mpuIrq, "MPU-401 IRQ line, 0-15 (default 2)")->type_name("N");
    app.add_option("--mpu-fault", fault, "Make the MPU-401 misbehave: " + MpuFaultNames())->type_name("NAME");
    app.add_option("--cpu", cpu, "Processor class: " + Choices(kCpus) + " (default 386)")->type_name("CLASS");
    app.add_option("--display", display, "Display adapter: auto|" + DisplayKindNames() + " (default auto)")
        ->type_name("ADAPTER");
    app.add_option("--rate", rate, "Pacing of recorded sources: max, wire or bytes per second")->type_name("RATE");
    app.add_flag("--headless", options.headless, "No terminal (implied when standard output is not one)");
    app.add_option("--keys", keyList,
                   "Keys typed one at a time whenever the machine goes idle after its input ended,\n"
                   "comma-separated: a character, esc, enter, space, comma, ctrl-c, ctrl-break,\n"
                   "f1..f10, up, down, left, right; then q each time (default: q)")
        ->type_name("LIST");
    app.add_option("--dump", dump, "Print the screen on standard output: text, ansi, json or html")
        ->type_name("FORMAT");
    app.add_option("--dump-at", dumpAt, "When to dump: exit (default) or idle")->type_name("WHEN");
    app.add_option("--timeout", timeout, "Headless: end a run not finished by then (exit code 124)")
        ->type_name("SECONDS");
    app.add_option("--log", options.logPath,
                   "Write every row a pane finishes to PATH (- is standard output, headless only),\n"
                   "one a line: seconds since the start, pane, text")
        ->type_name("PATH");
    app.add_option("--log-format", logFormat, "Lines of the log: text (default) or json")->type_name("FORMAT");
    app.add_flag("--stats", options.stats, "At exit, print received, ring-peak, dropped, clock-bpm and sensing-lost\non standard error");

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
        return {ParseResult::Action::Exit, 2, std::string("orvix: ") + e.what() + "\n"};
    }

    auto fail = [](const std::string& message) {
        return ParseResult{ParseResult::Action::Exit, 2, "orvix: " + message + "\n"};
    };

    options.params.clear();
    for (const std::string& word : app.remaining()) {
        if (word.rfind("--", 0) == 0)
            return fail("unknown option " + word + " (see --help)");
        options.params.push_back(word);
    }
    options.params.insert(options.params.end(), tail.begin(), tail.end());

    if (!Lookup(kCards, card, options.card))
        return fail("--card must be one of " + Choices(kCards) + ", not '" + card + "'");
    if (!ParseMpuFault(fault, options.mpuFault))
        return fail("--mpu-fault must be one of " + MpuFaultNames() + ", not '" + fault + "'");
    if (!Lookup(kCpus, cpu, options.cpu))
        return fail("--cpu must be one of " + Choices(kCpus) + ", not '" + cpu + "'");
    DisplayKind kind{};
    if (display == "auto")
        options.display.reset();
    else if (ParseDisplayKind(display, kind))
        options.display = kind;
    else
        return fail("--display must be one of auto|" + DisplayKindNames() + ", not '" + display + "'");
    unsigned long number = 0;
    if (!ParseUnsigned(mpuPort, 16, 0xFFFF, number))
        return fail("--mpu-port takes a port in hex (such as 330), not '" + mpuPort + "'");
    options.mpuPort = uint16_t(number);
    if (!ParseUnsigned(mpuIrq, 10, 15, number))
        return fail("--mpu-irq takes an IRQ line from 0 to 15, not '" + mpuIrq + "'");
    options.mpuIrq = uint8_t(number);
    if (!rate.empty()) {
        Rate r;
        if (rate == "max") {
            r.max = true;
        } else if (rate == "wire") {
            r.max = false;
            r.bytesPerSecond = kWireBytesPerSecond;
        } else if (ParseUnsigned(rate, 10, 100'000'000, number) && number > 0) {
            r.max = false;
            r.bytesPerSecond = unsigned(number);
        } else {
            return fail("--rate takes max, wire or a number of bytes per second, not '" + rate + "'");
        }
        options.rate = r;
    }
    options.keys.clear();
    if (!keyList.empty()) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = keyList.find(',', start);
            const std::string name = keyList.substr(start, comma == std::string::npos ? comma : comma - start);
            uint16_t key = 0;
            if (!ParseKeyName(name, key))
                return fail("--keys: unknown key '" + name + "'");
            options.keys.push_back(key);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    if (!dump.empty() && !Lookup(kDumps, dump, options.dump))
        return fail("--dump must be text, ansi, json or html, not '" + dump + "'");
    if (!Lookup(kLogFormats, logFormat, options.logFormat))
        return fail("--log-format must be text or json, not '" + Visible(logFormat) + "'");
    if (options.logPath.empty() && app.count("--log") > 0)
        return fail("--log takes a path (or - for standard output)");
    if (!Lookup(kDumpAts, dumpAt, options.dumpAt))
        return fail("--dump-at must be exit or idle, not '" + dumpAt + "'");
    if (!timeout.empty()) {
        std::size_t used = 0;
        try {
            options.timeoutSeconds = std::stod(timeout, &used);
        } catch (...) {
            used = 0;
        }
        if (used != timeout.size() || !(options.timeoutSeconds > 0))
            return fail("--timeout takes a number of seconds, not '" + timeout + "'");
    }
    return {};
}

} // namespace orvix
