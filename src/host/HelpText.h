#pragma once
// The layout of --help: paragraphs filled to a width, and sections of
// entries with the option on the left and its text in a column beside it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvix {

constexpr std::size_t kHelpWidth = 80;

// One option: "--in SOURCE" and its text. The text's paragraphs are split
// at '\n'; a paragraph that begins with blanks is printed without them and
// its further lines are indented by as many.
struct HelpEntry {
    std::string left;
    std::string text;
};

struct HelpSection {
    std::string title; // printed with a colon
    std::vector<HelpEntry> entries;
};

// The text filled into lines of at most `width` characters, each line
// after the first starting with `hanging` blanks. Lines break at blanks; a
// word too long for a line of its own breaks after a '|' (a list of names),
// and only a word with none is cut.
std::vector<std::string> FillLines(std::string_view text, std::size_t width, std::size_t hanging = 0);

// The head (its paragraphs filled to the width, each line of it that
// begins with blanks kept as it is), then each section after a blank line.
std::string FormatHelp(std::string_view head, const std::vector<HelpSection>& sections,
                       std::size_t width = kHelpWidth);

} // namespace orvix
