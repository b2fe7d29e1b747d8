// Runs a program with every write to its standard output failing, with the
// error its first argument names:
//
//     write_fails NAME PROGRAM [ARGUMENT...]
//
// A seccomp filter, which the program inherits through exec, makes each
// write, writev, pwrite64, pwritev and pwritev2 to file descriptor 1 fail
// with the error NAME names (EAGAIN, ENOSPC, ...), as a full disk, a broken
// connection or a non-blocking pipe would, and lets every other call
// through. The kernel applies it however the call reaches it: a library
// preloaded in front of write would not see the C library's own stdio,
// which calls its internal alias of write, nor a program linked statically.
// A failed call ends the run with status 125; a program that cannot be
// started, 127.
//
// The filter and the program are of one ABI, as one compiler builds both:
// it checks the numbers of that ABI's calls alone. Under an emulator that
// ABI is this machine's, not the emulated program's: the filter fails the
// emulator's own calls, and the emulator hands the error on in the numbering
// of the program's system, which on alpha, hppa, mips and sparc is not that
// of x86-64 or arm64 (EAGAIN is 11 on those, 35 on alpha, and 35 is EDEADLK
// on x86-64). So the error comes by name, and is numbered here, by this
// machine's C library.

#include <asm/unistd.h>
#include <linux/bpf_common.h>
#include <linux/filter.h>
#include <linux/prctl.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kFailed = 125;

sock_filter statement(unsigned short code, unsigned int k) { return {code, 0, 0, k}; }

sock_filter jumpIfEqual(unsigned int k, unsigned char ifEqual, unsigned char otherwise) {
    return {BPF_JMP | BPF_JEQ | BPF_K, ifEqual, otherwise, k};
}

// The calls that write to a file descriptor given as their first argument.
const std::vector<unsigned int> kWrites = {
    __NR_write,    __NR_writev,
#ifdef __NR_pwrite64
    __NR_pwrite64,
#endif
#ifdef __NR_pwritev
    __NR_pwritev,
#endif
#ifdef __NR_pwritev2
    __NR_pwritev2,
#endif
};

// The filter: each call of kWrites whose first argument is 1 fails with
// `error`; every other call goes through.
std::vector<sock_filter> failingWrites(unsigned int error) {
    // The low half of the first argument, a 64-bit field.
    constexpr unsigned int kFirstArgument =
        offsetof(seccomp_data, args) + (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);
    const auto count = static_cast<unsigned char>(kWrites.size());
    std::vector<sock_filter> filter = {
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (unsigned char i = 0; i < count; ++i) {
        // To the check of the argument, past the other calls and the allow.
        filter.push_back(jumpIfEqual(kWrites[i], static_cast<unsigned char>(count - i), 0));
    }
    filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kFirstArgument));
    filter.push_back(jumpIfEqual(1, 0, 1));
    filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)));
    filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return filter;
}

// The number of the error `name` names, as this machine's C library gives
// it (the name of an alias, EWOULDBLOCK, is not known); 0 for none. It
// looks up to 4095, the largest error the kernel lets a filter return.
int errorNamed(const char* name) {
    constexpr int kLargestError = 4095;
    for (int error = 1; error <= kLargestError; ++error) {
        // NOLINTNEXTLINE(misc-include-cleaner): a GNU function, which <cstring> declares
        const char* known = strerrorname_np(error);
        if (known != nullptr && std::strcmp(known, name) == 0) {
            return error;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        static_cast<void>(std::fputs("usage: write_fails NAME PROGRAM [ARGUMENT...]\n", stderr));
        return kFailed;
    }
    const int error = errorNamed(argv[1]);
    if (error == 0) {
        static_cast<void>(std::fputs("write_fails: no error is named ", stderr));
        static_cast<void>(std::fputs(argv[1], stderr));
        static_cast<void>(std::fputs("\n", stderr));
        return kFailed;
    }
    std::vector<sock_filter> filter = failingWrites(static_cast<unsigned int>(error));
    const sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
    // A process may set a filter without privileges once it can gain none.
    // NOLINTBEGIN(cppcoreguidelines-pro-type-vararg): prctl is variadic
    const bool set = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                     prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    // NOLINTEND(cppcoreguidelines-pro-type-vararg)
    if (!set) {
        std::perror("write_fails: cannot set the seccomp filter");
        return kFailed;
    }
    execvp(argv[2], argv + 2);  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    std::perror("write_fails: cannot start the program");
    return 127;
}
