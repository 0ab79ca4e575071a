/*
 * Turns the text after the hex prefix into bytes and replays them. ParseHexBytes fills a vector or
 * explains the fault that stopped it; MakeHexSource moves such a vector into a ThreadedSource,
 * whose Body hands it to the inlet in a single push, timed by the options' rate.
 */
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
    // Stop comes here, not later, because Body reads bytes_ and rate_, which are destroyed before
    // the base class's destructor runs.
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
    const HexBytesFault fault = ReadHexBytes(text, [&bytes](uint8_t byte) { bytes.push_back(byte); });
    // For "1,2" the fault lies at the comma, which is quoted; for "123" it lies at the end, with
    // no character left to quote.
    if (fault.kind == HexBytesFault::Kind::NotDigit)
        error = "hex: source: '" + Visible(text.substr(fault.at, 1)) + "' is not a hex digit";
    else if (fault && fault.at < text.size())
        error = "hex: source: a lone digit before '" + Visible(text.substr(fault.at, 1)) +
                "'; each byte is two hex digits together";
    else if (fault)
        error = "hex: source: odd number of hex digits";
    return !fault;
}

std::unique_ptr<Source> MakeHexSource(std::vector<uint8_t> bytes, const SourceOptions& options)
{
    return std::make_unique<HexSource>(std::move(bytes), options);
}

} // namespace orvix
