/*
 * Pins the exact line breaks of the help text by comparing whole results, so one blank or newline
 * more or less fails. FillLines is tried alone on small widths, then FormatHelp lays out a head
 * and a section of options at width 40.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HelpText.h"

namespace orvix {
namespace {

using Lines = std::vector<std::string>;

TEST(HelpText, FillsAtBlanksAndBreaksOnlyAListTooWideForALineAfterABar)
{
    struct Case {
        const char* text;
        std::size_t width;
        std::size_t hanging;
        Lines lines;
    };
    // The hanging indent counts towards the width. With width 5 and indent 2, "aa bb" fills the
    // first line, then "  cc" takes 4 columns and " dd" would make 7, so it moves down.
    const Case cases[] = {
        {"one two three", 80, 0, {"one two three"}},
        {"one two  three", 7, 0, {"one two", "three"}},
        {"", 10, 0, {""}},
        {"aa bb cc dd", 5, 2, {"aa bb", "  cc", "  dd"}},
        // A list that fits a line of its own moves there whole.
        {"pick: a|b|c", 8, 0, {"pick:", "a|b|c"}},
        // One that does not fills each line up to a bar.
        {"pick: ab|cd|ef|gh", 9, 2, {"pick: ab|", "  cd|ef|", "  gh"}},
        // A word with no bar is cut at the width.
        {"abcdefghij", 4, 0, {"abcd", "efgh", "ij"}},
        {"x abcdefghij", 4, 1, {"x", " abc", " def", " ghi", " j"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FillLines(c.text, c.width, c.hanging), c.lines) << c.text;
}

TEST(HelpText, EntriesSitBesideTheirOptionAndParagraphsHangByTheirBlanks)
{
    // The texts start at column 24, which leaves 16 of the 40 columns: "raw:PATH, a file" fills
    // them exactly. Its two leading blanks are not printed there but indent the continuation
    // instead.
    const std::string help =
        FormatHelp("Usage: x [a]\n       x --help\n\nHead text.",
                   {{"Input",
                     {{"--in SOURCE", "Where from:\n  raw:PATH, a file or a device\nLast."},
                      {"--a-very-long-option-name VALUE", "Its text"}}}},
                   40);
    EXPECT_EQ(help, "Usage: x [a]\n"
                    "       x --help\n"
                    "\n"
                    "Head text.\n"
                    "\n"
                    "Input:\n"
                    "  --in SOURCE           Where from:\n"
                    "                        raw:PATH, a file\n"
                    "                          or a device\n"
                    "                        Last.\n"
                    "  --a-very-long-option-name VALUE\n"
                    "                        Its text\n");
}

} // namespace
} // namespace orvix
