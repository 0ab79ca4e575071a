#include "host/sources/HexSource.h"

#include "host/Visible.h"
#include "host/sources/LineTime.h"
#include "host/sources/ThreadedSource.h"
#include "util/Hex.h"

namespace orvix {

namespace {

class HexSource final : public ThreadedSource {
public:
    HexSource(std::vector<uint8_t> bytes, const SourceOptions& options)
        : ThreadedSource(options.clock), pacing_(RecordedPacing(options.rate)), rate_(options.rate),
          bytes_(std::move(bytes))
    {
    }
    ~HexSource() override { Stop(); }

    Pacing pacing() const override { return pacing_; }

private:
    void Body(Inlet& inlet) override { inlet.Push(bytes_, LineTime(rate_).Next({}, bytes_.size())); }

    Pacing pacing_;
    Rate rate_;
    std::vector<uint8_t> bytes_;
};

} // namespace

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    // A byte's two digits stand together: a blank or comma between them
    // would make "1,2" one byte 12h.
    int pending = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ',') {
            if (pending >= 0) {
                error = "hex: source: a lone digit before '" + Visible(std::string(1, c)) +
                        "'; each byte is two hex digits together";
                return false;
            }
            continue;
        }
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            error = "hex: source: '" + Visible(std::string(1, c)) + "' is not a hex digit";
            return false;
        }
        if (pending < 0) {
            pending = digit;
        } else {
            bytes.push_back(uint8_t(pending * 16 + digit));
            pending = -1;
        }
    }
    if (pending >= 0) {
        error = "hex: source: odd number of hex digits";
        return false;
    }
    return true;
}

std::unique_ptr<Source> MakeHexSource(std::vector<uint8_t> bytes, const SourceOptions& options)
{
    return std::make_unique<HexSource>(std::move(bytes), options);
}

} // namespace orvix
