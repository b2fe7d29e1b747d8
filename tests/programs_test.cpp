// Runs the built programs as a user would and checks what they write and how
// they exit, with standard output on a pipe, on a full device, or closed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

enum class Output { Pipe, DevFull, Closed };

struct Outcome {
    int status;  // exit status, or -1 if the program did not exit normally
    std::string out;
    std::string err;
};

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

// A pipe whose ends are closed when it goes out of scope.
struct Pipe {
    std::array<int, 2> fds{-1, -1};
    Pipe() {
        if (pipe(fds.data()) != 0) {
            throw std::runtime_error(std::strerror(errno));
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() { closeBoth(); }
    void closeBoth() {
        for (int& fd : fds) {
            if (fd >= 0) {
                close(fd);
                fd = -1;
            }
        }
    }
};

Outcome run(const std::string& program, const std::vector<std::string>& args, Output output) {
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (output) {
        case Output::Pipe:
            posix_spawn_file_actions_adddup2(&actions, out.fds[1], STDOUT_FILENO);
            break;
        case Output::DevFull:
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
            break;
        case Output::Closed:
            posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
            break;
    }
    posix_spawn_file_actions_adddup2(&actions, err.fds[1], STDERR_FILENO);

    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error(program + ": " + std::strerror(spawned));
    }
    close(out.fds[1]);
    out.fds[1] = -1;
    close(err.fds[1]);
    err.fds[1] = -1;

    Outcome result{-1, readAll(out.fds[0]), readAll(err.fds[0])};
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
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
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kReport = "1\n177.2\n354.4\n485.3\n485.3\n";

// clang-format off
const Case kCases[] = {
    {"RegistruReport", REGISTRU_PATH, {}, Output::Pipe, 0, kReport, ""},
    {"RegistruIgnoresArguments", REGISTRU_PATH, {"--help", "", "4"}, Output::Pipe, 0, kReport, ""},
    {"RegistruOnFullDevice", REGISTRU_PATH, {}, Output::DevFull, 1, "",
     "registru: write error: No space left on device\n"},
    {"RegistruWithClosedOutput", REGISTRU_PATH, {}, Output::Closed, 1, "",
     "registru: write error: Bad file descriptor\n"},
    {"SalutGreeting", SALUT_PATH, {}, Output::Pipe, 0, "Hello world", ""},
    {"SalutIgnoresArguments", SALUT_PATH, {"--help", "world"}, Output::Pipe, 0, "Hello world", ""},
    {"SalutOnFullDevice", SALUT_PATH, {}, Output::DevFull, 1, "",
     "Salut: write error: No space left on device\n"},
    {"SalutWithClosedOutput", SALUT_PATH, {}, Output::Closed, 1, "",
     "Salut: write error: Bad file descriptor\n"},
};
// clang-format on

class ProgramTest : public testing::TestWithParam<Case> {};

TEST_P(ProgramTest, WritesExactlyAndExitsWithItsStatus) {
    const Case& c = GetParam();
    const Outcome result = run(c.program, c.args, c.output);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
