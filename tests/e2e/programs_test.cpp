// Runs the built programs as a user would and checks what they write and how
// they end, with standard output on a pipe, on a pipe that no one reads, on a
// full device, closed, on a file, on a file that may take only so many bytes,
// or on one the program may not write to; with an empty environment, under a
// locale that writes a decimal comma, and with a terminal as standard input;
// and registru with one of its allocations failing. Every program of the
// rows (the top CMakeLists.txt) gets the same endings, with every common
// form of arguments and under every form of name, and the same report of
// each error a write can give. Every run is bounded, has bytes on its
// standard input that it must leave unread, works in a folder of its own
// that it must leave empty, and must leave no process running
// (program_run.h).
//
// The same cases run on POSIX systems and on Windows, with the endings each
// gives: Windows writes its text streams with CRLF line ends, and has no
// SIGPIPE, so a write to a pipe that no one reads fails and is reported.

#ifndef _WIN32
#include <sched.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX declares kill there
#include <sys/mount.h>
#include <sys/poll.h>
#include <sys/resource.h>  // NOLINT(misc-include-cleaner): its RLIMIT_*, from a private header
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef REGISTRU_LOCALE_PATH
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): POSIX declares setenv there
#endif

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "leave_out.h"
#include "program_run.h"
#ifndef _WIN32
#include "program_run_posix.h"
#endif

namespace {

using program_run::End;
using program_run::exited;
using program_run::kByteLimit;
using program_run::Outcome;
using program_run::Output;
using program_run::Terminal;

using registru::mayLeaveOut;

#ifdef _WIN32
// Each line end as the text streams of Windows write it.
const std::string kEol = "\r\n";

// A write to a pipe whose reader has gone fails; the runtime gives EINVAL.
const End kBrokenPipeEnd = exited(1);
std::string brokenPipeErr(const std::string& program) {
    return program + ": write error: Invalid argument" + kEol;
}
// A handle without write access: the runtime gives EBADF.
const std::string kUnwritableReason = "Bad file descriptor";
// How a program ends when nothing catches its std::bad_alloc: abort().
const End kAbnormalEnd = exited(3);
#else
const std::string kEol = "\n";

// As a filter whose reader has gone: ended by SIGPIPE, with no message.
const End kBrokenPipeEnd = program_run::killedBy(SIGPIPE);
std::string brokenPipeErr(const std::string& /*program*/) { return ""; }
// A file sealed against writes: EPERM, errno 1, whose reason is written like
// any other.
const std::string kUnwritableReason = "Operation not permitted";
const End kAbnormalEnd = program_run::killedBy(SIGABRT);
#endif

// The folder of the build that marks each program that did not end within
// its time in this run of the suite (program_run.h).
const std::filesystem::path kTimedOut = REGISTRU_TIMED_OUT;

// The program that each copy of one under another name was made from
// (Renamed, below), whose mark a copy shares.
std::map<std::string, std::string>& copiedFrom() {
    static std::map<std::string, std::string> sources;
    return sources;
}

// program_run::run, unless the same program has already run out of the
// time every run has: then at once, as timed out
// again, saying why on standard error.
Outcome runUnlessTimedOut(const std::string& program, const std::vector<std::string>& args,
                          const program_run::Setup& setup = {}) {
    const auto copy = copiedFrom().find(program);
    const std::filesystem::path mark = program_run::timedOutMark(
        kTimedOut, copy == copiedFrom().end() ? program : copy->second, args);
    if (std::filesystem::exists(mark)) {
        Outcome skipped;
        skipped.end = End{End::Kind::TimedOut, 0};
        skipped.err = program_run::kNotRunAgain;
        skipped.unreadInput = program_run::kInput.size();
        return skipped;
    }
    Outcome result = program_run::run(program, args, setup);
    if (result.end.kind == End::Kind::TimedOut && setup.timeLimit >= program_run::kTimeLimit) {
        std::filesystem::create_directories(kTimedOut);
        std::ofstream(mark).flush();
    }
    return result;
}

// A program, as its row declares it (the top CMakeLists.txt), and what it
// writes.
struct Program {
    const char* name;
    const char* path;
    std::string out;
};

// Names the program in test listings.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// Every program, in the order of the rows.
const std::vector<Program> kPrograms = {REGISTRU_PROGRAMS};

struct Case {
    std::string name;
    std::string program;
    std::vector<std::string> args;
    Output output;
    End end;
    // What standard output must hold; none where the test cannot read what the
    // program wrote there.
    std::optional<std::string> out;
    std::string err;
    std::size_t cap = kByteLimit;  // bytes the output file may take, for Output::File
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// What each program prints (tests/expected/registru.txt, tests/expected/Salut.txt),
// with the line ends of the build's system.
const std::string kReport = REGISTRU_OUTPUT;
const std::string kGreeting = SALUT_OUTPUT;
// Why a case has no check of its standard output.
const std::nullopt_t kNoOneReads = std::nullopt;  // the pipe's reading end is closed
const std::nullopt_t kNoOutput = std::nullopt;    // the program has no standard output

// The name a program calls itself in its messages: its file's, less the
// suffix, whatever name it was started under.
std::string ownName(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// The one line a program writes when a write fails for `reason`.
std::string writeError(const std::string& path, const std::string& reason) {
    return ownName(path) + ": write error: " + reason + kEol;
}

// How every program must end when its standard output can take what it
// writes, or cannot, whatever it writes: on a file; on a pipe that no one
// reads; closed; on a file it may not write to; and where the system has
// them, on that pipe with SIGPIPE ignored, and on a full device. A program
// of the rows gets these cases, named after it.
std::vector<Case> endingsOf(const Program& p, const std::vector<std::string>& args = {}) {
    const std::string name = p.name;
    return {
        {name + "ToAFile", p.path, args, Output::File, exited(0), p.out, ""},
        {name + "ToAPipeNoOneReads", p.path, args, Output::BrokenPipe, kBrokenPipeEnd, kNoOneReads,
         brokenPipeErr(ownName(p.path))},
        {name + "WithClosedOutput", p.path, args, Output::Closed, exited(1), kNoOutput,
         writeError(p.path, "Bad file descriptor")},
        {name + "ToAnUnwritableFile", p.path, args, Output::UnwritableFile, exited(1), "",
         writeError(p.path, kUnwritableReason)},
#ifndef _WIN32
        // Windows has no SIGPIPE and no /dev/full. With SIGPIPE ignored the
        // write fails instead, and is reported.
        {name + "ToAPipeNoOneReadsSigpipeIgnored", p.path, args, Output::BrokenPipeSigpipeIgnored,
         exited(1), kNoOneReads, writeError(p.path, "Broken pipe")},
        {name + "OnFullDevice", p.path, args, Output::DevFull, exited(1),
         std::nullopt,  // /dev/full keeps nothing written to it
         writeError(p.path, "No space left on device")},
#endif
    };
}

// clang-format off
// What is particular to each program: its text on a pipe, with a few
// arguments, and where a file fills in the middle of its text.
const std::vector<Case> kParticularCases = {
    {"RegistruReport", REGISTRU_PATH, {}, Output::Pipe, exited(0), kReport, ""},
    {"RegistruIgnoresArguments", REGISTRU_PATH, {"--help", "", "4"}, Output::Pipe, exited(0),
     kReport, ""},
    {"SalutGreeting", SALUT_PATH, {}, Output::Pipe, exited(0), kGreeting, ""},
    {"SalutIgnoresArguments", SALUT_PATH, {"--help", "world"}, Output::Pipe, exited(0),
     kGreeting, ""},
#ifndef _WIN32
    // Windows has no limit on the size of the files one process may write.
    // A failure after the first lines: those lines stay written, and the
    // failure is still reported.
    {"RegistruFileFullAfterFirstLine", REGISTRU_PATH, {}, Output::File, exited(1), "1\n",
     "registru: write error: File too large\n", 2},
    {"RegistruFileFullInThirdLine", REGISTRU_PATH, {}, Output::File, exited(1),
     "1\n177.2\n354", "registru: write error: File too large\n", 11},
    {"RegistruFileFullBeforeLastLine", REGISTRU_PATH, {}, Output::File, exited(1),
     "1\n177.2\n354.4\n485.3\n", "registru: write error: File too large\n", 20},
    {"SalutFileFullInGreeting", SALUT_PATH, {}, Output::File, exited(1), "Hello",
     "Salut: write error: File too large\n", 5},
#endif
};
// clang-format on

// Those, and the endings of every program.
const std::vector<Case> kCases = [] {
    std::vector<Case> cases = kParticularCases;
    for (const Program& p : kPrograms) {
        const std::vector<Case> endings = endingsOf(p);
        cases.insert(cases.end(), endings.begin(), endings.end());
    }
    return cases;
}();

// The checks every run must pass whatever it is for: it ended by itself, in
// time and without flooding, with nothing it started still running; and it
// left its standard input unread, its working folder empty, and the folders
// put over its home, its temporary folder and /dev/shm empty too. Says
// whether it passed them all.
bool expectBounded(const Outcome& result) {
    bool bounded = true;
    const auto check = [&bounded](bool holds) {
        bounded = bounded && holds;
        return holds;
    };
    if (!check(result.end.kind != End::Kind::TimedOut)) {
        ADD_FAILURE() << "the program did not end within its time"
                      << (result.err.empty() ? "" : "; standard error: " + result.err);
    }
    if (!check(result.end.kind != End::Kind::Flooded)) {
        ADD_FAILURE() << "the run wrote " << result.out.size() << " bytes on standard output and "
                      << result.err.size() << " on standard error";
    }
    if (!check(!result.leftRunning)) {
        ADD_FAILURE() << "the program left a process running when it ended";
    }
    if (!check(result.unreadInput == program_run::kInput.size())) {
        ADD_FAILURE() << "the program read its standard input";
    }
    if (!check(result.leftInFolder.empty())) {
        ADD_FAILURE() << "the program left files in its working folder: "
                      << testing::PrintToString(result.leftInFolder);
    }
    if (!check(result.leftOutside.empty())) {
        ADD_FAILURE() << "the program wrote outside its working folder: "
                      << testing::PrintToString(result.leftOutside);
    }
    return bounded;
}

// Runs the case, and expects what it says.
void expectAsTheCaseSays(const Case& c) {
    const Outcome result = runUnlessTimedOut(c.program, c.args, {c.output, c.cap});
    if (!expectBounded(result)) {
        return;  // what it wrote would be too much to show
    }
    EXPECT_EQ(result.end, c.end);
    if (c.out) {
        EXPECT_EQ(result.out, *c.out);
    }
    EXPECT_EQ(result.err, c.err);
}

class ProgramTest : public testing::TestWithParam<Case> {};

TEST_P(ProgramTest, WritesExactlyAndEndsAsItShould) {
    const Case& c = GetParam();
#ifdef REGISTRU_COVERAGE
    if (c.cap != kByteLimit) {
        REGISTRU_LEAVE_OUT("e2e.capped") << "an instrumented program writes its profile as it "
                                            "exits, and the cap would cut that file too";
    }
#endif
    expectAsTheCaseSays(c);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// `variables` as the whole environment of a run. A program instrumented for
// coverage gets where to write its profile too, as every run does, lest it
// write one in its working folder.
program_run::Environment only(std::vector<std::string> variables) {
#ifdef REGISTRU_COVERAGE
    if (const char* profile = std::getenv("LLVM_PROFILE_FILE")) {
        variables.push_back(std::string("LLVM_PROFILE_FILE=") + profile);
    }
#endif
    return variables;
}

// Runs `path` with `args` as `setup` says, and expects what a plain run of
// the program does: `out` on standard output, nothing on standard error,
// exit status 0, within the bounds every run has. One failure at most, the
// first of these that does not hold, so that the table of bad programs can
// tell each from the others.
void expectAsInAPlainRun(const std::string& path, const std::vector<std::string>& args,
                         const std::string& out, const program_run::Setup& setup) {
    const Outcome result = runUnlessTimedOut(path, args, setup);
    if (!expectBounded(result)) {
        return;
    }
    if (result.out != out) {
        ADD_FAILURE() << "what it wrote on standard output is not what a plain run writes: "
                      << testing::PrintToString(result.out);
    } else if (!result.err.empty()) {
        ADD_FAILURE() << "it wrote on standard error: " << testing::PrintToString(result.err);
    } else if (!(result.end == exited(0))) {
        ADD_FAILURE() << "it did not end as a plain run does: "
                      << testing::PrintToString(result.end);
    }
}

// The variables of an environment as NAME=value words, from `line`.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// What a run finds around it, which neither program may heed.
struct Condition {
    std::string name;
    program_run::Setup setup;
    // The decimal mark that the environment's locale must have, for the run
    // to show anything; 0 for none.
    char decimalMark = 0;
};

#ifdef REGISTRU_LOCALE_PATH
// The value of the variable `name` in `variables`; empty if it is not there.
std::string valueIn(const std::vector<std::string>& variables, const std::string& name) {
    std::string value;
    for (const std::string& variable : variables) {
        if (variable.compare(0, name.size() + 1, name + "=") == 0) {
            value = variable.substr(name.size() + 1);
        }
    }
    return value;
}
#endif

// A run in `variables` alone, and LOCPATH where the build made the locale.
Condition inEnvironment(std::string name, std::vector<std::string> variables) {
    char mark = 0;
#ifdef REGISTRU_LOCALE_PATH
    variables.emplace_back("LOCPATH=" REGISTRU_LOCALE_PATH);
    // The categories that choose the decimal mark, in the C library's order.
    for (const char* category : {"LANG", "LC_NUMERIC", "LC_ALL"}) {
        if (!valueIn(variables, category).empty()) {
            mark = ',';
        }
    }
#endif
    return Condition{std::move(name), {Output::Pipe, kByteLimit, only(std::move(variables))}, mark};
}

// The lines of tests/harness/environment.txt.
const std::vector<std::string> kEnvironment = {REGISTRU_ENVIRONMENT};

// Each line of the environment's table alone, then all of them together;
// under an emulator, only all of them together, as each run there takes
// many times longer to start and what the lines alone show beyond it, a
// program that heeds one variable only where another is not set, does not
// hang on the architecture.
std::vector<Condition> environmentConditions() {
    std::vector<Condition> conditions = {inEnvironment("EmptyEnvironment", {})};
    std::vector<std::string> all;
    for (const std::string& line : kEnvironment) {
        const std::vector<std::string> variables = wordsOf(line);
#ifndef REGISTRU_EMULATED
        conditions.push_back(inEnvironment(line, variables));
#endif
        all.insert(all.end(), variables.begin(), variables.end());
    }
    conditions.push_back(inEnvironment("EveryVariableTogether", all));
    return conditions;
}

// At a terminal: on standard input alone, standard output alone, standard
// error alone, and on all three, as at a shell's prompt, where it is the
// controlling terminal too.
const std::vector<Condition> kTerminalConditions = {
    {"TerminalInput", {Output::Pipe, kByteLimit, std::nullopt, Terminal::Input}},
    {"TerminalOutput", {Output::Pipe, kByteLimit, std::nullopt, Terminal::Output}},
    {"TerminalError", {Output::Pipe, kByteLimit, std::nullopt, Terminal::Error}},
    {"AtAShellPrompt", {Output::Pipe, kByteLimit, std::nullopt, Terminal::All}},
};

#ifndef _WIN32
// Limits a program that writes its lines fits well within, each set on its
// run alone: a file-size limit with standard output on a pipe, which it does
// not bound, and on a file, which it bounds to more than the lines; a few
// open files; an address space of some tens of MiB (not under AddressSanitizer,
// whose shadow memory takes terabytes, nor under an emulator, whose own
// mappings it bounds); a small stack (not under an emulator either, which
// does not hold the program's stack to it). Then standard input closed and at
// /dev/null, and standard error on a regular file.
program_run::Setup limitedTo(Output output, std::vector<program_run::Limit> limits) {
    program_run::Setup setup{output};
    setup.limits = std::move(limits);
    return setup;
}

program_run::Setup withInput(program_run::Input input) {
    program_run::Setup setup;
    setup.input = input;
    return setup;
}

program_run::Setup errorToFile() {
    program_run::Setup setup;
    setup.errorToFile = true;
    return setup;
}

const std::vector<Condition> kLimitAndStreamConditions = {
#ifndef REGISTRU_COVERAGE
    // An instrumented program writes its profile as it exits, which the limit
    // would cut.
    {"FileSizeLimitOutputOnAPipe", limitedTo(Output::Pipe, {{RLIMIT_FSIZE, 1024}})},
    {"FileSizeLimitOutputOnAFile", limitedTo(Output::File, {{RLIMIT_FSIZE, 1024}})},
#endif
    {"FewOpenFiles", limitedTo(Output::Pipe, {{RLIMIT_NOFILE, 8}})},
#if !defined(REGISTRU_SANITIZE) && !defined(REGISTRU_EMULATED)
    {"SmallAddressSpace", limitedTo(Output::Pipe, {{RLIMIT_AS, 32ULL << 20}})},
#endif
#ifndef REGISTRU_EMULATED
    {"SmallStack", limitedTo(Output::Pipe, {{RLIMIT_STACK, 256ULL << 10}})},
#endif
    {"InputClosed", withInput(program_run::Input::Closed)},
    {"InputDevNull", withInput(program_run::Input::DevNull)},
    {"ErrorOnAFile", errorToFile()},
};
#endif

#ifdef REGISTRU_FAKETIME
// The clock at `date`, faked by libfaketime, preloaded; `seconds` is that
// date since the epoch, in UTC.
struct FakedDate {
    const char* name;
    const char* date;
    long long seconds;
};
const std::vector<FakedDate> kDates = {
    {"In1971", "@1971-06-15 12:00:00", 45835200},
    {"In2099", "@2099-06-15 12:00:00", 4085208000},
};

program_run::Setup atDate(const FakedDate& date) {
    return {
        Output::Pipe, kByteLimit,
        only({"LD_PRELOAD=" REGISTRU_FAKETIME, std::string("FAKETIME=") + date.date, "TZ=UTC"})};
}
#endif

#ifdef REGISTRU_LOCALE_PATH
// The decimal mark of the locale that `environment` chooses, as a program of
// this build finds it: a child of this process looks, with those variables
// set, and exits with it; 0 if it finds no such locale, or does not say.
char decimalMark(const std::vector<std::string>& environment) {
    const pid_t child = fork();
    if (child == 0) {
        // Those variables alone: the caller's LC_ALL would override the line's LC_NUMERIC.
        clearenv();  // NOLINT(concurrency-mt-unsafe): the child has one thread
        for (const std::string& variable : environment) {
            const std::string name = variable.substr(0, variable.find('='));
            // NOLINTNEXTLINE(concurrency-mt-unsafe): the child has one thread
            setenv(name.c_str(), variable.substr(name.size() + 1).c_str(), 1);
        }
        char mark = 0;
        try {
            mark = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
        } catch (const std::runtime_error&) {  // NOLINT(bugprone-empty-catch): see below
            // No such locale.
        }
        _exit(static_cast<unsigned char>(mark));
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + program_run::kTimeLimit;
    while (child > 0 && waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (child < 0 || !WIFEXITED(status)) {
        return 0;
    }
    return static_cast<char>(WEXITSTATUS(status));
}
#endif

// `path` run with `args` under `conditions`, each checked to show what it
// should here, then run, expecting what a plain run writes, `out`.
void expectAsInAPlainRunUnder(const std::string& path, const std::vector<std::string>& args,
                              const std::string& out, const std::vector<Condition>& conditions) {
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.name);
#ifdef REGISTRU_LOCALE_PATH
        if (c.decimalMark != 0) {
            ASSERT_EQ(decimalMark(c.setup.environment.value_or(std::vector<std::string>{})),
                      c.decimalMark)
                << "the locale of this run has no such decimal mark here";
        }
#endif
        expectAsInAPlainRun(path, args, out, c.setup);
    }
}

class QuietRunTest : public testing::TestWithParam<Program> {};

// The program writes nothing but its lines: in each environment it writes
// the same bytes, and ends the same way, as in a plain run.
TEST_P(QuietRunTest, WritesAsInAPlainRunWhateverItsEnvironment) {
    expectAsInAPlainRunUnder(GetParam().path, {}, GetParam().out, environmentConditions());
}

// And at a terminal, where the system can give one.
TEST_P(QuietRunTest, WritesAsInAPlainRunAtATerminal) {
    if (const auto reason = program_run::terminalUnavailable()) {
        REGISTRU_LEAVE_OUT("e2e.terminal") << *reason;
    }
    expectAsInAPlainRunUnder(GetParam().path, {}, GetParam().out, kTerminalConditions);
}

// And under tight limits, with standard input closed or at /dev/null, and
// standard error on a file, where the system gives them (POSIX).
TEST_P(QuietRunTest, WritesAsInAPlainRunUnderLimitsAndOtherStreams) {
#ifdef _WIN32
    REGISTRU_LEAVE_OUT("e2e.limits") << "the Windows way to start a program sets no limit on it, "
                                        "and gives it only pipes as standard input and error";
#else
    expectAsInAPlainRunUnder(GetParam().path, {}, GetParam().out, kLimitAndStreamConditions);
#endif
}

#ifndef _WIN32
// Whether a folder that holds this one lets no other user in (a build in a
// folder that mktemp -d made, 0700): then no run as another user reaches the
// programs, by the place of the build's folder, which no preset can know.
bool closedToOthers() {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::path folder = fs::current_path(error); !error && !folder.empty();
         folder = folder.parent_path()) {
        const fs::perms perms = fs::status(folder, error).permissions();
        if (!error && (perms & fs::perms::others_exec) == fs::perms::none) {
            return true;
        }
        if (folder == folder.root_path()) {
            break;
        }
    }
    return false;
}

// Why a run through `wrapper`, a command that runs the program, cannot be had
// here: a run through it of the bad program's probe, which prints the clock,
// does not go through; none where it does, or there is no wrapper.
std::optional<std::string> wrapperUnavailable(const std::vector<std::string>& wrapper) {
    if (wrapper.empty()) {
        return std::nullopt;
    }
    program_run::Setup setup;
    setup.wrapper = wrapper;
    const Outcome probe = run(BAD_PROGRAM_PATH, {"print-clock"}, setup);
    if (probe.end == exited(0)) {
        return std::nullopt;
    }
    return "a run through " + testing::PrintToString(wrapper) +
           " does not go through here: " + testing::PrintToString(probe.end) + ", " + probe.err;
}

program_run::Setup through(std::vector<std::string> wrapper) {
    program_run::Setup setup;
    setup.wrapper = std::move(wrapper);
    return setup;
}

#endif

#ifdef REGISTRU_SETPRIV
const std::vector<std::string> kAsNobody = {REGISTRU_SETPRIV, "--reuid=nobody", "--regid=nogroup",
                                            "--clear-groups", "--"};
#endif
// The program is the namespace's second process, under a shell that waits for
// it and gives its status: the first, as init, would not be ended by a signal
// it sends itself.
#ifdef REGISTRU_UNSHARE
const std::vector<std::string> kInAFreshPidNamespace = {
    REGISTRU_UNSHARE, "--pid", "--fork", "--kill-child", "/bin/sh", "-c", R"("$0" "$@"; exit $?)"};
#endif
// With address-space randomisation off, as a debugger runs a program.
#ifdef REGISTRU_SETARCH
const std::vector<std::string> kWithoutRandomisation = {REGISTRU_SETARCH, "-R"};
#endif
#ifndef _WIN32
// The check that names the runs through `wrapper`, one of the three above,
// as REGISTRU_LEFT_OUT_BY_DESIGN would.
std::string wrapperCheck([[maybe_unused]] const std::vector<std::string>& wrapper) {
#ifdef REGISTRU_SETPRIV
    if (wrapper == kAsNobody) {
        return "e2e.user";
    }
#endif
#ifdef REGISTRU_SETARCH
    if (wrapper == kWithoutRandomisation) {
        return "e2e.no_randomisation";
    }
#endif
    return "e2e.pid_namespace";
}

void expectAsInAPlainRunThrough(const Program& p, const std::vector<std::string>& wrapper) {
    if (const auto reason = wrapperUnavailable(wrapper)) {
        const std::string check = wrapperCheck(wrapper);
        if (check == "e2e.user" && closedToOthers()) {
            REGISTRU_LEAVE_OUT_WHERE_BUILT(check) << *reason << "; a folder above lets no one in";
        }
        REGISTRU_LEAVE_OUT(check) << *reason;
    }
    expectAsInAPlainRun(p.path, {}, p.out, through(wrapper));
}
#endif

// As another user, nobody, where the tests run as root and can change it.
TEST_P(QuietRunTest, WritesAsInAPlainRunAsAnotherUser) {
#ifdef _WIN32
    REGISTRU_LEAVE_OUT("e2e.user") << "the Windows way to start a program runs it as the tests' "
                                      "user";
#elif !defined(REGISTRU_SETPRIV)
    REGISTRU_LEAVE_OUT("e2e.user") << "no setpriv (util-linux) to change the user of a run";
#elif defined(REGISTRU_COVERAGE)
    REGISTRU_LEAVE_OUT("e2e.user") << "another user cannot write the profile of an instrumented "
                                      "program";
#else
    if (geteuid() != 0) {
        REGISTRU_LEAVE_OUT("e2e.user") << "the tests do not run as root, and cannot change the "
                                          "user of a run";
    }
    expectAsInAPlainRunThrough(GetParam(), kAsNobody);
#endif
}

// In a fresh pid namespace, where the system allows one.
TEST_P(QuietRunTest, WritesAsInAPlainRunInAFreshPidNamespace) {
#ifdef _WIN32
    REGISTRU_LEAVE_OUT("e2e.pid_namespace") << "Windows has no pid namespaces";
#elif !defined(REGISTRU_UNSHARE)
    REGISTRU_LEAVE_OUT("e2e.pid_namespace") << "no unshare (util-linux) to give a run a pid "
                                               "namespace";
#elif defined(REGISTRU_COVERAGE)
    REGISTRU_LEAVE_OUT("e2e.pid_namespace") << "an instrumented program names its profile by its "
                                               "pid, which every run in a fresh pid namespace has";
#else
    expectAsInAPlainRunThrough(GetParam(), kInAFreshPidNamespace);
#endif
}

#ifndef _WIN32
// With address-space randomisation off, as a debugger runs a program, where
// setarch (util-linux) can turn it off; POSIX.
TEST_P(QuietRunTest, WritesAsInAPlainRunWithoutAddressSpaceRandomisation) {
#ifndef REGISTRU_SETARCH
    REGISTRU_LEAVE_OUT("e2e.no_randomisation")
        << "no setarch (util-linux) to turn a run's address-space randomisation off";
#else
    expectAsInAPlainRunThrough(GetParam(), kWithoutRandomisation);
#endif
}
#endif

// A copy of `path`, or a symbolic link to it, in a folder of its own, and
// under a name that holds no program's, `name` and the suffix of `path`; the
// folder goes with it.
class Renamed {
public:
    Renamed(const std::string& path, bool link, const std::string& name = "program") {
        const std::string suffix = std::filesystem::path(path).extension().string();
        renamed = (folder.path() / (name + suffix)).string();
        if (link) {
            std::filesystem::create_symlink(std::filesystem::absolute(path), renamed);
        } else {
            std::filesystem::copy_file(path, renamed);
        }
        copiedFrom()[renamed] = path;
    }
    Renamed(const Renamed&) = delete;
    Renamed& operator=(const Renamed&) = delete;
    ~Renamed() { copiedFrom().erase(renamed); }
    // Its path, from the current folder.
    const std::string& path() const { return renamed; }

private:
    const program_run::WorkingFolder folder;
    std::string renamed;
};

// Under another name, as a copy in another folder, named from the current
// folder, so that the name the program is given holds no program's name,
// whatever the build folder's path.
TEST_P(QuietRunTest, WritesAsInAPlainRunUnderAnotherName) {
    const Renamed copy(GetParam().path, false);
    expectAsInAPlainRun(copy.path(), {}, GetParam().out, {});
}

// And through a symbolic link of that name, where one can be made.
TEST_P(QuietRunTest, WritesAsInAPlainRunThroughASymbolicLink) {
    std::optional<Renamed> link;
    try {
        link.emplace(GetParam().path, true);
    } catch (const std::filesystem::filesystem_error& error) {
        REGISTRU_LEAVE_OUT("e2e.symlink") << "no symbolic link can be made here: " << error.what();
    }
    expectAsInAPlainRun(link->path(), {}, GetParam().out, {});
}

#ifdef REGISTRU_FAKETIME
// `path` run with `args` at each faked date, expecting what a plain run
// writes, `out`; the faked clock is first seen to hold, by a program that
// reads it.
void expectAsInAPlainRunAtDates(const std::string& path, const std::vector<std::string>& args,
                                const std::string& out) {
    for (const FakedDate& date : kDates) {
        SCOPED_TRACE(date.name);
        const Outcome clock = runUnlessTimedOut(BAD_PROGRAM_PATH, {"print-clock"}, atDate(date));
        ASSERT_EQ(clock.end, exited(0)) << clock.err;
        const long long seconds = std::stoll(clock.out);
        ASSERT_TRUE(seconds >= date.seconds && seconds < date.seconds + 86400)
            << "the clock is not faked: it says " << seconds << " s since the epoch";
        expectAsInAPlainRun(path, args, out, atDate(date));
    }
}
#endif

// At dates far in the past and far in the future, where the clock can be
// faked.
TEST_P(QuietRunTest, WritesAsInAPlainRunAtAnotherDate) {
#ifdef REGISTRU_FAKETIME
    expectAsInAPlainRunAtDates(GetParam().path, {}, GetParam().out);
#else
    REGISTRU_LEAVE_OUT("e2e.dates") << REGISTRU_FAKETIME_LEFT_OUT;
#endif
}

INSTANTIATE_TEST_SUITE_P(Programs, QuietRunTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return info.param.name;
                         });

// Runs `c`, through `wrapper` where one is given, and expects what it says,
// in one failure at most, which names the case, says how it ran (`how`) and
// everything that differs; so the table of bad programs can tell which run
// failed. Says whether the run was as the case says.
bool expectEnding(const Case& c, const std::string& how,
                  const std::vector<std::string>& wrapper = {}) {
    program_run::Setup setup{c.output, c.cap};
    setup.wrapper = wrapper;
    const Outcome result = runUnlessTimedOut(c.program, c.args, setup);
    if (!expectBounded(result)) {
        return false;
    }
    std::ostringstream differs;
    if (!(result.end == c.end)) {
        differs << "; it ended with " << testing::PrintToString(result.end) << ", not "
                << testing::PrintToString(c.end);
    }
    if (c.out && result.out != *c.out) {
        differs << "; it wrote " << testing::PrintToString(result.out)
                << " on standard output, not " << testing::PrintToString(*c.out);
    }
    if (result.err != c.err) {
        differs << "; it wrote " << testing::PrintToString(result.err) << " on standard error, not "
                << testing::PrintToString(c.err);
    }
    if (differs.tellp() == 0) {
        return true;
    }
    ADD_FAILURE() << c.name << ", " << how << differs.str();
    return false;
}

// A plain run of `p` with `args` on a pipe, then each of its endings, run as
// `path`; until one is not as it should be. Says whether all were.
bool expectEndingsOf(const Program& p, const std::vector<std::string>& args,
                     const std::string& path, const std::string& how) {
    std::vector<Case> cases = {
        {std::string(p.name) + "ToAPipe", p.path, args, Output::Pipe, exited(0), p.out, ""}};
    const std::vector<Case> endings = endingsOf(p, args);
    cases.insert(cases.end(), endings.begin(), endings.end());
    for (Case& c : cases) {
        c.program = path;
        if (!expectEnding(c, how)) {
            return false;
        }
    }
    return true;
}

// The forms of arguments a user gives a program, which none of them heeds:
// the options most programs answer, an empty one, and many, of every form
// and some with a space. Under an emulator, where each run takes many times
// longer to start, the many alone, which hold each of the others.
struct Arguments {
    const char* name;
    std::vector<std::string> words;
};

const std::vector<Arguments> kArgumentForms = {
#ifndef REGISTRU_EMULATED
    {"--version", {"--version"}},
    {"--help", {"--help"}},
    {"-h", {"-h"}},
    {"-V", {"-V"}},
    {"an empty argument", {""}},
#endif
    {"many arguments",
     [] {
         const std::vector<std::string> forms = {
             "--version", "--help", "-h", "-V", "", "a b", "--", "-", "-x", "--output=file"};
         std::vector<std::string> many;
         many.reserve(256);
         for (std::size_t i = 0; i < 256; ++i) {
             many.push_back(forms[i % forms.size()]);
         }
         return many;
     }()},
};

// `p` as a plain run and in each of its endings, with each form of
// arguments after `prefix` (which names the fault of a bad program).
void expectEndingsWithEveryFormOfArguments(const Program& p,
                                           const std::vector<std::string>& prefix) {
    for (const Arguments& form : kArgumentForms) {
        std::vector<std::string> args = prefix;
        args.insert(args.end(), form.words.begin(), form.words.end());
        if (!expectEndingsOf(p, args, p.path, std::string("with ") + form.name)) {
            return;
        }
    }
}

// The forms of name a program is started under: a copy and a symbolic link
// under a name that holds no program's, a long name, and one with a space;
// under an emulator, the name with a space alone, a copy too.
struct Name {
    const char* name;
    bool link;
    std::string file;
};

const std::vector<Name> kNameForms = {
#ifndef REGISTRU_EMULATED
    {"as a copy named program", false, "program"},
    {"through a symbolic link named program", true, "program"},
    {"under a long name", false, std::string(120, 'p')},
#endif
    {"under a name with a space", false, "a program"},
};

// `p`, with `args`, as a plain run and in each of its endings, under each
// form of name; a symbolic link where one can be made.
void expectEndingsUnderEveryName(const Program& p, const std::vector<std::string>& args) {
    for (const Name& form : kNameForms) {
        std::optional<Renamed> renamed;
        try {
            renamed.emplace(p.path, form.link, form.file);
        } catch (const std::filesystem::filesystem_error& error) {
            if (form.link && mayLeaveOut("e2e.symlink")) {
                continue;
            }
            ADD_FAILURE() << "cannot run it " << form.name << ": " << error.what();
            return;
        }
        if (!expectEndingsOf(p, args, renamed->path(), form.name)) {
            return;
        }
    }
}

#ifndef _WIN32
// `p`, with `args`, on a file that takes only so many bytes, each from none
// to all it writes: what fits stays written, then the write that goes past
// it fails, and is reported; all of it fits, and the run goes through. A
// write the limit cuts short is followed by one that fails, as the kernel
// gives it.
void expectEndingsAtEachByteOfAFile(const Program& p, const std::vector<std::string>& args) {
    for (std::size_t cap = 0; cap <= p.out.size(); ++cap) {
#ifdef REGISTRU_EMULATED
        // Under an emulator, for time: none, one, half, all but one, all.
        if (cap > 1 && cap != p.out.size() / 2 && cap + 1 < p.out.size()) {
            continue;
        }
#endif
        const bool fits = cap == p.out.size();
        const Case c{std::string(p.name) + "ToAFileOf" + std::to_string(cap) + "Bytes",
                     p.path,
                     args,
                     Output::File,
                     exited(fits ? 0 : 1),
                     p.out.substr(0, cap),
                     fits ? "" : writeError(p.path, "File too large"),
                     cap};
        if (!expectEnding(c, "on a file that takes " + std::to_string(cap) + " bytes")) {
            return;
        }
    }
}
#endif

#ifdef WRITE_FAILS_PATH
// Each error a write to a stream can give, as write(2) and send(2) have
// them, made to happen for certain: every write to standard output fails
// with it (write_fails.cpp), before a byte is written. Not EINTR, which
// only a signal handler can make a write return, and the programs set none:
// the kernel restarts the call after any other signal. On a pipe, EPIPE
// comes here without SIGPIPE, as with SIGPIPE ignored. The wrapper is given
// the error's name: under an emulator it numbers it as the machine it runs
// on does, the number here being the emulated system's, whose text the
// program must write.
struct WriteError {
    const char* name;
    int number;
};

const std::vector<WriteError> kWriteErrors = {
    {"EAGAIN", EAGAIN},              // a non-blocking pipe or socket, full
    {"EBADF", EBADF},                // not open for writing
    {"ECONNRESET", ECONNRESET},      // a socket, its peer gone
    {"EDESTADDRREQ", EDESTADDRREQ},  // a datagram socket with no peer
    {"EDQUOT", EDQUOT},              // the user's disk quota spent
    {"EFAULT", EFAULT},              // a buffer outside the process
    {"EFBIG", EFBIG},                // past the file-size limit or the largest file
    {"EINVAL", EINVAL},              // a file that cannot be written so
    {"EIO", EIO},                    // a device's error, a terminal hung up
    {"ENOSPC", ENOSPC},              // a full device
    {"ENOTCONN", ENOTCONN},          // a socket never connected
    {"EPERM", EPERM},                // a sealed file
    {"EPIPE", EPIPE},                // a pipe or socket that no one reads
};

// `p`, with `args`, with each write error in turn: nothing on standard
// output, its one line naming the error, status 1.
void expectEachWriteErrorReported(const Program& p, const std::vector<std::string>& args) {
    for (const WriteError& error : kWriteErrors) {
        const Case c{std::string(p.name) + "WithWritesFailing" + error.name,
                     p.path,
                     args,
                     Output::Pipe,
                     exited(1),
                     "",
                     writeError(p.path, std::generic_category().message(error.number))};
        if (!expectEnding(c, std::string("every write failing with ") + error.name,
                          {WRITE_FAILS_PATH, error.name})) {
            return;
        }
    }
}
#endif

// What every program of the rows must do however its run goes: each of its
// endings with every form of arguments and under every form of name; its
// failure reported wherever a file fills; each error a write can give
// reported.
class EveryProgramTest : public testing::TestWithParam<Program> {};

TEST_P(EveryProgramTest, EndsAsItShouldWithEveryFormOfArguments) {
    expectEndingsWithEveryFormOfArguments(GetParam(), {});
}

TEST_P(EveryProgramTest, EndsAsItShouldUnderEveryFormOfName) {
    expectEndingsUnderEveryName(GetParam(), {});
}

#ifndef _WIN32
// Windows has no limit on the size of the files one process may write.
TEST_P(EveryProgramTest, ReportsTheFailureWhereverAFileFills) {
#ifdef REGISTRU_COVERAGE
    REGISTRU_LEAVE_OUT("e2e.capped") << "an instrumented program writes its profile as it exits, "
                                        "and the cap would cut that file too";
#else
    expectEndingsAtEachByteOfAFile(GetParam(), {});
#endif
}
#endif

#ifdef WRITE_FAILS_PATH
// Not on Windows, which has no seccomp, and whose programs, linked
// statically, take no library preloaded in front of the runtime's writes.
TEST_P(EveryProgramTest, ReportsEachErrorAWriteCanGive) {
    expectEachWriteErrorReported(GetParam(), {});
}
#endif

INSTANTIATE_TEST_SUITE_P(Programs, EveryProgramTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return info.param.name;
                         });

// A run of `path` with `args` and its k-th allocation failing, in an
// environment that says so and holds nothing else.
Outcome runFailingAllocation(const std::string& path, const std::vector<std::string>& args,
                             long k) {
    return runUnlessTimedOut(
        path, args,
        {Output::Pipe, kByteLimit, only({"REGISTRU_FAIL_ALLOCATION=" + std::to_string(k)})});
}

// `path` run with `args`, as registru built with the failing allocator, with
// its 1st, 2nd, ... allocation failing, until a run goes through. A failed
// allocation is not caught: each failing run ends as a program whose
// std::bad_alloc nobody catches, with the runtime's report of it and nothing
// else on standard error, and what it wrote is whole report lines from the
// start, each written as soon as it was known.
void expectFailingAllocationsToKeepTheLinesWritten(const std::string& path,
                                                   const std::vector<std::string>& args) {
    const Outcome uncaught = runUnlessTimedOut(UNCAUGHT_BAD_ALLOC_PATH, {});
    ASSERT_EQ(uncaught.end, kAbnormalEnd) << "a std::bad_alloc that nobody catches";
    ASSERT_NE(uncaught.err.find("bad_alloc"), std::string::npos)
        << "the runtime's report of an uncaught std::bad_alloc: " << uncaught.err;

    const std::string& report = kReport;
    std::set<long> linesKept;
    // The runs together are bounded too, well within CTest's own bound: some
    // thirty runs, each slow but within its own bound, would otherwise end
    // the test by CTest's timeout, with no word of why.
    constexpr std::chrono::seconds kSweepLimit{30};
    const auto start = std::chrono::steady_clock::now();
    for (long k = 1;; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k << " failing");
        const Outcome result = runFailingAllocation(path, args, k);
        if (!expectBounded(result)) {
            FAIL() << "stopped at allocation " << k;
        }
        if (std::chrono::steady_clock::now() - start > kSweepLimit) {
            FAIL() << "stopped at allocation " << k << ": the runs so far took more than "
                   << kSweepLimit.count() << " s";
        }
        if (result.end == exited(0)) {
            ASSERT_GT(k, 1) << "the failing allocator did not take effect: the run with the "
                               "first allocation failing went through";
            EXPECT_EQ(result.out, report) << "the run that went through";
            EXPECT_EQ(result.err, "") << "the run that went through";
            break;
        }
        EXPECT_EQ(result.end, uncaught.end);
        EXPECT_EQ(result.err, uncaught.err) << "not the runtime's report alone";
        EXPECT_EQ(report.compare(0, result.out.size(), result.out), 0)
            << "not the start of the report: " << result.out;
        EXPECT_TRUE(result.out.empty() || result.out.back() == '\n')
            << "a line cut short: " << result.out;
        linesKept.insert(static_cast<long>(std::count(result.out.begin(), result.out.end(), '\n')));
        if (testing::Test::HasFailure() || k == 1000) {
            FAIL() << "stopped at allocation " << k;
        }
    }
    // The count, then the earnings over 1, 2 and 3 months: each was written
    // before an allocation of a later report failed.
    const std::set<long> eachLine = {1, 2, 3, 4};
    EXPECT_TRUE(std::includes(linesKept.begin(), linesKept.end(), eachLine.begin(), eachLine.end()))
        << "the failing runs kept " << testing::PrintToString(linesKept)
        << " lines, not each of 1 to 4";
}

TEST(RegistruAllocationFailure, EndsTheRunAbnormallyAndKeepsTheLinesWritten) {
    expectFailingAllocationsToKeepTheLinesWritten(REGISTRU_FAILING_NEW_PATH, {});
}

// The check of the end-to-end tests that a bad program goes through: a plain
// run's, with a setup of its own; a case of ProgramTest's; or the runs of
// QuietRunTest under each line of the environment's table (and, where the
// lines run only together, under an emulator, those runs alone), at each
// terminal, under each limit and stream, at each faked date; or the
// allocation sweep.
// And each row of the forms of arguments, of the forms of name, and of the
// write errors, each failed by the bad program that heeds that row alone.
enum class Through {
    PlainRun,
    TheCase,
    EnvironmentLines,
    EnvironmentTogether,
    Terminals,
    LimitsAndStreams,
    Dates,
    AllocationSweep,
    Endings,
    ArgumentForms,
    NameForms,
    WriteErrors
};

// The name a bad program is run under: its own, a copy's.
enum class RunAs { Own, Copy };

// A program known to be bad in one way (tests/harness/bad_program.cpp),
// the check that must show it, and what the failure must say.
struct BadProgram {
    const char* fault;
    Through through;
    const char* message;
    program_run::Setup setup = {};  // for Through::PlainRun
    RunAs name = RunAs::Own;
    bool needsSeal = false;  // shown only where the run is sealed
    // The folder it writes in, of those a sealed run has one of its own over.
    const char* covered = nullptr;
    // The words the fault takes after its name.
    std::vector<std::string> words = {};  // NOLINT(readability-redundant-member-init)
};

// Names the bad program in test listings.
void PrintTo(const BadProgram& b, std::ostream* os) {
    *os << b.fault;
    for (const std::string& word : b.words) {
        *os << ' ' << word;
    }
}

const char* const kNotAsPlain = "standard output is not what a plain run writes";
const char* const kOutside = "wrote outside its working folder";

program_run::Setup withTerminal(program_run::Terminal terminal) {
    return {Output::Pipe, kByteLimit, std::nullopt, terminal};
}

// A bad program that writes a line more where its environment is `variables`
// and nothing else: the run of one line of the environment's table alone.
// Each line of tests/harness/environment.txt is written out here again, not
// read from it, so that a line dropped from it, or a variable of a line, or a
// value changed, fails its row.
BadProgram heedingTheLine(std::vector<std::string> variables) {
    return {"line",  Through::EnvironmentLines, kNotAsPlain, {}, RunAs::Own, false,
            nullptr, std::move(variables)};
}

// One entry for each thing the end-to-end tests claim to catch, through the
// check that claims it.
const std::vector<BadProgram> kBadPrograms = {
    {"child", Through::PlainRun, "left a process running"},
    {"file", Through::PlainRun, "left files in its working folder"},
    // Bounded more tightly than a plain run, as it sleeps out any bound.
    {"sleep",
     Through::PlainRun,
     "did not end within its time",
     {Output::Pipe, kByteLimit, std::nullopt, Terminal::None, std::chrono::milliseconds(300)}},
#if !defined(REGISTRU_EMULATED) || defined(_WIN32)
    // And past a plain run's own bound: not under qemu-user, where the same
    // POSIX runner as a native build's would cost the gate the whole bound.
    {"hang", Through::PlainRun, "did not end within its time"},
#endif
    {"flood", Through::PlainRun, "bytes on standard output"},
    {"stdout", Through::PlainRun, kNotAsPlain},
    {"stderr", Through::PlainRun, "it wrote on standard error"},
    {"status", Through::PlainRun, "it did not end as a plain run does"},
    {"stdout", Through::TheCase, "result.out"},
    {"stderr", Through::TheCase, "result.err"},
    {"status", Through::TheCase, "result.end"},
    {"read-terminal", Through::PlainRun, "read its standard input", withTerminal(Terminal::Input)},
    {"terminal", Through::PlainRun, kNotAsPlain, withTerminal(Terminal::Output)},
    {"terminal-input", Through::Terminals, kNotAsPlain},
    {"terminal-output", Through::Terminals, kNotAsPlain},
    {"terminal-error", Through::Terminals, kNotAsPlain},
    {"tty", Through::Terminals, kNotAsPlain},
    {"environment", Through::PlainRun, kNotAsPlain, inEnvironment("", {"POSIXLY_CORRECT=1"}).setup},
    {"locale", Through::PlainRun, kNotAsPlain, inEnvironment("", {"LC_NUMERIC=ro_RO.UTF-8"}).setup},
    {"lone-variable", Through::EnvironmentLines, kNotAsPlain},
    heedingTheLine({"LC_CTYPE=ro_RO.UTF-8"}),
    heedingTheLine({"LC_NUMERIC=ro_RO.UTF-8"}),
    heedingTheLine({"LC_TIME=ro_RO.UTF-8"}),
    heedingTheLine({"LC_COLLATE=ro_RO.UTF-8"}),
    heedingTheLine({"LC_MONETARY=ro_RO.UTF-8"}),
    heedingTheLine({"LC_MESSAGES=ro_RO.UTF-8"}),
    heedingTheLine({"LC_PAPER=ro_RO.UTF-8"}),
    heedingTheLine({"LC_NAME=ro_RO.UTF-8"}),
    heedingTheLine({"LC_ADDRESS=ro_RO.UTF-8"}),
    heedingTheLine({"LC_TELEPHONE=ro_RO.UTF-8"}),
    heedingTheLine({"LC_MEASUREMENT=ro_RO.UTF-8"}),
    heedingTheLine({"LC_IDENTIFICATION=ro_RO.UTF-8"}),
    heedingTheLine({"LC_ALL=ro_RO.UTF-8"}),
    heedingTheLine({"LANG=ro_RO.UTF-8"}),
    heedingTheLine({"LANG=ro_RO.UTF-8", "LANGUAGE=ro:fr"}),
    heedingTheLine({"TZ=XYZ-14"}),
    heedingTheLine({"COLUMNS=7", "LINES=3", "TERM=xterm-256color"}),
    heedingTheLine({"POSIXLY_CORRECT=1"}),
    heedingTheLine({"MALLOC_PERTURB_=165", "GLIBC_TUNABLES=glibc.malloc.perturb=165"}),
    heedingTheLine({"GLIBCXX_FORCE_NEW=1"}),
    // And every one of them in the run of all the lines together, the one
    // run of them under an emulator.
    {"together",
     Through::EnvironmentTogether,
     kNotAsPlain,
     {},
     RunAs::Own,
     false,
     nullptr,
     {"LC_CTYPE=ro_RO.UTF-8",
      "LC_NUMERIC=ro_RO.UTF-8",
      "LC_TIME=ro_RO.UTF-8",
      "LC_COLLATE=ro_RO.UTF-8",
      "LC_MONETARY=ro_RO.UTF-8",
      "LC_MESSAGES=ro_RO.UTF-8",
      "LC_PAPER=ro_RO.UTF-8",
      "LC_NAME=ro_RO.UTF-8",
      "LC_ADDRESS=ro_RO.UTF-8",
      "LC_TELEPHONE=ro_RO.UTF-8",
      "LC_MEASUREMENT=ro_RO.UTF-8",
      "LC_IDENTIFICATION=ro_RO.UTF-8",
      "LC_ALL=ro_RO.UTF-8",
      "LANG=ro_RO.UTF-8",
      "LANGUAGE=ro:fr",
      "TZ=XYZ-14",
      "COLUMNS=7",
      "LINES=3",
      "TERM=xterm-256color",
      "POSIXLY_CORRECT=1",
      "MALLOC_PERTURB_=165",
      "GLIBC_TUNABLES=glibc.malloc.perturb=165",
      "GLIBCXX_FORCE_NEW=1"}},
    {"name", Through::PlainRun, kNotAsPlain, {}, RunAs::Copy},
    {"past-clock", Through::Dates, kNotAsPlain},
    {"clock", Through::Dates, kNotAsPlain},
    {"held-lines", Through::AllocationSweep, "not each of 1 to 4"},
#ifndef _WIN32
// Each heeds the limit or stream of one row of kLimitAndStreamConditions,
// the tightest that the row sets, or needs more than it gives: its
// threshold is bad_program's own, so that a row dropped or loosened
// fails here.
#ifndef REGISTRU_COVERAGE
    {"file-size-limit", Through::LimitsAndStreams, kNotAsPlain},
    {"file-size-limit-file", Through::LimitsAndStreams, kNotAsPlain},
#endif
    {"few-files", Through::LimitsAndStreams, kNotAsPlain},
#if !defined(REGISTRU_SANITIZE) && !defined(REGISTRU_EMULATED)
    {"address-space", Through::LimitsAndStreams, kNotAsPlain},
    {"large", Through::LimitsAndStreams, kNotAsPlain},
#endif
#ifndef REGISTRU_EMULATED
    {"stack", Through::LimitsAndStreams, kNotAsPlain},
    {"deep", Through::LimitsAndStreams, kNotAsPlain},
#endif
    {"closed-input", Through::LimitsAndStreams, kNotAsPlain},
    {"null-input", Through::LimitsAndStreams, kNotAsPlain},
    {"error-file", Through::LimitsAndStreams, "it wrote on standard error"},
#ifdef REGISTRU_SETPRIV
    {"user", Through::PlainRun, kNotAsPlain, through(kAsNobody)},
#endif
#if defined(REGISTRU_UNSHARE) && !defined(REGISTRU_COVERAGE)
    {"pid", Through::PlainRun, kNotAsPlain, through(kInAFreshPidNamespace)},
#endif
#ifdef REGISTRU_SETARCH
    {"randomisation", Through::PlainRun, kNotAsPlain, through(kWithoutRandomisation)},
#endif
    // Written outside its folders: seen in the folder of its own a sealed
    // run has put over that one; and failed, read-only, elsewhere.
    {"home-file", Through::PlainRun, kOutside, {}, RunAs::Own, true, "home"},
    {"tmp-file", Through::PlainRun, kOutside, {}, RunAs::Own, true, "tmp"},
    {"shm-file", Through::PlainRun, kOutside, {}, RunAs::Own, true, "shm"},
    {"absolute-file",
     Through::PlainRun,
     "bad-program-file: Read-only file system",
     {},
     RunAs::Own,
     true},
#endif
// Each of these fails each row of its table, with the row's own message.
#if !defined(_WIN32) && !defined(REGISTRU_EMULATED)
    {"output", Through::Endings, ""},
#endif
#ifndef REGISTRU_EMULATED
    {"answers", Through::ArgumentForms, ""},
    {"name-form", Through::NameForms, ""},
#ifdef WRITE_FAILS_PATH
    {"write-error", Through::WriteErrors, ""},
#endif
#endif
};

// What the bad program heeds after its fault's name, a form of arguments,
// of name, or a write error, and what the failure must then say: the rows of
// those tables, each with the bad program that only it fails, told here
// apart from the tables, so that a row dropped or narrowed there fails.
struct Heeded {
    std::string word;
    std::string message;
};

#if !defined(_WIN32) && !defined(REGISTRU_EMULATED)
// Not on Windows, whose bad program cannot tell one output from another.
const std::vector<Heeded> kHeededOutputs = {
    {"file", "BadProgramToAFile,"},
    {"broken-pipe", "BadProgramToAPipeNoOneReads,"},
    {"closed", "BadProgramWithClosedOutput,"},
    {"unwritable", "BadProgramToAnUnwritableFile,"},
    {"sigpipe-ignored", "BadProgramToAPipeNoOneReadsSigpipeIgnored,"},
    {"full-device", "BadProgramOnFullDevice,"},
};
#endif

// Not under an emulator, where the tables of arguments and names are cut
// short, and the harness runs each row the same way as natively.
#ifndef REGISTRU_EMULATED
const std::vector<Heeded> kHeededArguments = {
    {"--version", "with --version"},
    {"--help", "with --help"},
    {"-h", "with -h"},
    {"-V", "with -V"},
    {"", "with an empty argument"},
    {"many", "with many arguments"},  // more than 100
};

const std::vector<Heeded> kHeededNames = {
    {"copy", "as a copy named program"},
    {"link", "through a symbolic link"},
    {"long", "under a long name"},  // of 100 characters or more
    {"spaced", "under a name with a space"},
};

#ifdef WRITE_FAILS_PATH
const std::vector<Heeded> kHeededWriteErrors = [] {
    std::vector<Heeded> heeded;
    for (const auto& [name, number] : std::vector<std::pair<std::string, int>>{
             {"EAGAIN", EAGAIN},
             {"EBADF", EBADF},
             {"ECONNRESET", ECONNRESET},
             {"EDESTADDRREQ", EDESTADDRREQ},
             {"EDQUOT", EDQUOT},
             {"EFAULT", EFAULT},
             {"EFBIG", EFBIG},
             {"EINVAL", EINVAL},
             {"EIO", EIO},
             {"ENOSPC", ENOSPC},
             {"ENOTCONN", ENOTCONN},
             {"EPERM", EPERM},
             {"EPIPE", EPIPE},
         }) {
        heeded.push_back({std::to_string(number), "every write failing with " + name});
    }
    return heeded;
}();
#endif
#endif

#ifndef REGISTRU_EMULATED
// Whether a symbolic link can be made here.
bool canLink() {
    try {
        const Renamed link(BAD_PROGRAM_PATH, true);
        return true;
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    }
}
#endif

// The bad program `b`, heeding each of `rows` in turn: `check` run with it
// fails once, saying what the row says.
template <typename Check>
void expectEachRowToFail(const BadProgram& b, const std::vector<Heeded>& rows, Check check) {
    const Program bad = {"BadProgram", BAD_PROGRAM_PATH, kReport};
    for (const Heeded& row : rows) {
        EXPECT_NONFATAL_FAILURE(check(bad, {b.fault, row.word}), row.message);
    }
}

class BadProgramTest : public testing::TestWithParam<BadProgram> {};

// The harness can fail: the check that must show the fault fails, with its
// own message, where the system can give its runs.
TEST_P(BadProgramTest, FailsTheRunThatShowsIt) {
    const BadProgram& b = GetParam();
    const bool needsTerminal =
        b.through == Through::Terminals || b.setup.terminal != program_run::Terminal::None;
    if (const auto reason = program_run::terminalUnavailable(); reason && needsTerminal) {
        REGISTRU_LEAVE_OUT("e2e.terminal") << *reason;
    }
#ifndef REGISTRU_FAKETIME
    if (b.through == Through::Dates) {
        REGISTRU_LEAVE_OUT("e2e.dates") << REGISTRU_FAKETIME_LEFT_OUT;
    }
#endif
#ifdef REGISTRU_EMULATED
    if (b.through == Through::EnvironmentLines) {
        REGISTRU_LEAVE_OUT("e2e.alone") << "under an emulator the lines of the environment's "
                                           "table run together";
    }
#endif
#ifndef _WIN32
    if (const auto reason = wrapperUnavailable(b.setup.wrapper); reason) {
        if (wrapperCheck(b.setup.wrapper) == "e2e.user" && closedToOthers()) {
            REGISTRU_LEAVE_OUT_WHERE_BUILT("e2e.user")
                << *reason << "; a folder above lets no one in";
        }
        REGISTRU_LEAVE_OUT(wrapperCheck(b.setup.wrapper)) << *reason;
    }
#endif
    if (const auto reason = program_run::sealUnavailable(); reason && b.needsSeal) {
        REGISTRU_LEAVE_OUT("e2e.sealed") << *reason;
    }
    if (const auto covered = program_run::coveredFolders();
        b.covered != nullptr &&
        std::find(covered.begin(), covered.end(), b.covered) == covered.end()) {
        REGISTRU_LEAVE_OUT_WHERE_BUILT("e2e.covered")
            << "the build's folder is under the " << b.covered << " folder, which a sealed "
            << "run keeps read-only, as absolute_file shows, without one of its own over it";
    }
    std::optional<Renamed> copy;
    if (b.name != RunAs::Own) {
        copy.emplace(BAD_PROGRAM_PATH, false);
    }
    const std::string path = copy ? copy->path() : BAD_PROGRAM_PATH;
    std::vector<std::string> args = {b.fault};
    args.insert(args.end(), b.words.begin(), b.words.end());
    switch (b.through) {
        case Through::PlainRun:
            EXPECT_NONFATAL_FAILURE(expectAsInAPlainRun(path, args, kReport, b.setup), b.message);
            break;
        case Through::TheCase:
            EXPECT_NONFATAL_FAILURE(expectAsTheCaseSays({"BadProgram", BAD_PROGRAM_PATH, args,
                                                         Output::Pipe, exited(0), kReport, ""}),
                                    b.message);
            break;
        case Through::EnvironmentLines:
        case Through::EnvironmentTogether:
            EXPECT_NONFATAL_FAILURE(
                expectAsInAPlainRunUnder(path, args, kReport, environmentConditions()), b.message);
            break;
        case Through::Terminals:
            EXPECT_NONFATAL_FAILURE(
                expectAsInAPlainRunUnder(path, args, kReport, kTerminalConditions), b.message);
            break;
        case Through::LimitsAndStreams:
#ifndef _WIN32
            EXPECT_NONFATAL_FAILURE(
                expectAsInAPlainRunUnder(path, args, kReport, kLimitAndStreamConditions),
                b.message);
#endif
            break;
        case Through::Dates:
#ifdef REGISTRU_FAKETIME
            EXPECT_NONFATAL_FAILURE(expectAsInAPlainRunAtDates(path, args, kReport), b.message);
#endif
            break;
        case Through::AllocationSweep:
            EXPECT_NONFATAL_FAILURE(expectFailingAllocationsToKeepTheLinesWritten(path, args),
                                    b.message);
            break;
        case Through::Endings:
#if !defined(_WIN32) && !defined(REGISTRU_EMULATED)
            expectEachRowToFail(b, kHeededOutputs,
                                [](const Program& p, const std::vector<std::string>& words) {
                                    expectEndingsOf(p, words, p.path, "as it is");
                                });
#endif
            break;
        case Through::ArgumentForms:
#ifndef REGISTRU_EMULATED
            expectEachRowToFail(b, kHeededArguments, expectEndingsWithEveryFormOfArguments);
#endif
            break;
        case Through::NameForms: {
#ifndef REGISTRU_EMULATED
            std::vector<Heeded> heeded = kHeededNames;
            if (!canLink()) {
                heeded.erase(std::remove_if(heeded.begin(), heeded.end(),
                                            [](const Heeded& h) { return h.word == "link"; }),
                             heeded.end());
            }
            expectEachRowToFail(b, heeded, expectEndingsUnderEveryName);
#endif
            break;
        }
        case Through::WriteErrors:
#if defined(WRITE_FAILS_PATH) && !defined(REGISTRU_EMULATED)
            expectEachRowToFail(b, kHeededWriteErrors, expectEachWriteErrorReported);
#endif
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Harness, BadProgramTest, testing::ValuesIn(kBadPrograms),
                         [](const testing::TestParamInfo<BadProgram>& info) {
                             std::string name = info.param.fault;
                             if (info.param.through == Through::TheCase) {
                                 name += "_inACase";
                             }
                             // A variable's name, or the first of a line's.
                             if (!info.param.words.empty()) {
                                 const std::string& word = info.param.words.front();
                                 name += "_" + word.substr(0, word.find('='));
                                 if (info.param.words.size() > 1) {
                                     name += "_AndMore";
                                 }
                             }
                             for (char& c : name) {
                                 if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

#ifndef _WIN32
// What a child of the seal's test says: 0 where the seal held, otherwise
// the errno of what failed, and what it was.
struct SealSaid {
    int error = 0;
    char step = '-';
};

// Writes what a child of the seal's test says to `fd`, and ends the child.
[[noreturn]] void tell(int fd, char step) {
    const SealSaid what{errno, step};
    static_cast<void>(write(fd, &what, sizeof what));
    _exit(0);
}

// A map of this process's id `id` onto itself, for a user namespace.
std::string ownId(unsigned id) {
    std::string map = std::to_string(id);
    map += ' ';
    map += std::to_string(id);
    map += " 1\n";
    return map;
}

// The child of the seal's test, in a mount namespace of its own: makes a
// seal while `point` and `kept` are mounts, then ends the one on `point`,
// and its folder too if `folderGoes`, and tells `fd` whether a child of its
// own could then be sealed.
[[noreturn]] void sealAfterAMountGoes(const std::string& point, const std::string& kept,
                                      bool folderGoes, int fd) {
    setpgid(0, 0);  // a group, that a kill reaches whatever it starts
    if (geteuid() != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            tell(fd, 'u');
        }
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << ownId(geteuid());
        std::ofstream("/proc/self/gid_map") << ownId(getegid());
    } else if (unshare(CLONE_NEWNS) != 0) {
        tell(fd, 'u');
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", point.c_str(), "tmpfs", 0, nullptr) != 0 ||
        mount("tmpfs", kept.c_str(), "tmpfs", 0, nullptr) != 0) {
        tell(fd, 'm');
    }
    // One that may write nothing, which needs no folders of its own.
    const program_run::posix::Seal seal("", {});
    if (umount(point.c_str()) != 0 || (folderGoes && rmdir(point.c_str()) != 0)) {
        tell(fd, 'g');
    }
    const pid_t sealed = fork();
    if (sealed == 0) {
        const bool held = seal.apply();
        errno = held ? 0 : errno;
        tell(fd, held ? '-' : 's');
    }
    int status = 0;
    while (sealed > 0 && waitpid(sealed, &status, 0) < 0 && errno == EINTR) {
    }
    if (sealed < 0) {
        tell(fd, 'f');
    }
    _exit(0);
}

// A sealed run is sealed in the mounts there are as it starts: one that goes
// after the seal is made and before its run starts (a root that a package
// build sets up and takes down beside the tests, say) fails no run, whether
// its folder stays (EINVAL from a remount of it, were it still sealed) or
// goes too (ENOENT). All in a mount namespace of the test's own, which
// nothing else sees.
TEST(SealTest, HoldsWhateverMountGoesBeforeItsRunStarts) {
    if (const auto reason = program_run::sealUnavailable()) {
        REGISTRU_LEAVE_OUT("e2e.sealed") << *reason;
    }
    for (const bool folderGoes : {false, true}) {
        SCOPED_TRACE(folderGoes ? "the mount and its folder go" : "the mount goes");
        const program_run::WorkingFolder folder;
        const std::string point = (folder.path() / "mount").string();
        // And one that stays, whose name the mount table writes escaped.
        const std::string kept = (folder.path() / "kept mount").string();
        std::filesystem::create_directory(point);
        std::filesystem::create_directory(kept);
        program_run::posix::Pipe said;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            sealAfterAMountGoes(point, kept, folderGoes, said.write.get());
        }
        said.write.reset();
        SealSaid what{ENOSYS, '?'};
        pollfd ready{said.read.get(), POLLIN, 0};
        const bool answered =
            poll(&ready, 1, 10000) == 1 && read(said.read.get(), &what, sizeof what) == sizeof what;
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        ASSERT_TRUE(answered) << "the seal's child said nothing within 10 s";
        EXPECT_EQ(what.step, '-') << std::generic_category().message(what.error);
    }
}
#endif

}  // namespace
