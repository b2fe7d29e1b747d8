# The house warnings: every C++ source of the tree must build without them.
# They are errors where CMake's own CMAKE_COMPILE_WARNING_AS_ERROR is on, as
# in the presets, and in the projects that tests build of their own from a
# build that has it on.
set(REGISTRU_WARNINGS
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual)
