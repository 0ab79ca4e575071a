/*
 * Turns the text a user gave for a port into an index in a list, or into a message showing the
 * candidates. Text made only of digits is taken as a number, other text as a name or address.
 * PortLine numbers ports from 1, as MatchPort reads them, so a printed number selects the same
 * port while the list keeps its order.
 */
#include "host/ports/PortMatch.h"

#include <algorithm>
#include <cctype>

#include "host/Visible.h"

namespace orvix {

namespace {

std::string Lower(std::string_view text)
{
    std::string out(text);
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // signed char gives for bytes above 127.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool AllDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Listing(const PortSystem& system, const std::vector<PortEntry>& ports,
                    const std::vector<std::size_t>& which)
{
    std::string out;
    for (std::size_t i : which)
        out += "\n  " + PortLine(system, i, ports[i]);
    return out;
}

std::vector<std::size_t> Every(const std::vector<PortEntry>& ports)
{
    std::vector<std::size_t> all(ports.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    return all;
}

std::string NoneMatch(const PortSystem& system, const std::vector<PortEntry>& ports, const std::string& what)
{
    if (ports.empty())
        return what + " (" + std::string(system.title) + " has no MIDI ports to " + std::string(system.use) + ")";
    return what + "; the " + std::string(system.title) + " ports are:" + Listing(system, ports, Every(ports));
}

} // namespace

std::string PortLine(const PortSystem& system, std::size_t index, const PortEntry& port)
{
    std::string line = std::string(system.prefix) + ":" + std::to_string(index + 1) + "  " + Visible(port.name);
    if (!port.address.empty())
        line += "  (" + Visible(port.address) + ")";
    return line;
}

std::optional<std::size_t> MatchPort(const PortSystem& system, const std::vector<PortEntry>& ports,
                                     std::string_view wanted, std::string& error)
{
    const std::string quoted = "'" + Visible(wanted) + "'";
    if (AllDigits(wanted)) {
        // More than six digits count as 0, which the range test refuses, so stoul cannot overflow.
        // With three ports, "3" gives index 2, while "0" and "4" are refused.
        const std::size_t n = wanted.size() > 6 ? 0 : std::stoul(std::string(wanted));
        if (n >= 1 && n <= ports.size())
            return n - 1;
        error = NoneMatch(system, ports, "there is no " + std::string(system.title) + " port " + quoted);
        return std::nullopt;
    }
    const std::string key = Lower(wanted);
    std::vector<std::size_t> whole;
    std::vector<std::size_t> part;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string name = Lower(ports[i].name);
        // Addresses are compared whole and as typed; only names ignore case. An empty text would
        // be found inside every name, so it is kept from matching as a part.
        if (name == key || (!ports[i].address.empty() && ports[i].address == wanted))
            whole.push_back(i);
        else if (!key.empty() && name.find(key) != std::string::npos)
            part.push_back(i);
    }
    // Partial matches count only when nothing matched whole: "synth" picks "Synth" over "Synth 2",
    // but two ports both named "Synth" remain ambiguous.
    const std::vector<std::size_t>& found = whole.empty() ? part : whole;
    if (found.size() == 1)
        return found.front();
    if (found.empty())
        error = NoneMatch(system, ports, "no " + std::string(system.title) + " port matches " + quoted);
    else
        error = quoted + " matches " + std::to_string(found.size()) + " " + std::string(system.title) +
                " ports; name one of them:" + Listing(system, ports, found);
    return std::nullopt;
}

} // namespace orvix
