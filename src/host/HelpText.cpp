/*
 * Lays out help text in two columns. FormatHelp walks the head and each entry's text line by line
 * with ForEachLine, and FillLines does the wrapping: PiecesOf cuts the text into words, which are
 * then packed into lines. Paragraph passes an entry's leading blanks on as the hanging indent.
 * Finished lines go through Append, which strips trailing blanks, so padding added before it never
 * shows at a line's end.
 */
#include "host/HelpText.h"

namespace orvix {

namespace {

// The space between an entry's left part and its text, and the column the
// text starts in.
constexpr std::size_t kLeftIndent = 2;
constexpr std::size_t kTextColumn = 24;

// A piece of a line: a word, or a part of a word up to and with a '|'.
struct Piece {
    std::string_view text;
    // False for the later parts of a split word, so that FillLines joins them without a blank;
    // true even for the first word of a text, where FillLines ignores it.
    bool blankBefore;
};

std::vector<Piece> PiecesOf(std::string_view text, std::size_t width)
{
    std::vector<Piece> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(text.find(' ', at), text.size());
        std::string_view word = text.substr(at, end - at);
        at = end;
        bool blank = true;
        if (word.size() > width) {
            // "a|b|c" becomes "a|", "b|" and "c"; a '|' at the very end starts no empty piece.
            for (std::size_t bar = word.find('|'); bar != std::string_view::npos && bar + 1 < word.size();
                 bar = word.find('|')) {
                pieces.push_back({word.substr(0, bar + 1), blank});
                blank = false;
                word.remove_prefix(bar + 1);
            }
        }
        pieces.push_back({word, blank});
    }
    return pieces;
}

std::vector<std::string> Paragraph(std::string_view paragraph, std::size_t width)
{
    // With an indent of 2, every line after the first starts two blanks in; a blank paragraph
    // gives one empty line.
    const std::size_t indent = paragraph.find_first_not_of(' ');
    if (indent == std::string_view::npos)
        return {""};
    return FillLines(paragraph.substr(indent), width, indent);
}

void Append(std::string& out, std::string_view line)
{
    const std::size_t end = line.find_last_not_of(' ');
    out.append(line.substr(0, end == std::string_view::npos ? 0 : end + 1));
    out += '\n';
}

template <class Each>
void ForEachLine(std::string_view text, Each each)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        each(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

} // namespace

std::vector<std::string> FillLines(std::string_view text, std::size_t width, std::size_t hanging)
{
    std::vector<std::string> lines;
    std::string line;
    bool lineHasText = false;
    const auto flush = [&] {
        lines.push_back(line);
        line.assign(hanging, ' ');
        lineHasText = false;
    };
    for (const Piece& piece : PiecesOf(text, width > hanging ? width - hanging : 1)) {
        std::string_view rest = piece.text;
        bool glue = lineHasText && piece.blankBefore;
        if (lineHasText && line.size() + (glue ? 1 : 0) + rest.size() > width) {
            flush();
            glue = false;
        }
        if (glue)
            line += ' ';
        // Cuts a piece too long for a whole line: at width 5 with 2 hanging blanks, "abcdefgh"
        // gives "abcde" and "  fgh".
        while (line.size() + rest.size() > width) {
            const std::size_t n = width > line.size() ? width - line.size() : 1;
            line += rest.substr(0, n);
            rest.remove_prefix(n);
            flush();
        }
        if (!rest.empty()) {
            line += rest;
            lineHasText = true;
        }
    }
    // Empty text still yields one empty line, which keeps the blank lines of the head.
    if (lineHasText || lines.empty())
        lines.push_back(line);
    return lines;
}

std::string FormatHelp(std::string_view head, const std::vector<HelpSection>& sections, std::size_t width)
{
    std::string out;
    ForEachLine(head, [&](std::string_view line) {
        if (!line.empty() && line[0] == ' ') {
            Append(out, line);
            return;
        }
        for (const std::string& filled : FillLines(line, width))
            Append(out, filled);
    });
    const std::size_t textWidth = width > kTextColumn ? width - kTextColumn : 1;
    for (const HelpSection& section : sections) {
        out += '\n';
        Append(out, section.title + ":");
        for (const HelpEntry& entry : section.entries) {
            std::string first = std::string(kLeftIndent, ' ') + entry.left;
            std::vector<std::string> text;
            ForEachLine(entry.text, [&](std::string_view paragraph) {
                for (std::string& line : Paragraph(paragraph, textWidth))
                    text.push_back(std::move(line));
            });
            std::size_t next = 0;
            // The left part needs two blanks before column 24, so it may have 20 characters:
            // "--log-format FORMAT" (19) shares its line with the text, "--trace-format FORMAT"
            // (21) has the text start below it.
            if (first.size() + 2 <= kTextColumn && !text.empty()) {
                first.resize(kTextColumn, ' ');
                first += text[next++];
            }
            Append(out, first);
            for (; next < text.size(); ++next)
                Append(out, std::string(kTextColumn, ' ') + text[next]);
        }
    }
    return out;
}

} // namespace orvix
