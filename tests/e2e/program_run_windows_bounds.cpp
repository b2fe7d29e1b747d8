// The bounds of a run on Windows: its time, and the bytes it may write on each
// stream or to its file, within which it is watched to its end.

#include <windows.h>

#include <chrono>

#include "program_run.h"
#include "program_run_windows.h"

namespace program_run::windows {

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

}  // namespace program_run::windows
