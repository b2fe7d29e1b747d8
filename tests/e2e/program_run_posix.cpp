// Starts a program on a POSIX system and watches it to its end, putting
// together the parts that program_run_posix.h lists.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "program_run.h"
#include "program_run_posix.h"

namespace program_run {

using namespace posix;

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
    const Stdin in(setup.terminal);
    OutputTerminal terminal(setup.terminal);
    Pipe err;
    // Standard error on a file: an Out of its own, as standard output's.
    const Out errFile(setup.errorToFile ? Output::File : Output::Closed);
    if (setup.errorToFile) {
        err.write.reset();
        err.read.reset();
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
    const Fd devNull(setup.input == Input::DevNull ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1);
    if (setup.input == Input::DevNull && devNull.get() < 0) {
        fail("open /dev/null");
    }
    const Output output = setup.output;
    Out out(hasTerminalOutput(setup.terminal) ? Output::Closed : output);

    std::vector<std::string> words = setup.wrapper;
    words.insert(words.end(), kRunner.begin(), kRunner.end());
    words.push_back(program.empty() || program[0] == '/' ? program : "../" + program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> variables = setup.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = pointers(variables);
    const rlimit fileLimit{static_cast<rlim_t>(setup.cap), static_cast<rlim_t>(setup.cap)};
    Pipe started;
    const Start start{argv.data(),
                      setup.environment ? envp.data() : environ,
                      folderName.c_str(),
                      setup.input == Input::Bytes ? in.fd() : devNull.get(),
                      hasTerminalOutput(setup.terminal) ? terminal.program()
                      : output == Output::Closed        ? -1
                                                        : out.fd,
                      hasTerminalError(setup.terminal) ? terminal.program()
                      : setup.errorToFile              ? errFile.fd
                                                       : err.write.get(),
                      output == Output::BrokenPipeSigpipeIgnored ? SIG_IGN : SIG_DFL,
                      output == Output::File ? &fileLimit : nullptr,
                      setup.limits.data(),
                      setup.limits.size(),
                      setup.terminal == Terminal::All ? terminal.program() : -1,
                      started.write.get()};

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
    Streams streams;
    if (terminal.pty) {
        streams.add(terminal.pty->other.get(),
                    hasTerminalOutput(setup.terminal) ? result.out : result.err);
    }
    if (!hasTerminalError(setup.terminal) && !setup.errorToFile) {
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
    if (setup.errorToFile) {
        result.err = readBack(errFile.file.get());
    }
    result.unreadInput = setup.input == Input::Bytes ? in.unread() : kInput.size();
    result.leftInFolder = folder.entries();
    return result;
}

}  // namespace program_run
