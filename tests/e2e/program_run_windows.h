#ifndef PROGRAM_RUN_WINDOWS_H
#define PROGRAM_RUN_WINDOWS_H

// The parts of a run on Windows, which program_run_windows.cpp puts together:
// the child's start and end in its job (program_run_windows_child.cpp), its
// streams and where its output goes (program_run_windows_streams.cpp), and
// the bounds it is watched within (program_run_windows_bounds.cpp).

#include <windows.h>

#include <chrono>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "program_run.h"

namespace program_run::windows {

using Clock = std::chrono::steady_clock;

// How long the processes that a run leaves may take to end once killed.
constexpr std::chrono::seconds kKillLimit{2};

[[noreturn]] inline void fail(const std::string& what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

// A handle, closed when it goes out of scope.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return handle; }
    // Gives the handle up, unclosed.
    HANDLE release() { return std::exchange(handle, nullptr); }
    void reset(HANDLE other = nullptr) {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
        handle = other;
    }

private:
    HANDLE handle;
};

// A pipe whose ends the program does not inherit unless `inherit` is called
// on one of them.
struct Pipe {
    Handle read;
    Handle write;
    Pipe() {
        HANDLE r = nullptr;
        HANDLE w = nullptr;
        if (CreatePipe(&r, &w, nullptr, 0) == 0) {
            fail("CreatePipe");
        }
        read.reset(r);
        write.reset(w);
    }
};

// The child's start and end.

// `word` quoted as the runtime's parser of a command line reads it back.
std::string quoted(const std::string& word);

void inherit(HANDLE handle);

// A job whose processes all end when its handle closes.
HANDLE killingJob();

// The processes of `job` that are still running.
DWORD activeProcesses(HANDLE job);

// Ends every process of `job` and waits until none is left; false if some
// are still there after kKillLimit.
bool endJob(HANDLE job);

// Starts `commandLine`, whose first word is `program`, suspended, puts it in
// `job`, then lets it run; gives the handle of its process.
HANDLE start(const std::string& program, std::string& commandLine, const Environment& environment,
             const WorkingFolder& folder, STARTUPINFOA& startup, HANDLE job);

// The streams, and where standard output goes.

// The output pipes of a run, read as bytes come.
class Streams {
public:
    // Reads `pipe` into `text`.
    void add(HANDLE pipe, std::string& text) { pipes.push_back(Stream{pipe, &text, true}); }
    // Whether a pipe is not at its end yet.
    bool open() const;

    // Reads what each pipe holds now; false once one has given more than
    // kByteLimit bytes.
    bool read();

private:
    struct Stream {
        HANDLE pipe;
        std::string* text;
        bool open;
    };

    // Reads what `stream` holds now, without waiting, and marks its end: when
    // every writer has closed the pipe, and it is empty. False past kByteLimit.
    static bool readSome(Stream& stream);

    std::vector<Stream> pipes;
};

// A new file in the temporary folder, which goes when its last handle closes
// and so outlives no run, even a killed one. With `writable` false, the
// handle may only read it.
HANDLE temporaryFile(bool writable);

// Whether the file `file`, if any, holds more than kByteLimit bytes.
bool grown(HANDLE file);

// At most kByteLimit bytes of the file `file` from its start.
std::string readBack(HANDLE file);

// The bounds.

// Reads `streams` and watches `process`, in `job`, until the program has
// ended and each stream is at its end, or `timeLimit` has passed (TimedOut), or
// a stream or the file `file` has grown past kByteLimit bytes (Flooded); says
// how the run ended. The file's size is looked at every few milliseconds, so
// it may grow past the limit by what the program writes in that time. Once
// the program has ended, whatever it left running in the job is ended, which
// ends the streams such a process holds, and `leftRunning` says so.
End watch(HANDLE process, HANDLE job, Streams& streams, HANDLE file,
          std::chrono::milliseconds timeLimit, bool& leftRunning);

}  // namespace program_run::windows

#endif
