#include "host/run/RunPlan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "host/Visible.h"
#include "host/sources/InputPlan.h"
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

// Where an output goes: the file, when it exists, or else the directory it
// will be made in and its name there, so that two spellings of a file not
// made yet (W.mid and ./W.mid, or a symbolic link to it) are one.
struct OutputId {
    FileId id;
    std::string name; // empty: `id` is the file's own
    bool operator==(const OutputId&) const = default;
};

std::optional<OutputId> OutputIdOf(const std::string& path, bool stdoutForDash)
{
    struct stat st{};
    if (path == "-" && stdoutForDash)
        return ::fstat(STDOUT_FILENO, &st) == 0 ? std::optional(OutputId{{st.st_dev, st.st_ino}, {}}) : std::nullopt;
    std::string at = path;
    // Links to links, as far as the system itself follows them.
    for (int hop = 0; hop < 40; ++hop) {
        if (::stat(at.c_str(), &st) == 0)
            return OutputId{{st.st_dev, st.st_ino}, {}};
        const std::size_t slash = at.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
        if (::lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            std::string target(std::size_t(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
            const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
            if (n <= 0)
                return std::nullopt;
            target.resize(std::size_t(n));
            at = target[0] == '/' ? target : dir + "/" + target;
            continue;
        }
        if (::stat(dir.c_str(), &st) != 0)
            return std::nullopt;
        return OutputId{{st.st_dev, st.st_ino}, slash == std::string::npos ? at : at.substr(slash + 1)};
    }
    return std::nullopt;
}

// Every file the run reads or writes, as the user named it.
struct PlannedFile {
    std::string option; // how a message names it: "--capture", "--in raw:x", a thru target
    std::string path;   // "-": standard input for an input, standard output for an output
    bool output = false;
    bool device = false; // a --thru target: messages speak of a device
    // An output's "-" is standard output (--log, --trace), not a file of
    // that name (--capture).
    bool dashIsStdout = false;

    std::optional<OutputId> Written() const { return OutputIdOf(path, dashIsStdout); }
    bool Stdout() const { return dashIsStdout && path == "-"; }
};

// The first two files of the table that would harm each other: an output
// that is an input, two outputs that are one file, two inputs that read
// one file (a FIFO, a device or standard input would hand each a part).
std::string Collision(const std::vector<PlannedFile>& files)
{
    for (std::size_t j = 0; j < files.size(); ++j) {
        const PlannedFile& b = files[j];
        for (std::size_t i = 0; i < j; ++i) {
            const PlannedFile& a = files[i];
            if (!a.output && !b.output) {
                if (a.path == b.path || SameFile(a.path, b.path))
                    return a.option + " and " + b.option + " read the same file: give each once";
            } else if (!a.output || !b.output) {
                const PlannedFile& in = a.output ? b : a;
                const PlannedFile& out = a.output ? a : b;
                const std::optional<OutputId> written = out.Written();
                if (written && written->name.empty() && IdOf(in.path) == written->id)
                    return (out.device ? out.option : out.option + " " + Visible(out.path)) + " is the file " +
                           in.option + " reads: give another " + (out.device ? "device" : "file");
            } else if (a.Stdout() && b.Stdout()) {
                return b.option + " - and " + a.option + " - would both write to standard output: give one of "
                                                         "them a file";
            } else if (const std::optional<OutputId> first = a.Written(); first && first == b.Written()) {
                return b.device ? b.option + " names the file of " + a.option + ": give each a file of its own"
                                : a.option + " and " + b.option + " name the same file: give each a file of its own";
            }
        }
    }
    return {};
}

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

std::optional<RunPlan> MakeRunPlan(const HostOptions& options, const TerminalFacts& facts, std::string& error)
{
    RunPlan plan;
    plan.options = options;
    if (options.dump != DumpFormat::None && !facts.stdoutOpen) {
        error = "--dump: standard output is closed";
        return std::nullopt;
    }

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

    // The trace: standard output only headless.
    plan.traceToStdout = options.tracePath == "-";
    if (plan.traceToStdout && plan.terminal) {
        error = "--trace - writes to standard output, which is the terminal: give a file, or run --headless";
        return std::nullopt;
    }
    plan.thru = options.thru;
    // --send-to may name the device --in reads: that is where the input's
    // own bytes would go.
    if (!options.send.empty()) {
        plan.send = SendPlan{options.send, options.sendTo, options.in.size() > 1, FirstInputText(options.in)};
    } else if (options.sendTo) {
        error = "--send-to names where --send's bytes go: give --send BYTES too";
        return std::nullopt;
    }

    // Every file the run reads and writes, in one table: no output may be
    // an input or another output, however the paths are spelt.
    std::vector<PlannedFile> files;
    for (const InputPlan& in : options.in)
        if (const std::string path = InputPathOf(in); !path.empty())
            files.push_back({options.in.size() > 1 ? "--in " + Visible(in.text) : "--in", path});
    if (!options.capture.empty())
        files.push_back({"--capture", options.capture, true});
    if (!options.logPath.empty())
        files.push_back({"--log", options.logPath, true, false, true});
    if (!options.tracePath.empty())
        files.push_back({"--trace", options.tracePath, true, false, true});
    if (plan.thru && !plan.thru->device.empty())
        files.push_back({plan.thru->Label(), plan.thru->device, true, true});
    error = Collision(files);
    if (!error.empty())
        return std::nullopt;

    plan.rate = options.rate.value_or(plan.terminal ? Rate::PerSecond(kWireBytesPerSecond) : Rate::Max());
    plan.source.inputs = options.in;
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
