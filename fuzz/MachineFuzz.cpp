// The whole program on the modelled machine, from arbitrary input. The
// first bytes build the machine (card, fault, processor class, display,
// jumpers), the pacing of the wire, the keys typed at idle and the program's
// parameters; the rest is the MIDI stream.
//
//   [0] card (mod 3) and processor class     [3] MPU-401 port (from a table)
//   [1] display (mod 7) and MPU-401 fault    [4] MPU-401 IRQ (mod 16)
//   [2] pacing (mod 3) and number of keys    [5] length of the parameters
//   then one byte per key, then the parameters' text, then the stream.
//
// Each run is bounded: the stream is cut at the wire's capacity, so the
// machine never waits for room, and once the keys are typed every idle
// types q, then Ctrl-Break, then asks the machine to stop.
//
// What a run must keep: the program ends with one of its own exit codes
// (never through an escaping exception), every byte pushed is either
// received by the card or counted as dropped, and the dumps of the last
// screen hold no control character but line ends and their own colours.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "host/Bind.h"
#include "host/ScreenDump.h"
#include "host/ScreenSnapshot.h"
#include "pc/Keyboard.h"
#include "platform/ExitCodes.h"

namespace orvix {
namespace {

// Takes the input's bytes in order; zeros once it runs out, so that an
// empty input is the default machine.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data_(data) {}
    uint8_t Byte() { return at_ < data_.size() ? data_[at_++] : 0; }
    std::span<const uint8_t> Take(std::size_t n)
    {
        n = std::min(n, data_.size() - std::min(at_, data_.size()));
        const auto part = data_.subspan(std::min(at_, data_.size()), n);
        at_ += n;
        return part;
    }
    std::span<const uint8_t> Rest() { return Take(data_.size()); }

private:
    std::span<const uint8_t> data_;
    std::size_t at_ = 0;
};

constexpr uint16_t kPorts[] = {0x330, 0x300, 0x310, 0x320, 0x332, 0x334, 0x3F0, 0xFFFE};
constexpr uint16_t kKeys[] = {keys::kEnter,       keys::kEsc,       keys::kSpace,     keys::kCtrlC,
                              keys::kCtrlBreak,   keys::Char('q'),  keys::Char('x'),  keys::kUp,
                              keys::Function(1),  keys::kBackspace, keys::kTab,       keys::Char(',')};
constexpr MpuFault kFaults[] = {MpuFault::None,        MpuFault::NeverReady, MpuFault::IgnoreFirstReset,
                                MpuFault::NoResetAck,  MpuFault::WrongAck,   MpuFault::LateAck,
                                MpuFault::BadVersion,  MpuFault::NoVersion,  MpuFault::NotReadyForUart};
constexpr DisplayKind kDisplays[] = {DisplayKind::Vga, DisplayKind::Ega,      DisplayKind::Cga, DisplayKind::Mda,
                                     DisplayKind::Hercules, DisplayKind::Mcga, DisplayKind::Pcjr};
constexpr MidiWire::Kind kPacings[] = {MidiWire::Kind::Gated, MidiWire::Kind::Live, MidiWire::Kind::Recorded};

[[noreturn]] void Fail(const char* what, long long a, long long b)
{
    std::fprintf(stderr, "machine fuzz: %s (%lld, %lld)\n", what, a, b);
    std::abort();
}

// No control character but line ends; with `colours`, also the SGR
// sequences ESC [ digits and semicolons m.
void CheckDump(const char* format, const std::string& dump, bool colours)
{
    for (std::size_t i = 0; i < dump.size(); ++i) {
        const auto c = uint8_t(dump[i]);
        if (c == '\n' || (c >= 0x20 && c != 0x7F))
            continue;
        if (colours && c == 0x1B && i + 1 < dump.size() && dump[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < dump.size() && ((dump[j] >= '0' && dump[j] <= '9') || dump[j] == ';'))
                ++j;
            if (j < dump.size() && dump[j] == 'm') {
                i = j;
                continue;
            }
        }
        Fail(format, static_cast<long long>(i), c);
    }
}

void RunOne(std::span<const uint8_t> data)
{
    Reader in(data);
    MachineConfig config;
    const uint8_t machine = in.Byte();
    config.card = machine % 3 == 0 ? CardKind::Mpu401 : machine % 3 == 1 ? CardKind::Vrk : CardKind::None;
    config.cpu = CpuClass(3 - (machine / 3) % 4);
    const uint8_t display = in.Byte();
    config.display = DisplayProfile::For(kDisplays[display % 7]);
    config.mpuFault = kFaults[(display / 7) % 9];
    const uint8_t run = in.Byte();
    const Pacing pacing{kPacings[run % 3], 0};
    const unsigned keyCount = (run / 3) % 5;
    config.mpuPort = kPorts[in.Byte() % 8];
    config.mpuIrq = in.Byte() % 16;
    const unsigned paramLength = in.Byte() % 24;

    std::vector<uint16_t> typed;
    for (unsigned i = 0; i < keyCount; ++i)
        typed.push_back(kKeys[in.Byte() % std::size(kKeys)]);
    const auto paramText = in.Take(paramLength);
    std::vector<std::string> params;
    if (!paramText.empty())
        params.emplace_back(paramText.begin(), paramText.end());
    auto stream = in.Rest();
    if (stream.size() > MidiWire::kCapacity)
        stream = stream.first(MidiWire::kCapacity);

    BoundProgram bound(config, pacing);
    Machine& m = bound.machine;
    m.wire().Push(stream);
    m.wire().End();
    std::size_t idles = 0;
    m.SetIdleHook([&] {
        const std::size_t n = idles++;
        if (n < typed.size()) {
            if (typed[n] == keys::kCtrlBreak)
                m.keyboard().Break();
            else
                m.keyboard().Type(typed[n]);
        } else if (n < typed.size() + 4) {
            m.keyboard().Type(keys::Char('q'));
        } else if (n < typed.size() + 8) {
            m.keyboard().Break();
        } else {
            m.RequestStop(0);
        }
    });
    const int code = bound.Run(params);

    if (code == exits::kInternalError)
        Fail("an exception escaped the program", code, 0);
    if (code != 0 && code != 1 && code != 255)
        Fail("exit code is not the program's", code, 0);
    ScreenSnapshot screen;
    CaptureScreen(m, screen);
    CheckDump("control character in the text dump", DumpText(screen), false);
    CheckDump("control character in the ANSI dump", DumpAnsi(screen), true);
    CheckDump("control character in the JSON dump", DumpJson(screen), false);

    const uint64_t accounted = m.pacer().received() + m.pacer().dropped();
    if (accounted != stream.size())
        Fail("bytes neither received nor counted as dropped", static_cast<long long>(stream.size()),
             static_cast<long long>(accounted));
}

} // namespace
} // namespace orvix

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    orvix::RunOne(std::span<const uint8_t>(data, size));
    return 0;
}
