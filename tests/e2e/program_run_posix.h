#ifndef PROGRAM_RUN_POSIX_H
#define PROGRAM_RUN_POSIX_H

// The parts of a run on a POSIX system, which program_run_posix.cpp puts
// together: the terminal (program_run_posix_terminal.cpp), the child's start
// and end (program_run_posix_child.cpp), its streams and where its output
// goes (program_run_posix_streams.cpp), and the bounds it is watched within
// (program_run_posix_bounds.cpp).

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "program_run.h"

namespace program_run::posix {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the processes that a run leaves may take to end once killed.
constexpr std::chrono::seconds kKillLimit{2};

[[noreturn]] inline void fail(const std::string& what) {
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

// The terminal.

// A new pseudo-terminal: the side a program gets, and the other side, with
// which this process types and reads. Throws if there is none to be had.
struct Pty {
    Fd program;
    Fd other;
    Pty();
};

inline bool hasTerminalInput(Terminal terminal) {
    return terminal == Terminal::Input || terminal == Terminal::All;
}
inline bool hasTerminalOutput(Terminal terminal) {
    return terminal == Terminal::Output || terminal == Terminal::All;
}
inline bool hasTerminalError(Terminal terminal) {
    return terminal == Terminal::Error || terminal == Terminal::All;
}

// A run's standard input, holding kInput: the reading end of a pipe whose
// writing end stays open, or a pseudo-terminal on whose other side kInput
// has been typed, as a line.
class Stdin {
public:
    explicit Stdin(Terminal terminal);

    // What the program gets as its standard input.
    int fd() const { return program.get(); }
    // The bytes of kInput that no one has read.
    std::size_t unread() const;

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
    explicit OutputTerminal(Terminal terminal);
    int program() const { return pty ? pty->program.get() : -1; }
};

// The child's start and end.

// The words that go before a built program's path to run it: the emulator's,
// in a cross build that needs one, and none otherwise.
extern const std::vector<std::string> kRunner;

// Pointers to the words, and a null after them, as exec takes them.
std::vector<char*> pointers(std::vector<std::string>& words);

// Makes this process a child subreaper, once. Under an emulator that does not
// pass that request on to the kernel (qemu-user), the tests are started by a
// launcher that made their process one before it started the emulator
// (tests/e2e/CMakeLists.txt); a probe shows whether it did.
void becomeReaper();

// A started program, the leader of a process group of its own. Unless it has
// ended, it is killed, with all it started, when this goes out of scope, so
// that a run outlives no test that throws.
class Child {
public:
    explicit Child(pid_t pid) : pid(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    // Whether the program has ended; reaps it if it has just now.
    bool ended();
    // How the program ended.
    End ending() const { return end; }

    // Kills the program, by its pid and by its group, and all this process
    // has as children, and reaps them; false if some are still there after
    // kKillLimit.
    bool stop();

private:
    pid_t pid;
    bool over = false;
    End end;
};

// Reaps each child of this process that has ended; true once it has none.
bool reapEnded();

// Kills each child of this process by its pid, and reaps it, until it has
// none left: a child killed hands its own children on to this process. False
// if some are still there at `deadline`.
bool endChildren(Clock::time_point deadline);

// The seal (program_run_posix_seal.cpp).

// What a sealed run's child does before its exec, all of it made before the
// fork; and, after the run, what it left in the folders of its own, which
// this empties when it goes.
class Seal {
public:
    // A mount point, or a path bound onto itself, and the flags a remount of
    // it keeps.
    struct Mount {
        std::string path;
        unsigned long flags;
    };

    // For a run that works in `folder` and may write `writable` besides;
    // with no folder, for one that may write nothing.
    Seal(const std::string& folder, const std::vector<std::string>& writable);
    Seal(const Seal&) = delete;
    Seal& operator=(const Seal&) = delete;
    ~Seal();

    // In the child: seals it, by system calls alone; false, with errno, if
    // it cannot.
    bool apply() const;
    // What the run left in the folders put over others, each as the path it
    // wrote.
    std::vector<std::string> left() const;

private:
    struct Cover {
        std::string source;  // the folder of the run's own
        std::string target;  // the folder it is put over
        unsigned long flags;
    };
    // In the child: reads its mount table into `table`, `size` bytes; false,
    // with errno, if it cannot, or the table does not fit.
    bool readTable(std::size_t& size) const;

    std::vector<Mount> open;  // the working folder, then the writable paths
    std::vector<Cover> covers;
    // Where the child reads its mount table, made before the fork: the
    // child's copy of this process's memory, which it may write.
    mutable std::vector<char> table;
    bool userNamespace = false;  // where the tests do not run as root
    std::string uidMap;
    std::string gidMap;
};

// Why runs cannot be sealed here, from a probe of a sealed child; none where
// they can.
std::optional<std::string> probeSeal();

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
    const Limit* limits;      // and `limitCount` more, set after it
    std::size_t limitCount;
    int terminal;      // the controlling terminal to take; -1 for none
    int started;       // takes the errno of a failure; exec closes it otherwise
    const Seal* seal;  // null for none
};

[[noreturn]] void startChild(const Start& start);

// Waits until a child just forked has written to `fd`, or closed its end,
// by exec or by its end. Throws, saying `what` the child was for, when it
// has done neither within kStartLimit, which a child that only makes system
// calls takes a small fraction of. Once one child has not, every later wait
// throws at once: the runs of a test program whose children cannot start
// (an emulator that cannot run them) then fail in a moment each, not within
// its time all together.
void awaitChild(int fd, const std::string& what);

// Waits until the child has run `program` or failed to (awaitChild): `fd`
// reads the errno of a failure, and its end once exec has closed the other
// end. Throws on a failure.
void awaitExec(int fd, const std::string& program);

// The streams, and where standard output goes.

// The output streams of a run, read as bytes come.
class Streams {
public:
    // Reads `fd` into `text`.
    void add(int fd, std::string& text);
    // Whether a stream is not at its end yet.
    bool open() const { return left > 0; }

    explicit Streams(std::size_t limit) : limit(limit) {}

    // Waits up to `wait` for bytes or an end, and reads what has come; false
    // once a stream has given more than its limit.
    bool read(milliseconds wait);

private:
    std::size_t limit;
    std::vector<pollfd> fds;
    std::vector<std::string*> texts;
    std::size_t left = 0;
};

// Where standard output goes: a pipe, whose reading end `read` is closed
// unless the run reads it, or a file.
struct Out {
    Pipe pipe;
    Fd file;
    int fd = -1;  // what the program gets; -1 for none

    explicit Out(Output output);
};

// Bytes that `fd` holds for a reader now.
std::size_t readable(int fd);

// At most kByteLimit bytes of the file `fd` from its start.
std::string readBack(int fd);

// The bounds.

// Reads `streams` and watches `child` until the program has ended and each
// stream is at its end, or `deadline` has passed (TimedOut), or a stream has
// given more than its limit (Flooded); says how the run ended. Once the
// program has ended, whatever it left running is killed, which ends the
// streams such a process holds, and `leftRunning` says so.
End watch(Child& child, Streams& streams, Clock::time_point deadline, bool& leftRunning);

}  // namespace program_run::posix

#endif
