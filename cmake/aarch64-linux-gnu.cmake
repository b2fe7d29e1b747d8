# Linux on arm64, built with Debian's cross compiler (g++-aarch64-linux-gnu)
# against the multiarch :arm64 packages, and run here through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# No -L: under it a forked child never reaches its exec. Without it qemu uses
# the loader that libc6:arm64 puts at /lib/ld-linux-aarch64.so.1, and that
# loader finds the :arm64 libraries where multiarch puts them.
find_program(REGISTRU_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${REGISTRU_QEMU_AARCH64})
