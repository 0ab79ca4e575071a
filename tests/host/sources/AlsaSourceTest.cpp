// The ALSA source on a machine without a sequencer, where only its failure
// paths can run: --list, --in alsa, --in rawmidi, and the default source when no JACK
// server is there either. Each message is orvix's own one line, with none
// of libasound's or libjack's.

#include <gtest/gtest.h>

#include "host/sources/LiveHarness.h"

namespace orvix::live {
namespace {

TEST(AlsaSource, WithoutASequencerOrAJackServerEachWaySaysWhatIsMissing)
{
    if (HasAlsaSequencer())
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    // A server name that no server has.
    const std::string server = "orvix-none-" + std::to_string(::getpid());
    struct Case {
        const char* args;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"--list", 0,
         "ALSA: no sequencer on this machine\nraw MIDI: no sound card on this machine\nJACK: no server running\n", ""},
        {"--in rawmidi:1,0", 2, "", "orvix: --in rawmidi:1,0: no sound card on this machine\n"},
        {"--in alsa", 2, "", "orvix: --in alsa: no sequencer on this machine\n"},
        {"--in alsa:keystation", 2, "", "orvix: --in alsa:keystation: no sequencer on this machine\n"},
        {"--in jack", 2, "", "orvix: --in jack: no server running\n"},
        {"--in jack:2", 2, "", "orvix: --in jack:2: no server running\n"},
        {"", 2, "",
         "orvix: no MIDI input to listen to (ALSA: no sequencer on this machine; JACK: no server running); "
         "--in demo plays the demo stream, --list shows the ports\n"},
    };
    for (const Case& c : cases) {
        TempFile out("alsa.out"), err("alsa.err");
        const std::string command = "JACK_DEFAULT_SERVER=" + server + " " + Binary() + " --headless " + c.args +
                                    " </dev/null >" + out.path() + " 2>" + err.path();
        const int status = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode) << c.args;
        EXPECT_EQ(out.Read(), c.out) << c.args;
        EXPECT_EQ(err.Read(), c.err) << c.args;
    }
}

} // namespace
} // namespace orvix::live
