#include "host/sources/RawMidiSource.h"

#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <string_view>
#include <vector>

#include "host/Visible.h"
#include "host/sources/RawMidiDevices.h"
#include "host/sources/RingSource.h"

namespace orvix {

namespace {

// The device's own buffer: the most the kernel allows. At a USB device's
// full speed a 4 KB one overruns within a few milliseconds of the reader
// falling behind.
constexpr std::size_t kDeviceBuffer = 1 << 20;
constexpr std::size_t kReadBytes = 64 << 10;
// How often a device that went away is looked for.
constexpr int kLookEveryMs = 200;

struct StatusFree {
    void operator()(snd_rawmidi_status_t* status) const { snd_rawmidi_status_free(status); }
};

std::string OpenFailure(int result)
{
    switch (-result) {
    case EBUSY: return "it is busy (another program reads it)";
    case ENOENT:
    case ENODEV:
    case ENXIO: return "it is not there";
    case EACCES:
    case EPERM: return "permission denied (are you in the 'audio' group?)";
    default: return snd_strerror(result);
    }
}

// Opens the device to read, non-blocking, with the big buffer; null with
// the reason in `error`.
snd_rawmidi_t* OpenInput(const RawMidiDevice& device, std::string& error)
{
    snd_rawmidi_t* in = nullptr;
    int result =
        snd_rawmidi_open(&in, nullptr, RawMidiHwName(device.card, device.device).c_str(), SND_RAWMIDI_NONBLOCK);
    if (result < 0) {
        error = OpenFailure(result);
        return nullptr;
    }
    snd_rawmidi_params_t* params = nullptr;
    result = snd_rawmidi_params_malloc(&params);
    if (result == 0) {
        result = snd_rawmidi_params_current(in, params);
        if (result == 0)
            result = snd_rawmidi_params_set_buffer_size(in, params, kDeviceBuffer);
        if (result == 0)
            result = snd_rawmidi_params_set_avail_min(in, params, 1);
        if (result == 0)
            result = snd_rawmidi_params(in, params);
        snd_rawmidi_params_free(params);
    }
    if (result < 0) {
        error = std::string("cannot give it a 1 MiB buffer: ") + snd_strerror(result);
        snd_rawmidi_close(in);
        return nullptr;
    }
    return in;
}

// The device `wanted` names among those there now.
std::optional<RawMidiDevice> FindDevice(const std::string& wanted, std::string& error)
{
    std::optional<std::vector<RawMidiDevice>> devices = ListRawMidiDevices(error);
    if (!devices)
        return std::nullopt;
    std::vector<PortEntry> entries;
    for (const RawMidiDevice& device : *devices)
        entries.push_back(device.entry);
    const std::string_view name = wanted.rfind("hw:", 0) == 0 ? std::string_view(wanted).substr(3) : wanted;
    const std::optional<std::size_t> index = MatchPort(kRawMidiPorts, entries, name, error);
    if (!index)
        return std::nullopt;
    return (*devices)[*index];
}

// Two threads (RingSource), as the ALSA source's: the reader drains the
// device into the ring, each read with the time it was read at; the
// pusher hands the ring's bytes to the wire as the program takes them.
class RawMidiSource final : public RingSource {
public:
    RawMidiSource(RawMidiDevice device, std::string label)
        : device_(std::move(device)), label_(std::move(label)), buffer_(kReadBytes)
    {
        snd_rawmidi_status_t* status = nullptr;
        if (snd_rawmidi_status_malloc(&status) == 0)
            status_.reset(status);
    }
    ~RawMidiSource() override { Stop(); }

    // --send reaches the same device through its node, opened for writing.
    std::optional<ThruTarget> wayBack(std::string& /*why*/) const override
    {
        ThruTarget back;
        back.kind = ThruTarget::Kind::Raw;
        back.device = "/dev/snd/midiC" + std::to_string(device_.card) + "D" + std::to_string(device_.device);
        back.text = "raw:" + back.device;
        return back;
    }
private:
    // --- The reader: ready to read once the device is open, as what it
    // sends before is not kept ---
    void Read() override
    {
        // Opened only once the card listens, as a port is subscribed to:
        // what was played before the program started is not for it.
        if (!inlet().WaitListening())
            return;
        std::string failure;
        if (!status_ || stopFd() < 0) {
            notices().Post(SourceState::Failed, label_ + ": out of resources");
            return;
        }
        in_ = OpenInput(device_, failure);
        if (!in_) {
            notices().Post(SourceState::Gone, label_ + ": " + failure + "; waiting for it");
            if (!WaitBack())
                return;
        }
        Reading(kReading);
        while (!stopping()) {
            if (!Drain()) {
                Close();
                notices().Post(SourceState::Gone, label_ + " went away; waiting for it to come back");
                if (!WaitBack())
                    return;
            }
        }
        Close();
    }

    // Waits for data and reads all there is; false when the device went away.
    bool Drain()
    {
        // The device's descriptors, asked once an open: they change only
        // when the device is opened again.
        std::vector<pollfd>& fds = fds_;
        if (fds.empty()) {
            const int count = snd_rawmidi_poll_descriptors_count(in_);
            fds.resize(std::size_t(std::max(count, 0)) + 1);
            snd_rawmidi_poll_descriptors(in_, fds.data(), unsigned(count));
            fds.back() = {stopFd(), POLLIN, 0};
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return false;
        if (stopping())
            return true;
        bool broken = false;
        for (std::size_t i = 0; i + 1 < fds.size(); ++i)
            broken |= (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        for (;;) {
            const ssize_t n = snd_rawmidi_read(in_, buffer_.data(), buffer_.size());
            if (n == -EAGAIN)
                break;
            if (n <= 0)
                return false;
            CountOverruns();
            if (!ring().Hold({buffer_.data(), std::size_t(n)}, SinceStart()))
                return true; // stopped
            broken = false;
        }
        CountOverruns();
        return !broken;
    }

    // What the device lost since the last look: the kernel counts the bytes
    // that did not fit in its buffer, and starts again from zero once read.
    void CountOverruns()
    {
        if (!in_ || snd_rawmidi_status(in_, status_.get()) < 0)
            return;
        const std::size_t lost = snd_rawmidi_status_get_xruns(status_.get());
        if (lost == 0)
            return;
        AddDropped(lost);
        if (!overrunTold_) {
            overrunTold_ = true;
            notices().Post(notices().state(), label_ + ": the device's buffer overran; bytes were lost");
        }
    }

    void Close()
    {
        if (!in_)
            return;
        CountOverruns();
        snd_rawmidi_close(in_);
        in_ = nullptr;
        fds_.clear();
    }

    // Looks for the device by its name until it can be opened; false when
    // stopped first.
    bool WaitBack()
    {
        while (!stopping()) {
            pollfd stop{stopFd(), POLLIN, 0};
            if (::poll(&stop, 1, kLookEveryMs) > 0 || stopping())
                return false;
            std::string error;
            const std::optional<std::vector<RawMidiDevice>> devices = ListRawMidiDevices(error);
            if (!devices)
                continue;
            for (const RawMidiDevice& device : *devices) {
                if (device.entry.name != device_.entry.name)
                    continue;
                in_ = OpenInput(device, error);
                if (in_) {
                    device_ = device;
                    notices().Post(SourceState::Connected, label_ + " is back");
                    return true;
                }
            }
        }
        return false;
    }

    RawMidiDevice device_;
    std::string label_; // "raw MIDI device 'NAME'", for messages
    std::vector<uint8_t> buffer_;
    std::unique_ptr<snd_rawmidi_status_t, StatusFree> status_;
    snd_rawmidi_t* in_ = nullptr;
    std::vector<pollfd> fds_; // the open device's descriptors, then the stop's
    bool overrunTold_ = false;
};

// A source for `device`, once it is seen to open (to say at once when it
// cannot); it is opened for good when the card listens.
std::unique_ptr<Source> Make(const RawMidiDevice& device, std::string& error)
{
    snd_rawmidi_t* in = OpenInput(device, error);
    if (!in)
        return nullptr;
    snd_rawmidi_close(in);
    return std::make_unique<RawMidiSource>(device, "raw MIDI device '" + Visible(device.entry.name) + "'");
}

} // namespace

std::unique_ptr<Source> MakeRawMidiSource(const std::string& device, std::string& error)
{
    const std::optional<RawMidiDevice> found = FindDevice(device, error);
    if (!found)
        return nullptr;
    std::string failure;
    auto source = Make(*found, failure);
    if (!source)
        error = "cannot open " + RawMidiHwName(found->card, found->device) + " ('" + Visible(found->entry.name) +
                "'): " + failure;
    return source;
}

bool RawMidiNode(const std::string& path, int& card, int& device)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                             : std::string_view(path).substr(slash + 1);
    if (name.rfind("midiC", 0) != 0)
        return false;
    const char* end = name.data() + name.size();
    int c = 0;
    int d = 0;
    const auto [afterCard, cardError] = std::from_chars(name.data() + 5, end, c);
    if (cardError != std::errc() || afterCard == end || *afterCard != 'D' || !std::isdigit(uint8_t(name[5])))
        return false;
    const auto [afterDevice, deviceError] = std::from_chars(afterCard + 1, end, d);
    if (deviceError != std::errc() || afterDevice != end || !std::isdigit(uint8_t(afterCard[1])))
        return false;
    card = c;
    device = d;
    return true;
}

std::unique_ptr<Source> MakeRawMidiNodeSource(const std::string& path, int card, int device, std::string& error)
{
    std::string failure;
    std::optional<std::vector<RawMidiDevice>> devices = ListRawMidiDevices(failure);
    if (devices)
        for (const RawMidiDevice& d : *devices)
            if (d.card == card && d.device == device) {
                auto source = Make(d, failure);
                if (!source)
                    error = "cannot read " + Visible(path) + ": " + failure;
                return source;
            }
    error = "cannot read " + Visible(path) + ": no raw MIDI input device " + RawMidiHwName(card, device) +
            (devices ? "" : " (" + failure + ")");
    return nullptr;
}

} // namespace orvix
