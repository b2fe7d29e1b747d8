// The terminals of a run on a POSIX system: the pseudo-terminal a run may
// have as its standard input, its output or both, and the standard input
// itself, which is a pipe when it is no terminal.

#include <fcntl.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): POSIX declares posix_openpt there
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "program_run.h"
#include "program_run_posix.h"

namespace program_run {

namespace posix {

Pty::Pty() {
    other.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    std::array<char, 128> name{};
    if (other.get() < 0 || grantpt(other.get()) != 0 || unlockpt(other.get()) != 0 ||
        ptsname_r(other.get(), name.data(), name.size()) != 0) {
        fail("open a pseudo-terminal");
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
    program.reset(open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (program.get() < 0) {
        fail("open " + std::string(name.data()));
    }
}

Stdin::Stdin(Terminal terminal) {
    if (hasTerminalInput(terminal)) {
        Pty pty;
        program.reset(pty.program.release());
        other.reset(pty.other.release());
    } else {
        Pipe pipe;
        program.reset(pipe.read.release());
        other.reset(pipe.write.release());
    }
    if (write(other.get(), kInput.data(), kInput.size()) != static_cast<ssize_t>(kInput.size())) {
        fail("write the standard input");
    }
    // A terminal passes on what is typed a little later.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    while (unread() != kInput.size()) {
        if (Clock::now() >= deadline) {
            errno = ETIMEDOUT;
            fail("the standard input does not hold what was written");
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
}

std::size_t Stdin::unread() const { return readable(program.get()); }

OutputTerminal::OutputTerminal(Terminal terminal) {
    if (!hasTerminalOutput(terminal) && !hasTerminalError(terminal)) {
        return;
    }
    pty.emplace();
    termios settings{};
    if (tcgetattr(pty->program.get(), &settings) != 0) {
        fail("tcgetattr");
    }
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(pty->program.get(), TCSANOW, &settings) != 0) {
        fail("tcsetattr");
    }
}

}  // namespace posix

std::optional<std::string> terminalUnavailable() {
    static const std::optional<std::string> reason = []() -> std::optional<std::string> {
        try {
            const posix::Pty pty;
        } catch (const std::system_error& error) {
            return std::string("no pseudo-terminal here: ") + error.what();
        }
        return std::nullopt;
    }();
    return reason;
}

}  // namespace program_run
