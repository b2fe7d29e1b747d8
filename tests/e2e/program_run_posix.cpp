// Starts a program on a POSIX system: fork, then exec, with the standard
// streams and the working folder set up in between.
//
// This process is a child subreaper (Linux): a process that the program
// starts and leaves running when it ends is handed to this one, whatever it
// did with process groups or sessions, and so can be seen and killed.

#include <fcntl.h>
#include <linux/prctl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX declares kill there
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): and posix_openpt there
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "program_run.h"

namespace program_run {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the processes that a run leaves may take to end once killed.
constexpr std::chrono::seconds kKillLimit{2};
// How long a child may take from its fork to its exec.
constexpr milliseconds kStartLimit{2000};

// The words that go before a built program's path to run it: the emulator's,
// in a cross build that needs one, and none otherwise.
const std::vector<std::string> kRunner = {PROGRAM_RUNNER};

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// A file descriptor, closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd; }
    // Gives the descriptor up, unclosed.
    int release() { return std::exchange(fd, -1); }
    void reset(int other = -1) {
        if (fd >= 0) {
            close(fd);
        }
        fd = other;
    }

private:
    int fd;
};

struct Pipe {
    Fd read;
    Fd write;
    Pipe() {
        std::array<int, 2> fds{};
        if (pipe2(fds.data(), O_CLOEXEC) != 0) {
            fail("pipe");
        }
        read.reset(fds[0]);
        write.reset(fds[1]);
    }
};

// Bytes that `fd` holds for a reader now.
std::size_t readable(int fd) {
    int n = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares ioctl variadic
    if (ioctl(fd, FIONREAD, &n) != 0) {
        fail("ioctl FIONREAD");
    }
    return static_cast<std::size_t>(n);
}

// A new pseudo-terminal: the side a program gets, and the other side, with
// which this process types and reads. Throws if there is none to be had.
struct Pty {
    Fd program;
    Fd other;
    Pty() {
        other.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        std::array<char, 128> name{};
        if (other.get() < 0 || grantpt(other.get()) != 0 || unlockpt(other.get()) != 0 ||
            ptsname_r(other.get(), name.data(), name.size()) != 0) {
            fail("open a pseudo-terminal");
        }
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
        program.reset(open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (program.get() < 0) {
            fail("open " + std::string(name.data()));
        }
    }
};

bool hasTerminalInput(Terminal terminal) {
    return terminal == Terminal::Input || terminal == Terminal::All;
}
bool hasTerminalOutput(Terminal terminal) {
    return terminal == Terminal::Output || terminal == Terminal::All;
}
bool hasTerminalError(Terminal terminal) {
    return terminal == Terminal::Error || terminal == Terminal::All;
}

// A run's standard input, holding kInput: the reading end of a pipe whose
// writing end stays open, or a pseudo-terminal on whose other side kInput
// has been typed, as a line.
class Stdin {
public:
    explicit Stdin(Terminal terminal) {
        if (hasTerminalInput(terminal)) {
            Pty pty;
            program.reset(pty.program.release());
            other.reset(pty.other.release());
        } else {
            Pipe pipe;
            program.reset(pipe.read.release());
            other.reset(pipe.write.release());
        }
        if (write(other.get(), kInput.data(), kInput.size()) !=
            static_cast<ssize_t>(kInput.size())) {
            fail("write the standard input");
        }
        // A terminal passes on what is typed a little later.
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
        while (unread() != kInput.size()) {
            if (Clock::now() >= deadline) {
                errno = ETIMEDOUT;
                fail("the standard input does not hold what was written");
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
    }

    // What the program gets as its standard input.
    int fd() const { return program.get(); }
    // The bytes of kInput that no one has read.
    std::size_t unread() const { return readable(program.get()); }

private:
    Fd program;
    Fd other;  // the pipe's writing end, or the terminal's controlling side
};

// The terminal a run writes on, if any: output processing off, so that each
// byte written is a byte read on the other side, and no echo. This process
// closes its own copy of the program's side once the program has it, so
// that the other side reaches its end once the program and all it started
// have closed theirs.
struct OutputTerminal {
    std::optional<Pty> pty;
    explicit OutputTerminal(Terminal terminal) {
        if (!hasTerminalOutput(terminal) && !hasTerminalError(terminal)) {
            return;
        }
        pty.emplace();
        termios settings{};
        if (tcgetattr(pty->program.get(), &settings) != 0) {
            fail("tcgetattr");
        }
        settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        if (tcsetattr(pty->program.get(), TCSANOW, &settings) != 0) {
            fail("tcsetattr");
        }
    }
    int program() const { return pty ? pty->program.get() : -1; }
};

// Opens an empty file in memory, which goes when its last descriptor closes
// and so outlives no run, even a killed one; the caller owns the descriptor.
// With `sealed`, every write to it fails with EPERM.
int memoryFile(bool sealed) {
    const int fd = memfd_create("programs_test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        fail("memfd_create");
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares fcntl variadic
    if (sealed && fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE) != 0) {
        close(fd);
        fail("fcntl F_ADD_SEALS");
    }
    return fd;
}

// Pointers to the words, and a null after them, as exec takes them.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    result.reserve(words.size() + 1);
    for (std::string& word : words) {
        result.push_back(word.data());
    }
    result.push_back(nullptr);
    return result;
}

// The exit status or the signal in a status from waitpid.
End endOf(int status) {
    if (WIFSIGNALED(status)) {
        return killedBy(WTERMSIG(status));
    }
    EXPECT_TRUE(WIFEXITED(status)) << "waitpid gave status " << status;
    return exited(WEXITSTATUS(status));
}

// Reaps each child of this process that has ended; true once it has none.
bool reapEnded() {
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid == 0) {
            return false;
        }
        if (pid < 0 && errno == ECHILD) {
            return true;
        }
        if (pid < 0 && errno != EINTR) {
            fail("waitpid");
        }
    }
}

// The pids of this process's children, from what /proc lists for each of its
// threads: a process handed over to it is the child of one of them.
std::vector<pid_t> children() {
    std::vector<pid_t> pids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (pid_t pid = 0; list >> pid;) {
            pids.push_back(pid);
        }
    }
    return pids;
}

// Kills each child of this process by its pid, and reaps it, until it has
// none left: a child killed hands its own children on to this process. False
// if some are still there at `deadline`.
bool endChildren(Clock::time_point deadline) {
    while (!reapEnded()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        for (const pid_t pid : children()) {
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// Whether an orphan is handed to this process: a child that starts a
// grandchild and ends at once, while the grandchild waits for `hold` to close,
// must leave the grandchild a child of this process.
bool adoptsOrphans() {
    Pipe hold;
    const pid_t child = fork();
    if (child < 0) {
        fail("fork");
    }
    if (child == 0) {
        if (fork() == 0) {
            close(hold.write.get());
            char byte = 0;
            static_cast<void>(read(hold.read.get(), &byte, 1));
        }
        _exit(0);
    }
    const Clock::time_point deadline = Clock::now() + kKillLimit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    const bool adopted = !reapEnded();
    hold.write.reset();  // the grandchild ends
    if (adopted && !endChildren(Clock::now() + kKillLimit)) {
        errno = ETIMEDOUT;
        fail("end the processes of a probe");
    }
    return adopted;
}

// Makes this process a child subreaper, once. Under an emulator that does not
// pass that request on to the kernel (qemu-user), the tests are started by a
// launcher that made their process one before it started the emulator
// (tests/CMakeLists.txt); a probe shows whether it did.
void becomeReaper() {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): Linux declares prctl variadic
    static const bool reaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 || adoptsOrphans();
    if (!reaper) {
        errno = ENOTSUP;
        fail("this process is no child subreaper: it cannot see what a run leaves running");
    }
}

// A started program, the leader of a process group of its own. Unless it has
// ended, it is killed, with all it started, when this goes out of scope, so
// that a run outlives no test that throws.
class Child {
public:
    explicit Child(pid_t pid) : pid(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!over) {
            try {
                static_cast<void>(stop());
            } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): see below
                // The test has failed already, and a destructor cannot say more.
            }
        }
    }

    // Whether the program has ended; reaps it if it has just now.
    bool ended() {
        int status = 0;
        const pid_t reaped = over ? 0 : waitpid(pid, &status, WNOHANG);
        if (reaped == pid) {
            over = true;
            end = endOf(status);
        } else if (reaped < 0 && errno != EINTR) {
            fail("waitpid");
        }
        return over;
    }
    // How the program ended.
    End ending() const { return end; }

    // Kills the program, by its pid and by its group, and all this process
    // has as children, and reaps them; false if some are still there after
    // kKillLimit.
    bool stop() {
        kill(pid, SIGKILL);
        kill(-pid, SIGKILL);
        over = true;
        return endChildren(Clock::now() + kKillLimit);
    }

private:
    pid_t pid;
    bool over = false;
    End end;
};

// Appends what `fd` holds now to `text`; false once `fd` is at its end (or,
// for a terminal's other side, gives EIO, as it does then).
bool readSome(int fd, std::string& text) {
    std::array<char, 4096> buffer{};
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// The output streams of a run, read as bytes come.
class Streams {
public:
    // Reads `fd` into `text`.
    void add(int fd, std::string& text) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares fcntl variadic
        if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
            fail("fcntl O_NONBLOCK");
        }
        fds.push_back(pollfd{fd, POLLIN, 0});
        texts.push_back(&text);
        ++left;
    }
    // Whether a stream is not at its end yet.
    bool open() const { return left > 0; }

    // Waits up to `wait` for bytes or an end, and reads what has come; false
    // once a stream has given more than kByteLimit bytes.
    bool read(milliseconds wait) {
        if (poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0) {
            if (errno != EINTR) {
                fail("poll");
            }
            return true;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            if (!readSome(fds[i].fd, *texts[i])) {
                fds[i].fd = -1;  // at its end: poll skips it from now on
                --left;
            } else if (texts[i]->size() > kByteLimit) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<pollfd> fds;
    std::vector<std::string*> texts;
    std::size_t left = 0;
};

// Reads `streams` and watches `child` until the program has ended and each
// stream is at its end, or `deadline` has passed (TimedOut), or a stream has
// given more than kByteLimit bytes (Flooded); says how the run ended. Once the
// program has ended, whatever it left running is killed, which ends the
// streams such a process holds, and `leftRunning` says so.
End watch(Child& child, Streams& streams, Clock::time_point deadline, bool& leftRunning) {
    bool ended = false;
    for (;;) {
        if (!ended && child.ended()) {
            ended = true;
            leftRunning = !reapEnded();
            if (leftRunning && !endChildren(Clock::now() + kKillLimit)) {
                errno = ETIMEDOUT;
                fail("end what the program left running");
            }
        }
        if (ended && !streams.open()) {
            return child.ending();
        }
        const milliseconds left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 && ended) {
            errno = ETIMEDOUT;
            fail("the program's streams stay open after it and all it started have ended");
        }
        if (left.count() <= 0) {
            return End{End::Kind::TimedOut, 0};
        }
        // Short waits, to see the program end while something else holds its streams.
        if (!streams.read(std::min(left, milliseconds(streams.open() ? 5 : 1)))) {
            return End{End::Kind::Flooded, 0};
        }
    }
}

// Waits until the child has run `program` or failed to: `fd` reads the errno
// of a failure, and its end once exec has closed the other end. Throws on a
// failure, and when the child has reached neither within kStartLimit, which
// a child that only makes system calls takes a small fraction of. Once one
// child has not, every later start throws at once: the runs of a test
// program that cannot start its programs then fail in a moment each, not
// within its time all together.
void awaitExec(int fd, const std::string& program) {
    static bool startsHang = false;
    pollfd exec{fd, POLLIN, 0};
    int ready = 0;
    while (!startsHang && (ready = poll(&exec, 1, static_cast<int>(kStartLimit.count()))) < 0) {
        if (errno != EINTR) {
            fail("poll");
        }
    }
    if (startsHang || ready == 0) {
        startsHang = true;
        errno = ETIMEDOUT;
        fail("start " + program + ": a child did not reach its exec within " +
             std::to_string(kStartLimit.count()) + " ms");
    }
    int error = 0;
    ssize_t n = 0;
    while ((n = read(fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n > 0) {
        errno = error;
        fail("cannot start " + program);
    }
}

// At most kByteLimit bytes of the file `fd` from its start.
std::string readBack(int fd) {
    std::string text(kByteLimit, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t n = pread(fd, &text[size], text.size() - size, static_cast<off_t>(size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail("pread");
        }
        if (n == 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    text.resize(size);
    return text;
}

// What the child does between fork and exec, all of it made before the fork:
// after it, the child makes only system calls, as a child of a threaded
// process must.
struct Start {
    char* const* argv;
    char* const* envp;
    const char* folder;
    int in;
    int out;  // -1 to close standard output
    int err;
    void (*pipeAction)(int);
    const rlimit* fileLimit;  // null for none
    int terminal;             // the controlling terminal to take; -1 for none
    int started;              // takes the errno of a failure; exec closes it otherwise
};

[[noreturn]] void startChild(const Start& start) {
    const rlimit noCore{0, 0};
    // A session of its own, and so a group, so that a kill reaches whatever
    // it starts there, and no controlling terminal but the one it is given.
    const bool ready =
        setsid() >= 0 &&
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares ioctl variadic
        (start.terminal < 0 || ioctl(start.terminal, TIOCSCTTY, 0) == 0) &&
        chdir(start.folder) == 0 && setrlimit(RLIMIT_CORE, &noCore) == 0 &&
        signal(SIGPIPE, start.pipeAction) != SIG_ERR && dup2(start.in, STDIN_FILENO) >= 0 &&
        dup2(start.err, STDERR_FILENO) >= 0 &&
        (start.out < 0 ? close(STDOUT_FILENO) == 0 : dup2(start.out, STDOUT_FILENO) >= 0) &&
        (start.fileLimit == nullptr ||
         (setrlimit(RLIMIT_FSIZE, start.fileLimit) == 0 && signal(SIGXFSZ, SIG_IGN) != SIG_ERR));
    if (ready) {
        execve(start.argv[0], start.argv, start.envp);
    }
    const int error = errno;
    static_cast<void>(write(start.started, &error, sizeof error));
    _exit(127);
}

// Where standard output goes: a pipe, whose reading end `read` is closed
// unless the run reads it, or a file.
struct Out {
    Pipe pipe;
    Fd file;
    int fd = -1;  // what the program gets; -1 for none

    explicit Out(Output output) {
        const bool toPipe = output == Output::Pipe || output == Output::BrokenPipe ||
                            output == Output::BrokenPipeSigpipeIgnored;
        if (output != Output::Pipe) {
            pipe.read.reset();
        }
        if (!toPipe) {
            pipe.write.reset();
        }
        if (output == Output::File || output == Output::UnwritableFile) {
            file.reset(memoryFile(output == Output::UnwritableFile));
        } else if (output == Output::DevFull) {
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
            file.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
            if (file.get() < 0) {
                fail("open /dev/full");
            }
        }
        fd = toPipe ? pipe.write.get() : file.get();
    }
};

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
    const Stdin in(setup.terminal);
    OutputTerminal terminal(setup.terminal);
    Pipe err;
    const Output output = setup.output;
    Out out(hasTerminalOutput(setup.terminal) ? Output::Closed : output);

    std::vector<std::string> words = kRunner;
    words.push_back(program.empty() || program[0] == '/' ? program : "../" + program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> variables = setup.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = pointers(variables);
    const rlimit fileLimit{static_cast<rlim_t>(setup.cap), static_cast<rlim_t>(setup.cap)};
    int outFd = out.fd;
    if (hasTerminalOutput(setup.terminal)) {
        outFd = terminal.program();
    } else if (output == Output::Closed) {
        outFd = -1;
    }
    Pipe started;
    const Start start{argv.data(),
                      setup.environment ? envp.data() : environ,
                      folderName.c_str(),
                      in.fd(),
                      outFd,
                      hasTerminalError(setup.terminal) ? terminal.program() : err.write.get(),
                      output == Output::BrokenPipeSigpipeIgnored ? SIG_IGN : SIG_DFL,
                      output == Output::File ? &fileLimit : nullptr,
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
    if (!hasTerminalError(setup.terminal)) {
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
    result.unreadInput = in.unread();
    result.leftInFolder = folder.entries();
    return result;
}

std::optional<std::string> terminalUnavailable() {
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        try {
            const Pty pty;
        } catch (const std::system_error& error) {
            return std::string("no pseudo-terminal here: ") + error.what();
        }
        return std::nullopt;
    }();
    return reason;
}

}  // namespace program_run
