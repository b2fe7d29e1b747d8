#ifndef PROGRAM_RUN_H
#define PROGRAM_RUN_H

// Starts a built program as the end-to-end tests run it, and says how the run
// went. There is one way to do so for POSIX systems (program_run_posix.h)
// and one for Windows (program_run_windows.h); the build compiles the one
// for its target.
//
// Every run is bounded: it is killed once it has run for kTimeLimit or written
// more than kByteLimit bytes on either stream, and both streams are read as
// they come. Its standard input holds kInput, and stays open while it runs,
// so a program that reads it is seen, and one that waits for its end is
// killed. On POSIX systems it runs in a session of its own, with no
// controlling terminal but the one a run may give it. It works in a new,
// empty folder of its own, made in the current
// one and removed after it, with whatever it holds. A run ends with every
// process that the program started: whatever is still running once the
// program has ended is killed, by its process, and the run says so. On
// Linux it runs sealed, where a mount namespace can be had: all it sees is
// read-only but its working folder and folders of its own, as empty, put over
// its home, its temporary folder and /dev/shm, which must stay empty too, so
// that a file it writes anywhere either fails or is seen.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace program_run {

// A run that takes longer than this (unless it is given another bound), or
// writes more than this on standard output or standard error, is killed. Each program takes a small
// fraction of a second, under an emulator too, and writes a few dozen bytes: the rest of the time
// is room for a loaded machine, as the scripts give their runs, and twice as much under an
// emulator, which is slower to start.
#ifdef REGISTRU_EMULATED
constexpr std::chrono::seconds kTimeLimit{10};
#else
constexpr std::chrono::seconds kTimeLimit{5};
#endif
constexpr std::size_t kByteLimit = std::size_t{64} * 1024;

// What each run finds on its standard input.
inline constexpr std::string_view kInput = "input that neither program reads\n";

// Where the program's standard output goes. The POSIX-only ones have no
// Windows counterpart: there is no SIGPIPE, no /dev/full, and no limit on the
// size of the files that one process writes.
enum class Output {
    Pipe,
    BrokenPipe,                // a pipe whose reading end is closed
    BrokenPipeSigpipeIgnored,  // POSIX only: the same, with SIGPIPE ignored
    DevFull,                   // POSIX only
    Closed,
    File,            // a new file that goes with the run; on POSIX it takes at most `cap` bytes
    UnwritableFile,  // a file the program may not write to
};

// Which standard streams are a pseudo-terminal. With Input, standard input
// is one on which kInput has been typed, as a line; with Output or Error,
// that stream is one whose line ends are left as written (its output
// processing is off); with All, both, as at a shell's prompt: standard
// output and standard error on the second terminal, which is the program's
// controlling one (/dev/tty), and what it writes on them is what the run
// says it wrote on standard output. The other streams are as without.
enum class Terminal { None, Input, Output, Error, All };

// The program's environment: on POSIX this process's own less the caller's
// locale, language, time zone and POSIX mode (std::nullopt; on Windows its
// own whole), or exactly the variables given, as NAME=value.
using Environment = std::optional<std::vector<std::string>>;

// How a run ended.
struct End {
    enum class Kind { Exited, Killed, TimedOut, Flooded };
    Kind kind = Kind::Exited;
    int number = 0;  // the exit status, or the signal
    bool operator==(const End& other) const { return kind == other.kind && number == other.number; }
};

inline End exited(int status) { return End{End::Kind::Exited, status}; }
inline End killedBy(int signal) { return End{End::Kind::Killed, signal}; }

inline void PrintTo(const End& end, std::ostream* os) {
    switch (end.kind) {
        case End::Kind::Exited:
            *os << "exit status " << end.number;
            break;
        case End::Kind::Killed:
            *os << "killed by signal " << end.number;
            break;
        case End::Kind::TimedOut:
            *os << "still running at the end of its time, killed";
            break;
        case End::Kind::Flooded:
            *os << "wrote more than " << kByteLimit << " bytes on a stream, killed";
            break;
    }
}

struct Outcome {
    End end;
    std::string out;  // what the program wrote to a pipe or a file: nothing for the others
    std::string err;
    std::size_t unreadInput = 0;  // bytes of kInput still unread after the run
    // Whether a process it started was still running once it had ended.
    bool leftRunning = false;
    std::vector<std::string> leftInFolder;  // the names of what it left in its folder
    // What it left in the folders put over its home, its temporary folder
    // and /dev/shm, each as the path it wrote ("/tmp/NAME").
    std::vector<std::string> leftOutside;
};

// Standard input: kInput (on a pipe or the terminal), closed, or /dev/null,
// which have nothing to read, so that a run given one counts kInput unread.
enum class Input { Bytes, Closed, DevNull };

// A resource limit, soft and hard, set on the run alone: a POSIX RLIMIT_*.
struct Limit {
    int resource;
    unsigned long long value;
};

// How a run is set up, beyond its program and arguments.
struct Setup {
    Output output = Output::Pipe;  // Pipe where `terminal` takes standard output
    std::size_t cap = kByteLimit;  // bytes the output file may take, for Output::File
    Environment environment = std::nullopt;
    Terminal terminal = Terminal::None;
    std::chrono::milliseconds timeLimit = kTimeLimit;
    Input input = Input::Bytes;
    bool errorToFile = false;  // standard error on a regular file, read back after
    // POSIX; after the file-size cap of Output::File. Each initializer here
    // lets a braced Setup leave the member out (-Wmissing-field-initializers).
    std::vector<Limit> limits = {};  // NOLINT(readability-redundant-member-init)
    // POSIX: the words of a command that runs the program, before its path
    // (and before the emulator's), such as one that changes its user.
    std::vector<std::string> wrapper = {};  // NOLINT(readability-redundant-member-init)
    // POSIX: the bytes the run may write on either stream.
    std::size_t byteLimit = kByteLimit;
    // Linux: whether the run is sealed (above), where it can be; and the
    // paths, absolute, that it may write besides, such as a tool's log.
    bool sealed = true;
    std::vector<std::string> writable = {};  // NOLINT(readability-redundant-member-init)
};

// Runs `program` (a path, absolute or from the current folder) with `args`
// as `setup` says: with kInput on its standard input, on a pipe or a
// terminal, its standard error on a pipe or a terminal and its standard
// output as `setup.output` says or on a terminal. In a cross build for a
// POSIX system the program runs through the build's emulator; on Windows it
// is started directly. Throws std::system_error when the run cannot be set
// up or ended.
Outcome run(const std::string& program, const std::vector<std::string>& args,
            const Setup& setup = {});

// Why no run can have a terminal here (no pseudo-terminals in a minimal
// root, say, or on Windows, where the tests, under wine, have no console to
// give a program); none where one can.
std::optional<std::string> terminalUnavailable();

// Why runs are not sealed here (no mount namespace to be had, or Windows);
// none where they are.
std::optional<std::string> sealUnavailable();

// The folders that a sealed run started from the current folder has a folder
// of its own put over, by what they are: "home", "tmp" (TMPDIR, or /tmp) and
// "shm" (/dev/shm); but none that holds the current folder (a build under the
// home, or under /tmp), which stays read-only. None on Windows.
std::vector<std::string> coveredFolders();

// A program that did not end within its time is marked, a file in the
// build's folder of such marks, and is not run again in that run of the
// suite, by the end-to-end tests or by the scripts' runner: a program that
// hangs costs its bound once. The mark of `program` (the program a copy was
// made from), run with `args`, in `folder`: its file name less its suffix;
// for bad_program, with its arguments, as it is one program for each fault
// they name, cut to 200 characters.
inline std::filesystem::path timedOutMark(const std::filesystem::path& folder,
                                          const std::string& program,
                                          const std::vector<std::string>& args) {
    std::string name = std::filesystem::path(program).stem().string();
    if (name == "bad_program") {
        for (const std::string& arg : args) {
            name += " " + arg;
        }
    }
    for (char& c : name) {
        const bool alphanumeric =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alphanumeric && c != '-') {
            c = '_';
        }
    }
    // Within the longest name a file may have, for a run with many arguments.
    constexpr std::size_t kLongestName = 200;
    return folder / name.substr(0, kLongestName);
}

// What a marked program's run says, in place of running.
inline constexpr std::string_view kNotRunAgain =
    "not run again: an earlier run of it did not end within its time";

// The folder a run works in, which both ways make the same: new and empty, in
// the current folder; removed, with whatever it holds, when this goes out of
// scope, so that a test that throws leaves none.
class WorkingFolder {
public:
    WorkingFolder() {
        for (int n = 1;; ++n) {
            folder = "program-run-" + std::to_string(n);
            // Made only if it was not there: another test, or one killed
            // before it could remove its own, may have taken a name. A test
            // running alongside may also remove its folder between the two
            // looks of the call, which then says "file exists": a name taken
            // too.
            std::error_code error;
            if (std::filesystem::create_directory(folder, error)) {
                return;
            }
            if (error && error != std::errc::file_exists) {
                throw std::filesystem::filesystem_error("cannot make a working folder", folder,
                                                        error);
            }
        }
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    ~WorkingFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Its path, relative to the current folder.
    const std::filesystem::path& path() const { return folder; }
    // The names of what it holds.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // UTF-8 whatever the system's own encoding of names.
            const auto name = entry.path().filename().u8string();
            names.emplace_back(name.begin(), name.end());
        }
        return names;
    }

private:
    std::filesystem::path folder;
};

}  // namespace program_run

#endif
