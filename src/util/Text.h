#pragma once
// A text of at most 255 characters in a fixed buffer, as the program's texts
// are: nothing is allocated, and what does not fit is cut at 255.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace orvix {

class Text {
public:
    static constexpr std::size_t kCapacity = 255;

    Text() = default;
    Text(std::string_view s) { Append(s); } // NOLINT: texts convert freely

    // As many of the characters as fit, copied at once.
    Text& Append(std::string_view s)
    {
        const std::size_t n = std::min(s.size(), kCapacity - length_);
        std::copy_n(s.data(), n, chars_.data() + length_);
        length_ = uint8_t(length_ + n);
        return *this;
    }
    Text& Append(char c)
    {
        if (length_ < kCapacity)
            chars_[length_++] = c;
        return *this;
    }
    Text& operator+=(std::string_view s) { return Append(s); }
    Text& operator+=(char c) { return Append(c); }

    void Clear() { length_ = 0; }
    // Keeps the first n characters.
    void Truncate(std::size_t n)
    {
        if (n < length_)
            length_ = uint8_t(n);
    }
    // Drops the first character.
    void DropFirst()
    {
        if (length_ == 0)
            return;
        for (std::size_t i = 1; i < length_; ++i)
            chars_[i - 1] = chars_[i];
        --length_;
    }
    void DropLast()
    {
        if (length_ > 0)
            --length_;
    }

    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    char operator[](std::size_t i) const { return chars_[i]; }
    char back() const { return chars_[length_ - 1]; }
    std::string_view view() const { return {chars_.data(), length_}; }
    operator std::string_view() const { return view(); } // NOLINT
    bool operator==(std::string_view s) const { return view() == s; }

private:
    std::array<char, kCapacity> chars_; // only the first length_ are set

    uint8_t length_ = 0;
};

// Appends the decimal text of a number, no leading blanks or zeros.
inline void AppendDec(Text& text, int32_t n)
{
    char digits[10];
    int count = 0;
    uint32_t magnitude = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (n < 0)
        text += '-';
    while (count > 0)
        text += digits[--count];
}

// Decimal text of a number, no leading blanks or zeros.
inline Text DecStr(int32_t n)
{
    Text text;
    AppendDec(text, n);
    return text;
}

} // namespace orvix
