// The child's start and end on Windows: CreateProcess, with the standard
// streams handed over as inheritable handles, in a job object, so that
// whatever the program starts is in the job too, and ending the job ends it.

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "program_run.h"
#include "program_run_windows.h"

namespace program_run::windows {

namespace {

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

}  // namespace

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

void inherit(HANDLE handle) {
    if (SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0) {
        fail("SetHandleInformation");
    }
}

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

DWORD activeProcesses(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                  sizeof accounting, nullptr) == 0) {
        fail("QueryInformationJobObject");
    }
    return accounting.ActiveProcesses;
}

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

}  // namespace program_run::windows
