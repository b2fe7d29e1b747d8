// The child's start and end on a POSIX system: fork, then exec, with the
// standard streams and the working folder set up in between; and the reaping
// of the child and of whatever it left running.
//
// This process is a child subreaper (Linux): a process that the program
// starts and leaves running when it ends is handed to this one, whatever it
// did with process groups or sessions, and so can be seen and killed.

#include <linux/prctl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX declares kill there
#include <sys/ioctl.h>
#include <sys/poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "program_run_posix.h"

namespace program_run::posix {

namespace {

// How long a child may take from its fork to its exec, or to the end of
// what it is forked for.
constexpr milliseconds kStartLimit{2000};

// The exit status or the signal in a status from waitpid, which, asked for
// no stopped child, gives one or the other.
End endOf(int status) {
    if (WIFSIGNALED(status)) {
        return killedBy(WTERMSIG(status));
    }
    return exited(WEXITSTATUS(status));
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

}  // namespace

// The words that go before a built program's path to run it: the emulator's,
// in a cross build that needs one, and none otherwise.
const std::vector<std::string> kRunner = {PROGRAM_RUNNER};

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> result;
    result.reserve(words.size() + 1);
    for (std::string& word : words) {
        result.push_back(word.data());
    }
    result.push_back(nullptr);
    return result;
}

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

void becomeReaper() {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): Linux declares prctl variadic
    static const bool reaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 || adoptsOrphans();
    if (!reaper) {
        errno = ENOTSUP;
        fail("this process is no child subreaper: it cannot see what a run leaves running");
    }
}

Child::~Child() {
    if (!over) {
        try {
            static_cast<void>(stop());
        } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): see below
            // The test has failed already, and a destructor cannot say more.
        }
    }
}

bool Child::ended() {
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

bool Child::stop() {
    kill(pid, SIGKILL);
    kill(-pid, SIGKILL);
    over = true;
    return endChildren(Clock::now() + kKillLimit);
}

void awaitChild(int fd, const std::string& what) {
    static bool childrenHang = false;
    pollfd said{fd, POLLIN, 0};
    int ready = 0;
    while (!childrenHang && (ready = poll(&said, 1, static_cast<int>(kStartLimit.count()))) < 0) {
        if (errno != EINTR) {
            fail("poll");
        }
    }
    if (childrenHang || ready == 0) {
        childrenHang = true;
        errno = ETIMEDOUT;
        fail(what + ": a child did not get that far within " + std::to_string(kStartLimit.count()) +
             " ms");
    }
}

void awaitExec(int fd, const std::string& program) {
    awaitChild(fd, "start " + program);
    int error = 0;
    ssize_t n = 0;
    while ((n = read(fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n > 0) {
        errno = error;
        fail("cannot start " + program);
    }
}

[[noreturn]] void startChild(const Start& start) {
    const rlimit noCore{0, 0};
    const bool sealed = start.seal == nullptr || start.seal->apply();
    // A session of its own, and so a group, so that a kill reaches whatever
    // it starts there, and no controlling terminal but the one it is given.
    const bool ready =
        sealed && setsid() >= 0 &&
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares ioctl variadic
        (start.terminal < 0 || ioctl(start.terminal, TIOCSCTTY, 0) == 0) &&
        chdir(start.folder) == 0 && setrlimit(RLIMIT_CORE, &noCore) == 0 &&
        signal(SIGPIPE, start.pipeAction) != SIG_ERR &&
        (start.in < 0 ? close(STDIN_FILENO) == 0 : dup2(start.in, STDIN_FILENO) >= 0) &&
        dup2(start.err, STDERR_FILENO) >= 0 &&
        (start.out < 0 ? close(STDOUT_FILENO) == 0 : dup2(start.out, STDOUT_FILENO) >= 0) &&
        (start.fileLimit == nullptr ||
         (setrlimit(RLIMIT_FSIZE, start.fileLimit) == 0 && signal(SIGXFSZ, SIG_IGN) != SIG_ERR));
    bool limited = true;
    for (std::size_t i = 0; i < start.limitCount && limited; ++i) {
        const auto value = static_cast<rlim_t>(start.limits[i].value);
        const rlimit limit{value, value};
        limited =
            setrlimit(static_cast<decltype(RLIMIT_CORE)>(start.limits[i].resource), &limit) == 0;
    }
    if (ready && limited) {
        execve(start.argv[0], start.argv, start.envp);
    }
    const int error = errno;
    static_cast<void>(write(start.started, &error, sizeof error));
    _exit(127);
}

}  // namespace program_run::posix
