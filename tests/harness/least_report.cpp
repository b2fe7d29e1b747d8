#include <iostream>

// The least C++ program that prints what registru prints, the way it prints
// it: the baseline against which registru's whole run is measured.
int main() {
    std::cout << 1 << std::endl;
    std::cout << 177.2f << std::endl;
    std::cout << 354.4f << std::endl;
    std::cout << 485.3f << std::endl;
    std::cout << 485.3f << std::endl;
    return 0;
}
