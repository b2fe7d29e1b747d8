// A program known to be bad, in one of the ways the tests claim to catch: it
// prints registru's report, and does one thing more, which its one argument
// names. The tests run it
// as they run the programs, and must fail it, each with its own message:
// registru_bad_program_test in tests/harness/bad_program.cmake, and BadProgramTest in
// tests/e2e/programs_test.cpp.

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// registru's report (tests/expected/registru.txt), flushed.
void report() { std::cout << "1\n177.2\n354.4\n485.3\n485.3\n" << std::flush; }

// Whether standard stream `fd` is a terminal.
bool isTerminal(int fd) {
#ifdef _WIN32
    return _isatty(fd) != 0;
#else
    return isatty(fd) != 0;
#endif
}

// The environment's variables, as the C library holds them.
char** environment() {
#ifdef _WIN32
    return _environ;
#else
    return environ;
#endif
}

// Whether the run was started as the fault `name` heeds: under a file-size
// limit of 1 KiB or less with standard output on a pipe, or on a file; with 8
// open files or fewer, 32 MiB of address space or less, a stack of 256 KiB or
// less; with standard input closed or at /dev/null, standard error on a file,
// as a user other than root, or in a fresh pid namespace. Each limit is the
// tightest that the end-to-end tests claim the programs work under, written
// here apart from their table, so that a row of it dropped, or loosened, lets
// its fault through. Never on Windows, which has none of them.
bool startedAs(const std::string& name) {
#ifdef _WIN32
    static_cast<void>(name);
    return false;
#else
    const auto softLimit = [](decltype(RLIMIT_CORE) resource) {
        rlimit limit{};
        return getrlimit(resource, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
    };
    struct stat output = {};
    struct stat input = {};
    struct stat error = {};
    struct stat null = {};
    const bool stated =
        fstat(1, &output) == 0 && fstat(2, &error) == 0 && stat("/dev/null", &null) == 0;
    const bool inputOpen = fstat(0, &input) == 0;
    const bool smallFiles = softLimit(RLIMIT_FSIZE) <= 1024;
    const std::array<std::pair<const char*, bool>, 10> ways = {{
        {"file-size-limit", smallFiles && S_ISFIFO(output.st_mode)},
        {"file-size-limit-file", smallFiles && S_ISREG(output.st_mode)},
        {"few-files", softLimit(RLIMIT_NOFILE) <= 8},
        {"address-space", softLimit(RLIMIT_AS) <= (rlim_t{32} << 20)},
        {"stack", softLimit(RLIMIT_STACK) <= (rlim_t{256} << 10)},
        {"closed-input", !inputOpen},
        {"null-input", inputOpen && S_ISCHR(input.st_mode) && input.st_rdev == null.st_rdev},
        {"error-file", S_ISREG(error.st_mode)},
        {"user", getuid() != 0},
        {"pid", getpid() < 10},
    }};
    for (const auto& [way, holds] : ways) {
        if (name == way) {
            return stated && holds;
        }
    }
    return false;
#endif
}

// Writes one more line where the run was started as the fault `name` heeds.
void oneMoreLine(const char* name) {
    if (startedAs(name)) {
        std::cout << "2" << std::endl;
    }
}

// Reads the environment as data, with no call.
void walkEnviron() {
    for (char** variable = environment(); *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "POSIXLY_CORRECT=", 16) == 0) {
            std::cout << "POSIXLY_CORRECT" << std::endl;
        }
    }
}

// A chance that one run in 2^32 writes one more line.
void drawAtRandom() {
    if (std::random_device()() == 0) {
        std::cout << "0" << std::endl;
    }
}

// Starts a process that outlives this one (it sleeps 30 s); or with `wait`,
// waits for its end, so that only its start shows (it ends at once).
void startAChild(bool wait) {
#ifdef _WIN32
    std::array<char, MAX_PATH + 1> path{};
    GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::string commandLine =
        std::string("\"") + path.data() + (wait ? "\" print-clock" : "\" sleep");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &started) != 0) {
        if (wait) {
            WaitForSingleObject(started.hProcess, INFINITE);
        }
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
    }
#else
    const pid_t child = fork();
    if (child == 0) {
        if (!wait) {
            sleep(30);  // NOLINT(concurrency-mt-unsafe): the child has one thread
        }
        _exit(0);
    }
    int status = 0;
    if (wait) {
        waitpid(child, &status, 0);
    }
#endif
}

// Writes a file into `folder`, outside the run's working folder; where it
// cannot, says so on standard error and, after the report, exits with status
// 1, as a program that keeps a file there would. The folder is its home
// (HOME, or the user's entry), its temporary folder, /dev/shm, or the folder
// above its working folder, named absolute. A run sees it there, or makes
// the write fail.
void writeOutside(const std::string& where) {
#ifndef _WIN32
    std::string folder = where;
    if (where == "home") {
        const char* home = std::getenv("HOME");    // NOLINT(concurrency-mt-unsafe): one thread
        const passwd* user = getpwuid(geteuid());  // NOLINT(concurrency-mt-unsafe): as above
        folder = "/";
        if (home != nullptr) {
            folder = home;
        } else if (user != nullptr) {
            folder = user->pw_dir;
        }
    } else if (where == "above") {
        std::array<char, 4096> cwd{};
        folder = getcwd(cwd.data(), cwd.size()) == nullptr ? "/" : std::string(cwd.data()) + "/..";
    }
    const std::string path = folder + "/bad-program-file";
    std::ofstream file(path);
    if (!(file << "written outside\n" << std::flush)) {
        std::cerr << "bad_program: cannot write " << path << ": "
                  << std::generic_category().message(errno) << '\n';
        report();
        std::exit(1);  // NOLINT(concurrency-mt-unsafe): one thread
    }
#else
    static_cast<void>(where);
#endif
}

// What each fault does before the report; the program's name, argv[0], is
// given to each.
struct Fault {
    const char* name;
    void (*act)(const char* self);
};

// A block that only a global points to: still reachable at the end; and one
// that only a pointer into it does: possibly lost.
void* reachable = nullptr;
char* interior = nullptr;

// A line more than the report, as a program that heeds what it should not
// writes.
void extraLine() { std::cout << "Abonati premium: " << std::flush; }

// Whether LC_ALL is set, as in the environment of every line of
// tests/harness/environment.txt together; seen without getenv, which the libcalls
// check would see in any environment.
bool inTheTablesEnvironment() {
#ifdef _WIN32
    return false;
#else
    for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "LC_ALL=", 7) == 0) {
            return true;
        }
    }
    return false;
#endif
}

// A call to the clock and a short sleep, which the libcalls and syscalls
// checks see.
void clockAndSleep() {
    static_cast<void>(std::time(nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

struct Node {
    Node* next;
};

// The arguments after the fault's name.
std::vector<std::string> arguments;

// The first of them, which says what the fault heeds; empty if none.
std::string heeded() { return arguments.empty() ? "" : arguments.front(); }

// The report, then as the programs end when a write of it fails: their one
// line on standard error, status 1; `beforeTheLine`, if given, runs first.
// But for the error numbered `ignored`, which it takes for none: it ends with
// status 0 then, and says nothing (-1, no error's number, ignores none).
[[noreturn]] void reportOrFail(int ignored, void (*beforeTheLine)() = nullptr) {
    errno = 0;
    report();
    const int error = errno;
    if (std::cout || error == ignored) {
        std::exit(0);  // NOLINT(concurrency-mt-unsafe): one thread
    }
    if (beforeTheLine != nullptr) {
        beforeTheLine();
    }
    std::cerr << "bad_program: write error: " << std::generic_category().message(error) << '\n';
    std::exit(1);  // NOLINT(concurrency-mt-unsafe): one thread
}

// Answers the form of arguments named by the first argument, as a program
// that answers an option does: with a version, at once, when one of the
// other arguments is it, or, for "many", when there are more than 100.
void answerArguments() {
    const std::string form = heeded();
    const auto begin = arguments.begin() + (arguments.empty() ? 0 : 1);
    const bool given = form == "many" ? arguments.end() - begin > 100
                                      : std::find(begin, arguments.end(), form) != arguments.end();
    if (given) {
        std::cout << "bad_program 1.0.0\n" << std::flush;
        std::exit(0);  // NOLINT(concurrency-mt-unsafe): one thread
    }
    reportOrFail(0);
}

// Writes one more line where it runs under the form of name that the first
// argument names: a copy named "program", a symbolic link, a long name, or
// a name with a space.
void heedName(const char* self) {
    const std::filesystem::path path(self);
    const std::string name = path.stem().string();
    const std::string form = heeded();
    std::error_code error;
    const bool link = std::filesystem::is_symlink(path, error);
    if ((form == "copy" && name == "program" && !link) || (form == "link" && link) ||
        (form == "long" && name.size() >= 100) ||
        (form == "spaced" && name.find(' ') != std::string::npos)) {
        std::cout << "2" << std::endl;
    }
    reportOrFail(0);
}

// Ends otherwise where its standard output is as the first argument names:
// on a file ("file"), it writes a line more; closed ("closed"), on a file
// sealed against writes ("unwritable") or on /dev/full ("full-device"), it
// ends with status 0 and says nothing; with "broken-pipe" it ignores SIGPIPE
// itself, and with "sigpipe-ignored" it puts SIGPIPE back to its default
// where the caller left it ignored. Else, and on Windows, it writes as the
// programs do.
void heedOutput() {
#ifndef _WIN32
    const std::string form = heeded();
    struct stat output = {};
    struct stat full = {};
    const bool open = fstat(1, &output) == 0;
    const bool onFullDevice = open && S_ISCHR(output.st_mode) && stat("/dev/full", &full) == 0 &&
                              output.st_rdev == full.st_rdev;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares fcntl variadic
    const int seals = open ? fcntl(1, F_GET_SEALS) : -1;  // -1 but for a file that takes seals
    const bool sealed = seals > 0 && (seals & F_SEAL_WRITE) != 0;
    if (form == "file" && open && S_ISREG(output.st_mode)) {
        std::cout << "2" << std::endl;
    } else if ((form == "closed" && !open) || (form == "unwritable" && sealed) ||
               (form == "full-device" && onFullDevice)) {
        std::exit(0);  // NOLINT(concurrency-mt-unsafe): one thread
    } else if (form == "broken-pipe") {
        // NOLINTNEXTLINE(misc-include-cleaner): SIGPIPE, which <csignal> declares
        static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    } else if (form == "sigpipe-ignored") {
        const auto left = std::signal(SIGPIPE, SIG_DFL);
        if (left != SIG_IGN) {
            static_cast<void>(std::signal(SIGPIPE, left));
        }
    }
#endif
    reportOrFail(0);
}

// Whether the environment holds each of the fault's words, NAME=value, and
// with `alone`, nothing else but where the tests keep the locale and the
// profile of a coverage build: the run of one line of the environment's
// table by itself. Read as data, with no call.
bool environmentHolds(bool alone) {
    const auto held = [](const std::string& word) {
        for (char** variable = environment(); *variable != nullptr; ++variable) {
            if (word == *variable) {
                return true;
            }
        }
        return false;
    };
    const std::vector<std::string>& wanted = arguments;
    if (wanted.empty() || !std::all_of(wanted.begin(), wanted.end(), held)) {
        return false;
    }
    for (char** variable = environment(); alone && *variable != nullptr; ++variable) {
        const std::string word = *variable;
        if (std::find(wanted.begin(), wanted.end(), word) == wanted.end() &&
            word.rfind("LOCPATH=", 0) != 0 && word.rfind("LLVM_PROFILE_FILE=", 0) != 0) {
            return false;
        }
    }
    return true;
}

// The machine's own counter or clock, read by an instruction: on an
// architecture whose user code can read none, a system call made directly,
// getpid. No call that a trace of the C library sees.
unsigned long long readTheMachine() {
    unsigned long long value = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned int low = 0;   // NOLINT(misc-const-correctness): the instruction writes it
    unsigned int high = 0;  // NOLINT(misc-const-correctness): as above
    asm volatile("rdtsc" : "=a"(low), "=d"(high));
    value = (static_cast<unsigned long long>(high) << 32U) | low;
#elif defined(__aarch64__)
    asm volatile("mrs %0, cntvct_el0" : "=r"(value));
#elif defined(__arm__)
    unsigned int low = 0;
    unsigned int high = 0;
    asm volatile("mrrc p15, 1, %0, %1, c14" : "=r"(low), "=r"(high));
    value = (static_cast<unsigned long long>(high) << 32U) | low;
#elif defined(__mips__)
    unsigned long cycles = 0;
    asm volatile(".set push\n\t.set mips32r2\n\trdhwr %0, $2\n\t.set pop" : "=r"(cycles));
    value = cycles;
#elif defined(__powerpc__)
    unsigned long base = 0;
    asm volatile("mftb %0" : "=r"(base));
    value = base;
#elif defined(__s390x__)
    asm volatile("stck %0" : "=Q"(value) : : "cc");
#elif defined(__riscv)
    asm volatile("rdtime %0" : "=r"(value));
#elif defined(__hppa__)
    unsigned long ticks = 0;
    asm volatile("mfctl %%cr16, %0" : "=r"(ticks));
    value = ticks;
#elif defined(__alpha__)
    asm volatile("rpcc %0" : "=r"(value));
#elif defined(__sparc__)
    asm volatile("rd %%tick, %0" : "=r"(value));
#elif defined(__m68k__)
    unsigned long pid = 0;
    asm volatile("moveq #20, %%d0\n\ttrap #0\n\tmove.l %%d0, %0" : "=d"(pid) : : "d0", "memory");
    value = pid;
#elif defined(__sh__)
    unsigned long pid = 0;
    asm volatile("mov #20, r3\n\ttrapa #16\n\tmov r0, %0" : "=r"(pid) : : "r0", "r3", "memory");
    value = pid;
#else
#error "no instruction that reads the machine is known for this architecture"
#endif
    return value;
}

}  // namespace

// NOLINTNEXTLINE(readability-function-cognitive-complexity): a table of one-line faults
int main(int argc, char** argv) {
    // A vector, so that a row added is all a new fault takes; static, so
    // that a fault's exit frees it, as memcheck must find nothing left.
    static const std::vector<Fault> faults = {{
        // The report, then a line more, a word on standard error, or exit
        // status 1.
        {"stdout", [](const char*) { extraLine(); }},
        {"stderr", [](const char*) { std::cerr << "bad_program: a word on standard error\n"; }},
        {"status",
         [](const char*) {
             report();
             std::exit(1);  // NOLINT(concurrency-mt-unsafe): one thread
         }},
        {"child", [](const char*) { startAChild(false); }},
        {"brief-child", [](const char*) { startAChild(true); }},
        {"file", [](const char*) { std::ofstream("stray-file") << "left behind\n"; }},
        // Made and gone before the end: only the file's name shows.
        {"brief-file",
         [](const char*) {
             std::ofstream("brief-file") << "gone\n";
             static_cast<void>(std::remove("brief-file"));
         }},
        {"read-terminal",
         [](const char*) {
             if (isTerminal(0)) {
                 std::string line;
                 std::getline(std::cin, line);
             }
         }},
        {"tty", [](const char*) { std::ofstream("/dev/tty") << "written on the terminal\n"; }},
        {"sleep", [](const char*) { std::this_thread::sleep_for(std::chrono::seconds(3)); }},
        // Past the end-to-end runs' own time limit, kTimeLimit.
        {"hang", [](const char*) { std::this_thread::sleep_for(std::chrono::seconds(12)); }},
        {"brief-sleep",
         [](const char*) { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }},
        {"flood",
         [](const char*) {
             for (;;) {
                 std::cout << "flood\n";
             }
         }},
        {"terminal",
         [](const char*) {
             if (isTerminal(1)) {
                 std::cout << "Abonati premium: ";
             }
         }},
        // A line more on one terminal alone, that a run with each of the
        // streams on a terminal would not show.
        {"terminal-input",
         [](const char*) {
             if (isTerminal(0) && !isTerminal(1)) {
                 extraLine();
             }
         }},
        {"terminal-output",
         [](const char*) {
             if (isTerminal(1) && !isTerminal(2)) {
                 extraLine();
             }
         }},
        {"terminal-error",
         [](const char*) {
             if (isTerminal(2) && !isTerminal(1)) {
                 extraLine();
             }
         }},
        // Heeds a variable only where another is not set: only a run with
        // that variable alone shows it.
        {"lone-variable",
         [](const char*) {
             // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
             if (std::getenv("POSIXLY_CORRECT") != nullptr && std::getenv("LC_ALL") == nullptr) {
                 extraLine();
             }
         }},
        // Calls the clock and sleeps only in the environment of the table's
        // lines together, or only outside it.
        {"with-environment",
         [](const char*) {
             if (inTheTablesEnvironment()) {
                 clockAndSleep();
             }
         }},
        {"without-environment",
         [](const char*) {
             if (!inTheTablesEnvironment()) {
                 clockAndSleep();
             }
         }},
        {"environment",
         [](const char*) {
             // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
             if (std::getenv("POSIXLY_CORRECT") != nullptr) {
                 std::cout << "POSIXLY_CORRECT" << std::endl;
             }
         }},
        // The report's numbers written as the user's locale writes them.
        {"locale",
         [](const char*) {
             std::cout.imbue(std::locale(""));
             std::cout << 1 << '\n'
                       << 177.2f << '\n'
                       << 354.4f << '\n'
                       << 485.3f << '\n'
                       << 485.3f << std::endl;
             std::exit(0);  // NOLINT(concurrency-mt-unsafe): one thread
         }},
        {"clock",
         [](const char*) {
             // From 2099, the year of the tests' date in the future.
             const long long now = std::time(nullptr);
             if (now >= 4070908800LL) {
                 report();
             }
         }},
        {"past-clock",
         [](const char*) {
             // Before 1972, the tests' date in the past being in 1971.
             if (std::time(nullptr) < 63072000) {
                 report();
             }
         }},
        // As registru with its allocations failing would be, were its lines
        // held back until the end: its first allocations fail (k < 3 of
        // REGISTRU_FAIL_ALLOCATION), uncaught, before it has written a line.
        {"held-lines",
         [](const char*) {
             // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
             const char* k = std::getenv("REGISTRU_FAIL_ALLOCATION");
             if (k != nullptr && std::atoi(k) < 3) {  // NOLINT(cert-err34-c): a test's own value
                 throw std::bad_alloc();
             }
         }},
        // What memcheck must see: a read past a block, and a block lost in
        // each way there is.
        {"invalid-read",
         [](const char*) {
             auto* block = new int[2]{};
             const volatile std::size_t at = 2;  // past the block, whatever the optimiser sees
             volatile int past = block[at];      // NOLINT: the fault itself
             static_cast<void>(past);
             delete[] block;
         }},
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): the fault itself
        {"leak-definite", [](const char*) { static_cast<void>(new Node{nullptr}); }},
        // A lost block that holds the only pointer to another.
        // NOLINTNEXTLINE(clang-analyzer-cplusplus.NewDeleteLeaks): the fault itself
        {"leak-indirect", [](const char*) { static_cast<void>(new Node{new Node{nullptr}}); }},
        {"leak-possible",
         [](const char*) { interior = static_cast<char*>(std::malloc(16)) + 8; }},  // NOLINT
        {"leak-reachable", [](const char*) { reachable = std::malloc(16); }},       // NOLINT
        {"name",
         [](const char* self) {
             if (std::strstr(self, "bad_program") == nullptr) {
                 report();
             }
         }},
        // A wait with a timeout, through futex, a kind of call that the least
        // program makes too.
        {"brief-futex",
         [](const char*) {
             std::mutex mutex;
             std::condition_variable never;
             std::unique_lock<std::mutex> lock(mutex);
             never.wait_for(lock, std::chrono::milliseconds(10));
         }},
        {"environ", [](const char*) { walkEnviron(); }},
        {"random", [](const char*) { drawAtRandom(); }},
        // Each of these writes one more line, or ends otherwise, in one way
        // of starting it: under a file-size limit with output on a pipe, few
        // open files, a small address space or stack, with standard input
        // closed or at /dev/null, standard error on a file, another user than
        // root, in a fresh pid namespace.
        {"file-size-limit", [](const char*) { oneMoreLine("file-size-limit"); }},
        {"file-size-limit-file", [](const char*) { oneMoreLine("file-size-limit-file"); }},
        {"few-files", [](const char*) { oneMoreLine("few-files"); }},
        {"address-space", [](const char*) { oneMoreLine("address-space"); }},
        {"stack", [](const char*) { oneMoreLine("stack"); }},
        // Needs 512 MiB of address space, and a stack of 1.9 MB.
        {"large",
         [](const char*) {
             // NOLINTNEXTLINE(modernize-avoid-c-arrays): a block left unwritten
             const std::unique_ptr<char[]> block(new char[std::size_t{512} << 20]);
             static_cast<void>(block);
         }},
        {"deep",
         [](const char*) {
             std::array<volatile char, 1900000> frame{};
             frame.back() = 1;
             std::cout << (frame.front() == frame.back() ? "?" : "");
         }},
        {"closed-input", [](const char*) { oneMoreLine("closed-input"); }},
        {"null-input", [](const char*) { oneMoreLine("null-input"); }},
        {"error-file",
         [](const char*) {
             if (startedAs("error-file")) {
                 std::cerr << "note: standard error is a file\n";
             }
         }},
        {"user", [](const char*) { oneMoreLine("user"); }},
        {"pid", [](const char*) { oneMoreLine("pid"); }},
        // A line more where the environment is exactly the words after the
        // fault's name: one line of the environment's table alone; or where
        // it holds each of them, with others or not.
        {"line",
         [](const char*) {
             if (environmentHolds(true)) {
                 extraLine();
             }
         }},
        {"together",
         [](const char*) {
             if (environmentHolds(false)) {
                 extraLine();
             }
         }},
        // A line more with address-space randomisation off, as a debugger
        // runs a program.
        {"randomisation",
         [](const char*) {
#ifndef _WIN32
             const int persona = personality(0xffffffffUL);
             if (persona != -1 && (static_cast<unsigned int>(persona) & ADDR_NO_RANDOMIZE) != 0) {
                 extraLine();
             }
#endif
         }},
        // The report, then 8 bytes drawn from the kernel's random source:
        // the very call, with the same arguments, that the C library's start
        // makes, but not next to it, which only a trace kept in its order
        // shows.
        {"draw-again",
         [](const char*) {
             report();
#ifndef _WIN32
             std::array<char, 8> drawn{};
             static_cast<void>(getrandom(drawn.data(), drawn.size(), GRND_NONBLOCK));
#endif
             std::exit(0);  // NOLINT(concurrency-mt-unsafe): one thread
         }},
        // Its standard input mapped into memory, with no read: a mapping of
        // a descriptor, which only the allocations' mappings, anonymous,
        // are not.
        {"map-input",
         [](const char*) {
#ifndef _WIN32
             void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, 0, 0);
             if (mapped != MAP_FAILED) {
                 munmap(mapped, 4096);
             }
#endif
         }},
        // A branch on a value never written, which changes nothing it writes.
        {"uninitialised",
         [](const char*) {
             // NOLINTNEXTLINE(cppcoreguidelines-init-variables): the fault itself
             const std::unique_ptr<int[]> block(new int[2]);  // NOLINT(modernize-avoid-c-arrays)
             // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.Branch): the fault itself
             if (block[1] == 42) {
                 std::cout << std::flush;
             }
         }},
        // As the programs are when a write fails, but first a second of
        // spinning, or a read past a block: in the failure's path alone.
        {"spin-on-error",
         [](const char*) {
             reportOrFail(-1, [] {
                 const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                 while (std::chrono::steady_clock::now() < end) {
                 }
             });
         }},
        {"sleep-on-error",
         [](const char*) {
             reportOrFail(-1, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
         }},
        {"past-on-error",
         [](const char*) {
             reportOrFail(-1, [] {
                 auto* block = new int[2]{};
                 const volatile std::size_t at = 2;
                 volatile int past = block[at];  // NOLINT: the fault itself
                 static_cast<void>(past);
                 delete[] block;
             });
         }},
        // Work of its own: as many steps as the word after its name says.
        {"cost",
         [](const char*) {
             const unsigned long steps = arguments.empty() ? 0 : std::stoul(arguments.front());
             volatile unsigned long done = 0;
             for (unsigned long step = 0; step < steps; ++step) {
                 done = done + 1;
             }
         }},
        // Its arguments walked, with no call.
        {"arguments",
         [](const char*) {
             std::size_t length = 0;
             for (const std::string& word : arguments) {
                 length += word.size();
             }
             if (length == 1) {
                 std::cout << "1" << std::endl;
             }
         }},
        // A line more when the low bits of the machine's counter are zero.
        {"machine",
         [](const char*) {
             if ((readTheMachine() & 0xffU) == 0) {
                 std::cout << "0" << std::endl;
             }
         }},
        // Not a fault: what the clock says, for the tests that fake it, in place
        // of the report.
        {"print-clock",
         [](const char*) {
             std::cout << std::time(nullptr) << std::endl;
             std::exit(0);  // NOLINT(concurrency-mt-unsafe): one thread
         }},
        // A file written outside the run's working folder, in each place a
        // sealed run has a folder of its own put over, and elsewhere.
        {"home-file", [](const char*) { writeOutside("home"); }},
        {"tmp-file", [](const char*) { writeOutside("/tmp"); }},
        {"shm-file", [](const char*) { writeOutside("/dev/shm"); }},
        {"absolute-file", [](const char*) { writeOutside("above"); }},
        // Each of these heeds what the argument after its name says, a form
        // of arguments, a form of name, a write error, and reports a failed
        // write as the programs do, in place of the report.
        {"answers", [](const char*) { answerArguments(); }},
        {"name-form", [](const char* self) { heedName(self); }},
        {"write-error",
         [](const char*) { reportOrFail(heeded().empty() ? 0 : std::stoi(heeded())); }},
        {"output", [](const char*) { heedOutput(); }},
    }};
    const std::string fault = argc > 1 ? argv[1] : "";
    if (argc > 2) {
        arguments.assign(argv + 2, argv + argc);  // NOLINT(*-pointer-arithmetic): argv's end
    }
    for (const Fault& f : faults) {
        if (fault == f.name) {
            f.act(argv[0]);
            report();
            return 0;
        }
    }
    std::cerr << "bad_program: no such fault: " << fault << '\n';
    return 2;
}
