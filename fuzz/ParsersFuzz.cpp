// The host's parsers, from arbitrary input. The first byte chooses what the
// rest is:
//
//   0  a command line: words separated by NUL bytes, as orvix's arguments
//      (--in values, --keys, --rate, ...); a --in value it accepts is then
//      parsed as its source would parse it (hex digits, a serial line's
//      DEVICE@BAUD, a port to match against a fixed list)
//   1  a Standard MIDI File
//   2  one value given to each value parser directly
//   3  a MIDI stream, framed and named as the trace writes it
//
// What the parsers must keep: every message that ends a command line in
// error is one line of text that cannot drive a terminal (no control
// characters, valid UTF-8); a parser that fails says why; a MIDI file read
// without damage gives events inside its bytes, in time order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostOptions.h"
#include "host/sources/HexSource.h"
#include "host/ports/PortMatch.h"
#include "host/sources/SerialSource.h"
#include "host/sources/SmfReader.h"
#include "host/framing/MessageFramer.h"
#include "host/trace/TraceGather.h"
#include "host/trace/TraceLine.h"

namespace orvix {
namespace {

[[noreturn]] void Fail(const char* what, std::string_view text)
{
    std::fprintf(stderr, "parsers fuzz: %s: [%.*s]\n", what, int(text.size()), text.data());
    std::abort();
}

// Whether the text is valid UTF-8 with no C0 or C1 control character and
// no DEL: safe to print on a terminal.
bool Printable(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto b = uint8_t(text[i]);
        if (b < 0x20 || b == 0x7F)
            return false;
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (n == 0 || b > 0xF4 || i + n > text.size())
            return false;
        uint32_t cp = b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = uint8_t(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        const uint32_t least = n == 2 ? 0x80 : n == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp <= 0x9F))
            return false;
        i += n;
    }
    return true;
}

// A parser's reason for refusing a value, quoted in a message.
void CheckReason(const char* parser, const std::string& error)
{
    if (error.empty())
        Fail(parser, "refused without a reason");
    if (!Printable(error))
        Fail(parser, error);
}

const std::vector<PortEntry> kPorts = {
    {"Midi Through:Midi Through Port-0", "14:0"},
    {"USB MIDI Interface:USB MIDI Interface MIDI 1", "24:0"},
    {"system:midi_capture_1", ""},
    {"system:midi_capture_10", ""},
};

void ParseValue(const std::string& value)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (ParseHexBytes(value, bytes, error)) {
        std::size_t digits = 0;
        for (char c : value)
            digits += (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (bytes.size() * 2 != digits)
            Fail("hex digits and bytes do not match", value);
    } else {
        CheckReason("hex", error);
    }

    std::string device;
    unsigned baud = 0;
    error.clear();
    if (ParseSerialTarget(value, device, baud, error)) {
        if (baud == 0)
            Fail("serial line at 0 baud", value);
    } else {
        CheckReason("serial", error);
    }

    error.clear();
    const PortSystem system{"alsa", "ALSA", "listen to"};
    if (const auto index = MatchPort(system, kPorts, value, error)) {
        if (*index >= kPorts.size())
            Fail("port outside the list", value);
    } else {
        // A list of the ports it could mean, one a line.
        CheckReason("port", error.empty() ? error : "x");
        std::size_t from = 0;
        for (std::size_t nl; (nl = error.find('\n', from)) != std::string::npos; from = nl + 1)
            if (!Printable(std::string_view(error).substr(from, nl - from)))
                Fail("port message can drive a terminal", error);
        if (!Printable(std::string_view(error).substr(from)))
            Fail("port message can drive a terminal", error);
    }

    uint16_t key = 0;
    ParseKeyName(value, key);
}

void ParseCommandLine(std::span<const uint8_t> data)
{
    std::vector<std::string> words{"orvix"};
    std::string word;
    for (uint8_t b : data) {
        if (b == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += char(b);
        }
    }
    words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);

    HostOptions options;
    const ParseResult result = ParseHostOptions(int(words.size()), argv.data(), options);
    if (result.action == ParseResult::Action::Exit) {
        if (result.exitCode == 2) {
            const std::string& m = result.message;
            if (m.rfind("orvix: ", 0) != 0 || m.back() != '\n')
                Fail("error message is not one orvix line", m);
            if (!Printable(std::string_view(m).substr(0, m.size() - 1)))
                Fail("error message can drive a terminal", m);
        }
        return;
    }
    const std::string in = FirstInputText(options.in);
    const std::size_t colon = in.find(':');
    if (colon != std::string::npos)
        ParseValue(in.substr(colon + 1));
}

// The smf: source stops reading where SmfExtent says the reader has all it
// looks at: what it reads from there must be what it reads from the whole.
void CheckExtent(std::span<const uint8_t> file, bool whole, const SmfSong& song)
{
    SmfExtent extent;
    std::size_t size = 0;
    while (!extent.Enough(file.first(size)) && size < file.size())
        size = std::min(file.size(), size + 1 + size / 3);
    SmfSong part;
    SmfDamage damage;
    if (ReadSmf(file.first(size), part, damage) != whole || part.events.size() != song.events.size() ||
        part.bytes != song.bytes || part.cutShortAt != song.cutShortAt)
        Fail("the file read as far as its extent reads otherwise", "");
}

void ReadMidiFile(std::span<const uint8_t> file)
{
    SmfSong song;
    SmfDamage damage;
    const bool whole = ReadSmf(file, song, damage);
    CheckExtent(file, whole, song);
    if (song.cutShortAt && *song.cutShortAt > file.size())
        Fail("cut short outside the file", "");
    if (!whole) {
        if (damage.offset > file.size() || damage.what.empty())
            Fail("damage outside the file or not said", damage.what);
        CheckReason("smf", damage.what);
        return;
    }
    uint64_t last = 0;
    for (const SmfEvent& event : song.events) {
        if (event.length == 0 || uint64_t(event.offset) + event.length > song.bytes.size())
            Fail("event outside the song's bytes", "");
        if (event.atMicroseconds < last)
            Fail("events out of time order", "");
        last = event.atMicroseconds;
    }
}

// Every line of the trace, in text and in JSON, is printable and ends in
// one line end: the names cannot run past a message's bytes.
void TraceStream(std::span<const uint8_t> stream)
{
    for (const TraceFormat format : {TraceFormat::Text, TraceFormat::Json}) {
        MessageFramer framer;
        TraceGather gather;
        TraceLines lines({format, TraceClock::Delta, MiddleC::C3});
        std::string out;
        auto line = [&](const TraceMessage& message) {
            out.clear();
            lines.Append(out, message);
            if (out.empty() || out.back() != '\n')
                Fail("a trace line without its end", out);
            for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
                if (!Printable(std::string_view(out).substr(start, end - start)))
                    Fail("a trace line that is not printable", out);
        };
        framer.Frame(stream, [&](const FramedMessage& m) {
            gather.Put(TracePart{stream.subspan(m.offset, m.length), m.status, m.starts, m.whole, m.running,
                                 m.cutsShort, m.realTime(), uint64_t(m.offset + m.length - 1), 0},
                       line);
        });
        gather.End(line);
    }
}

} // namespace
} // namespace orvix

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0: orvix::ParseCommandLine(rest); break;
    case 1: orvix::ReadMidiFile(rest); break;
    case 2: orvix::ParseValue(std::string(rest.begin(), rest.end())); break;
    case 3: orvix::TraceStream(rest); break;
    }
    return 0;
}
