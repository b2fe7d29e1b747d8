// Starts a program on Windows and watches it to its end, putting together the
// parts that program_run_windows.h lists. This thread alone watches the run:
// it reads what the pipes hold, without ever waiting on them, and looks at the
// program's end and at the job every few milliseconds.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "program_run.h"
#include "program_run_windows.h"

namespace program_run {

using namespace windows;

// The program runs in a job of its own, which is ended, with whatever the
// program started, when the run is killed or the test throws.
// Output::Closed gives the program no standard output handle at all;
// Output::UnwritableFile a handle to a file that may only be read. There is
// no cap on a file: `cap` and `byteLimit` must be kByteLimit. There is no
// terminal either, and no seal: `sealed` and `writable` are not heeded.
Outcome run(const std::string& program, const std::vector<std::string>& args, const Setup& setup) {
    const Output output = setup.output;
    if (output == Output::BrokenPipeSigpipeIgnored || output == Output::DevFull ||
        setup.cap != kByteLimit || setup.byteLimit != kByteLimit ||
        setup.terminal != Terminal::None) {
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

    std::string commandLine = windows::quoted(program);
    for (const std::string& arg : args) {
        commandLine += ' ' + windows::quoted(arg);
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

std::optional<std::string> sealUnavailable() { return "Windows has no mount namespaces"; }

std::vector<std::string> coveredFolders() { return {}; }

}  // namespace program_run
