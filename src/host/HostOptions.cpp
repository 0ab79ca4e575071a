#include "host/HostOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "host/HostOptionsTable.h"
#include "host/Visible.h"

namespace orvix {

namespace {

constexpr const char* kVersion = "orvix 0.1.0";

// The option a word stands for: its name, or a word of its own ("-l").
const HostOption* OptionNamed(const std::vector<HostOption>& table, const std::string& word)
{
    for (const HostOption& option : table)
        if (word == option.name || (!option.shortForm.empty() && word == option.shortForm))
            return &option;
    return nullptr;
}

// A word that names an option, so is never taken as another option's value.
bool IsOptionWord(const std::string& word, const std::vector<HostOption>& table)
{
    return word.rfind("--", 0) == 0 || OptionNamed(table, word) != nullptr;
}

// The line for a command line orvix cannot run: exit code 2.
ParseResult Refused(const std::string& why)
{
    return {ParseResult::Action::Exit, 2, "orvix: " + why + " (see --help)\n", {}};
}

// The check as CLI11 runs it; why it refused a value is kept in `why`, so
// that the message the user reads is ours.
CLI::Validator Noted(ValueCheck check, std::string& why)
{
    return CLI::Validator(
        [check, &why](std::string& value) {
            std::string refused = check(value);
            if (!refused.empty())
                why = refused;
            return refused;
        },
        "");
}

// Edits that turn one word into the other.
std::size_t Distance(const std::string& a, const std::string& b)
{
    // One row of the edit-distance table is kept: after pass i, row[j] is the cost of turning the
    // first i characters of `a` into the first j of `b`. `diagonal` saves the previous pass's
    // row[j - 1] before it is lost. Inserting, deleting or replacing a character costs 1, so
    // swapped neighbours cost 2: "--lsit" is 2 away from "--list".
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The host option a word most likely meant, or empty.
std::string NearestOption(const std::string& name, const std::vector<HostOption>& table)
{
    const std::size_t near = name.size() <= 5 ? 1 : 2;
    std::string best;
    std::size_t bestDistance = near + 1;
    for (const HostOption& option : table) {
        if (const std::size_t d = Distance(name, option.name); d < bestDistance) {
            best = option.name;
            bestDistance = d;
        }
    }
    return best;
}

bool AllOf(const std::string& text, const char* chars)
{
    return !text.empty() && text.find_first_not_of(chars) == std::string::npos;
}

constexpr const char* kHexDigits = "0123456789abcdefABCDEF";

// The monitor's own -P and -I switches with a value it reads.
bool ProgramSwitch(const std::string& word)
{
    if (word.size() < 3)
        return false;
    const std::string value = word.substr(2);
    const char letter = char(word[1] | 0x20);
    if (letter == 'p')
        return AllOf(value, kHexDigits);
    if (letter == 'i')
        return AllOf(value[0] == '$' ? value.substr(1) : value, value[0] == '$' ? kHexDigits : "0123456789");
    return false;
}

// What a word handed to the monitor was probably meant to be, or empty: a
// host option with one dash, or a file without --in.
std::string MeantInstead(const std::string& word, const std::vector<HostOption>& table)
{
    if (word.size() > 2 && word[0] == '-' && word[1] != '-')
        return ProgramSwitch(word) ? std::string() : NearestOption("-" + word, table);
    if (word.empty() || word[0] == '/' || word[0] == '-')
        return {};
    std::string lower = word;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* ending : {".mid", ".midi", ".smf"})
        if (lower.size() > std::strlen(ending) && lower.ends_with(ending))
            return "--in smf:" + word;
    if (std::error_code ignored; std::filesystem::is_regular_file(word, ignored))
        return "--in raw:" + word;
    return {};
}

std::string UnknownOption(const std::string& name, const std::vector<HostOption>& table)
{
    const std::string best = NearestOption(name, table);
    std::string message = "unknown option " + Visible(name);
    if (!best.empty())
        message += "; did you mean " + best + "?";
    return message;
}

// A host option as the command line gave it.
struct Given {
    const HostOption* option;
    std::string value; // for an option that takes one
};

// The host's words read: the options given, each with its value, and the
// program's parameters. The first fault is kept; --help and --version win
// over it.
struct Words {
    std::vector<Given> given;
    std::vector<std::string> params;
    std::string fault;
    std::string warnings; // words given to the monitor that were probably meant for orvix
    bool help = false;
    bool version = false;
};

Words ReadWords(const std::vector<std::string>& hostWords, const std::vector<HostOption>& table)
{
    Words words;
    const auto note = [&words](std::string message) {
        if (words.fault.empty())
            words.fault = std::move(message);
    };
    // Hex words right after an --in hex: value are its bytes with spaces in
    // between: they still go to the monitor, with a warning.
    std::string hexIn, hexWords;
    const auto endHexWords = [&] {
        if (!hexWords.empty())
            words.warnings += "orvix: warning: '" + Visible(hexWords) +
                              "' go to the monitor as they are; did you mean --in " + Visible(hexIn) + "?\n";
        hexIn.clear();
        hexWords.clear();
    };
    for (std::size_t i = 0; i < hostWords.size(); ++i) {
        const std::string& word = hostWords[i];
        if (!hexIn.empty() && AllOf(word, kHexDigits)) {
            words.params.push_back(word);
            hexWords += (hexWords.empty() ? "" : " ") + word;
            hexIn += word;
            continue;
        }
        endHexWords();
        std::string name = word;
        std::optional<std::string> attached; // --name=value
        if (word.rfind("--", 0) == 0) {
            const std::size_t equals = word.find('=');
            name = word.substr(0, equals);
            if (equals != std::string::npos)
                attached = word.substr(equals + 1);
        } else if (!OptionNamed(table, word)) {
            words.params.push_back(word);
            if (const std::string meant = MeantInstead(word, table); !meant.empty())
                words.warnings += "orvix: warning: '" + Visible(word) +
                                  "' goes to the monitor as it is; did you mean " + Visible(meant) + "?\n";
            continue;
        }
        const HostOption* option = OptionNamed(table, name);
        if (!option) {
            note(UnknownOption(name, table));
            continue;
        }
        name = option->name;
        if (!option->store) {
            (name == "--help" ? words.help : words.version) = true;
            continue;
        }
        const auto givenBefore = [&] {
            return std::any_of(words.given.begin(), words.given.end(),
                               [&](const Given& g) { return g.option == option; });
        };
        if (option->placeholder.empty()) {
            if (attached)
                note(name + " takes no value");
            else if (!givenBefore())
                words.given.push_back({option, ""});
            continue;
        }
        std::string value;
        if (attached)
            value = *attached;
        else if (i + 1 < hostWords.size() && !IsOptionWord(hostWords[i + 1], table))
            value = hostWords[++i];
        if (value.empty()) {
            note(name + " " + (option->noValue.empty() ? "needs a value: " + option->placeholder : option->noValue));
            continue;
        }
        if (!option->repeats && givenBefore()) {
            note(name + " given twice");
            continue;
        }
        words.given.push_back({option, value});
        if (name == "--in" && value.rfind("hex:", 0) == 0)
            hexIn = value;
    }
    endHexWords();
    return words;
}

// Each option on its own, so that a value refused is known by its option:
// CLI11, its options declared from the table, checks and converts the
// value, then the table's store puts it where it goes. Empty when every
// value is taken, else the line that refuses the first that is not.
std::optional<ParseResult> TakeValues(const std::vector<Given>& given, const std::vector<HostOption>& table,
                                      HostOptions& options)
{
    CLI::App app{"", "orvix"};
    app.set_help_flag();
    std::string why; // why the last check refused a value
    for (const HostOption& option : table) {
        CLI::Option* declared = option.placeholder.empty() ? app.add_flag(option.name) : app.add_option(option.name);
        if (option.check)
            declared->transform(Noted(option.check, why));
    }
    for (const Given& g : given) {
        const HostOption& option = *g.option;
        const std::string word = option.placeholder.empty() ? option.name : option.name + "=" + g.value;
        const char* const args[] = {"orvix", word.c_str()};
        why.clear();
        try {
            app.parse(2, args);
            why = option.store(*app.get_option(option.name), options);
        } catch (const CLI::ParseError&) {
            if (why.empty())
                why = "takes " + option.placeholder + ", not '" + Visible(g.value) + "'";
        }
        if (!why.empty())
            return option.ownLine ? ParseResult{ParseResult::Action::Exit, 2, "orvix: " + why + "\n", {}}
                                  : Refused(option.name + ": " + why);
    }
    return std::nullopt;
}

} // namespace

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

    const std::vector<HostOption> table = HostOptionTable();
    Words words = ReadWords(hostWords, table);
    if (words.help)
        return {ParseResult::Action::Exit, 0, HostHelp(table), {}};
    if (words.version)
        return {ParseResult::Action::Exit, 0, std::string(kVersion) + "\n", {}};
    if (!words.fault.empty())
        return Refused(words.fault);
    if (std::optional<ParseResult> refused = TakeValues(words.given, table, options))
        return *refused;

    options.params = std::move(words.params);
    options.params.insert(options.params.end(), tail.begin(), tail.end());
    ParseResult result;
    result.warnings = std::move(words.warnings);
    return result;
}

} // namespace orvix
