#include <cerrno>
#include <cstring>
#include <iostream>

// Writes the greeting, with no line end after it. The stream is flushed here,
// not at exit, so that a failed write is seen and reported.
int main(int, char**) {
    errno = 0;
    if (!(std::cout << "Hello world" << std::flush)) {
        const int error = errno;
        std::cerr << "Salut: write error";
        if (error != 0) {
            std::cerr << ": " << std::strerror(error);
        }
        std::cerr << '\n';
        return 1;
    }
    return 0;
}
