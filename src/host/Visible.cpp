/*
 * Rewrites control characters and malformed UTF-8 as printable escapes and passes other text
 * through. Visible walks the string and asks Utf8Length about each byte from 80h up that starts a
 * step.
 */
#include "host/Visible.h"

#include <cstdint>

namespace orvix {

namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

// Length of the valid UTF-8 sequence at text[i] (1 to 4), or 0; its code
// point in `cp`.
std::size_t Utf8Length(std::string_view text, std::size_t i, uint32_t& cp)
{
    const auto byte = [&](std::size_t k) { return uint8_t(text[k]); };
    const uint8_t lead = byte(i);
    std::size_t n = 0;
    uint32_t min = 0;
    // 80h to BFh only continue a sequence, and C0h and C1h could only start overlong forms, so
    // none of them is a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the last code point: E0 9F BF decodes to
    // 7FFh, below the 800h that three bytes need.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

std::string Visible(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        if (b == 0x1B) {
            out += "\\e";
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            AppendHex(out, "\\x", b, 2);
            ++i;
        } else if (b < 0x80) {
            out += char(b);
            ++i;
        } else if (uint32_t cp = 0; std::size_t n = Utf8Length(text, i, cp)) {
            if (cp >= 0x80 && cp <= 0x9F) // C1 controls: a terminal may obey them
                AppendHex(out, "\\u", cp, 4);
            else
                out.append(text.substr(i, n));
            i += n;
        } else {
            // Just one byte is given up, so good text after it survives: C3 41 becomes \xc3 and
            // then A.
            AppendHex(out, "\\x", b, 2);
            ++i;
        }
    }
    return out;
}

} // namespace orvix
