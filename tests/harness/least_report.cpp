#include <cerrno>
#include <iostream>
#include <system_error>

// The least C++ program that prints what registru prints, the way it prints
// it, and ends as it does when a write fails, with its one line on standard
// error and status 1: the baseline against which registru's whole run is
// measured, its plain run and its failing ones.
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
    std::cerr << "least_report: write error: " << std::generic_category().message(error) << '\n';
    return 1;
}
