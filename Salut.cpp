#include <cerrno>
#include <iostream>
#include <system_error>

// Writes the greeting, with no line end after it. The stream is flushed here,
// not at exit, so that a failed write is seen and reported.
int main() {
    errno = 0;
    if (!(std::cout << "Hello world" << std::flush)) {
        const int error = errno;
        std::cerr << "Salut: write error";
        if (error != 0) {
            std::cerr << ": " << std::generic_category().message(error);
        }
        std::cerr << '\n';
        return 1;
    }
    return 0;
}
