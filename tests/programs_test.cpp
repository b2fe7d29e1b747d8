// Runs the built programs as a user would and checks what they write and how
// they end, with standard output on a pipe, on a pipe that no one reads, on a
// full device, closed, on a file, on a file that may take only so many bytes,
// or on one the program may not write to; and registru with one of its
// allocations failing. Every run is bounded, and has bytes on its standard
// input that it must leave unread (program_run.h).
//
// The same cases run on POSIX systems and on Windows, with the endings each
// gives: Windows writes its text streams with CRLF line ends, and has no
// SIGPIPE, so a write to a pipe that no one reads fails and is reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

using program_run::End;
using program_run::exited;
using program_run::kByteLimit;
using program_run::Outcome;
using program_run::Output;
using program_run::run;

#ifdef _WIN32
// Each line end as the text streams of Windows write it.
std::string native(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    return result;
}

// A write to a pipe whose reader has gone fails; the runtime gives EINVAL.
const End kBrokenPipeEnd = exited(1);
std::string brokenPipeErr(const std::string& program) {
    return program + ": write error: Invalid argument\n";
}
// A handle without write access: the runtime gives EBADF.
const std::string kUnwritableReason = "Bad file descriptor";
// How a program ends when nothing catches its std::bad_alloc: abort().
const End kAbnormalEnd = exited(3);
#else
std::string native(const std::string& text) { return text; }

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
    // What standard output must hold, with '\n' line ends; none where the test
    // cannot read what the program wrote there.
    std::optional<std::string> out;
    std::string err;
    std::size_t cap = kByteLimit;  // bytes the output file may take, for Output::File
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The five lines registru prints (tests/registru_report.txt).
const std::string kReport = REGISTRU_REPORT;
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
     "registru: write error: Bad file descriptor\n"},
    {"RegistruToAnUnwritableFile", REGISTRU_PATH, {}, Output::UnwritableFile, exited(1), "",
     "registru: write error: " + kUnwritableReason + "\n"},
    {"SalutGreeting", SALUT_PATH, {}, Output::Pipe, exited(0), "Hello world", ""},
    {"SalutIgnoresArguments", SALUT_PATH, {"--help", "world"}, Output::Pipe, exited(0),
     "Hello world", ""},
    {"SalutToAFile", SALUT_PATH, {}, Output::File, exited(0), "Hello world", ""},
    {"SalutToAPipeNoOneReads", SALUT_PATH, {}, Output::BrokenPipe, kBrokenPipeEnd, kNoOneReads,
     brokenPipeErr("Salut")},
    {"SalutWithClosedOutput", SALUT_PATH, {}, Output::Closed, exited(1), kNoOutput,
     "Salut: write error: Bad file descriptor\n"},
    {"SalutToAnUnwritableFile", SALUT_PATH, {}, Output::UnwritableFile, exited(1), "",
     "Salut: write error: " + kUnwritableReason + "\n"},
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
// time and without flooding, and left its standard input unread.
void expectBounded(const Outcome& result) {
    EXPECT_TRUE(result.end.kind != End::Kind::TimedOut)
        << "the run did not end within " << program_run::kTimeLimit.count() << " s";
    EXPECT_TRUE(result.end.kind != End::Kind::Flooded)
        << "the run wrote " << result.out.size() << " bytes on standard output and "
        << result.err.size() << " on standard error";
    EXPECT_EQ(result.unreadInput, program_run::kInput.size())
        << "the program read its standard input";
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
        EXPECT_EQ(result.out, native(*c.out));
    }
    EXPECT_EQ(result.err, native(c.err));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A run of registru as built with its k-th allocation failing.
Outcome runFailingAllocation(long k) {
    return run(REGISTRU_FAILING_NEW_PATH, {}, Output::Pipe, kByteLimit,
               {"REGISTRU_FAIL_ALLOCATION=" + std::to_string(k)});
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

    const std::string report = native(kReport);
    std::set<long> linesKept;
    for (long k = 1;; ++k) {
        SCOPED_TRACE(testing::Message() << "allocation " << k << " failing");
        const Outcome result = runFailingAllocation(k);
        expectBounded(result);
        if (testing::Test::HasFailure()) {
            FAIL() << "stopped at allocation " << k;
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
        linesKept.insert(std::count(result.out.begin(), result.out.end(), '\n'));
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
