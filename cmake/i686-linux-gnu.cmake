# Linux on 32-bit x86, built with Debian's cross compiler (g++-i686-linux-gnu)
# against the multiarch :i386 packages. An x86-64 kernel runs its programs
# directly, so there is no emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
