// Starts a program on Windows: CreateProcess, with the standard streams handed
// over as inheritable handles, in a job object, so that whatever the program
// starts is in the job too, and ending the job ends it. This thread alone
// watches the run: it reads what the pipes hold, without ever waiting on
// them, and looks at the program's end and at the job every few milliseconds.

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "program_run.h"

namespace program_run {

namespace {

using Clock = std::chrono::steady_clock;

// How long the processes that a run leaves may take to end once killed.
constexpr std::chrono::seconds kKillLimit{2};

[[noreturn]] void fail(const std::string& what) {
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

void inherit(HANDLE handle) {
    if (SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0) {
        fail("SetHandleInformation");
    }
}

// A job whose processes all end when its handle closes.
HANDLE killingJob() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) {
        fail("CreateJobObject");
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ==
        0) {
        CloseHandle(job);
        fail("SetInformationJobObject");
    }
    return job;
}

// The processes of `job` that are still running.
DWORD activeProcesses(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                  sizeof accounting, nullptr) == 0) {
        fail("QueryInformationJobObject");
    }
    return accounting.ActiveProcesses;
}

// Ends every process of `job` and waits until none is left; false if some
// are still there after kKillLimit.
bool endJob(HANDLE job) {
    TerminateJobObject(job, 1);
    const Clock::time_point deadline = Clock::now() + kKillLimit;
    while (activeProcesses(job) > 0) {
        if (Clock::now() >= deadline) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

// A new file in the temporary folder, which goes when its last handle closes
// and so outlives no run, even a killed one. With `writable` false, the
// handle may only read it.
HANDLE temporaryFile(bool writable) {
    std::vector<char> folder(MAX_PATH + 1);
    std::vector<char> name(MAX_PATH + 1);
    if (GetTempPathA(static_cast<DWORD>(folder.size()), folder.data()) == 0 ||
        GetTempFileNameA(folder.data(), "prt", 0, name.data()) == 0) {
        fail("GetTempFileName");
    }
    const DWORD access = GENERIC_READ | DELETE | (writable ? GENERIC_WRITE : 0);
    HANDLE file = CreateFileA(
        name.data(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        DeleteFileA(name.data());  // the empty file GetTempFileName made
        SetLastError(error);
        fail("CreateFile " + std::string(name.data()));
    }
    return file;
}

// `word` quoted as the runtime's parser of a command line reads it back.
std::string quoted(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
        return word;
    }
    std::string result = "\"";
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        result.append(c == '"' ? (2 * backslashes) + 1 : backslashes, '\\');
        backslashes = 0;
        result += c;
    }
    result.append(2 * backslashes, '\\');
    result += '"';
    return result;
}

// The environment block CreateProcess takes for `variables`: each ended by a
// null, and a null after them all; two nulls when there are none.
std::string environmentBlock(const std::vector<std::string>& variables) {
    std::string block;
    for (const std::string& variable : variables) {
        block.append(variable).push_back('\0');
    }
    block.append(variables.empty() ? 2 : 1, '\0');
    return block;
}

// The output pipes of a run, read as bytes come.
class Streams {
public:
    // Reads `pipe` into `text`.
    void add(HANDLE pipe, std::string& text) { pipes.push_back(Stream{pipe, &text, true}); }
    // Whether a pipe is not at its end yet.
    bool open() const {
        return std::any_of(pipes.begin(), pipes.end(), [](const Stream& s) { return s.open; });
    }

    // Reads what each pipe holds now; false once one has given more than
    // kByteLimit bytes.
    bool read() {
        for (Stream& stream : pipes) {
            if (stream.open && !readSome(stream)) {
                return false;
            }
        }
        return true;
    }

private:
    struct Stream {
        HANDLE pipe;
        std::string* text;
        bool open;
    };

    // Reads what `stream` holds now, without waiting, and marks its end: when
    // every writer has closed the pipe, and it is empty. False past kByteLimit.
    static bool readSome(Stream& stream) {
        std::array<char, 4096> buffer{};
        for (;;) {
            DWORD available = 0;
            if (PeekNamedPipe(stream.pipe, nullptr, 0, nullptr, &available, nullptr) == 0) {
                if (GetLastError() != ERROR_BROKEN_PIPE) {
                    fail("PeekNamedPipe");
                }
                stream.open = false;
                return true;
            }
            if (available == 0) {
                return true;
            }
            DWORD n = 0;
            const DWORD wanted = std::min(available, static_cast<DWORD>(buffer.size()));
            if (ReadFile(stream.pipe, buffer.data(), wanted, &n, nullptr) == 0) {
                fail("ReadFile");
            }
            stream.text->append(buffer.data(), n);
            if (stream.text->size() > kByteLimit) {
                return false;
            }
        }
    }

    std::vector<Stream> pipes;
};

// Whether the file `file`, if any, holds more than kByteLimit bytes.
bool grown(HANDLE file) {
    LARGE_INTEGER size{};
    return file != nullptr && GetFileSizeEx(file, &size) != 0 &&
           static_cast<unsigned long long>(size.QuadPart) > kByteLimit;
}

// Reads `streams` and watches `process`, in `job`, until the program has
// ended and each stream is at its end, or `timeLimit` has passed (TimedOut), or
// a stream or the file `file` has grown past kByteLimit bytes (Flooded); says
// how the run ended. The file's size is looked at every few milliseconds, so
// it may grow past the limit by what the program writes in that time. Once
// the program has ended, whatever it left running in the job is ended, which
// ends the streams such a process holds, and `leftRunning` says so.
End watch(HANDLE process, HANDLE job, Streams& streams, HANDLE file,
          std::chrono::milliseconds timeLimit, bool& leftRunning) {
    const Clock::time_point deadline = Clock::now() + timeLimit;
    bool ended = false;
    for (;;) {
        if (!streams.read() || grown(file)) {
            return End{End::Kind::Flooded, 0};
        }
        if (!ended && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            ended = true;
            leftRunning = activeProcesses(job) > 0;
            if (leftRunning && !endJob(job)) {
                fail("end what the program left running");
            }
        }
        if (ended && !streams.open()) {
            DWORD status = 0;
            if (GetExitCodeProcess(process, &status) == 0) {
                fail("GetExitCodeProcess");
            }
            return exited(static_cast<int>(status));
        }
        if (Clock::now() >= deadline) {
            if (ended) {
                SetLastError(ERROR_TIMEOUT);
                fail("the program's streams stay open after it and all it started have ended");
            }
            return End{End::Kind::TimedOut, 0};
        }
        WaitForSingleObject(process, ended ? 1 : 5);
    }
}

// Starts `commandLine`, whose first word is `program`, suspended, puts it in
// `job`, then lets it run; gives the handle of its process.
HANDLE start(const std::string& program, std::string& commandLine, const Environment& environment,
             const WorkingFolder& folder, STARTUPINFOA& startup, HANDLE job) {
    std::string block = environment ? environmentBlock(*environment) : std::string();
    // CreateProcess makes the folder's path whole, from this process's own.
    const std::string where = folder.path().string();
    PROCESS_INFORMATION started{};
    // Under wine, CreateProcess has failed with ERROR_INTERNAL_ERROR, before
    // any program started (twice in some hundred runs of the suite, each the
    // first after a build): such a start is tried again.
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                           CREATE_SUSPENDED, environment ? block.data() : nullptr, where.c_str(),
                           &startup, &started) != 0) {
            break;
        }
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) {
            fail("CreateProcess " + program);
        }
        Sleep(100);
    }
    Handle process(started.hProcess);
    const Handle thread(started.hThread);
    if (AssignProcessToJobObject(job, process.get()) == 0) {
        TerminateProcess(process.get(), 1);
        fail("AssignProcessToJobObject");
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        fail("ResumeThread");
    }
    return process.release();
}

// At most kByteLimit bytes of the file `file` from its start.
std::string readBack(HANDLE file) {
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        fail("SetFilePointer");
    }
    std::string text(kByteLimit, '\0');
    DWORD n = 0;
    if (ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) == 0) {
        fail("ReadFile");
    }
    text.resize(n);
    return text;
}

}  // namespace

// The program runs in a job of its own, which is ended, with whatever the
// program started, when the run is killed or the test throws.
// Output::Closed gives the program no standard output handle at all;
// Output::UnwritableFile a handle to a file that may only be read. There is
// no cap on a file: `cap` must be kByteLimit. There is no terminal either.
Outcome run(const std::string& program, const std::vector<std::string>& args, const Setup& setup) {
    const Output output = setup.output;
    if (output == Output::BrokenPipeSigpipeIgnored || output == Output::DevFull ||
        setup.cap != kByteLimit || setup.terminal != Terminal::None) {
        SetLastError(ERROR_NOT_SUPPORTED);
        fail("this run on Windows");
    }
    const WorkingFolder folder;
    const Pipe in;
    DWORD written = 0;
    const auto inputSize = static_cast<DWORD>(kInput.size());
    if (WriteFile(in.write.get(), kInput.data(), inputSize, &written, nullptr) == 0 ||
        written != inputSize) {
        fail("write to the input pipe");
    }
    Pipe err;
    Pipe out;
    if (output != Output::Pipe) {
        out.read.reset();
    }
    Handle outFile;
    if (output == Output::File || output == Output::UnwritableFile) {
        outFile.reset(temporaryFile(output == Output::File));
    }
    if (output != Output::Pipe && output != Output::BrokenPipe) {
        out.write.reset();
    }
    HANDLE outHandle = outFile.get() != nullptr ? outFile.get() : out.write.get();
    inherit(in.read.get());
    inherit(err.write.get());
    if (outHandle != nullptr) {
        inherit(outHandle);
    }

    std::string commandLine = quoted(program);
    for (const std::string& arg : args) {
        commandLine += ' ' + quoted(arg);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read.get();
    startup.hStdOutput = outHandle;
    startup.hStdError = err.write.get();
    const Handle job(killingJob());
    const Handle process(
        start(program, commandLine, setup.environment, folder, startup, job.get()));
    // The program holds its own copies now: the pipes end when it, and all it
    // started, do.
    err.write.reset();
    out.write.reset();

    Outcome result;
    Streams streams;
    streams.add(err.read.get(), result.err);
    if (out.read.get() != nullptr) {
        streams.add(out.read.get(), result.out);
    }
    result.end = watch(process.get(), job.get(), streams, outFile.get(), setup.timeLimit,
                       result.leftRunning);
    if (result.end.kind != End::Kind::Exited && !endJob(job.get())) {
        fail("end the run");
    }
    if (outFile.get() != nullptr) {
        result.out = readBack(outFile.get());
    }
    DWORD unread = 0;
    if (PeekNamedPipe(in.read.get(), nullptr, 0, nullptr, &unread, nullptr) == 0) {
        fail("PeekNamedPipe");
    }
    result.unreadInput = unread;
    result.leftInFolder = folder.entries();
    return result;
}

std::optional<std::string> terminalUnavailable() {
    return "the tests, under wine, have no console to give a program";
}

}  // namespace program_run
