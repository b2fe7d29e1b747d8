// Starts a program on a POSIX system and watches it to its end, putting
// together the parts that program_run_posix.h lists.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "program_run.h"
#include "program_run_posix.h"

namespace program_run {

using namespace posix;

namespace {

// Standard input closed or at /dev/null, and standard error on a file, where
// `setup` asks for them in place of kInput on a pipe and a pipe.
class OtherStreams {
public:
    explicit OtherStreams(const Setup& setup)
        : setup(setup), errorFile(setup.errorToFile ? Output::File : Output::Closed) {
        if (setup.input == Input::DevNull) {
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
            devNull.reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
            if (devNull.get() < 0) {
                fail("open /dev/null");
            }
        }
    }

    // What the program gets as standard input, `bytes` the one with kInput;
    // -1 for none.
    int input(const Stdin& bytes) const {
        return setup.input == Input::Bytes ? bytes.fd() : devNull.get();
    }
    // What it gets as standard error, `pipe` the usual one.
    int error(int pipe) const { return setup.errorToFile ? errorFile.fd : pipe; }

    // What the file of standard error holds, and how much of kInput is
    // unread: all of it where the run was given none.
    void readBack(Outcome& result, const Stdin& bytes) const {
        if (setup.errorToFile) {
            result.err = posix::readBack(errorFile.file.get());
        }
        result.unreadInput = setup.input == Input::Bytes ? bytes.unread() : kInput.size();
    }

private:
    const Setup& setup;
    Fd devNull;
    const Out errorFile;
};

// The environment of a run that is given none: the tests' own, less what a
// caller's locale, language, time zone and POSIX mode put there, so that a
// run is the same whoever runs the tests, and what the tests' process needs
// of its own (a coverage build's profile's name) still reaches the program.
std::vector<std::string> harnessEnvironment() {
    static const std::vector<std::string> kDropped = {
        "LANG=", "LANGUAGE=", "TZ=", "POSIXLY_CORRECT=", "LC_"};
    std::vector<std::string> kept;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        bool dropped = false;
        for (const std::string& prefix : kDropped) {
            dropped = dropped || entry.compare(0, prefix.size(), prefix) == 0;
        }
        if (!dropped) {
            kept.push_back(entry);
        }
    }
    return kept;
}

// The paths a sealed run may write besides its folders: those it is given,
// and where a coverage build's program writes its profile, which every run
// is given (LLVM_PROFILE_FILE).
std::vector<std::string> writableBy(const Setup& setup) {
    std::vector<std::string> paths = setup.writable;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): read, never set
    if (const char* profile = std::getenv("LLVM_PROFILE_FILE"); profile != nullptr) {
        const std::filesystem::path folder = std::filesystem::path(profile).parent_path();
        std::filesystem::create_directories(folder);
        paths.push_back(folder.string());
    }
    return paths;
}

// The run's seal, where it is to be sealed and can be; none otherwise.
std::unique_ptr<Seal> sealFor(const Setup& setup, const std::string& folder) {
    if (!setup.sealed || sealUnavailable()) {
        return nullptr;
    }
    return std::make_unique<Seal>(folder, writableBy(setup));
}

}  // namespace

// SIGPIPE is at its default action, as a shell leaves it, unless the output
// ignores it; no core file is written should the program crash. For
// Output::File the child may write at most `cap` bytes to any file
// (RLIMIT_FSIZE), and a write past it fails with EFBIG rather than killing the
// child with SIGXFSZ. Output::UnwritableFile is a file in memory sealed against
// writes, to which every write fails with EPERM. A relative path is taken
// from the current folder, which is the one above the run's working folder.
Outcome run(const std::string& program, const std::vector<std::string>& args, const Setup& setup) {
    becomeReaper();
    const WorkingFolder folder;
    const std::string folderName = folder.path().string();
    const std::unique_ptr<Seal> seal = sealFor(setup, folderName);
    const Stdin in(setup.terminal);
    OutputTerminal terminal(setup.terminal);
    Pipe err;
    const int errorPipe = err.write.get();
    const OtherStreams other(setup);
    const Output output = setup.output;
    Out out(hasTerminalOutput(setup.terminal) ? Output::Closed : output);

    std::vector<std::string> words = setup.wrapper;
    words.insert(words.end(), kRunner.begin(), kRunner.end());
    words.push_back(program.empty() || program[0] == '/' ? program : "../" + program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> variables =
        setup.environment ? *setup.environment : harnessEnvironment();
    std::vector<char*> envp = pointers(variables);
    const rlimit fileLimit{static_cast<rlim_t>(setup.cap), static_cast<rlim_t>(setup.cap)};
    Pipe started;
    int outFd = out.fd;
    if (hasTerminalOutput(setup.terminal)) {
        outFd = terminal.program();
    } else if (output == Output::Closed) {
        outFd = -1;
    }
    const Start start{
        argv.data(),
        envp.data(),
        folderName.c_str(),
        other.input(in),
        outFd,
        hasTerminalError(setup.terminal) ? terminal.program() : other.error(errorPipe),
        output == Output::BrokenPipeSigpipeIgnored ? SIG_IGN : SIG_DFL,
        output == Output::File ? &fileLimit : nullptr,
        setup.limits.data(),
        setup.limits.size(),
        setup.terminal == Terminal::All ? terminal.program() : -1,
        started.write.get(),
        seal.get()};

    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        startChild(start);
    }
    Child child(pid);
    out.pipe.write.reset();
    err.write.reset();
    if (terminal.pty) {
        terminal.pty->program.reset();
    }
    started.write.reset();
    awaitExec(started.read.get(), words[0]);

    Outcome result;
    Streams streams(setup.byteLimit);
    if (terminal.pty) {
        streams.add(terminal.pty->other.get(),
                    hasTerminalOutput(setup.terminal) ? result.out : result.err);
    }
    if (start.err == errorPipe) {
        streams.add(err.read.get(), result.err);
    }
    if (out.pipe.read.get() >= 0) {
        streams.add(out.pipe.read.get(), result.out);
    }
    result.end = watch(child, streams, Clock::now() + setup.timeLimit, result.leftRunning);
    if (result.end.kind == End::Kind::TimedOut || result.end.kind == End::Kind::Flooded) {
        if (!child.stop()) {
            errno = ETIMEDOUT;
            fail("end the run");
        }
    }
    if (out.file.get() >= 0 && output != Output::DevFull) {
        result.out = readBack(out.file.get());
    }
    other.readBack(result, in);
    result.leftInFolder = folder.entries();
    result.leftOutside = seal ? seal->left() : std::vector<std::string>{};
    return result;
}

}  // namespace program_run
