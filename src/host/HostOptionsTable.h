#pragma once
// The host's options as one table: each option's name, the word that
// stands for it, the form of its value, its section and text in --help,
// and where its value goes. The parser declares its CLI11 options from it
// and --help is printed from it, so the two cannot disagree.

#include <functional>
#include <string>
#include <vector>

#include "host/HostOptions.h"

namespace CLI {
class Option;
}

namespace orvix {

// Checks an option's value: empty when it is taken (it may rewrite the
// value into what the option converts), else why it is refused.
using ValueCheck = std::function<std::string(std::string&)>;

// Puts an option's value, converted by CLI11, where it goes: empty when it
// is taken, else why it is refused (for a value only the host's own
// parsers read).
using ValueStore = std::function<std::string(const CLI::Option&, HostOptions&)>;

struct HostOption {
    std::string name{};        // "--in"
    std::string shortForm{};   // a word of its own that stands for it ("-l"); empty: none
    std::string placeholder{}; // the form of its value ("SOURCE"); empty: a flag
    std::string section{};     // the heading of --help it is listed under
    std::string help{};        // its text in --help; '\n' begins a paragraph
    bool repeats = false;      // may be given more than once, each kept in order
    std::string noValue{};     // said when its value is missing; empty: "needs a value: PLACEHOLDER"
    bool ownLine = false;      // a refused value is said by the reason's line alone, not after the name
    ValueCheck check{};        // none: every value is taken
    ValueStore store{};        // none: the parser acts on it itself (--help, --version)
};

// Every host option, in the order --help lists them.
std::vector<HostOption> HostOptionTable();

// --help: the usage, what orvix is, then the table's options by section.
std::string HostHelp(const std::vector<HostOption>& table);

} // namespace orvix
