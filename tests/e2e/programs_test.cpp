// Runs the built programs as a user would and checks what they write and how
// they end, with standard output on a pipe, on a pipe that no one reads, on a
// full device, closed, on a file, on a file that may take only so many bytes,
// or on one the program may not write to; with an empty environment, under a
// locale that writes a decimal comma, and with a terminal as standard input;
// and registru with one of its allocations failing. Every run is bounded, has
// bytes on its standard input that it must leave unread, works in a folder of
// its own that it must leave empty, and must leave no process running
// (program_run.h).
//
// The same cases run on POSIX systems and on Windows, with the endings each
// gives: Windows writes its text streams with CRLF line ends, and has no
// SIGPIPE, so a write to a pipe that no one reads fails and is reported.

#ifdef REGISTRU_LOCALE_PATH
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <locale>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace {

using program_run::End;
using program_run::exited;
using program_run::Input;
using program_run::kByteLimit;
using program_run::Outcome;
using program_run::Output;
using program_run::run;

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

struct Case {
    const char* name;
    const char* program;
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

// What each program prints (tests/registru_report.txt, tests/salut_greeting.txt),
// with the line ends of the build's system.
const std::string kReport = REGISTRU_OUTPUT;
const std::string kGreeting = SALUT_OUTPUT;
// Why a case has no check of its standard output.
const std::nullopt_t kNoOneReads = std::nullopt;  // the pipe's reading end is closed
const std::nullopt_t kNoOutput = std::nullopt;    // the program has no standard output

// clang-format off
const std::vector<Case> kCases = {
    {"RegistruReport", REGISTRU_PATH, {}, Output::Pipe, exited(0), kReport, ""},
    {"RegistruIgnoresArguments", REGISTRU_PATH, {"--help", "", "4"}, Output::Pipe, exited(0),
     kReport, ""},
    {"RegistruToAFile", REGISTRU_PATH, {}, Output::File, exited(0), kReport, ""},
    {"RegistruToAPipeNoOneReads", REGISTRU_PATH, {}, Output::BrokenPipe, kBrokenPipeEnd,
     kNoOneReads, brokenPipeErr("registru")},
    {"RegistruWithClosedOutput", REGISTRU_PATH, {}, Output::Closed, exited(1), kNoOutput,
     "registru: write error: Bad file descriptor" + kEol},
    {"RegistruToAnUnwritableFile", REGISTRU_PATH, {}, Output::UnwritableFile, exited(1), "",
     "registru: write error: " + kUnwritableReason + kEol},
    {"SalutGreeting", SALUT_PATH, {}, Output::Pipe, exited(0), kGreeting, ""},
    {"SalutIgnoresArguments", SALUT_PATH, {"--help", "world"}, Output::Pipe, exited(0),
     kGreeting, ""},
    {"SalutToAFile", SALUT_PATH, {}, Output::File, exited(0), kGreeting, ""},
    {"SalutToAPipeNoOneReads", SALUT_PATH, {}, Output::BrokenPipe, kBrokenPipeEnd, kNoOneReads,
     brokenPipeErr("Salut")},
    {"SalutWithClosedOutput", SALUT_PATH, {}, Output::Closed, exited(1), kNoOutput,
     "Salut: write error: Bad file descriptor" + kEol},
    {"SalutToAnUnwritableFile", SALUT_PATH, {}, Output::UnwritableFile, exited(1), "",
     "Salut: write error: " + kUnwritableReason + kEol},
#ifndef _WIN32
    // Windows has no SIGPIPE, no /dev/full, and no limit on the size of the
    // files one process may write, which the cases below need.
    // With SIGPIPE ignored the write fails instead, and is reported.
    {"RegistruToAPipeNoOneReadsSigpipeIgnored", REGISTRU_PATH, {},
     Output::BrokenPipeSigpipeIgnored, exited(1), kNoOneReads,
     "registru: write error: Broken pipe\n"},
    {"RegistruOnFullDevice", REGISTRU_PATH, {}, Output::DevFull, exited(1),
     std::nullopt,  // /dev/full keeps nothing written to it
     "registru: write error: No space left on device\n"},
    // A failure after the first lines: those lines stay written, and the
    // failure is still reported.
    {"RegistruFileFullAfterFirstLine", REGISTRU_PATH, {}, Output::File, exited(1), "1\n",
     "registru: write error: File too large\n", 2},
    {"RegistruFileFullInThirdLine", REGISTRU_PATH, {}, Output::File, exited(1),
     "1\n177.2\n354", "registru: write error: File too large\n", 11},
    {"RegistruFileFullBeforeLastLine", REGISTRU_PATH, {}, Output::File, exited(1),
     "1\n177.2\n354.4\n485.3\n", "registru: write error: File too large\n", 20},
    {"SalutToAPipeNoOneReadsSigpipeIgnored", SALUT_PATH, {}, Output::BrokenPipeSigpipeIgnored,
     exited(1), kNoOneReads, "Salut: write error: Broken pipe\n"},
    {"SalutOnFullDevice", SALUT_PATH, {}, Output::DevFull, exited(1),
     std::nullopt,  // /dev/full keeps nothing written to it
     "Salut: write error: No space left on device\n"},
    {"SalutFileFullInGreeting", SALUT_PATH, {}, Output::File, exited(1), "Hello",
     "Salut: write error: File too large\n", 5},
#endif
};
// clang-format on

// The checks every run must pass whatever it is for: it ended by itself, in
// time and without flooding, with nothing it started still running; and it
// left its standard input unread and its working folder empty.
void expectBounded(const Outcome& result) {
    EXPECT_TRUE(result.end.kind != End::Kind::TimedOut)
        << "the program did not end within " << program_run::kTimeLimit.count() << " s";
    EXPECT_TRUE(result.end.kind != End::Kind::Flooded)
        << "the run wrote " << result.out.size() << " bytes on standard output and "
        << result.err.size() << " on standard error";
    EXPECT_FALSE(result.leftRunning) << "the program left a process running when it ended";
    EXPECT_EQ(result.unreadInput, program_run::kInput.size())
        << "the program read its standard input";
    EXPECT_EQ(result.leftInFolder, std::vector<std::string>{})
        << "the program left files in its working folder";
}

class ProgramTest : public testing::TestWithParam<Case> {};

TEST_P(ProgramTest, WritesExactlyAndEndsAsItShould) {
    const Case& c = GetParam();
#ifdef REGISTRU_COVERAGE
    if (c.cap != kByteLimit) {
        GTEST_SKIP() << "an instrumented program writes its profile as it exits, and the cap "
                        "would cut that file too";
    }
#endif
    const Outcome result = run(c.program, c.args, c.output, c.cap);
    expectBounded(result);
    if (testing::Test::HasFailure()) {
        return;  // what it wrote would be too much to show
    }
    EXPECT_EQ(result.end, c.end);
    if (c.out) {
        EXPECT_EQ(result.out, *c.out);
    }
    EXPECT_EQ(result.err, c.err);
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

// What a run finds around it, which neither program may heed.
struct Condition {
    const char* name;
    program_run::Environment environment;
    Input input = Input::Pipe;
    // The decimal mark that the environment's locale must have, for the run
    // to show anything; 0 for none.
    char decimalMark = 0;
};

// clang-format off
const std::vector<Condition> kConditions = {
    {"EmptyEnvironment", only({})},
#ifdef REGISTRU_LOCALE_PATH
    // A user of the programs' own language, whose locale writes 177,2 (made
    // in the build tree; configure says when it cannot be).
    {"CommaLocale",
     only({"LANG=ro_RO.UTF-8", "LC_ALL=ro_RO.UTF-8", "LOCPATH=" REGISTRU_LOCALE_PATH}),
     Input::Pipe, ','},
#endif
#ifndef _WIN32
    // At a shell's prompt. Left out on Windows, where the tests, under wine,
    // have no console to give a program.
    {"TerminalInput", std::nullopt, Input::Terminal},
#endif
};
// clang-format on

#ifdef REGISTRU_LOCALE_PATH
// The decimal mark of the locale that `environment` chooses, as a program of
// this build finds it: a child of this process looks, with those variables
// set, and exits with it; 0 if it finds no such locale, or does not say.
char decimalMark(const std::vector<std::string>& environment) {
    const pid_t child = fork();
    if (child == 0) {
        for (const std::string& variable : environment) {
            const std::string name = variable.substr(0, variable.find('='));
            // NOLINTNEXTLINE(concurrency-mt-unsafe): the child has one thread
            setenv(name.c_str(), variable.substr(name.size() + 1).c_str(), 1);
        }
        char mark = 0;
        try {
            mark = std::use_facet<std::numpunct<char>>(std::locale("")).decimal_point();
        } catch (const std::runtime_error&) {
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

// A program and what it writes.
struct Program {
    const char* name;
    const char* path;
    std::string out;
};

// Names the program in test listings.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class QuietRunTest : public testing::TestWithParam<Program> {};

// The program writes nothing but its lines: under each condition it writes
// the same bytes, and ends the same way, as in a plain run.
TEST_P(QuietRunTest, WritesAsInAPlainRunWhateverItFindsAroundIt) {
    const Program& p = GetParam();
    for (const Condition& c : kConditions) {
        SCOPED_TRACE(c.name);
#ifdef REGISTRU_LOCALE_PATH
        if (c.decimalMark != 0) {
            ASSERT_EQ(decimalMark(*c.environment), c.decimalMark)
                << "the locale of this run has no such decimal mark here";
        }
#endif
        const Outcome result = run(p.path, {}, Output::Pipe, kByteLimit, c.environment, c.input);
        expectBounded(result);
        if (result.end.kind == End::Kind::TimedOut) {
            return;  // each further run would take as long
        }
        EXPECT_EQ(result.end, exited(0));
        EXPECT_EQ(result.out, p.out);
        EXPECT_EQ(result.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, QuietRunTest,
                         testing::Values(Program{"Registru", REGISTRU_PATH, kReport},
                                         Program{"Salut", SALUT_PATH, kGreeting}),
                         [](const testing::TestParamInfo<Program>& info) {
                             return info.param.name;
                         });

// A run of registru as built with its k-th allocation failing, in an
// environment that says so and holds nothing else.
Outcome runFailingAllocation(long k) {
    return run(REGISTRU_FAILING_NEW_PATH, {}, Output::Pipe, kByteLimit,
               only({"REGISTRU_FAIL_ALLOCATION=" + std::to_string(k)}));
}

// registru with its 1st, 2nd, ... allocation failing, until a run goes
// through. A failed allocation is not caught: each failing run ends as a
// program whose std::bad_alloc nobody catches, with the runtime's report of it
// and nothing else on standard error, and what it wrote is whole report lines
// from the start, each written as soon as it was known.
TEST(RegistruAllocationFailure, EndsTheRunAbnormallyAndKeepsTheLinesWritten) {
    const Outcome uncaught = run(UNCAUGHT_BAD_ALLOC_PATH, {}, Output::Pipe);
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
        const Outcome result = runFailingAllocation(k);
        expectBounded(result);
        if (testing::Test::HasFailure()) {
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
    for (const long lines : {1, 2, 3, 4}) {
        EXPECT_EQ(linesKept.count(lines), 1U) << "no failing run kept " << lines << " lines";
    }
}

}  // namespace
