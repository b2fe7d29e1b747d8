// Starts a program on a POSIX system: fork, then exec, with the standard
// streams set up in between.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "program_run.h"

namespace program_run {

namespace {

using Clock = std::chrono::steady_clock;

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

// This process's environment with each NAME=value of `changes` set in it.
std::vector<std::string> environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        bool changed = false;
        for (const std::string& change : changes) {
            changed = changed || change.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!changed) {
            env.push_back(variable);
        }
    }
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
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

// Appends what `fd` holds now to `text`; false once `fd` is at its end.
bool readSome(int fd, std::string& text) {
    std::array<char, 4096> buffer{};
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Reads `streams` as bytes come, into `texts`, until each is at its end or
// `deadline` has passed (TimedOut) or a stream has given more than kByteLimit
// bytes (Flooded); Exited means every stream ended in time.
End drain(const std::vector<int>& streams, const std::vector<std::string*>& texts,
          Clock::time_point deadline) {
    std::vector<pollfd> fds;
    for (const int fd : streams) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares fcntl variadic
        if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
            fail("fcntl O_NONBLOCK");
        }
        fds.push_back(pollfd{fd, POLLIN, 0});
    }
    std::size_t open = fds.size();
    while (open > 0) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return End{End::Kind::TimedOut, 0};
        }
        if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0) {
            if (errno != EINTR) {
                fail("poll");
            }
            continue;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            if (!readSome(fds[i].fd, *texts[i])) {
                fds[i].fd = -1;  // at its end: poll skips it from now on
                --open;
            } else if (texts[i]->size() > kByteLimit) {
                return End{End::Kind::Flooded, 0};
            }
        }
    }
    return exited(0);
}

// A started program, the leader of a process group of its own. Unless it
// has been waited for, the group is killed and the program waited for when
// this goes out of scope, so that a run outlives no test that throws.
class Child {
public:
    explicit Child(pid_t pid) : pid(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!reaped) {
            kill(-pid, SIGKILL);
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // Waits for the program to end before `deadline`, and kills its group if
    // it has not; `drained` says how its streams were read. Says how the run
    // ended.
    End waitFor(Clock::time_point deadline, End drained) {
        int status = 0;
        for (;;) {
            const pid_t ended = waitpid(pid, &status, WNOHANG);
            if (ended == pid) {
                reaped = true;
                return drained.kind == End::Kind::Exited ? endOf(status) : drained;
            }
            if (ended < 0 && errno != EINTR) {
                fail("waitpid");
            }
            if (drained.kind != End::Kind::Exited || Clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                fail("waitpid");
            }
        }
        reaped = true;
        return drained.kind == End::Kind::Exited ? End{End::Kind::TimedOut, 0} : drained;
    }

private:
    pid_t pid;
    bool reaped = false;
};

// Waits until the child has run `program` or failed to: `fd` reads the errno
// of a failure, and its end once exec has closed the other end. Throws on a
// failure.
void awaitExec(int fd, const std::string& program) {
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

}  // namespace

// SIGPIPE is at its default action, as a shell leaves it, unless the output
// ignores it; no core file is written should the program crash. For
// Output::File the child may write at most `cap` bytes to any file
// (RLIMIT_FSIZE), and a write past it fails with EFBIG rather than killing the
// child with SIGXFSZ. Output::UnwritableFile is a file in memory sealed against
// writes, to which every write fails with EPERM.
Outcome run(const std::string& program, const std::vector<std::string>& args, Output output,
            std::size_t cap, const std::vector<std::string>& env) {
    Pipe in;
    if (write(in.write.get(), kInput.data(), kInput.size()) !=
        static_cast<ssize_t>(kInput.size())) {
        fail("write to the input pipe");
    }
    Pipe err;
    Pipe out;
    const bool toPipe = output == Output::Pipe || output == Output::BrokenPipe ||
                        output == Output::BrokenPipeSigpipeIgnored;
    if (output != Output::Pipe) {
        out.read.reset();
    }
    if (!toPipe) {
        out.write.reset();
    }
    Fd outFile;
    if (output == Output::File || output == Output::UnwritableFile) {
        outFile.reset(memoryFile(output == Output::UnwritableFile));
    } else if (output == Output::DevFull) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
        outFile.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (outFile.get() < 0) {
            fail("open /dev/full");
        }
    }

    // Everything the child needs is made before the fork: after it, the child
    // makes only system calls, as a child of a threaded process must. If one
    // fails, it writes its errno on `started`, which exec closes otherwise.
    std::vector<std::string> words = kRunner;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> variables = environment(env);
    std::vector<char*> envp = pointers(variables);
    const int outFd = toPipe ? out.write.get() : outFile.get();
    const auto pipeAction = output == Output::BrokenPipeSigpipeIgnored ? SIG_IGN : SIG_DFL;
    const rlimit limit{static_cast<rlim_t>(cap), static_cast<rlim_t>(cap)};
    const rlimit noCore{0, 0};
    Pipe started;

    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        // A group of its own, so that a kill reaches whatever it starts.
        const bool ready =
            setpgid(0, 0) == 0 && setrlimit(RLIMIT_CORE, &noCore) == 0 &&
            signal(SIGPIPE, pipeAction) != SIG_ERR && dup2(in.read.get(), STDIN_FILENO) >= 0 &&
            dup2(err.write.get(), STDERR_FILENO) >= 0 &&
            (output == Output::Closed ? close(STDOUT_FILENO) == 0
                                      : dup2(outFd, STDOUT_FILENO) >= 0) &&
            (output != Output::File ||
             (setrlimit(RLIMIT_FSIZE, &limit) == 0 && signal(SIGXFSZ, SIG_IGN) != SIG_ERR));
        if (ready) {
            execve(argv[0], argv.data(), envp.data());
        }
        const int error = errno;
        static_cast<void>(write(started.write.get(), &error, sizeof error));
        _exit(127);
    }
    setpgid(pid, pid);  // as the child does, so that the group is there before a kill
    Child child(pid);
    out.write.reset();
    err.write.reset();
    started.write.reset();
    awaitExec(started.read.get(), words[0]);

    Outcome result;
    const Clock::time_point deadline = Clock::now() + kTimeLimit;
    std::vector<int> streams = {err.read.get()};
    std::vector<std::string*> texts = {&result.err};
    if (out.read.get() >= 0) {
        streams.push_back(out.read.get());
        texts.push_back(&result.out);
    }
    result.end = child.waitFor(deadline, drain(streams, texts, deadline));
    if (outFile.get() >= 0 && output != Output::DevFull) {
        result.out = readBack(outFile.get());
    }
    int unread = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares ioctl variadic
    if (ioctl(in.read.get(), FIONREAD, &unread) != 0) {
        fail("ioctl FIONREAD");
    }
    result.unreadInput = static_cast<std::size_t>(unread);
    return result;
}

}  // namespace program_run
