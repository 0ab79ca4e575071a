// The table the parser and --help read.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/HostOptionsTable.h"

namespace orvix {
namespace {

TEST(HostOptionsTable, NamesAreUniqueAndEachSectionStandsTogether)
{
    const std::vector<HostOption> table = HostOptionTable();
    std::set<std::string> words, sections;
    std::string section;
    for (const HostOption& option : table) {
        SCOPED_TRACE(option.name);
        EXPECT_TRUE(option.name.starts_with("--"));
        EXPECT_TRUE(words.insert(option.name).second);
        if (!option.shortForm.empty()) {
            EXPECT_TRUE(words.insert(option.shortForm).second);
        }
        // --help prints a section where its first option stands; one that
        // came back later would be printed twice.
        if (option.section != section) {
            EXPECT_TRUE(sections.insert(option.section).second) << option.section;
        }
        section = option.section;
        EXPECT_FALSE(option.help.empty());
    }
}

TEST(HostOptionsTable, HelpListsEveryOptionWithItsShortFormAndValue)
{
    const std::vector<HostOption> table = HostOptionTable();
    const std::string help = HostHelp(table);
    for (const char* line :
         {"\n  --in SOURCE ", "\n  --list, -l ", "\n  --help, -h ", "\n  --force ", "\nInput:\n", "\nHelp:\n"})
        EXPECT_NE(help.find(line), std::string::npos) << line;
    for (const HostOption& option : table)
        EXPECT_NE(help.find("\n  " + option.name), std::string::npos) << option.name;
}

} // namespace
} // namespace orvix
