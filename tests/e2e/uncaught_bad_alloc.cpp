#include <new>

// Ends as a program does when nothing catches its std::bad_alloc, so that the
// runtime writes its own report of it.
int main() {  // NOLINT(bugprone-exception-escape): escaping is the point
    throw std::bad_alloc();
}
