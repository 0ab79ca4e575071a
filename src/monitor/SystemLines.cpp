// System message lines: song position, song select, tune request, start,
// continue and stop in SystemPane; system-exclusive dumps in SysexPane.
// Each writer selects its pane before it sets its colours, so only the
// characters it writes carry them.

#include "midi/MidiDriver.h"
#include "monitor/Monitor.h"
#include "screen/Console.h"
#include "screen/DirectWriter.h"
#include "util/Hex.h"
#include "util/Text.h"

namespace orvix {

namespace {
constexpr uint8_t kEndOfExclusive = 0xF7;
} // namespace

void Monitor::ShowSongPointer()
{
    SelectSystemPane();
    SetMsgColor(6);
    dataByte1 = GetDataByte();
    dataByte2 = GetDataByte();
    Text text("SongPointer $");
    AppendHex(text, dataByte1, 1);
    text += " $";
    AppendHex(text, dataByte2, 1);
    console_.WritePlain(text);
}

void Monitor::ShowSongSelect()
{
    SelectSystemPane();
    SetMsgColor(5);
    dataByte1 = GetDataByte();
    Text text("SongSelect $");
    AppendHex(text, dataByte1, 1);
    console_.WritePlain(text);
}

void Monitor::ShowTuneRequest()
{
    SelectSystemPane();
    SetMsgColor(9);
    console_.WritePlain("TuneRequest");
}

void Monitor::ShowStart()
{
    SelectSystemPane();
    SetMsgColor(10);
    console_.WritePlain("MidiStart");
    clockCount = 0;
    WriteClockText();
}

void Monitor::ShowContinue()
{
    SelectSystemPane();
    SetMsgColor(14);
    console_.WritePlain("MidiContinue");
}

void Monitor::ShowStop()
{
    SelectSystemPane();
    SetMsgColor(12);
    console_.WritePlain("MidiStop");
    writer_.DirectWrite(1, kClockColumn, kClockAttr, "                   ");
}

void Monitor::ShowSysex()
{
    SelectSysexPane();
    SetMsgColor(15);
    console_.WritePlain(HexStr(0xF0, 1));
    console_.WriteChar(' ');
    // Fields written: F0h and every byte after it. Kept wide, so that a
    // dump of any length shows its true count and keeps its layout.
    int32_t fields = 1;
    // fields modulo kSysexBytesPerLine, kept as the fields go.
    int onLine = 1;
    uint8_t b = 0;
    bool cutByKey = false;
    do {
        b = driver_.Getchar();
        if (b == MidiDriver::kKeyCut && console_.KeyAvailable()) {
            // A key ended the wait: no byte arrived, so none is shown.
            cutByKey = true;
            break;
        }
        char digits[2];
        PutHexByte(digits, b);
        console_.WritePlain(std::string_view(digits, sizeof digits));
        console_.WriteChar(' ');
        ++fields;
        if (++onLine == kSysexBytesPerLine) {
            onLine = 0;
            console_.WriteLineEnd();
        }
    } while (b < 0x80);
    // The count shown leaves out the end byte.
    const int32_t count = cutByKey ? fields : fields - 1;
    console_.SetBackground(0);
    console_.SetForeground(7);
    if ((fields - 1) % kSysexBytesPerLine > 9)
        console_.WriteLineEnd();
    Text text(" (");
    AppendDec(text, count);
    text += " bytes)";
    console_.WritePlain(text);
    if (!cutByKey && b != kEndOfExclusive) {
        Text ending("IMPROPERLY SYSEX ENDING: ");
        AppendHex(ending, b, 1);
        console_.WritePlain(ending);
        console_.WriteLineEnd();
    }
}

} // namespace orvix
