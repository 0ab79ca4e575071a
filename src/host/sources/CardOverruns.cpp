/*
 * Sums the input overrun counters in a card's midi files, per file, and turns them into increases
 * between looks. Each look reads the files afresh, compares them with the counts kept from the
 * look before, then keeps the new ones. Taking a rise uses it up, so the next call reports only
 * what came after.
 */
#include "host/sources/CardOverruns.h"

#include <dirent.h>

#include <fstream>
#include <memory>

namespace orvix {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The "Overruns" lines of one midiD file's input sections.
uint64_t FileOverruns(const std::string& path)
{
    std::ifstream in(path);
    uint64_t total = 0;
    bool input = false;
    std::string line;
    while (std::getline(in, line)) {
        // An unindented line opens a section; the indented lines below it belong to it, so output
        // overruns are left out.
        if (!line.empty() && line[0] != ' ' && line[0] != '\t')
            input = line.rfind("Input", 0) == 0;
        const std::size_t at = line.find("Overruns");
        const std::size_t colon = line.find(':', at);
        if (input && at != std::string::npos && colon != std::string::npos)
            total += std::strtoull(line.c_str() + colon + 1, nullptr, 10);
    }
    return total;
}

} // namespace

std::map<std::string, uint64_t> DeviceOverruns(int card, const std::string& root)
{
    std::map<std::string, uint64_t> counts;
    const std::string dir = root + "/card" + std::to_string(card);
    std::unique_ptr<DIR, DirCloser> entries(::opendir(dir.c_str()));
    // A directory that cannot be opened gives an empty map, which CardInputOverruns reports as no
    // value rather than 0.
    if (!entries)
        return counts;
    while (const dirent* entry = ::readdir(entries.get())) {
        const std::string name = entry->d_name;
        if (name.rfind("midi", 0) == 0)
            counts[name] = FileOverruns(dir + "/" + name);
    }
    return counts;
}

std::optional<uint64_t> CardInputOverruns(int card, const std::string& root)
{
    const std::map<std::string, uint64_t> counts = DeviceOverruns(card, root);
    if (counts.empty())
        return std::nullopt;
    uint64_t total = 0;
    for (const auto& [device, count] : counts)
        total += count;
    return total;
}

void CardOverrunWatch::Watch(int card)
{
    // Must come before the new baseline, which would swallow a rise not yet taken. Rise() empties
    // pending_ and returns it in its sum, so nothing counts twice.
    pending_ += Rise(); // what the counters watched rose by until now stays counted
    last_[card] = DeviceOverruns(card, root_);
}

uint64_t CardOverrunWatch::Rise()
{
    uint64_t rise = pending_;
    pending_ = 0;
    for (auto& [card, last] : last_) {
        std::map<std::string, uint64_t> now = DeviceOverruns(card, root_);
        for (const auto& [device, count] : now) {
            const auto before = last.find(device);
            const uint64_t was = before == last.end() ? 0 : before->second;
            // From 10 to 14 adds 4; from 10 down to 3 adds 3. A device file not seen last time
            // counts from 0.
            rise += count >= was ? count - was : count;
        }
        last = std::move(now);
    }
    return rise;
}

} // namespace orvix
