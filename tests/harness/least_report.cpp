#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

// The least C++ program that prints what registru prints, the way it prints
// it: the baseline against which registru's whole run is measured. When a
// write fails it ends as the programs do, with its one line on standard
// error and status 1, for the checks that weigh their failing runs; through
// the C library's stdio, whose functions are bound at their first call, so
// that its plain run costs next to nothing more for it.
int main() {
    errno = 0;
    std::cout << 1 << std::endl;
    std::cout << 177.2f << std::endl;
    std::cout << 354.4f << std::endl;
    std::cout << 485.3f << std::endl;
    std::cout << 485.3f << std::endl;
    if (std::cout) {
        return 0;
    }
    const int error = errno;
    // What it reports is the programs' line; what the report's own writes
    // give back changes nothing of how it ends.
    static_cast<void>(std::fputs("least_report: write error: ", stderr));
    static_cast<void>(std::fputs(std::strerror(error), stderr));  // NOLINT(concurrency-mt-unsafe)
    static_cast<void>(std::fputc('\n', stderr));
    return 1;
}
