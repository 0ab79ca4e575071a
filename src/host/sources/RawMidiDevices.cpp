/*
 * Finds raw MIDI inputs by walking the sound cards and, on each, its rawmidi devices through the
 * card's control handle. Both walks use libasound's iteration style: start at -1, ask for the next
 * number, stop when it comes back negative. Devices therefore come out in card order, then device
 * order.
 */
#include "host/sources/RawMidiDevices.h"

#include <alsa/asoundlib.h>

#include <memory>

namespace orvix {

namespace {

// libasound's own error lines stay off standard error: orvix says what
// went wrong.
void Silent(const char*, int, const char*, int, const char*, ...) {}

struct CtlCloser {
    void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};
struct InfoFree {
    void operator()(snd_rawmidi_info_t* info) const { snd_rawmidi_info_free(info); }
};
struct CardInfoFree {
    void operator()(snd_ctl_card_info_t* info) const { snd_ctl_card_info_free(info); }
};

// The input devices of one card, appended to `out`.
void CardDevices(int card, std::vector<RawMidiDevice>& out)
{
    snd_ctl_t* raw = nullptr;
    // A card that cannot be opened is skipped without an error, so the remaining cards are still
    // listed.
    if (snd_ctl_open(&raw, ("hw:" + std::to_string(card)).c_str(), 0) < 0)
        return;
    // Each handle is owned as soon as it exists, so the early returns below release whatever was
    // acquired before them.
    std::unique_ptr<snd_ctl_t, CtlCloser> ctl(raw);
    snd_ctl_card_info_t* cardInfoRaw = nullptr;
    snd_rawmidi_info_t* infoRaw = nullptr;
    if (snd_ctl_card_info_malloc(&cardInfoRaw) < 0)
        return;
    std::unique_ptr<snd_ctl_card_info_t, CardInfoFree> cardInfo(cardInfoRaw);
    if (snd_rawmidi_info_malloc(&infoRaw) < 0)
        return;
    std::unique_ptr<snd_rawmidi_info_t, InfoFree> info(infoRaw);
    const std::string cardName =
        snd_ctl_card_info(ctl.get(), cardInfo.get()) == 0 ? snd_ctl_card_info_get_name(cardInfo.get()) : "";
    int device = -1;
    while (snd_ctl_rawmidi_next_device(ctl.get(), &device) == 0 && device >= 0) {
        snd_rawmidi_info_set_device(info.get(), unsigned(device));
        // Only subdevice 0 is queried, so a device gives one entry however many subdevices it has.
        snd_rawmidi_info_set_subdevice(info.get(), 0);
        snd_rawmidi_info_set_stream(info.get(), SND_RAWMIDI_STREAM_INPUT);
        if (snd_ctl_rawmidi_info(ctl.get(), info.get()) < 0)
            continue; // output only
        const std::string name = snd_rawmidi_info_get_name(info.get());
        // Device 0 of card 1 gets the address "1,0"; if the card's name could not be read, the
        // entry's name starts with the colon.
        out.push_back({{cardName + ":" + name, std::to_string(card) + "," + std::to_string(device)}, card, device});
    }
}

} // namespace

std::string RawMidiHwName(int card, int device)
{
    return "hw:" + std::to_string(card) + "," + std::to_string(device);
}

std::optional<std::vector<RawMidiDevice>> ListRawMidiDevices(std::string& error)
{
    snd_lib_error_set_handler(Silent);
    int card = -1;
    if (snd_card_next(&card) < 0 || card < 0) {
        error = "no sound card on this machine";
        return std::nullopt;
    }
    std::vector<RawMidiDevice> devices;
    // The check above already fetched the first card, so the body runs before the next one is
    // asked for. Cards without inputs leave the list empty, which is still a success.
    do
        CardDevices(card, devices);
    while (snd_card_next(&card) == 0 && card >= 0);
    return devices;
}

} // namespace orvix
