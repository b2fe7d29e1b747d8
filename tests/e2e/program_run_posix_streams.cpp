// The streams of a run on a POSIX system: the pipes it writes on, read as
// bytes come, and the other places its standard output may go (a file in
// memory, /dev/full, none), read back after it.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <string>

#include "program_run.h"
#include "program_run_posix.h"

namespace program_run::posix {

namespace {

// Opens an empty file in memory, which goes when its last descriptor closes
// and so outlives no run, even a killed one; the caller owns the descriptor.
// With `sealed`, every write to it fails with EPERM.
int memoryFile(bool sealed) {
    const int fd = memfd_create("programs_test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        fail("memfd_create");
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares fcntl variadic
    if (sealed && fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE) != 0) {
        close(fd);
        fail("fcntl F_ADD_SEALS");
    }
    return fd;
}

// Appends what `fd` holds now to `text`; false once `fd` is at its end (or,
// for a terminal's other side, gives EIO, as it does then).
bool readSome(int fd, std::string& text) {
    std::array<char, 4096> buffer{};
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

}  // namespace

std::size_t readable(int fd) {
    int n = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares ioctl variadic
    if (ioctl(fd, FIONREAD, &n) != 0) {
        fail("ioctl FIONREAD");
    }
    return static_cast<std::size_t>(n);
}

void Streams::add(int fd, std::string& text) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares fcntl variadic
    if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
        fail("fcntl O_NONBLOCK");
    }
    fds.push_back(pollfd{fd, POLLIN, 0});
    texts.push_back(&text);
    ++left;
}

bool Streams::read(milliseconds wait) {
    if (poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0) {
        if (errno != EINTR) {
            fail("poll");
        }
        return true;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) {
            continue;
        }
        if (!readSome(fds[i].fd, *texts[i])) {
            fds[i].fd = -1;  // at its end: poll skips it from now on
            --left;
        } else if (texts[i]->size() > limit) {
            return false;
        }
    }
    return true;
}

Out::Out(Output output) {
    const bool toPipe = output == Output::Pipe || output == Output::BrokenPipe ||
                        output == Output::BrokenPipeSigpipeIgnored;
    if (output != Output::Pipe) {
        pipe.read.reset();
    }
    if (!toPipe) {
        pipe.write.reset();
    }
    if (output == Output::File || output == Output::UnwritableFile) {
        file.reset(memoryFile(output == Output::UnwritableFile));
    } else if (output == Output::DevFull) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
        file.reset(open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (file.get() < 0) {
            fail("open /dev/full");
        }
    }
    fd = toPipe ? pipe.write.get() : file.get();
}

std::string readBack(int fd) {
    std::string text(kByteLimit, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t n = pread(fd, &text[size], text.size() - size, static_cast<off_t>(size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            fail("pread");
        }
        if (n == 0) {
            break;
        }
        size += static_cast<std::size_t>(n);
    }
    text.resize(size);
    return text;
}

}  // namespace program_run::posix
