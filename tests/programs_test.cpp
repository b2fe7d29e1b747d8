// Runs the built programs as a user would and checks what they write and how
// they end, with standard output on a pipe, on a pipe that no one reads (with
// SIGPIPE at its default action, or ignored), on a full device, closed, on a
// file that may take only so many bytes, or on one sealed against writes; and
// registru with one of its allocations failing. In a cross build each program
// runs through the build's emulator.
//
// Every run is bounded: it is killed once it has run for kTimeLimit or written
// more than kByteLimit bytes on either stream, and both streams are read as
// they come. Its standard input is a pipe that holds bytes and stays open, so
// a program that reads it is seen, and one that waits for its end times out.

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A run that takes longer than this, or writes more than this on standard
// output or standard error, is killed. Each program takes a small fraction of
// a second, under an emulator too, and writes a few dozen bytes.
constexpr std::chrono::seconds kTimeLimit{10};
constexpr std::size_t kByteLimit = std::size_t{64} * 1024;

// What each run finds on its standard input.
const std::string kInput = "input that neither program reads\n";

// The words that go before a built program's path to run it: the emulator's,
// in a cross build that needs one, and none otherwise.
const std::vector<std::string> kRunner = {PROGRAM_RUNNER};

enum class Output {
    Pipe,
    BrokenPipe,                // a pipe whose reading end is closed
    BrokenPipeSigpipeIgnored,  // the same, with SIGPIPE ignored in the program
    DevFull,
    Closed,
    File,  // a file in memory that takes at most the case's cap of bytes
    SealedFile,
};

// How a run ended.
struct End {
    enum class Kind { Exited, Killed, TimedOut, Flooded };
    Kind kind = Kind::Exited;
    int number = 0;  // the exit status, or the signal
    bool operator==(const End& other) const { return kind == other.kind && number == other.number; }
};

End exited(int status) { return End{End::Kind::Exited, status}; }
End killedBy(int signal) { return End{End::Kind::Killed, signal}; }

void PrintTo(const End& end, std::ostream* os) {
    switch (end.kind) {
        case End::Kind::Exited:
            *os << "exit status " << end.number;
            break;
        case End::Kind::Killed:
            *os << "killed by signal " << end.number;
            break;
        case End::Kind::TimedOut:
            *os << "still running after " << kTimeLimit.count() << " s, killed";
            break;
        case End::Kind::Flooded:
            *os << "wrote more than " << kByteLimit << " bytes on a stream, killed";
            break;
    }
}

struct Outcome {
    End end;
    std::string out;
    std::string err;
    std::size_t unreadInput = 0;  // bytes of kInput still in the pipe after the run
};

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
// and so outlives no run; the caller owns the descriptor. With `sealed`, every
// write to it fails with EPERM.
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

// The whole of the file at `path`; throws if it cannot be read.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!(file && text << file.rdbuf())) {
        fail("cannot read " + path);
    }
    return text.str();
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

// Waits for the child `pid`, whose process group it leads, to end before
// `deadline`; kills the group if it has not. Says how the child ended.
End waitFor(pid_t pid, Clock::time_point deadline, End drained) {
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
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
    return drained.kind == End::Kind::Exited ? End{End::Kind::TimedOut, 0} : drained;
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

// Runs `program` with `args` and the environment changes `env`, kInput on its
// standard input, its standard error on a pipe and its standard output as
// `output` says; SIGPIPE is at its default action, as a shell leaves it,
// unless the output ignores it; no core file is written should it crash. For
// Output::File the child may write at most `cap` bytes to any file
// (RLIMIT_FSIZE), and a write past it fails with EFBIG rather than killing the
// child with SIGXFSZ.
Outcome run(const std::string& program, const std::vector<std::string>& args, Output output,
            rlim_t cap, const std::vector<std::string>& env = {}) {
    Pipe in;
    if (write(in.write.get(), kInput.data(), kInput.size()) !=
        static_cast<ssize_t>(kInput.size())) {
        fail("write to the input pipe");
    }
    Pipe err;
    Pipe out;
    const bool toPipe = output == Output::Pipe || output == Output::BrokenPipe ||
                        output == Output::BrokenPipeSigpipeIgnored;
    if (toPipe && output != Output::Pipe) {
        out.read.reset();
    }
    Fd outFile;
    if (output == Output::File || output == Output::SealedFile) {
        outFile.reset(memoryFile(output == Output::SealedFile));
    } else if (output == Output::DevFull) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
        outFile.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (outFile.get() < 0) {
            fail("open /dev/full");
        }
    }

    // Everything the child needs is made before the fork: after it, the child
    // calls only async-signal-safe functions.
    std::vector<std::string> words = kRunner;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> variables = environment(env);
    std::vector<char*> envp = pointers(variables);
    const int outFd = toPipe ? out.write.get() : outFile.get();
    const auto pipeAction = output == Output::BrokenPipeSigpipeIgnored ? SIG_IGN : SIG_DFL;
    const rlimit limit{cap, cap};
    const rlimit noCore{0, 0};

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
        _exit(127);
    }
    setpgid(pid, pid);  // as the child does, so that the group is there before a kill
    out.write.reset();
    err.write.reset();

    Outcome result;
    const Clock::time_point deadline = Clock::now() + kTimeLimit;
    std::vector<int> streams = {err.read.get()};
    std::vector<std::string*> texts = {&result.err};
    if (out.read.get() >= 0) {
        streams.push_back(out.read.get());
        texts.push_back(&result.out);
    }
    result.end = waitFor(pid, deadline, drain(streams, texts, deadline));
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

struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    Output output;
    End end;
    // What standard output must hold; none where the test cannot read what the
    // program wrote there.
    std::optional<std::string> out;
    std::string err;
    rlim_t cap = kByteLimit;  // bytes the output file may take, for Output::File
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kReport = readFile(REGISTRU_REPORT_PATH);
const std::string kRegistruTooLarge = "registru: write error: File too large\n";
// Why a case has no check of its standard output.
const std::nullopt_t kNoOneReads = std::nullopt;  // the pipe's reading end is closed
const std::nullopt_t kDiscarded = std::nullopt;   // /dev/full keeps nothing written to it
const std::nullopt_t kNoOutput = std::nullopt;    // the program has no standard output

// clang-format off
const std::vector<Case> kCases = {
    {"RegistruReport", REGISTRU_PATH, {}, Output::Pipe, exited(0), kReport, ""},
    {"RegistruIgnoresArguments", REGISTRU_PATH, {"--help", "", "4"}, Output::Pipe, exited(0),
     kReport, ""},
    {"RegistruToAFile", REGISTRU_PATH, {}, Output::File, exited(0), kReport, ""},
    // As a filter whose reader has gone: ended by SIGPIPE, with no message.
    {"RegistruToAPipeNoOneReads", REGISTRU_PATH, {}, Output::BrokenPipe, killedBy(SIGPIPE),
     kNoOneReads, ""},
    // With SIGPIPE ignored the write fails instead, and is reported.
    {"RegistruToAPipeNoOneReadsSigpipeIgnored", REGISTRU_PATH, {},
     Output::BrokenPipeSigpipeIgnored, exited(1), kNoOneReads,
     "registru: write error: Broken pipe\n"},
    {"RegistruOnFullDevice", REGISTRU_PATH, {}, Output::DevFull, exited(1), kDiscarded,
     "registru: write error: No space left on device\n"},
    {"RegistruWithClosedOutput", REGISTRU_PATH, {}, Output::Closed, exited(1), kNoOutput,
     "registru: write error: Bad file descriptor\n"},
    // EPERM is errno 1: its reason is written like any other.
    {"RegistruToASealedFile", REGISTRU_PATH, {}, Output::SealedFile, exited(1), "",
     "registru: write error: Operation not permitted\n"},
    // A failure after the first lines: those lines stay written, and the
    // failure is still reported.
    {"RegistruFileFullAfterFirstLine", REGISTRU_PATH, {}, Output::File, exited(1), "1\n",
     kRegistruTooLarge, 2},
    {"RegistruFileFullInThirdLine", REGISTRU_PATH, {}, Output::File, exited(1),
     "1\n177.2\n354", kRegistruTooLarge, 11},
    {"RegistruFileFullBeforeLastLine", REGISTRU_PATH, {}, Output::File, exited(1),
     "1\n177.2\n354.4\n485.3\n", kRegistruTooLarge, 20},
    {"SalutGreeting", SALUT_PATH, {}, Output::Pipe, exited(0), "Hello world", ""},
    {"SalutIgnoresArguments", SALUT_PATH, {"--help", "world"}, Output::Pipe, exited(0),
     "Hello world", ""},
    {"SalutToAPipeNoOneReads", SALUT_PATH, {}, Output::BrokenPipe, killedBy(SIGPIPE),
     kNoOneReads, ""},
    {"SalutToAPipeNoOneReadsSigpipeIgnored", SALUT_PATH, {}, Output::BrokenPipeSigpipeIgnored,
     exited(1), kNoOneReads, "Salut: write error: Broken pipe\n"},
    {"SalutOnFullDevice", SALUT_PATH, {}, Output::DevFull, exited(1), kDiscarded,
     "Salut: write error: No space left on device\n"},
    {"SalutWithClosedOutput", SALUT_PATH, {}, Output::Closed, exited(1), kNoOutput,
     "Salut: write error: Bad file descriptor\n"},
    {"SalutToASealedFile", SALUT_PATH, {}, Output::SealedFile, exited(1), "",
     "Salut: write error: Operation not permitted\n"},
    {"SalutFileFullInGreeting", SALUT_PATH, {}, Output::File, exited(1), "Hello",
     "Salut: write error: File too large\n", 5},
};
// clang-format on

// The checks every run must pass whatever it is for: it ended by itself, in
// time and without flooding, and left its standard input unread.
void expectBounded(const Outcome& result) {
    EXPECT_TRUE(result.end.kind != End::Kind::TimedOut)
        << "the run did not end within " << kTimeLimit.count() << " s";
    EXPECT_TRUE(result.end.kind != End::Kind::Flooded)
        << "the run wrote " << result.out.size() << " bytes on standard output and "
        << result.err.size() << " on standard error";
    EXPECT_EQ(result.unreadInput, kInput.size()) << "the program read its standard input";
}

class ProgramTest : public testing::TestWithParam<Case> {};

TEST_P(ProgramTest, WritesExactlyAndEndsAsItShould) {
    const Case& c = GetParam();
#ifdef REGISTRU_COVERAGE
    if (c.cap != kByteLimit) {
        GTEST_SKIP() << "an instrumented program writes its profile as it exits, and the cap "
                        "would cut that file too";
    }
#endif
    const Outcome result = run(c.program, c.args, c.output, c.cap);
    expectBounded(result);
    if (testing::Test::HasFailure()) {
        return;  // what it wrote would be too much to show
    }
    EXPECT_EQ(result.end, c.end);
    if (c.out) {
        EXPECT_EQ(result.out, *c.out);
    }
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A run of registru as built with its k-th allocation failing.
Outcome runFailingAllocation(long k) {
    return run(REGISTRU_FAILING_NEW_PATH, {}, Output::Pipe, kByteLimit,
               {"REGISTRU_FAIL_ALLOCATION=" + std::to_string(k)});
}

// registru with its 1st, 2nd, ... allocation failing, until a run goes
// through. A failed allocation is not caught: each failing run ends as a
// program whose std::bad_alloc nobody catches, with the runtime's report of it
// and nothing else on standard error, and what it wrote is whole report lines
// from the start, each written as soon as it was known.
TEST(RegistruAllocationFailure, EndsTheRunAbnormallyAndKeepsTheLinesWritten) {
    const Outcome uncaught = run(UNCAUGHT_BAD_ALLOC_PATH, {}, Output::Pipe, kByteLimit);
    ASSERT_EQ(uncaught.end, killedBy(SIGABRT)) << "a std::bad_alloc that nobody catches";
    ASSERT_NE(uncaught.err.find("bad_alloc"), std::string::npos)
        << "the runtime's report of an uncaught std::bad_alloc: " << uncaught.err;

    std::set<long> linesKept;
    for (long k = 1;; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k << " failing");
        const Outcome result = runFailingAllocation(k);
        expectBounded(result);
        if (testing::Test::HasFailure()) {
            FAIL() << "stopped at allocation " << k;
        }
        if (result.end == exited(0)) {
            ASSERT_GT(k, 1) << "the failing allocator did not take effect: the run with the "
                               "first allocation failing went through";
            EXPECT_EQ(result.out, kReport) << "the run that went through";
            EXPECT_EQ(result.err, "") << "the run that went through";
            break;
        }
        EXPECT_EQ(result.end, uncaught.end);
        EXPECT_EQ(result.err, uncaught.err) << "not the runtime's report alone";
        EXPECT_EQ(kReport.compare(0, result.out.size(), result.out), 0)
            << "not the start of the report: " << result.out;
        EXPECT_TRUE(result.out.empty() || result.out.back() == '\n')
            << "a line cut short: " << result.out;
        linesKept.insert(std::count(result.out.begin(), result.out.end(), '\n'));
        if (testing::Test::HasFailure() || k == 1000) {
            FAIL() << "stopped at allocation " << k;
        }
    }
    // The count, then the earnings over 1, 2 and 3 months: each was written
    // before an allocation of a later report failed.
    for (const long lines : {1, 2, 3, 4}) {
        EXPECT_EQ(linesKept.count(lines), 1U) << "no failing run kept " << lines << " lines";
    }
}

}  // namespace
