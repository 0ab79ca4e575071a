// A card's input overrun counters, read from files laid out as the
// kernel's /proc/asound: only the inputs count, every MIDI device of the
// card adds up, and a counter that starts again after a new open is all new.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/sources/CardOverruns.h"

namespace orvix {
namespace {

class CardOverrunsTest : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = testing::TempDir() + "orvix-proc-" + std::to_string(::getpid());
        std::filesystem::create_directories(root_ + "/card2");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    // A midiD file with an output that overran too (it does not count)
    // and an input that overran by `input`.
    void Write(const std::string& file, int input)
    {
        std::ofstream(root_ + "/card2/" + file)
            << "USB Keyboard\n\nOutput 0\n  Tx bytes     : 5\n  Overruns     : 99\nInput 0\n"
               "  Rx bytes     : 4096\n  Buffer size  : 4096\n  Avail        : 0\n  Overruns     : "
            << input << "\n";
    }
    std::string root_;
};

TEST_F(CardOverrunsTest, InputsOfEveryDeviceAddUpAndARestartedCounterIsAllNew)
{
    EXPECT_FALSE(CardInputOverruns(3, root_));
    Write("midi0", 10);
    Write("midi1", 5);
    EXPECT_EQ(CardInputOverruns(2, root_), 15u);

    CardOverrunWatch watch(root_);
    EXPECT_TRUE(watch.empty());
    watch.Watch(2); // what rose before is not counted
    EXPECT_EQ(watch.Rise(), 0u);
    Write("midi0", 110);
    EXPECT_EQ(watch.Rise(), 100u);
    EXPECT_EQ(watch.Rise(), 0u);
    Write("midi0", 7); // opened again: it counts from zero
    Write("midi1", 5);
    EXPECT_EQ(watch.Rise(), 7u);
    std::filesystem::remove_all(root_ + "/card2"); // unplugged
    EXPECT_EQ(watch.Rise(), 0u);
}

} // namespace
} // namespace orvix
