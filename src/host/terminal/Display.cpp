/*
 * Draws a PC text screen on a terminal through curses, taking colours, title strings and key
 * sequences from the terminal's description. The constructor takes the terminal over and settles
 * glyphs, colour depth and title strings, on which later drawing depends. Draw compares a snapshot
 * with the last one drawn, puts the changed cells in the curses window, refreshes once, then
 * writes a pending title and remembers the snapshot. Repaint drops that memory, so the next Draw
 * paints in full; Resized and Resume end in it. Close gives the terminal back, after which Draw
 * sends nothing.
 */
#include "host/terminal/Display.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <stdexcept>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <wchar.h>

#include "host/Cp437.h"
#include "host/Visible.h"
#include "host/WriteAll.h"
#include "host/terminal/Final.h"
#include "host/terminal/Keys.h"
#include "host/terminal/View.h"
#include "pc/Keyboard.h"

#ifndef NCURSES_WIDECHAR
// Must be defined before curses.h is read, which otherwise may leave out cchar_t, setcchar and
// mvadd_wchnstr.
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
// term.h defines many short macros (lines, columns, ...): it comes last.
#include <term.h>

namespace orvix {

namespace {

// Answers for the locale in force at the call, so the constructor asks again after each setlocale
// that succeeds.
bool CodesetIsUtf8()
{
    const std::string_view codeset = nl_langinfo(CODESET);
    return codeset == "UTF-8" || codeset == "utf8";
}

// A capability string of the terminal, or empty.
std::string_view Capability(const char* name)
{
    const char* value = tigetstr(name);
    // tigetstr gives null for a capability the terminal lacks and (char*)-1 for a name that is no
    // string capability; both become empty here.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1))
        return {};
    return value;
}

// Fills in a capability's parameter: on an xterm, setaf with 4 gives ESC [ 3 4 m. A missing
// capability gives an empty string, so callers can append the result untested.
std::string Param(const char* name, long value)
{
    const std::string_view cap = Capability(name);
    if (cap.empty())
        return {};
    const std::string format(cap);
    const char* result = tiparm(format.c_str(), value);
    // tiparm returns a buffer that its next call overwrites, hence the copy.
    return result ? result : "";
}

std::string Param(const char* name, long a, long b)
{
    const std::string_view cap = Capability(name);
    if (cap.empty())
        return {};
    const std::string format(cap);
    const char* result = tiparm(format.c_str(), a, b);
    return result ? result : "";
}

// What a cell shows where the terminal cannot show its glyph.
wchar_t AsciiFallback(uint8_t code)
{
    if (code >= 0x20 && code < 0x7F)
        return code;
    // The single characters are tested before the range B4h-DAh below, which contains BAh, C4h and
    // CDh and would turn those lines into '+'.
    if (code == 0xB3 || code == 0xBA)
        return '|';
    if (code == 0xC4 || code == 0xCD)
        return '-';
    if (code >= 0xB4 && code <= 0xDA)
        return '+';
    if ((code >= 0xB0 && code <= 0xB2) || (code >= 0xDB && code <= 0xDF))
        return '#';
    if (code == 0x00 || code == 0xFF)
        return ' ';
    return '?';
}

} // namespace

TerminalDisplay::TerminalDisplay()
{
    // Cell glyphs are Unicode: a terminal in a locale without UTF-8 is
    // taken to be a UTF-8 terminal all the same, as nearly all are.
    std::setlocale(LC_CTYPE, "");
    // Read before glyphs are built: wcwidth and curses's wide output both follow LC_CTYPE.
    utf8_ = CodesetIsUtf8();
    if (!utf8_ && std::setlocale(LC_CTYPE, "C.UTF-8"))
        utf8_ = CodesetIsUtf8();

    // Saved before newterm and raw() change the modes; Close puts these back.
    tcgetattr(STDIN_FILENO, &shellModes_);
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_)
        throw std::runtime_error("cannot drive this terminal");
    set_term(screen_);
    open_ = true;
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    typeahead(-1); // a frame is never held back because keys are waiting
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    if (has_colors()) {
        start_color();
        use_default_colors();
        // COLORS and COLOR_PAIRS are set by start_color, so they are read only after it. tigetflag
        // gives -1 for a name that is no flag, hence the test for more than 0.
        depth_ = DepthFor(COLORS, tigetflag("RGB") > 0);
        maxPairs_ = COLOR_PAIRS;
    }
    SetRawInput();
    BuildGlyphs();
    titleStart_ = Capability("tsl");
    titleEnd_ = Capability("fsl");
    // A title needs both its start and its end. Where either is missing but the terminal has the
    // XT flag, xterm's own sequences replace the pair.
    if ((titleStart_.empty() || titleEnd_.empty()) && tigetflag("XT") > 0) {
        titleStart_ = "\x1b]2;";
        titleEnd_ = "\x07";
        titleStack_ = true;
    }
    // With no end the start is useless. After this, an empty titleStart_ alone tells PlaceHostLine
    // that there is no title.
    if (titleEnd_.empty())
        titleStart_.clear();
    erase();
    // Until the screen has been left once, curses sends its output after
    // every cursor move, as for a program that only moves the cursor: a
    // frame would go out in a write per row. Leaving and taking the screen
    // back now, before anything is on it, has each frame go out in one.
    endwin();
    refresh();
}

TerminalDisplay::~TerminalDisplay()
{
    Close(nullptr);
}

// Goes beyond raw(): carriage returns, 8-bit bytes and breaks reach the reader unaltered. When the
// modes cannot be read, they stay as they are.
void TerminalDisplay::SetRawInput()
{
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) != 0)
        return;
    modes.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | ISTRIP | IGNPAR | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    // With PARMRK set and ISTRIP clear, a real FFh byte arrives doubled, as FFh FFh, which tells
    // it from the start of a mark.
    modes.c_iflag |= PARMRK; // a break (Ctrl-Break on a console) arrives as FFh 00h 00h
    modes.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    modes.c_cflag |= CS8;
    // A read waits for at least one byte, with no timeout.
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    // Has curses record these modes as the program's own, so that the first refresh after an
    // endwin brings them back instead of the ones raw() made.
    def_prog_mode();
}

void TerminalDisplay::BuildGlyphs()
{
    for (unsigned code = 0; code < 256; ++code) {
        const auto cp = wchar_t(Cp437ToUnicode(uint8_t(code)));
        // A glyph must fill exactly one column, or the rest of its row would shift. wcwidth gives
        // 2 for wide characters and -1 for unprintable ones; both fall back to ASCII.
        glyphs_[code] = utf8_ && wcwidth(cp) == 1 ? cp : AsciiFallback(uint8_t(code));
    }
}

// Makes colour pairs on first use and keeps them by attribute. Returns 0, the terminal's default
// pair, when there are no colours or no pair can be made.
short TerminalDisplay::PairFor(uint8_t attribute)
{
    if (depth_ == ColourDepth::None)
        return 0;
    // Blink is a curses attribute and not part of a pair, so 1Eh and 9Eh use the same entry.
    short& pair = pairs_[attribute & 0x7F];
    if (pair != 0)
        return pair;
    const CellStyle style = StyleFor(attribute, depth_);
    // Attributes that differ only in what the terminal cannot tell apart
    // (bright foregrounds on eight colours) share a pair.
    for (std::size_t a = 0; a < pairs_.size(); ++a) {
        // On eight colours, 01h and 09h both give foreground 4 on background 0. The second finds
        // the first's pair here, and bold, set in LookFor, keeps them apart.
        if (pairs_[a] != 0) {
            const CellStyle other = StyleFor(uint8_t(a), depth_);
            if (other.fg == style.fg && other.bg == style.bg)
                return pair = pairs_[a];
        }
    }
    if (nextPair_ >= maxPairs_)
        return 0;
    if (init_extended_pair(nextPair_, style.fg, style.bg) == ERR)
        return 0;
    return pair = nextPair_++;
}

// Caches the curses attributes and pair of each of the 256 attributes, so that StyleFor and the
// pair search run once for an attribute whose pair was made.
const TerminalDisplay::CellLook& TerminalDisplay::LookFor(uint8_t attribute)
{
    CellLook& look = looks_[attribute];
    if (look.known)
        return look;
    const CellStyle style = StyleFor(attribute, depth_);
    look.attrs = A_NORMAL;
    if (style.bold)
        look.attrs |= A_BOLD;
    if (style.blink)
        look.attrs |= A_BLINK;
    if (style.reverse)
        look.attrs |= A_REVERSE;
    look.pair = PairFor(attribute);
    // A pair that could not be made is tried again next time.
    look.known = look.pair != 0 || depth_ == ColourDepth::None;
    return look;
}

void TerminalDisplay::DrawRuns(const ScreenSnapshot& snapshot, unsigned rows, unsigned cols)
{
    // Without a last frame the comparison gets null, and every cell in view counts as changed.
    ChangedRuns(haveLast_ ? &lastDrawn_ : nullptr, snapshot, rows, cols, runs_);
    std::array<cchar_t, 256> cells{};
    for (const CellRun& run : runs_) {
        const unsigned length = std::min<unsigned>(run.length, cells.size());
        // A cell is two bytes, character then attribute. On an 80-column screen, row 2, column 5
        // is cell 165 and starts at byte 330.
        const uint8_t* cell = snapshot.cells.data() + (std::size_t(run.row) * snapshot.cols + run.col) * 2;
        // Neighbouring cells mostly share an attribute: a cell is made once
        // per attribute of the run and copied with its glyph put in.
        cchar_t model{};
        // No attribute byte equals -1, so the first cell of each run makes the model.
        int modelAttribute = -1;
        for (unsigned i = 0; i < length; ++i, cell += 2) {
            const uint8_t attribute = cell[1];
            if (attribute != modelAttribute) {
                const CellLook& look = LookFor(attribute);
                const wchar_t space[2] = {L' ', 0};
                setcchar(&model, space, look.attrs, look.pair, nullptr);
                modelAttribute = attribute;
            }
            cells[i] = model;
            cells[i].chars[0] = glyphs_[cell[0]];
        }
        mvadd_wchnstr(int(run.row), int(run.col), cells.data(), int(length));
    }
}

void TerminalDisplay::DrawNotice(const ScreenView& view)
{
    // The notice ends on the bottom row: two lines on a 24-row terminal go to rows 22 and 23.
    int row = LINES - int(view.notice.size());
    for (const std::string& line : view.notice) {
        move(row, 0);
        clrtoeol();
        attron(A_REVERSE);
        mvaddnstr(row++, 0, line.c_str(), COLS);
        attroff(A_REVERSE);
    }
}

bool TerminalDisplay::Draw(const ScreenSnapshot& snapshot)
{
    if (!open_)
        return false;
    // A negative LINES or COLS would become a huge unsigned number, so it is held at 0 first.
    const auto termRows = unsigned(std::max(LINES, 0));
    const auto termCols = unsigned(std::max(COLS, 0));
    if (haveLast_ && (lastDrawn_.rows != snapshot.rows || lastDrawn_.cols != snapshot.cols)) {
        erase(); // a smaller screen leaves nothing of the larger one behind
        haveLast_ = false;
    }
    const ScreenView view = ViewOf(snapshot.rows, snapshot.cols, termRows, termCols);
    const unsigned rows = view.rows;
    const unsigned cols = view.cols;

    // Kept for the whole frame. A repaint follows an erased window, so the notice and the host's
    // line must be put in again as well as the cells; between repaints the notice simply stays in
    // the window.
    const bool repaint = !haveLast_;
    DrawRuns(snapshot, rows, cols);
    if (!view.enough && repaint && termRows > 0)
        DrawNotice(view);

    const bool cursorVisible = snapshot.cursorRow < rows && snapshot.cursorCol < cols;
    const bool cursorMoved = repaint || snapshot.cursorRow != lastDrawn_.cursorRow ||
                             snapshot.cursorCol != lastDrawn_.cursorCol;
    // Drawing the notice moves the curses cursor, and a refresh leaves the terminal's cursor where
    // the window's is. So this move comes after it, and is repeated once the host's line is
    // placed.
    if (cursorVisible)
        move(int(snapshot.cursorRow), int(snapshot.cursorCol));
    // cursorShown_ is -1 at the start and after Repaint, which matches neither state and so forces
    // curs_set.
    if (int(cursorVisible) != cursorShown_) {
        curs_set(cursorVisible ? 1 : 0);
        cursorShown_ = cursorVisible;
    }
    const bool lineChanged = repaint || hostLineDirty_;
    if (lineChanged) {
        PlaceHostLine(snapshot.rows, snapshot.cols);
        if (cursorVisible)
            move(int(snapshot.cursorRow), int(snapshot.cursorCol));
    }
    const bool changed = repaint || !runs_.empty() || cursorMoved || lineChanged;
    if (changed) {
        wnoutrefresh(stdscr);
        doupdate();
        ++frames_;
    }
    // The title bypasses curses, so it goes out only after doupdate has sent its own output, never
    // in the middle of it.
    FlushTitle();
    lastDrawn_.rows = snapshot.rows;
    lastDrawn_.cols = snapshot.cols;
    lastDrawn_.cursorRow = snapshot.cursorRow;
    lastDrawn_.cursorCol = snapshot.cursorCol;
    lastDrawn_.cells.assign(snapshot.cells.begin(), snapshot.cells.end());
    haveLast_ = true;
    return changed;
}

void TerminalDisplay::ShowHostLine(const std::string& text)
{
    if (text == hostLine_)
        return;
    hostLine_ = text;
    hostLineDirty_ = true;
    if (!open_ || !haveLast_)
        return; // placed with the next frame
    // The last frame's dimensions decide between bottom row and title, as Draw would decide for
    // the same screen.
    PlaceHostLine(lastDrawn_.rows, lastDrawn_.cols);
    if (cursorShown_ == 1)
        move(int(lastDrawn_.cursorRow), int(lastDrawn_.cursorCol));
    wnoutrefresh(stdscr);
    doupdate();
    FlushTitle();
}

void TerminalDisplay::PlaceHostLine(unsigned rows, unsigned cols)
{
    hostLineDirty_ = false;
    if (ViewOf(rows, cols, unsigned(std::max(LINES, 0)), unsigned(std::max(COLS, 0))).spareRow) {
        const int row = LINES - 1;
        move(row, 0);
        clrtoeol();
        mvaddnstr(row, 0, hostLine_.c_str(), COLS);
        return;
    }
    // A title that is already showing is not sent again, even when a repaint places the line once
    // more.
    if (!titleStart_.empty() && hostLine_ != titleShown_)
        titlePending_ = true;
}

void TerminalDisplay::FlushTitle()
{
    if (!titlePending_)
        return;
    titlePending_ = false;
    std::string bytes;
    // Only the first title saves the user's. Saving again would put one of ours on the stack, and
    // the single restore in Close would bring that back.
    if (titleStack_ && !titleTouched_)
        bytes += "\x1b[22;0t"; // keeps the user's title, to put it back at the end
    bytes += titleStart_ + hostLine_ + titleEnd_;
    WriteAll(STDOUT_FILENO, bytes);
    titleTouched_ = true;
    titleShown_ = hostLine_;
}

void TerminalDisplay::Resized()
{
    if (!open_)
        return;
    winsize size{};
    // A failed query or a zero size leaves curses with the size it had; the repaint follows in
    // either case.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resizeterm(size.ws_row, size.ws_col);
    Repaint();
}

void TerminalDisplay::Repaint()
{
    if (!open_)
        return;
    erase();
    // The next refresh clears the real terminal and redraws it whole, as curses's record of what
    // is on it may no longer hold.
    clearok(curscr, TRUE);
    haveLast_ = false;
    cursorShown_ = -1;
}

void TerminalDisplay::Beep()
{
    if (open_)
        beep();
}

void TerminalDisplay::Suspend()
{
    if (open_)
        endwin();
}

void TerminalDisplay::Resume()
{
    if (!open_)
        return;
    // The front end reads input without curses, so raw mode has to be back now and not only at the
    // next refresh.
    SetRawInput();
    Resized(); // the size may have changed while stopped
}

std::string TerminalDisplay::RestoreBytes() const
{
    std::string bytes = "\x18"; // CAN: ends an escape sequence cut off half-way
    bytes += Capability("sgr0");
    bytes += Capability("cnorm");
    bytes += Capability("rmcup");
    return bytes;
}

// Keys the terminal's description does not list are passed over and keep whatever the decoder
// already knows.
void TerminalDisplay::TeachKeys(KeyDecoder& keys) const
{
    static constexpr struct {
        const char* capability;
        uint16_t key;
    } kKeys[] = {
        {"kcuu1", keys::kUp}, {"kcud1", keys::kDown}, {"kcub1", keys::kLeft}, {"kcuf1", keys::kRight},
        {"khome", keys::kHome}, {"kend", keys::kEnd}, {"kpp", keys::kPageUp}, {"knp", keys::kPageDown},
        {"kich1", keys::kInsert}, {"kdch1", keys::kDelete}, {"kcbt", 0x0F00},
        {"kf1", keys::Function(1)}, {"kf2", keys::Function(2)}, {"kf3", keys::Function(3)},
        {"kf4", keys::Function(4)}, {"kf5", keys::Function(5)}, {"kf6", keys::Function(6)},
        {"kf7", keys::Function(7)}, {"kf8", keys::Function(8)}, {"kf9", keys::Function(9)},
        {"kf10", keys::Function(10)}, {"kf11", 0x8500}, {"kf12", 0x8600},
    };
    for (const auto& entry : kKeys) {
        const std::string_view sequence = Capability(entry.capability);
        if (!sequence.empty())
            keys.AddSequence(std::string(sequence), entry.key);
    }
}

// Builds the text from capability strings instead of curses calls, since Close uses it after
// endwin. It still needs the terminal's description, so it must run before delscreen.
std::string TerminalDisplay::FinalText(const ScreenSnapshot& screen) const
{
    FinalScreenWriter writer;
    writer.reset = std::string(Capability("sgr0"));
    const ColourDepth depth = depth_;
    writer.style = [depth](uint8_t attribute) {
        const CellStyle style = StyleFor(attribute, depth);
        std::string s;
        if (style.bold)
            s += Capability("bold");
        if (style.blink)
            s += Capability("blink");
        if (style.reverse)
            s += Capability("rev");
        // StyleFor leaves both colours at -1 on a terminal without colours, so no colour sequence
        // is written there.
        if (style.fg >= 0)
            s += Param("setaf", style.fg);
        if (style.bg >= 0)
            s += Param("setab", style.bg);
        return s;
    };
    writer.moveTo = [](unsigned row, unsigned col) { return Param("cup", long(row), long(col)); };
    const bool utf8 = utf8_;
    const auto& glyphs = glyphs_;
    writer.glyph = [utf8, &glyphs](std::string& out, uint8_t code) {
        if (utf8)
            AppendUtf8(out, char32_t(glyphs[code]));
        else
            out += char(glyphs[code]);
    };
    return FinalScreenText(screen, unsigned(std::max(LINES, 1)), unsigned(std::max(COLS, 1)), writer);
}

void TerminalDisplay::Close(const ScreenSnapshot* lastScreen)
{
    if (!open_)
        return;
    // Cleared first, so that the destructor's Close after an explicit one returns at once.
    open_ = false;
    endwin();
    // Waits until output already written has been sent before the shell's modes return.
    tcsetattr(STDIN_FILENO, TCSADRAIN, &shellModes_);
    // A terminal that keeps a title stack gets the user's title back; others are left with an
    // empty one.
    if (titleTouched_)
        WriteAll(STDOUT_FILENO, titleStack_ ? std::string("\x1b[23;0t") : titleStart_ + titleEnd_);
    // Written after endwin, so that it lands on the normal screen and stays there.
    if (lastScreen)
        WriteAll(STDOUT_FILENO, FinalText(*lastScreen));
    delscreen(screen_);
    screen_ = nullptr;
}

bool TerminalUsable()
{
    return TerminalUnusableReason().empty();
}

// Loads a terminal description of its own through curses's global cur_term and frees it again, so
// it belongs before a TerminalDisplay is made, not while one is open.
std::string TerminalUnusableReason()
{
    const char* term = std::getenv("TERM");
    if (!term || !*term)
        return "TERM is not set";
    const std::string name = "TERM=" + Visible(term);
    int error = 0;
    // Given somewhere to put the error, setupterm returns instead of printing a message and ending
    // the process. An error of -1 means no database; other failures are reported as an unknown
    // type.
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK)
        return error == -1 ? "no terminal database was found for " + name : name + " is a terminal type this system does not know";
    // Both answers are taken before del_curterm, which frees the description they come from.
    const bool addressable = !Capability("cup").empty();
    const bool hardcopy = tigetflag("hc") > 0;
    del_curterm(cur_term);
    if (hardcopy)
        return name + " is a printing terminal";
    if (!addressable)
        return name + " cannot move the cursor";
    return {};
}

} // namespace orvix
