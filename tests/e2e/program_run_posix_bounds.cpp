// The bounds of a run on a POSIX system: its time, and the bytes it may write
// on each stream, within which it is watched to its end.

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "program_run.h"
#include "program_run_posix.h"

namespace program_run::posix {

End watch(Child& child, Streams& streams, Clock::time_point deadline, bool& leftRunning) {
    bool ended = false;
    for (;;) {
        if (!ended && child.ended()) {
            ended = true;
            leftRunning = !reapEnded();
            if (leftRunning && !endChildren(Clock::now() + kKillLimit)) {
                errno = ETIMEDOUT;
                fail("end what the program left running");
            }
        }
        if (ended && !streams.open()) {
            return child.ending();
        }
        const milliseconds left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 && ended) {
            errno = ETIMEDOUT;
            fail("the program's streams stay open after it and all it started have ended");
        }
        if (left.count() <= 0) {
            return End{End::Kind::TimedOut, 0};
        }
        // Short waits, to see the program end while something else holds its streams.
        if (!streams.read(std::min(left, milliseconds(streams.open() ? 5 : 1)))) {
            return End{End::Kind::Flooded, 0};
        }
    }
}

}  // namespace program_run::posix
