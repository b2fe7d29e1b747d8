// The scripts' runner: runs a command as the end-to-end tests run a program
// (program_run.h), for tests/harness/bounded.sh, which every script runs its
// programs through. Built for the machine the tests run on, also in a cross
// build, whose commands start the emulator themselves.
//
// run_program [--mark PROGRAM] [--writable PATH]... [--unsealed] SECONDS BYTES OUT ERR
//             -- COMMAND...
//   Runs COMMAND with standard input at /dev/null, standard output into the
//   file OUT and standard error into the file ERR, bounded to SECONDS and to
//   BYTES on each stream and in each file it writes, in an empty folder of
//   its own, sealed but for PATH (unless --unsealed: wine writes its prefix
//   and finds its server in /tmp). Exits with COMMAND's status (128 + the
//   signal that ended it), or, where the run broke a bound or left something
//   behind, says so on standard error, naming COMMAND, and exits with 124
//   (time), 153 (bytes), 120 (a process left running) or 1 (a file left).
//   With --mark, PROGRAM, a word of COMMAND, is the program it runs: a run
//   stopped for its time marks it in the folder REGISTRU_TIMED_OUT, and a
//   marked program is not run again, but fails at once. Where the caller's
//   environment sets REGISTRU_RUNNER_NEEDS_SEAL and no run can be sealed
//   here, COMMAND is not run, as it would write outside its folders: says
//   why on standard error, and exits with 126.
//
// run_program --reaper COMMAND...
//   Runs COMMAND in this very process, made a child subreaper first: for the
//   end-to-end tests under qemu-user, which does not pass that request on.

#include <linux/prctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>  // NOLINT(misc-include-cleaner): RLIMIT_FSIZE, from its bits/
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsage = 125;
constexpr int kTimedOut = 124;
// NOLINTNEXTLINE(misc-include-cleaner): SIGXFSZ, which <csignal> declares
constexpr int kFlooded = 128 + SIGXFSZ;
constexpr int kLeftRunning = 120;
constexpr int kNotSealed = 126;

// COMMAND's first word as exec finds it: a path from the current folder,
// made absolute, as the run starts in a folder of its own; or a name looked
// up in PATH, as a shell looks it up.
std::string located(const std::string& command) {
    if (command.find('/') != std::string::npos) {
        return fs::absolute(command).string();
    }
    // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
    const char* path = std::getenv("PATH");
    std::istringstream folders(path == nullptr ? "/usr/bin:/bin" : path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::absolute(folder.empty() ? "." : folder) / command;
        if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) {
            return candidate.string();
        }
    }
    return command;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

int usage(const std::string& why) {
    std::cerr << "run_program: " << why
              << "\nusage: run_program [--mark PROGRAM] [--writable PATH]... [--unsealed] "
                 "SECONDS BYTES OUT ERR -- COMMAND...\n"
                 "       run_program --reaper COMMAND...\n";
    return kUsage;
}

int reaper(std::vector<char*> words) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): Linux declares prctl variadic
    if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        std::cerr << "run_program: prctl: " << std::generic_category().message(errno) << '\n';
        return kUsage;
    }
    words.push_back(nullptr);
    execvp(words[0], words.data());
    std::cerr << "run_program: cannot run " << words[0] << ": "
              << std::generic_category().message(errno) << '\n';
    return 127;
}

// A bounded run, as its arguments ask.
struct Request {
    program_run::Setup setup;
    std::string program;  // the word of the command that is its program, for its mark
    std::string seconds;
    std::string bytes;
    std::string out;
    std::string err;
    std::vector<std::string> command;
    std::string said;  // the command, as its messages name it
};

// The request that `arguments` make; throws std::invalid_argument, saying
// why, where they make none.
Request parse(const std::vector<std::string>& arguments) {
    Request request;
    request.setup.input = program_run::Input::DevNull;
    std::size_t i = 0;
    for (; i < arguments.size() && arguments[i].compare(0, 2, "--") == 0; ++i) {
        const std::string& option = arguments[i];
        if (option == "--unsealed") {
            request.setup.sealed = false;
        } else if (option == "--mark" && i + 1 < arguments.size()) {
            request.program = arguments[++i];
        } else if (option == "--writable" && i + 1 < arguments.size()) {
            request.setup.writable.push_back(arguments[++i]);
        } else {
            throw std::invalid_argument("no such option: " + option);
        }
    }
    if (arguments.size() < i + 6 || arguments[i + 4] != "--") {
        throw std::invalid_argument("too few arguments");
    }
    request.seconds = arguments[i];
    request.bytes = arguments[i + 1];
    request.out = arguments[i + 2];
    request.err = arguments[i + 3];
    request.command.assign(arguments.begin() + static_cast<long>(i) + 5, arguments.end());
    for (const std::string& word : request.command) {
        request.said += (request.said.empty() ? "" : " ") + word;
    }
    request.setup.timeLimit =
        std::chrono::milliseconds(static_cast<long long>(std::stod(request.seconds) * 1000));
    request.setup.byteLimit = std::stoull(request.bytes);
    request.setup.limits = {{RLIMIT_FSIZE, request.setup.byteLimit}};
    return request;
}

// The mark of the request's program, named for it and the words after it;
// none where it names no program, or the tests no folder of marks.
fs::path markOf(const Request& request) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
    const char* marks = std::getenv("REGISTRU_TIMED_OUT");
    if (request.program.empty() || marks == nullptr || marks[0] == '\0') {
        return {};
    }
    auto word = std::find(request.command.begin(), request.command.end(), request.program);
    if (word != request.command.end()) {
        ++word;
    }
    return program_run::timedOutMark(marks, request.program, {word, request.command.end()});
}

// The names, each after a space.
std::string listed(const std::vector<std::string>& names) {
    std::string words;
    for (const std::string& name : names) {
        words += " " + name;
    }
    return words;
}

// The status of the run that ended as `result` says, as a shell gives it,
// and the lines that say how it broke a bound or what it left.
int statusOf(const Request& request, const program_run::Outcome& result) {
    const std::string& said = request.said;
    int status = result.end.number;
    switch (result.end.kind) {
        case program_run::End::Kind::Exited:
            break;
        case program_run::End::Kind::Killed:
            status = 128 + result.end.number;
            if (result.end.number == SIGXFSZ) {
                std::cerr << said << ": wrote past " << request.bytes
                          << " bytes to a file, killed\n";
            }
            break;
        case program_run::End::Kind::TimedOut:
            status = kTimedOut;
            std::cerr << said << ": still running after " << request.seconds << " s, stopped\n";
            break;
        case program_run::End::Kind::Flooded:
            status = kFlooded;
            std::cerr << said << ": wrote past " << request.bytes << " bytes on a stream, killed\n";
            break;
    }
    const auto failWith = [&status](int code) { status = status == 0 ? code : status; };
    if (result.leftRunning) {
        std::cerr << said << ": left a process running when it ended, killed\n";
        failWith(kLeftRunning);
    }
    if (!result.leftInFolder.empty()) {
        std::cerr << said << ": left in its working folder:" << listed(result.leftInFolder) << '\n';
        failWith(1);
    }
    if (!result.leftOutside.empty()) {
        std::cerr << said << ": wrote outside its working folder:" << listed(result.leftOutside)
                  << '\n';
        failWith(1);
    }
    return status;
}

int bounded(const Request& request) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
    const char* needsSeal = std::getenv("REGISTRU_RUNNER_NEEDS_SEAL");
    if (request.setup.sealed && needsSeal != nullptr && needsSeal[0] != '\0') {
        if (const auto reason = program_run::sealUnavailable()) {
            writeFile(request.out, "");
            writeFile(request.err, "");
            std::cerr << request.said << ": not run, as no run can be sealed here: " << *reason
                      << '\n';
            return kNotSealed;
        }
    }
    const fs::path mark = markOf(request);
    if (!mark.empty() && fs::exists(mark)) {
        writeFile(request.out, "");
        writeFile(request.err, "");
        std::cerr << request.said << ": " << program_run::kNotRunAgain << '\n';
        return kTimedOut;
    }
    const program_run::Outcome result =
        program_run::run(located(request.command.front()),
                         {request.command.begin() + 1, request.command.end()}, request.setup);
    writeFile(request.out, result.out);
    writeFile(request.err, result.err);
    if (result.end.kind == program_run::End::Kind::TimedOut && !mark.empty()) {
        fs::create_directories(mark.parent_path());
        writeFile(mark.string(), "");
    }
    return statusOf(request, result);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        if (!arguments.empty() && arguments[0] == "--reaper") {
            if (arguments.size() < 2) {
                return usage("no command");
            }
            return reaper({argv + 2, argv + argc});
        }
        Request request;
        try {
            request = parse(arguments);
        } catch (const std::invalid_argument& error) {
            return usage(error.what());
        }
        return bounded(request);
    } catch (const std::exception& error) {
        std::cerr << "run_program: " << error.what() << '\n';
        return kUsage;
    }
}
