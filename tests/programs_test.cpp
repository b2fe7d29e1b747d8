// Runs the built programs as a user would and checks what they write and how
// they end, with standard output on a pipe, on a pipe that no one reads, on a
// full device, closed, on a regular file that may take only so many bytes, or
// on one sealed against writes; and registru with one of its allocations
// failing. In a cross build each program runs through the build's emulator.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The words that go before a built program's path to run it: the emulator's,
// in a cross build that needs one, and none otherwise.
const std::vector<std::string> kRunner = {PROGRAM_RUNNER};

enum class Output { Pipe, BrokenPipe, DevFull, Closed, CappedFile, SealedFile };

// How a run ended: with an exit status, or killed by a signal.
struct End {
    bool killed = false;
    int number = 0;  // the exit status, or the signal
    bool operator==(const End& other) const {
        return killed == other.killed && number == other.number;
    }
};

End exited(int status) { return End{false, status}; }
End killedBy(int signal) { return End{true, signal}; }

void PrintTo(const End& end, std::ostream* os) {
    if (end.killed) {
        *os << "killed by signal " << end.number;
    } else {
        *os << "exit status " << end.number;
    }
}

struct Outcome {
    End end;
    std::string out;
    std::string err;
};

[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Reads `fd` from where it stands to its end.
std::string readAll(int fd) {
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            text.append(buffer.data(), static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return text;
        }
    }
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

// Opens an unlinked temporary regular file; the caller owns the descriptor.
int temporaryFile() {
    std::string name = testing::TempDir() + "programs_test.XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        fail("mkostemp " + name);
    }
    unlink(name.c_str());
    return fd;
}

// Opens an empty file in memory sealed against writes, to which every write
// fails with EPERM; the caller owns the descriptor.
int sealedFile() {
    const int fd = memfd_create("programs_test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        fail("memfd_create");
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares fcntl variadic
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE) != 0) {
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

// Waits for the child `pid` to end, and says how it did.
End waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (WIFSIGNALED(status)) {
        return killedBy(WTERMSIG(status));
    }
    EXPECT_TRUE(WIFEXITED(status)) << "waitpid gave status " << status;
    return exited(WEXITSTATUS(status));
}

// Runs `program` with `args` and the environment changes `env`, its standard
// error on a pipe and its standard output as `output` says, with SIGPIPE at
// its default action as a shell leaves it, and no core file should it crash.
// For Output::CappedFile the child may write at most `cap` bytes to any file
// (RLIMIT_FSIZE), and a write past it fails with EFBIG rather than killing the
// child with SIGXFSZ.
Outcome run(const std::string& program, const std::vector<std::string>& args, Output output,
            rlim_t cap, const std::vector<std::string>& env = {}) {
    Pipe err;
    Pipe out;
    if (output == Output::BrokenPipe) {
        out.read.reset();
    }
    Fd outFile;
    if (output == Output::CappedFile) {
        outFile.reset(temporaryFile());
    } else if (output == Output::SealedFile) {
        outFile.reset(sealedFile());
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
    const bool toPipe = output == Output::Pipe || output == Output::BrokenPipe;
    const int outFd = toPipe ? out.write.get() : outFile.get();
    const rlimit limit{cap, cap};
    const rlimit noCore{0, 0};

    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        const bool ready =
            setrlimit(RLIMIT_CORE, &noCore) == 0 && signal(SIGPIPE, SIG_DFL) != SIG_ERR &&
            dup2(err.write.get(), STDERR_FILENO) >= 0 &&
            (output == Output::Closed ? close(STDOUT_FILENO) == 0
                                      : dup2(outFd, STDOUT_FILENO) >= 0) &&
            (output != Output::CappedFile ||
             (setrlimit(RLIMIT_FSIZE, &limit) == 0 && signal(SIGXFSZ, SIG_IGN) != SIG_ERR));
        if (ready) {
            execve(argv[0], argv.data(), envp.data());
        }
        _exit(127);
    }
    out.write.reset();
    err.write.reset();

    Outcome result;
    result.out = out.read.get() >= 0 ? readAll(out.read.get()) : "";
    result.err = readAll(err.read.get());
    result.end = waitFor(pid);
    if (output == Output::CappedFile || output == Output::SealedFile) {
        if (lseek(outFile.get(), 0, SEEK_SET) != 0) {
            fail("lseek");
        }
        result.out = readAll(outFile.get());
    }
    return result;
}

struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    Output output;
    End end;
    std::string out;
    std::string err;
    rlim_t cap = RLIM_INFINITY;  // bytes the output file may take, for Output::CappedFile
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kReport = readFile(REGISTRU_REPORT_PATH);
const std::string kRegistruTooLarge = "registru: write error: File too large\n";

// clang-format off
const std::vector<Case> kCases = {
    {"RegistruReport", REGISTRU_PATH, {}, Output::Pipe, exited(0), kReport, ""},
    {"RegistruIgnoresArguments", REGISTRU_PATH, {"--help", "", "4"}, Output::Pipe, exited(0),
     kReport, ""},
    {"RegistruToAFile", REGISTRU_PATH, {}, Output::CappedFile, exited(0), kReport, ""},
    // As a filter whose reader has gone: ended by SIGPIPE, with no message.
    {"RegistruToAPipeNoOneReads", REGISTRU_PATH, {}, Output::BrokenPipe, killedBy(SIGPIPE), "",
     ""},
    {"RegistruOnFullDevice", REGISTRU_PATH, {}, Output::DevFull, exited(1), "",
     "registru: write error: No space left on device\n"},
    {"RegistruWithClosedOutput", REGISTRU_PATH, {}, Output::Closed, exited(1), "",
     "registru: write error: Bad file descriptor\n"},
    // EPERM is errno 1: its reason is written like any other.
    {"RegistruToASealedFile", REGISTRU_PATH, {}, Output::SealedFile, exited(1), "",
     "registru: write error: Operation not permitted\n"},
    // A failure after the first lines: those lines stay written, and the
    // failure is still reported.
    {"RegistruFileFullAfterFirstLine", REGISTRU_PATH, {}, Output::CappedFile, exited(1), "1\n",
     kRegistruTooLarge, 2},
    {"RegistruFileFullInThirdLine", REGISTRU_PATH, {}, Output::CappedFile, exited(1),
     "1\n177.2\n354", kRegistruTooLarge, 11},
    {"RegistruFileFullBeforeLastLine", REGISTRU_PATH, {}, Output::CappedFile, exited(1),
     "1\n177.2\n354.4\n485.3\n", kRegistruTooLarge, 20},
    {"SalutGreeting", SALUT_PATH, {}, Output::Pipe, exited(0), "Hello world", ""},
    {"SalutIgnoresArguments", SALUT_PATH, {"--help", "world"}, Output::Pipe, exited(0),
     "Hello world", ""},
    {"SalutToAPipeNoOneReads", SALUT_PATH, {}, Output::BrokenPipe, killedBy(SIGPIPE), "", ""},
    {"SalutOnFullDevice", SALUT_PATH, {}, Output::DevFull, exited(1), "",
     "Salut: write error: No space left on device\n"},
    {"SalutWithClosedOutput", SALUT_PATH, {}, Output::Closed, exited(1), "",
     "Salut: write error: Bad file descriptor\n"},
    {"SalutToASealedFile", SALUT_PATH, {}, Output::SealedFile, exited(1), "",
     "Salut: write error: Operation not permitted\n"},
    {"SalutFileFullInGreeting", SALUT_PATH, {}, Output::CappedFile, exited(1), "Hello",
     "Salut: write error: File too large\n", 5},
};
// clang-format on

class ProgramTest : public testing::TestWithParam<Case> {};

TEST_P(ProgramTest, WritesExactlyAndEndsAsItShould) {
    const Case& c = GetParam();
#ifdef REGISTRU_COVERAGE
    if (c.cap != RLIM_INFINITY) {
        GTEST_SKIP() << "an instrumented program writes its profile as it exits, and the cap "
                        "would cut that file too";
    }
#endif
    const Outcome result = run(c.program, c.args, c.output, c.cap);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A run of registru as built with its k-th allocation failing.
Outcome runFailingAllocation(long k) {
    return run(REGISTRU_FAILING_NEW_PATH, {}, Output::Pipe, RLIM_INFINITY,
               {"REGISTRU_FAIL_ALLOCATION=" + std::to_string(k)});
}

// registru with its 1st, 2nd, ... allocation failing, until a run goes
// through. A failed allocation is not caught: each failing run ends as a
// program whose std::bad_alloc nobody catches, with the runtime's report of it
// and nothing else on standard error, and what it wrote is whole report lines
// from the start, each written as soon as it was known.
TEST(RegistruAllocationFailure, EndsTheRunAbnormallyAndKeepsTheLinesWritten) {
    const Outcome uncaught = run(UNCAUGHT_BAD_ALLOC_PATH, {}, Output::Pipe, RLIM_INFINITY);
    ASSERT_EQ(uncaught.end, killedBy(SIGABRT)) << "a std::bad_alloc that nobody catches";
    ASSERT_NE(uncaught.err.find("bad_alloc"), std::string::npos)
        << "the runtime's report of an uncaught std::bad_alloc: " << uncaught.err;

    std::set<long> linesKept;
    for (long k = 1;; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k << " failing");
        const Outcome result = runFailingAllocation(k);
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
