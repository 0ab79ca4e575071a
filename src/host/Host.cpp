#include "host/Host.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "host/HostOptions.h"
#include "host/WriteAll.h"
#include "host/run/HostRun.h"
#include "host/run/RunPlan.h"
#include "host/sources/ListPorts.h"
#include "platform/ExitCodes.h"

namespace orvix {

namespace {


bool DescriptorOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// A closed standard descriptor gets /dev/null, so that no file the run opens
// later takes its number and receives what was meant for it.
void PlugDescriptor(int fd)
{
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
    }
}

// Help, version and lists on standard output: 0, or 2 with a message when
// they cannot be written (a reader that has gone away is no error).
int PrintOut(std::string_view text, bool stdoutOpen)
{
    if (!stdoutOpen) {
        std::cerr << "orvix: cannot write to standard output: it is closed\n";
        return exits::kHostError;
    }
    const WriteResult written = WriteAll(STDOUT_FILENO, text);
    if (written.ok() || written.readerGone())
        return 0;
    std::cerr << "orvix: cannot write to standard output: " << written.reason() << '\n';
    return exits::kHostError;
}

} // namespace

int HostMain(int argc, char** argv)
{
    // A reader that goes away shows as EPIPE on the write, not as the end of
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    const bool stdoutOpen = DescriptorOpen(STDOUT_FILENO);
    for (int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (!DescriptorOpen(fd))
            PlugDescriptor(fd);

    HostOptions options;
    std::string error;
    const ParseResult parsed = ParseHostOptions(argc, argv, options);
    if (parsed.action == ParseResult::Action::Exit) {
        if (parsed.exitCode != 0) {
            std::cerr << parsed.message;
            return parsed.exitCode;
        }
        return PrintOut(parsed.message, stdoutOpen);
    }
    std::cerr << parsed.warnings;
    if (options.list)
        return PrintOut(ListPorts(), stdoutOpen);

    TerminalFacts facts = TerminalFacts::OfProcess();
    facts.stdoutOpen = stdoutOpen;
    const std::optional<RunPlan> plan = MakeRunPlan(options, facts, error);
    if (!plan) {
        std::cerr << "orvix: " << error << '\n';
        return exits::kHostError;
    }
    if (!plan->headlessReason.empty())
        std::cerr << "orvix: running headless: " << plan->headlessReason << '\n';
    return HostRun(*plan).Execute();
}

} // namespace orvix
