// Preloaded into a run (LD_PRELOAD), this library stands in front of the C
// library's functions that read the environment, the clock, the terminal,
// the locale or the program's own name, and of fflush, which every report
// calls: each call is written to the file that REGISTRU_LIBCALLS_LOG names,
// as a line of the function's name and what it was asked (a variable, a
// clock, a file descriptor, a locale), and then passed on. It sees each call
// that reaches the C library through the dynamic linker, from the program
// and from the libraries it loads (the C++ runtime among them), but not the
// C library's calls of its own functions, nor a program linked statically.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The log, opened at the first call, when the C library is ready; -1 until
// then, and if REGISTRU_LIBCALLS_LOG is not set.
int logFd() {
    static const int fd = [] {
        constexpr const char* kName = "REGISTRU_LIBCALLS_LOG=";
        // Read from the environment itself: getenv is what is watched.
        for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
            if (std::strncmp(*variable, kName, std::strlen(kName)) == 0) {
                // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
                return open(*variable + std::strlen(kName),
                            O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            }
        }
        return -1;
    }();
    return fd;
}

// Writes "FUNCTION ARGUMENT" as a line of the log, in one write, so that the
// lines of processes that share the log do not mix.
void logCall(const char* function, const std::string& argument) {
    const int fd = logFd();
    if (fd < 0) {
        return;
    }
    std::string line = function;
    if (!argument.empty()) {
        line += ' ' + argument;
    }
    line += '\n';
    static_cast<void>(write(fd, line.data(), line.size()));
}

std::string text(const char* s) { return s == nullptr ? "(null)" : "\"" + std::string(s) + "\""; }

// The C library's own FUNCTION, the next one after this library's.
template <typename Function>
Function* next(const char* name) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym gives a void*
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Each stands for the C library's function of the same name, with
// parameters named for what they are here rather than as its headers name
// them, reserved names.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

// The environment.
char* getenv(const char* name) {
    logCall("getenv", text(name));
    return next<char*(const char*)>("getenv")(name);
}
char* secure_getenv(const char* name) {
    logCall("secure_getenv", text(name));
    return next<char*(const char*)>("secure_getenv")(name);
}

// The clock.
time_t time(time_t* t) {
    logCall("time", "");
    return next<time_t(time_t*)>("time")(t);
}
int gettimeofday(struct timeval* tv, void* tz) {
    logCall("gettimeofday", "");
    return next<int(struct timeval*, void*)>("gettimeofday")(tv, tz);
}
int clock_gettime(clockid_t clock, struct timespec* ts) {
    logCall("clock_gettime", std::to_string(clock));
    return next<int(clockid_t, struct timespec*)>("clock_gettime")(clock, ts);
}
int timespec_get(struct timespec* ts, int base) {
    logCall("timespec_get", std::to_string(base));
    return next<int(struct timespec*, int)>("timespec_get")(ts, base);
}
clock_t clock() {
    logCall("clock", "");
    return next<clock_t()>("clock")();
}

// The terminal, and what a standard stream is.
int isatty(int fd) {
    logCall("isatty", std::to_string(fd));
    return next<int(int)>("isatty")(fd);
}
char* ttyname(int fd) {
    logCall("ttyname", std::to_string(fd));
    return next<char*(int)>("ttyname")(fd);
}
int ttyname_r(int fd, char* buffer, size_t size) {
    logCall("ttyname_r", std::to_string(fd));
    return next<int(int, char*, size_t)>("ttyname_r")(fd, buffer, size);
}
int tcgetattr(int fd, struct termios* settings) {
    logCall("tcgetattr", std::to_string(fd));
    return next<int(int, struct termios*)>("tcgetattr")(fd, settings);
}
pid_t tcgetpgrp(int fd) {
    logCall("tcgetpgrp", std::to_string(fd));
    return next<pid_t(int)>("tcgetpgrp")(fd);
}
char* ctermid(char* s) {
    logCall("ctermid", "");
    return next<char*(char*)>("ctermid")(s);
}
int fstat(int fd, struct stat* st) {
    logCall("fstat", std::to_string(fd));
    return next<int(int, struct stat*)>("fstat")(fd, st);
}
int fstat64(int fd, struct stat64* st) {
    logCall("fstat64", std::to_string(fd));
    return next<int(int, struct stat64*)>("fstat64")(fd, st);
}

// The locale.
char* setlocale(int category, const char* locale) {
    logCall("setlocale", std::to_string(category) + " " + text(locale));
    return next<char*(int, const char*)>("setlocale")(category, locale);
}
locale_t newlocale(int mask, const char* locale, locale_t base) {
    logCall("newlocale", std::to_string(mask) + " " + text(locale));
    return next<locale_t(int, const char*, locale_t)>("newlocale")(mask, locale, base);
}

// The C++ runtime's way to the same (libstdc++'s std::locale).
// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's own name
locale_t __newlocale(int mask, const char* locale, locale_t base) {
    logCall("__newlocale", std::to_string(mask) + " " + text(locale));
    return next<locale_t(int, const char*, locale_t)>("__newlocale")(mask, locale, base);
}

// The program's own name, as the kernel handed it over.
unsigned long getauxval(unsigned long type) {
    logCall("getauxval", std::to_string(type));
    return next<unsigned long(unsigned long)>("getauxval")(type);
}

// Every report flushes its lines: the proof that calls are seen at all.
int fflush(FILE* stream) {
    logCall("fflush", "");
    return next<int(FILE*)>("fflush")(stream);
}
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
