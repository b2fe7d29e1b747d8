// Starts a program on Windows: CreateProcess, with the standard streams handed
// over as inheritable handles, in a job object, so that ending the job ends
// whatever the program started too. A thread reads each of the program's
// output pipes, so that neither can fill and block it.

#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "program_run.h"

namespace program_run {

namespace {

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
        result.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        result += c;
    }
    result.append(2 * backslashes, '\\');
    result += '"';
    return result;
}

// This process's environment with each NAME=value of `changes` set in it, as
// the block CreateProcess takes: each entry ended by a null, and a null after
// them all.
std::string environment(const std::vector<std::string>& changes) {
    std::string block;
    char* const strings = GetEnvironmentStringsA();
    if (strings == nullptr) {
        fail("GetEnvironmentStrings");
    }
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
        const std::string variable = entry;
        // Names of the drives' current folders begin with '=', which is no end of the name.
        const std::string name = variable.substr(0, variable.find('=', 1));
        bool changed = false;
        for (const std::string& change : changes) {
            changed =
                changed || _strnicmp(change.c_str(), (name + "=").c_str(), name.size() + 1) == 0;
        }
        if (!changed) {
            block.append(variable).push_back('\0');
        }
    }
    FreeEnvironmentStringsA(strings);
    for (const std::string& change : changes) {
        block.append(change).push_back('\0');
    }
    block.push_back('\0');
    return block;
}

// Reads `pipe` to its end into `text`, on a thread of its own. Past kByteLimit
// bytes it stops reading, says so in `flooded` and ends `job`.
void readAll(HANDLE pipe, std::string& text, std::atomic<bool>& flooded, HANDLE job) {
    std::vector<char> buffer(4096);
    DWORD n = 0;
    while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) != 0 &&
           n > 0) {
        text.append(buffer.data(), n);
        if (text.size() > kByteLimit) {
            flooded = true;
            TerminateJobObject(job, 1);
            return;
        }
    }
}

// The threads that read a run's output pipes. Going out of scope, it ends
// the run's job first, so that no reader is left waiting on a program that
// still runs.
class Readers {
public:
    explicit Readers(HANDLE job) : job(job) { threads.reserve(2); }
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    ~Readers() {
        TerminateJobObject(job, 1);
        join();
    }

    // Reads `pipe` to its end into `text`.
    void start(HANDLE pipe, std::string& text) {
        threads.emplace_back(readAll, pipe, std::ref(text), std::ref(floodedFlag), job);
    }
    void join() {
        for (std::thread& reader : threads) {
            if (reader.joinable()) {
                reader.join();
            }
        }
    }
    // Whether a pipe gave more than kByteLimit bytes.
    bool flooded() const { return floodedFlag; }

private:
    HANDLE job;
    std::atomic<bool> floodedFlag{false};
    std::vector<std::thread> threads;
};

// Waits up to kTimeLimit for `process` to end, while the file `file`, if
// any, holds at most kByteLimit bytes; true if it has grown past them. The
// size is looked at every 10 ms, so the file may grow past the limit by what
// the program writes in that time.
bool waitFor(HANDLE process, HANDLE file) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) {
            return false;
        }
        LARGE_INTEGER size{};
        if (file != nullptr && GetFileSizeEx(file, &size) != 0 &&
            static_cast<unsigned long long>(size.QuadPart) > kByteLimit) {
            return true;
        }
    }
    return false;
}

// At most kByteLimit bytes of the file `file` from its start.
std::string readBack(HANDLE file) {
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        fail("SetFilePointer");
    }
    std::string text(kByteLimit, '\0');
    DWORD n = 0;
    if (ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &n, nullptr) == 0) {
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
// no cap on a file: `cap` must be kByteLimit.
Outcome run(const std::string& program, const std::vector<std::string>& args, Output output,
            std::size_t cap, const std::vector<std::string>& env) {
    if (output == Output::BrokenPipeSigpipeIgnored || output == Output::DevFull ||
        cap != kByteLimit) {
        SetLastError(ERROR_NOT_SUPPORTED);
        fail("this output on Windows");
    }
    Pipe in;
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
    const HANDLE outHandle = outFile.get() != nullptr ? outFile.get() : out.write.get();
    inherit(in.read.get());
    inherit(err.write.get());
    if (outHandle != nullptr) {
        inherit(outHandle);
    }

    std::string commandLine = quoted(program);
    for (const std::string& arg : args) {
        commandLine += ' ' + quoted(arg);
    }
    std::string block = environment(env);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read.get();
    startup.hStdOutput = outHandle;
    startup.hStdError = err.write.get();
    const Handle job(killingJob());
    Readers readers(job.get());
    PROCESS_INFORMATION started{};
    // Under wine, CreateProcess has failed with ERROR_INTERNAL_ERROR, before
    // any program started (twice in some hundred runs of the suite, each the
    // first after a build): such a start is tried again.
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                           CREATE_SUSPENDED, &block[0], nullptr, &startup, &started) != 0) {
            break;
        }
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 3) {
            fail("CreateProcess " + program);
        }
        Sleep(100);
    }
    const Handle process(started.hProcess);
    const Handle thread(started.hThread);
    if (AssignProcessToJobObject(job.get(), process.get()) == 0) {
        TerminateProcess(process.get(), 1);
        fail("AssignProcessToJobObject");
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        fail("ResumeThread");
    }
    // The program holds its own copies now: the pipes end when it does.
    err.write.reset();
    out.write.reset();

    Outcome result;
    readers.start(err.read.get(), result.err);
    if (out.read.get() != nullptr) {
        readers.start(out.read.get(), result.out);
    }
    const bool grown = waitFor(process.get(), outFile.get());
    const DWORD waited = WaitForSingleObject(process.get(), 0);
    if (waited != WAIT_OBJECT_0) {
        TerminateJobObject(job.get(), 1);
        WaitForSingleObject(process.get(), INFINITE);
    }
    readers.join();
    DWORD status = 0;
    if (GetExitCodeProcess(process.get(), &status) == 0) {
        fail("GetExitCodeProcess");
    }
    if (readers.flooded() || grown) {
        result.end = End{End::Kind::Flooded, 0};
    } else if (waited != WAIT_OBJECT_0) {
        result.end = End{End::Kind::TimedOut, 0};
    } else {
        result.end = exited(static_cast<int>(status));
    }
    if (outFile.get() != nullptr) {
        result.out = readBack(outFile.get());
    }
    DWORD unread = 0;
    if (PeekNamedPipe(in.read.get(), nullptr, 0, nullptr, &unread, nullptr) == 0) {
        fail("PeekNamedPipe");
    }
    result.unreadInput = unread;
    return result;
}

}  // namespace program_run
