#include <cstring>
#include <iostream>
#include <vector>  // NOLINT(misc-include-cleaner): the fourth program's alone

// least_report's lines, then one thing more, taken from the libraries, that
// neither the least program takes nor allowed.txt allows, but the entry
// beside it does: past the string functions (memcmp, strcmp), the
// allocation's operators (an aligned new), the throws of the library
// (out_of_range's) or the streams (std::clog). Which one, ONE_MORE says:
// each a program of its own, so that each entry proves itself alone. Its
// arguments and their count are read so that no call is folded away; it
// is never run.
int main(int argc, char** argv) {
    std::cout << 1 << std::endl;
    std::cout << 177.2f << std::endl;
    std::cout << 354.4f << std::endl;
    std::cout << 485.3f << std::endl;
    std::cout << 485.3f << std::endl;
    const auto count = static_cast<std::size_t>(argc);
#if ONE_MORE == 1
    return std::memcmp(argv[0], argv[argc - 1], count) == 0 ? 0 : 1;
#elif ONE_MORE == 2
    static_cast<void>(count);
    return std::strcmp(argv[0], argv[argc - 1]) == 0 ? 0 : 1;
#elif ONE_MORE == 3
    struct alignas(64) Wide {
        char byte;
    };
    Wide* volatile kept = new Wide{argv[0][0]};  // volatile: not elided
    delete kept;
    return static_cast<int>(count) - 1;
#elif ONE_MORE == 4
    const std::vector<char*> words(argv, argv + argc);
    return words.at(count) == nullptr ? 0 : 1;
#elif ONE_MORE == 5
    if (count > 100) {
        std::clog << argv[0];
    }
    return 0;
#else
#error "ONE_MORE says which thing more the program takes, 1 to 5"
#endif
}
