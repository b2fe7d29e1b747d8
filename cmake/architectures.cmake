# The architectures the programs are built and tested for: one row each, all
# that the build, the tests and CI need to know of it. Included by the top
# CMakeLists.txt and by linux-cross.cmake; `cmake -P` on this file prints the
# table for .ci/run; architecture-presets.cmake writes each row's presets
# from it, which lint.presets holds to it.
#
# registru_architecture(NAME TRIPLET UNAME ...), where
# - NAME is Debian's name for it, which its preset takes too;
# - TRIPLET the GNU triplet of Debian's cross compiler, g++-TRIPLET, whose
#   tools are TRIPLET-g++, TRIPLET-gcc and TRIPLET-objdump;
# - UNAME what `uname -m` says on such a machine, which the .tar.gz carries,
#   and by which the tests find the row of the machine they run on: no two
#   rows share it, so it is "" where it says another row's (x32's is amd64's
#   x86_64; mips and mips64 say what mipsel and mips64el do), and the row's
#   name then takes its place;
# - WHEN a preprocessor condition that holds only when compiling for it:
#   the build's row is the one whose WHEN holds, and a build for which two
#   hold fails to configure;
# - OBJDUMP the file format that objdump names for its Linux programs;
# - FUSED its fused multiply-add instructions, an extended regular
#   expression for their names; `none` where no target of it has any;
# - UNCALLED the instructions by which a program's own code would read the
#   machine (a clock, a counter, a random source, what the processor is) or
#   enter the kernel, with no call into a library that a check could see:
#   an extended regular expression that an instruction's text, as objdump
#   prints it, starts with, up to a word's end (tests/machine_reads/);
# - FMA_TARGET the flags that give a target that has them, with g++ and
#   clang++ alike (none where every target of the architecture has them);
# - SELECT the flag that selects it on a machine that runs several (-m32);
# - ARITHMETIC the flags every target is built with, so that each product and
#   each sum rounds to single precision;
# - RUN how its programs run on an x86-64 Debian 12 machine: natively, or
#   through qemu-user. With -L, qemu takes the libraries in the cross
#   compiler's own folder, /usr/TRIPLET; without, those of the architecture's
#   multiarch packages, which Debian 12 installs beside the host's only for
#   some (and never together with -L: on ppc64el even an empty program then
#   dies of "stack smashing detected"); `none` and why, where nothing of
#   it runs here: its programs and tests are built, and not run;
# - STATIC_RUN where its static programs (static.cmake) do not run here as
#   its others do, and why: `environment "REASON"` where they start only in
#   some environments, which the end-to-end runs of them then leave out
#   (e2e.static); `none "REASON"`, where none starts, which the static check
#   then builds and does not run (static.run) either; configure finds each
#   with an empty static program, and the row's presets leave it out;
# - GOOGLETEST where a cross build's GoogleTest comes from: `multiarch`, the
#   packages libgtest-dev:NAME and libbenchmark-dev:NAME; or `source`, built
#   in the build tree from the source of Debian's googletest package, with no
#   benchmark;
# - PACKAGE Debian's package of its cross compiler, where it is not
#   g++-TRIPLET.
macro(registru_architecture name triplet uname)
  cmake_parse_arguments(row "" "WHEN;OBJDUMP;FUSED;UNCALLED;GOOGLETEST;PACKAGE"
    "FMA_TARGET;SELECT;ARITHMETIC;RUN;STATIC_RUN" ${ARGN})
  foreach(other IN LISTS REGISTRU_ARCHITECTURES)
    if(other STREQUAL "${name}"
        OR (NOT "${uname}" STREQUAL "" AND REGISTRU_ARCHITECTURE_${other}_UNAME STREQUAL "${uname}"))
      message(FATAL_ERROR "cmake/architectures.cmake: the rows ${other} and ${name} share "
        "a name or a UNAME (${uname}), by which a machine's row would be found by chance")
    endif()
  endforeach()
  foreach(field WHEN OBJDUMP FUSED UNCALLED GOOGLETEST RUN)
    if("${row_${field}}" STREQUAL "")
      message(FATAL_ERROR "cmake/architectures.cmake: the row of ${name} has no ${field}")
    endif()
  endforeach()
  if(row_RUN STREQUAL "none")
    message(FATAL_ERROR "cmake/architectures.cmake: the row of ${name} says nothing of it runs "
      "here, and not why: RUN none \"REASON\"")
  endif()
  if(NOT "${row_STATIC_RUN}" STREQUAL "" AND NOT row_STATIC_RUN MATCHES "^(none|environment);.")
    message(FATAL_ERROR "cmake/architectures.cmake: the row of ${name} says how its static "
      "programs run, and not why, or neither none nor environment: STATIC_RUN none \"REASON\"")
  endif()
  if(NOT row_PACKAGE)
    set(row_PACKAGE g++-${triplet})
  endif()
  list(APPEND REGISTRU_ARCHITECTURES ${name})
  set(REGISTRU_ARCHITECTURE_${name}_TRIPLET ${triplet})
  set(REGISTRU_ARCHITECTURE_${name}_UNAME "${uname}")
  foreach(field WHEN OBJDUMP FUSED UNCALLED GOOGLETEST PACKAGE FMA_TARGET SELECT ARITHMETIC RUN
      STATIC_RUN)
    set(REGISTRU_ARCHITECTURE_${name}_${field} "${row_${field}}")
  endforeach()
endmacro()

set(REGISTRU_ARCHITECTURES "")
registru_architecture(amd64 x86_64-linux-gnu x86_64
  UNCALLED "rdtscp?|rdpid|rdpmc|cpuid|rdrand|rdseed|xgetbv|syscall|sysenter|int"
  WHEN "defined(__x86_64__) && !defined(__ILP32__)" OBJDUMP elf64-x86-64
  FUSED "vfn?m(add|sub)[a-z0-9]*" FMA_TARGET -march=x86-64-v3 SELECT -m64
  RUN native GOOGLETEST multiarch)
# The SSE unit has the fused instructions, and rounds each operation: the
# x87, the compilers' default, keeps each product in 80 bits. So the
# programs need a processor with SSE2 (a Pentium 4, an Athlon 64 or later).
registru_architecture(i386 i686-linux-gnu i686
  UNCALLED "rdtscp?|rdpid|rdpmc|cpuid|rdrand|rdseed|xgetbv|syscall|sysenter|int"
  WHEN "defined(__i386__)" OBJDUMP elf32-i386
  FUSED "vfn?m(add|sub)[a-z0-9]*" FMA_TARGET -march=x86-64-v3 -mfpmath=sse SELECT -m32
  ARITHMETIC -msse2 -mfpmath=sse
  RUN native GOOGLETEST multiarch
  STATIC_RUN environment "Debian 12's glibc copies GLIBC_TUNABLES, at a static program's start, \
with an mmap made through the thread's vDSO pointer before the thread has one")
# Every arm64 processor has them, scalar and vector. Under -L a forked child
# of the tests never reaches its exec; without it qemu takes the loader of
# libc6:arm64, which finds the multiarch libraries.
registru_architecture(arm64 aarch64-linux-gnu aarch64
  UNCALLED "svc|hvc|smc|mrs[[:space:]].*(cnt|rndr|id_|midr|mpidr|revidr|dczid|pm)[a-z0-9_]*"
  WHEN "defined(__aarch64__)" OBJDUMP elf64-littleaarch64
  FUSED "fn?m(add|sub)|fml[as]"
  RUN qemu-aarch64 GOOGLETEST multiarch)
# ARMv7 with VFPv4 has vfma, which rounds once; vmla rounds twice. armel is
# the soft-float ABI, and links a VFP target only with -mfloat-abi=softfp.
registru_architecture(armhf arm-linux-gnueabihf armv7l
  UNCALLED "svc|swi|smc|hvc|mrr?c2?"
  WHEN "defined(__arm__) && defined(__ARM_PCS_VFP)" OBJDUMP elf32-littlearm
  FUSED "vfn?m[as][.]f(32|64)" FMA_TARGET -march=armv7-a -mfpu=vfpv4
  RUN qemu-arm -L /usr/arm-linux-gnueabihf GOOGLETEST source)
registru_architecture(armel arm-linux-gnueabi armv5tel
  UNCALLED "svc|swi|smc|hvc|mrr?c2?"
  WHEN "defined(__arm__) && !defined(__ARM_PCS_VFP)" OBJDUMP elf32-littlearm
  FUSED "vfn?m[as][.]f(32|64)" FMA_TARGET -march=armv7-a -mfpu=vfpv4 -mfloat-abi=softfp
  RUN qemu-arm -L /usr/arm-linux-gnueabi GOOGLETEST source)
# Loongson's gs464, where madd.s is fused: plain MIPS32R2 with -mmadd4 has an
# unfused madd.s even at -ffp-contract=off, which the search would take for a
# fused one. qemu has no Loongson processor, so nothing of it is run.
registru_architecture(mipsel mipsel-linux-gnu mips
  UNCALLED "rdhwr|syscall"
  WHEN "defined(__mips__) && !defined(__mips64) && defined(_MIPSEL)"
  OBJDUMP elf32-tradlittlemips
  FUSED "n?m(add|sub)[.][sd]" FMA_TARGET -march=gs464 -mmadd4
  RUN qemu-mipsel -L /usr/mipsel-linux-gnu GOOGLETEST source)
registru_architecture(mips64el mips64el-linux-gnuabi64 mips64
  UNCALLED "rdhwr|syscall"
  WHEN "defined(__mips64) && defined(_MIPSEL)" OBJDUMP elf64-tradlittlemips
  FUSED "n?m(add|sub)[.][sd]" FMA_TARGET -march=gs464 -mmadd4
  RUN qemu-mips64el -L /usr/mips64el-linux-gnuabi64 GOOGLETEST source)
registru_architecture(ppc64el powerpc64le-linux-gnu ppc64le
  UNCALLED "mftbu?|mfspr[[:space:]].*,(268|269)|sc|scv|darn"
  WHEN "defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)" OBJDUMP elf64-powerpcle
  FUSED "fn?m(add|sub)s?|x[sv]n?m(add|sub)[am][sd]p"
  RUN qemu-ppc64le -L /usr/powerpc64le-linux-gnu GOOGLETEST source)
registru_architecture(s390x s390x-linux-gnu s390x
  UNCALLED "stck[ef]?|svc|stfle|stidp|ecag"
  WHEN "defined(__s390x__)" OBJDUMP elf64-s390
  FUSED "m[as][ed]br?|w?fn?m[as][sd]b"
  RUN qemu-s390x -L /usr/s390x-linux-gnu GOOGLETEST source)
registru_architecture(riscv64 riscv64-linux-gnu riscv64
  UNCALLED "rd(time|cycle|instret)h?|csrr[a-z]*[[:space:]].*(time|cycle|instret|seed)[a-z]*|ecall"
  WHEN "defined(__riscv) && __riscv_xlen == 64" OBJDUMP elf64-littleriscv
  FUSED "fn?m(add|sub)[.][sd]"
  RUN qemu-riscv64 -L /usr/riscv64-linux-gnu GOOGLETEST source)
# Debian's ports. The 68881's extended precision holds a product in 80 bits,
# as the x87 does (-ffloat-store would leave the evaluation method at 2): the
# 68040 and 68060 round each operation to single precision, with fsmul and
# fsadd, so the programs need one of them. Neither has a fused multiply-add.
registru_architecture(m68k m68k-linux-gnu m68k
  UNCALLED trap
  WHEN "defined(__m68k__)" OBJDUMP elf32-m68k FUSED none ARITHMETIC -m68040
  RUN qemu-m68k -L /usr/m68k-linux-gnu GOOGLETEST source)
# Big-endian, with the ELFv1 ABI, whose code labels start with a dot.
registru_architecture(ppc64 powerpc64-linux-gnu ppc64
  UNCALLED "mftbu?|mfspr[[:space:]].*,(268|269)|sc|scv|darn"
  WHEN "defined(__powerpc64__) && defined(__BIG_ENDIAN__)" OBJDUMP elf64-powerpc
  FUSED "fn?m(add|sub)s?|x[sv]n?m(add|sub)[am][sd]p"
  RUN qemu-ppc64 -L /usr/powerpc64-linux-gnu GOOGLETEST source)
registru_architecture(powerpc powerpc-linux-gnu ppc
  UNCALLED "mftbu?|mfspr[[:space:]].*,(268|269)|sc|scv|darn"
  WHEN "defined(__powerpc__) && !defined(__powerpc64__)" OBJDUMP elf32-powerpc
  FUSED "fn?m(add|sub)s?"
  RUN qemu-ppc -L /usr/powerpc-linux-gnu GOOGLETEST source)
# PA-RISC 2.0 has them; Debian's default, 1.1, has not.
registru_architecture(hppa hppa-linux-gnu parisc
  UNCALLED "mfctl|ble[[:space:]].*sr2.*"
  WHEN "defined(__hppa__)" OBJDUMP elf32-hppa-linux
  FUSED "fmpyn?fadd,(sgl|dbl)" FMA_TARGET -march=2.0
  RUN qemu-hppa -L /usr/hppa-linux-gnu GOOGLETEST source)
# No Alpha has a fused multiply-add; Debian's g++ gives -mieee already.
registru_architecture(alpha alpha-linux-gnu alpha
  UNCALLED "rpcc|callsys|call_pal"
  WHEN "defined(__alpha__)" OBJDUMP elf64-alpha FUSED none
  RUN qemu-alpha -L /usr/alpha-linux-gnu GOOGLETEST source
  STATIC_RUN none "Debian 12's qemu-alpha faults in the start of every static program")
# From the SPARC T4 on.
registru_architecture(sparc64 sparc64-linux-gnu sparc64
  UNCALLED "rd[[:space:]]+%(s?tick|asr[0-9]+).*|ta"
  WHEN "defined(__sparc__) && defined(__arch64__)" OBJDUMP elf64-sparc
  FUSED "fn?m(add|sub)[sd]" FMA_TARGET -mcpu=niagara4
  RUN qemu-sparc64 -L /usr/sparc64-linux-gnu GOOGLETEST source)
# mipsel's and mips64el's big-endian twins, with their target.
registru_architecture(mips mips-linux-gnu ""
  UNCALLED "rdhwr|syscall"
  WHEN "defined(__mips__) && !defined(__mips64) && defined(_MIPSEB)"
  OBJDUMP elf32-tradbigmips
  FUSED "n?m(add|sub)[.][sd]" FMA_TARGET -march=gs464 -mmadd4
  RUN qemu-mips -L /usr/mips-linux-gnu GOOGLETEST source)
registru_architecture(mips64 mips64-linux-gnuabi64 ""
  UNCALLED "rdhwr|syscall"
  WHEN "defined(__mips64) && defined(_MIPSEB)" OBJDUMP elf64-tradbigmips
  FUSED "n?m(add|sub)[.][sd]" FMA_TARGET -march=gs464 -mmadd4
  RUN qemu-mips64 -L /usr/mips64-linux-gnuabi64 GOOGLETEST source)
# amd64's ILP32 ABI, whose programs need a kernel built for them.
registru_architecture(x32 x86_64-linux-gnux32 ""
  UNCALLED "rdtscp?|rdpid|rdpmc|cpuid|rdrand|rdseed|xgetbv|syscall|sysenter|int"
  WHEN "defined(__x86_64__) && defined(__ILP32__)" OBJDUMP elf32-x86-64
  FUSED "vfn?m(add|sub)[a-z0-9]*" FMA_TARGET -march=x86-64-v3 SELECT -mx32
  RUN none "this kernel runs no x32 program, and qemu-x86_64 refuses them"
  GOOGLETEST source PACKAGE g++-x86-64-linux-gnux32)
registru_architecture(sh4 sh4-linux-gnu sh4
  UNCALLED trapa
  WHEN "defined(__sh__)" OBJDUMP elf32-sh-linux FUSED fmac
  RUN none "Debian 12's qemu-sh4 dies starting its C library, before any system call"
  GOOGLETEST source)

# Run as a script: a line for each row, its name, triplet, the command that
# runs its programs here (or none), where its GoogleTest comes from and its
# compiler's package, for .ci/run.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(name IN LISTS REGISTRU_ARCHITECTURES)
    list(GET REGISTRU_ARCHITECTURE_${name}_RUN 0 runner)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${name}
      ${REGISTRU_ARCHITECTURE_${name}_TRIPLET} ${runner} ${REGISTRU_ARCHITECTURE_${name}_GOOGLETEST}
      ${REGISTRU_ARCHITECTURE_${name}_PACKAGE})
  endforeach()
  return()
endif()

# registru_detect_architecture(): the row of the architecture the build is
# for, read from the compiler's own macros in one compile, so that a
# toolchain file, a --target or an -m32 all count. Sets REGISTRU_ARCH to its
# name and REGISTRU_ARCH_<FIELD> to each of its fields; both empty for an
# architecture the table does not know. The compile fails where the WHEN of
# two rows hold, so that no row's place in the table decides.
function(registru_detect_architecture)
  set(chain "")
  set(overlaps "")
  set(earlier "")
  foreach(name IN LISTS REGISTRU_ARCHITECTURES)
    set(when "${REGISTRU_ARCHITECTURE_${name}_WHEN}")
    string(APPEND chain "#elif ${when}\n#define REGISTRU_ARCH \"${name}\"\n")
    foreach(other IN LISTS earlier)
      string(APPEND overlaps "#if (${REGISTRU_ARCHITECTURE_${other}_WHEN}) && (${when})\n"
        "#error the WHEN of the rows ${other} and ${name} both hold for this target\n#endif\n")
    endforeach()
    list(APPEND earlier ${name})
  endforeach()
  string(CONCAT source "${overlaps}"
    "#if 0\n${chain}#else\n#define REGISTRU_ARCH \"\"\n#endif\n"
    "const char* marker = \"registru-architecture=\" REGISTRU_ARCH;\n"
    "int main() { return marker[0]; }\n")
  set(program ${CMAKE_BINARY_DIR}/CMakeFiles/registru_architecture.bin)
  try_compile(built SOURCE_FROM_CONTENT registru_architecture.cpp "${source}" NO_CACHE
    COPY_FILE ${program} OUTPUT_VARIABLE log)
  if(NOT built)
    string(REGEX MATCH "the WHEN of the rows [a-z0-9]+ and [a-z0-9]+ both hold" overlap "${log}")
    if(overlap)
      message(FATAL_ERROR "cmake/architectures.cmake: ${overlap} for the build's target")
    endif()
    message(FATAL_ERROR "Cannot compile a program to find the build's architecture:\n${log}")
  endif()
  file(STRINGS ${program} marker REGEX "registru-architecture=")
  string(REGEX MATCH "registru-architecture=([a-z0-9]*)" marker "${marker}")
  set(name "${CMAKE_MATCH_1}")
  set(REGISTRU_ARCH "${name}" PARENT_SCOPE)
  foreach(field TRIPLET UNAME WHEN OBJDUMP FUSED UNCALLED GOOGLETEST PACKAGE FMA_TARGET SELECT
      ARITHMETIC RUN STATIC_RUN)
    set(REGISTRU_ARCH_${field} "${REGISTRU_ARCHITECTURE_${name}_${field}}" PARENT_SCOPE)
  endforeach()
endfunction()

# registru_host_architecture(VARIABLE): VARIABLE is the name of the row of
# the machine that configures, the one whose UNAME is its `uname -m`, or
# empty where none is.
function(registru_host_architecture variable)
  set(host "")
  foreach(name IN LISTS REGISTRU_ARCHITECTURES)
    if(CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL REGISTRU_ARCHITECTURE_${name}_UNAME)
      set(host ${name})
    endif()
  endforeach()
  set(${variable} "${host}" PARENT_SCOPE)
endfunction()
