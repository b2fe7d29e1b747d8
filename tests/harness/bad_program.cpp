// A program known to be bad, in one of the ways the tests claim to catch: it
// prints registru's report as the least program does (bench/least_report.cpp),
// and does one thing more, which its one argument names. The tests run it
// as they run the programs, and must fail it, each with its own message
// (tests/bad_programs/CMakeLists.txt).

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <locale>
#include <string>
#include <thread>

namespace {

void report() {
    std::cout << 1 << std::endl;
    std::cout << 177.2f << std::endl;
    std::cout << 354.4f << std::endl;
    std::cout << 485.3f << std::endl;
    std::cout << 485.3f << std::endl;
}

// Whether standard stream `fd` is a terminal.
bool isTerminal(int fd) {
#ifdef _WIN32
    return _isatty(fd) != 0;
#else
    return isatty(fd) != 0;
#endif
}

// Starts a process that outlives this one by half a minute.
void leaveAChild(const char* self) {
#ifdef _WIN32
    static_cast<void>(self);
    std::array<char, MAX_PATH + 1> path{};
    GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::string commandLine = std::string("\"") + path.data() + "\" sleep";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &started) != 0) {
        CloseHandle(started.hProcess);
        CloseHandle(started.hThread);
    }
#else
    static_cast<void>(self);
    if (fork() == 0) {
        sleep(30);
        _exit(0);
    }
#endif
}

// Starts a process and waits for its end: only its start shows.
void waitForAChild() {
#ifdef _WIN32
    std::system("exit");
#else
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::string fault = argc > 1 ? argv[1] : "";
    if (fault == "child") {
        leaveAChild(argv[0]);
    } else if (fault == "file") {
        std::ofstream("stray-file") << "left behind\n";
    } else if (fault == "brief-file") {
        // Made and gone before the end: only the file's name shows.
        std::ofstream("brief-file") << "gone\n";
        std::remove("brief-file");
    } else if (fault == "brief-child") {
        waitForAChild();
    } else if (fault == "read-terminal") {
        if (isTerminal(0)) {
            std::string line;
            std::getline(std::cin, line);
        }
    } else if (fault == "tty") {
        std::ofstream("/dev/tty") << "written on the terminal\n";
    } else if (fault == "sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(3));
    } else if (fault == "brief-sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (fault == "flood") {
        for (;;) {
            std::cout << "flood\n";
        }
    } else if (fault == "terminal") {
        if (isTerminal(1)) {
            std::cout << "Abonati premium: ";
        }
    } else if (fault == "environment") {
        // NOLINTNEXTLINE(concurrency-mt-unsafe): one thread
        if (std::getenv("POSIXLY_CORRECT") != nullptr) {
            std::cout << "POSIXLY_CORRECT" << std::endl;
        }
    } else if (fault == "locale") {
        std::cout.imbue(std::locale(""));
    } else if (fault == "clock") {
        if (std::time(nullptr) >= 1924992000) {  // 2031
            report();
        }
    } else if (fault == "name") {
        if (std::strstr(argv[0], "bad_program") == nullptr) {
            report();
        }
    } else if (fault == "print-clock") {
        // Not a fault: what the clock says, for the tests that fake it.
        std::cout << std::time(nullptr) << std::endl;
        return 0;
    } else if (fault != "") {
        std::cerr << "bad_program: no such fault: " << fault << '\n';
        return 2;
    }
    report();
    return 0;
}
