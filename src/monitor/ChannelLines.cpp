// Channel message lines: one line per message, in NotePane (note off and
// on) or ControlPane (everything else). Colours are set by the dispatcher;
// the line is ended by it too.

#include <string_view>

#include "monitor/Monitor.h"
#include "screen/Console.h"
#include "util/Hex.h"
#include "util/Text.h"

namespace orvix {

namespace {

// How a controller's value is shown.
enum class ValueForm {
    Hex,       // text, then "$" and two hex digits
    Switch,    // left text for 0, right text otherwise; no number
    DecimalIn, // left text for 0; otherwise right text, the value in decimal, then the tail
};

struct ControllerRow {
    uint8_t controller;
    ValueForm form;
    std::string_view zero;  // the text for value 0 (or for every value, with Hex)
    std::string_view other; // the text for values 1 to 255
    std::string_view tail;  // after the decimal value (DecimalIn)
};

constexpr ControllerRow kControllers[] = {
    {1, ValueForm::Hex, " (1) Mod Wheel $", "", ""},
    {2, ValueForm::Hex, " (2) Breath $", "", ""},
    {4, ValueForm::Hex, " (4) Foot $", "", ""},
    {5, ValueForm::Hex, " (5) Port Time $", "", ""},
    {7, ValueForm::Hex, " (7) Volume $", "", ""},
    {64, ValueForm::Switch, " (64) Sustain Off", " (64) Sustain On", ""},
    {65, ValueForm::Switch, " (65) Port Off", " (65) Port On", ""},
    {66, ValueForm::Switch, " (66) Sost Off", " (66) Sost On", ""},
    {67, ValueForm::Switch, " (67) Soft Off", " (67) Soft On", ""},
    {122, ValueForm::Switch, " (122) Local Control Off", " (122) Local Control On", ""},
    {123, ValueForm::Switch, " (123) All Notes Off", " (123) All Notes NOT off ????", ""},
    {124, ValueForm::Switch, " (124) Omni Mode Off", " (124) Omni Mode ???", ""},
    {125, ValueForm::Switch, " (125) Omni Mode On", " (125) Omni Mode ???", ""},
    {126, ValueForm::DecimalIn, " (126) Mono Mode On, all channels", " (126) Mono Mode ", " channals"},
    {127, ValueForm::DecimalIn, " (126) Poly Mode On, all notes off", " (126) Poly Mode On (V ", ")"},
};

const ControllerRow* FindController(uint8_t controller)
{
    for (const ControllerRow& row : kControllers)
        if (row.controller == controller)
            return &row;
    return nullptr;
}

} // namespace

void Monitor::WriteChannel()
{
    // "C" and the channel number, written with a fixed length on each path
    // so that the inlined write stores a known number of cells.
    static constexpr char kNames[16][3] = {
        {'C', '1'}, {'C', '2'}, {'C', '3'}, {'C', '4'}, {'C', '5'}, {'C', '6'}, {'C', '7'}, {'C', '8'},
        {'C', '9'}, {'C', '1', '0'}, {'C', '1', '1'}, {'C', '1', '2'},
        {'C', '1', '3'}, {'C', '1', '4'}, {'C', '1', '5'}, {'C', '1', '6'},
    };
    const unsigned channel = runningStatus & 0x0F;
    if (channel < 9)
        console_.WritePlain(std::string_view(kNames[channel], 2));
    else
        console_.WritePlain(std::string_view(kNames[channel], 3));
}

void Monitor::ShowNote(uint8_t note, uint8_t velocity, bool isNoteOn)
{
    SelectNotePane();
    WriteChannel();
    // The three forms have fixed lengths: the digits go into a copy of one.
    if (isNoteOn && velocity == 0) {
        char line[] = " Note >0 $..";
        PutHexByte(line + 10, note);
        console_.WritePlain(std::string_view(line, sizeof line - 1));
    } else if (isNoteOn) {
        char line[] = " Note On $.. V $..";
        PutHexByte(line + 10, note);
        PutHexByte(line + 16, velocity);
        console_.WritePlain(std::string_view(line, sizeof line - 1));
    } else {
        char line[] = " Note Off $.. V $..";
        PutHexByte(line + 11, note);
        PutHexByte(line + 17, velocity);
        console_.WritePlain(std::string_view(line, sizeof line - 1));
    }
}

void Monitor::ShowPolyPressure(uint8_t note, uint8_t pressure)
{
    SelectControlPane();
    WriteChannel();
    Text text(" Poly Pres $");
    AppendHex(text, note, 1);
    text += " Pres $";
    AppendHex(text, pressure, 1);
    console_.WritePlain(text);
}

void Monitor::ShowControl(uint8_t controller, uint8_t value)
{
    SelectControlPane();
    WriteChannel();
    Text text;
    const ControllerRow* row = FindController(controller);
    if (!row) {
        text += " Control ";
        AppendDec(text, controller);
        text += "  $";
        AppendHex(text, value, 1);
    } else if (row->form == ValueForm::Hex) {
        text += row->zero;
        AppendHex(text, value, 1);
    } else if (value == 0) {
        text += row->zero;
    } else {
        text += row->other;
        if (row->form == ValueForm::DecimalIn) {
            AppendDec(text, value);
            text += row->tail;
        }
    }
    console_.WritePlain(text);
}

void Monitor::ShowProgram(uint8_t program)
{
    SelectControlPane();
    WriteChannel();
    Text text(" Program ");
    AppendDec(text, program);
    console_.WritePlain(text);
}

void Monitor::ShowChannelPressure(uint8_t pressure)
{
    SelectControlPane();
    WriteChannel();
    Text text(" Aftertouch $");
    AppendHex(text, pressure, 1);
    console_.WritePlain(text);
}

void Monitor::ShowPitchBend(uint16_t value)
{
    SelectControlPane();
    WriteChannel();
    Text text(" Pitch Bend $");
    AppendHex(text, value, 2);
    console_.WritePlain(text);
}

} // namespace orvix
