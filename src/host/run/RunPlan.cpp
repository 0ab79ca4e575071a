#include "host/run/RunPlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "host/Visible.h"
#include "host/terminal/Display.h"
#include "host/terminal/Terminal.h"
#include "pc/DisplayProfile.h"

namespace orvix {

namespace {

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator==(const FileId&) const = default;
};

// The file a path names (through links), or standard input's for "-".
std::optional<FileId> IdOf(const std::string& path)
{
    struct stat st{};
    if ((path == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(path.c_str(), &st)) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

// Writing to a path that names the input would empty the input before it
// is read: a run must refuse it, however the two paths are spelt.
bool SameFile(const std::string& a, const std::string& b)
{
    const std::optional<FileId> first = IdOf(a);
    return first && first == IdOf(b);
}

// Two outputs the run writes: the same file when it exists, or the same
// words for one that does not exist yet (each would empty the other).
bool SamePath(const std::string& a, const std::string& b) { return a == b || SameFile(a, b); }

} // namespace

TerminalFacts TerminalFacts::OfProcess()
{
    TerminalFacts facts;
    facts.stdinOpen = ::fcntl(STDIN_FILENO, F_GETFD) != -1;
    facts.stdinTerminal = ::isatty(STDIN_FILENO) != 0;
    facts.stdoutTerminal = ::isatty(STDOUT_FILENO) != 0;
    if (facts.stdoutTerminal) {
        facts.unusableReason = TerminalUnusableReason();
        facts.rows = Terminal::Rows();
    }
    return facts;
}

std::string InputPathOf(const std::string& in)
{
    for (const char* kind : {"raw:", "smf:"})
        if (in.rfind(kind, 0) == 0)
            return in.substr(4);
    if (in.rfind("serial:", 0) == 0)
        return in.substr(7, in.find('@') == std::string::npos ? std::string::npos : in.find('@') - 7);
    return {};
}

std::optional<RunPlan> MakeRunPlan(const HostOptions& options, const TerminalFacts& facts, std::string& error)
{
    RunPlan plan;
    plan.options = options;

    // Standard output that is not a terminal asks for a headless run; any
    // other reason to run headless is said, since the user expected a screen.
    if (!options.headless && facts.stdoutTerminal) {
        if (!facts.stdinOpen)
            plan.headlessReason = "standard input is closed";
        else if (!facts.stdinTerminal)
            plan.headlessReason = "standard input is not a terminal";
        else
            plan.headlessReason = facts.unusableReason;
        plan.terminal = plan.headlessReason.empty();
    }
    plan.logToStdout = options.logPath == "-";
    if (plan.terminal && plan.logToStdout) {
        error = "--log - writes to standard output, which is the terminal: give a file, or run --headless";
        return std::nullopt;
    }

    // Every input: an output must not be one, nor may two inputs read one
    // file (a FIFO, a device or standard input would hand each a part).
    const std::vector<std::string> inputs = InputsOf(options);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string input = InputPathOf(inputs[i]);
        if (input.empty())
            continue;
        const std::string which = inputs.size() > 1 ? "--in " + Visible(inputs[i]) : "--in";
        if (!options.capture.empty() && SameFile(input, options.capture)) {
            error = "--capture " + Visible(options.capture) + " is the file " + which + " reads: give another file";
            return std::nullopt;
        }
        if (!options.logPath.empty() && !plan.logToStdout && SameFile(input, options.logPath)) {
            error = "--log " + Visible(options.logPath) + " is the file " + which + " reads: give another file";
            return std::nullopt;
        }
        for (std::size_t j = 0; j < i; ++j) {
            const std::string earlier = InputPathOf(inputs[j]);
            if (!earlier.empty() && (earlier == input || SameFile(earlier, input))) {
                error = "--in " + Visible(inputs[j]) + " and --in " + Visible(inputs[i]) +
                        " read the same file: give each once";
                return std::nullopt;
            }
        }
    }
    if (!options.capture.empty() && !options.logPath.empty() && SameFile(options.capture, options.logPath)) {
        error = "--capture and --log name the same file: give each a file of its own";
        return std::nullopt;
    }

    const auto isAnInput = [&](const std::string& path) {
        for (const std::string& in : inputs)
            if (const std::string file = InputPathOf(in); !file.empty() && SameFile(file, path))
                return true;
        return false;
    };

    // --thru: a device of its own, never the input nor another output.
    if (!options.thru.empty()) {
        ThruTarget target;
        if (!ParseThruTarget(options.thru, target, error))
            return std::nullopt;
        if (!target.device.empty()) {
            const auto same = [&](const std::string& path) { return !path.empty() && SameFile(target.device, path); };
            if (isAnInput(target.device)) {
                error = target.Label() + " is the file --in reads: give another device";
                return std::nullopt;
            }
            if (same(options.capture) || (!plan.logToStdout && same(options.logPath))) {
                error = target.Label() + " names the file of --capture or --log: give each a file of its own";
                return std::nullopt;
            }
        }
        plan.thru = std::move(target);
    }
    // The trace: standard output only headless and only for itself, and
    // never a file the run reads or writes otherwise.
    plan.traceToStdout = options.tracePath == "-";
    if (plan.traceToStdout && plan.terminal) {
        error = "--trace - writes to standard output, which is the terminal: give a file, or run --headless";
        return std::nullopt;
    }
    if (plan.traceToStdout && plan.logToStdout) {
        error = "--trace - and --log - would both write to standard output: give one of them a file";
        return std::nullopt;
    }
    if (!options.tracePath.empty() && !plan.traceToStdout) {
        const std::string trace = Visible(options.tracePath);
        if (isAnInput(options.tracePath)) {
            error = "--trace " + trace + " is the file --in reads: give another file";
            return std::nullopt;
        }
        if (!options.capture.empty() && SamePath(options.capture, options.tracePath)) {
            error = "--capture and --trace name the same file: give each a file of its own";
            return std::nullopt;
        }
        if (!options.logPath.empty() && !plan.logToStdout && SamePath(options.logPath, options.tracePath)) {
            error = "--log and --trace name the same file: give each a file of its own";
            return std::nullopt;
        }
    }

    plan.rate = options.rate.value_or(plan.terminal ? Rate::PerSecond(kWireBytesPerSecond) : Rate::Max());
    plan.source.name = options.in;
    plan.source.mergeWith = options.moreIn;
    plan.source.rate = plan.rate;
    plan.source.rateGiven = options.rate.has_value();
    plan.source.loop = plan.terminal;
    plan.source.terminal = plan.terminal;

    plan.machine.cpu = options.cpu;
    plan.machine.card = options.card;
    plan.machine.mpuPort = options.mpuPort;
    plan.machine.mpuIrq = options.mpuIrq;
    plan.machine.mpuFault = options.mpuFault;
    plan.machine.display =
        DisplayProfile::For(options.display.value_or(AutoDisplayKind(plan.terminal ? unsigned(std::max(0, facts.rows)) : 0)));
    return plan;
}

} // namespace orvix
