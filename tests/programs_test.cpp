// Runs the built programs as a user would and checks what they write and how
// they exit, with standard output on a pipe, on a full device, closed, or on a
// regular file that may take only so many bytes.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>
#include <vector>

namespace {

enum class Output { Pipe, DevFull, Closed, CappedFile };

struct Outcome {
    int status;  // exit status, or -1 if the program did not exit normally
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

// Runs `program` with `args`, its standard error on a pipe and its standard
// output as `output` says. For Output::CappedFile the child may write at most
// `cap` bytes to any file (RLIMIT_FSIZE), and a write past it fails with EFBIG
// rather than killing the child with SIGXFSZ.
Outcome run(const std::string& program, const std::vector<std::string>& args, Output output,
            rlim_t cap) {
    Pipe err;
    Pipe out;
    Fd outFile;
    if (output == Output::CappedFile) {
        outFile.reset(temporaryFile());
    } else if (output == Output::DevFull) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
        outFile.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (outFile.get() < 0) {
            fail("open /dev/full");
        }
    }

    // Everything the child needs is made before the fork: after it, the child
    // calls only async-signal-safe functions.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int outFd = output == Output::Pipe ? out.write.get() : outFile.get();
    const rlimit limit{cap, cap};

    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        const bool ready = dup2(err.write.get(), STDERR_FILENO) >= 0 &&
                           (output == Output::Closed ? close(STDOUT_FILENO) == 0
                                                     : dup2(outFd, STDOUT_FILENO) >= 0) &&
                           (output != Output::CappedFile || (setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
                                                             signal(SIGXFSZ, SIG_IGN) != SIG_ERR));
        if (ready) {
            execv(program.c_str(), argv.data());
        }
        _exit(127);
    }
    out.write.reset();
    err.write.reset();

    Outcome result{-1, readAll(out.read.get()), readAll(err.read.get())};
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    if (output == Output::CappedFile) {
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
    int status;
    std::string out;
    std::string err;
    rlim_t cap = RLIM_INFINITY;  // bytes the output file may take, for Output::CappedFile
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kReport = "1\n177.2\n354.4\n485.3\n485.3\n";
const std::string kRegistruTooLarge = "registru: write error: File too large\n";

// clang-format off
const std::vector<Case> kCases = {
    {"RegistruReport", REGISTRU_PATH, {}, Output::Pipe, 0, kReport, ""},
    {"RegistruIgnoresArguments", REGISTRU_PATH, {"--help", "", "4"}, Output::Pipe, 0,
     kReport, ""},
    {"RegistruToAFile", REGISTRU_PATH, {}, Output::CappedFile, 0, kReport, ""},
    {"RegistruOnFullDevice", REGISTRU_PATH, {}, Output::DevFull, 1, "",
     "registru: write error: No space left on device\n"},
    {"RegistruWithClosedOutput", REGISTRU_PATH, {}, Output::Closed, 1, "",
     "registru: write error: Bad file descriptor\n"},
    // A failure after the first lines: those lines stay written, and the
    // failure is still reported.
    {"RegistruFileFullAfterFirstLine", REGISTRU_PATH, {}, Output::CappedFile, 1, "1\n",
     kRegistruTooLarge, 2},
    {"RegistruFileFullInThirdLine", REGISTRU_PATH, {}, Output::CappedFile, 1, "1\n177.2\n354",
     kRegistruTooLarge, 11},
    {"RegistruFileFullBeforeLastLine", REGISTRU_PATH, {}, Output::CappedFile, 1,
     "1\n177.2\n354.4\n485.3\n", kRegistruTooLarge, 20},
    {"SalutGreeting", SALUT_PATH, {}, Output::Pipe, 0, "Hello world", ""},
    {"SalutIgnoresArguments", SALUT_PATH, {"--help", "world"}, Output::Pipe, 0,
     "Hello world", ""},
    {"SalutOnFullDevice", SALUT_PATH, {}, Output::DevFull, 1, "",
     "Salut: write error: No space left on device\n"},
    {"SalutWithClosedOutput", SALUT_PATH, {}, Output::Closed, 1, "",
     "Salut: write error: Bad file descriptor\n"},
    {"SalutFileFullInGreeting", SALUT_PATH, {}, Output::CappedFile, 1, "Hello",
     "Salut: write error: File too large\n", 5},
};
// clang-format on

class ProgramTest : public testing::TestWithParam<Case> {};

TEST_P(ProgramTest, WritesExactlyAndExitsWithItsStatus) {
    const Case& c = GetParam();
#ifdef REGISTRU_COVERAGE
    if (c.cap != RLIM_INFINITY) {
        GTEST_SKIP() << "an instrumented program writes its profile as it exits, and the cap "
                        "would cut that file too";
    }
#endif
    const Outcome result = run(c.program, c.args, c.output, c.cap);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
