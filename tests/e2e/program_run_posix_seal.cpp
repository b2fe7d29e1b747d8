// The seal of a run on Linux: a mount namespace of its own, made by the child
// before its exec, in which every mount is read-only but the run's working
// folder, the paths it is given to write, and the folders of its own put
// over its home, its temporary folder and /dev/shm. Each of those must stay
// empty: a file written anywhere else fails, and one written there is seen.
//
// A folder that holds the working folder (a build under the home or /tmp)
// is not covered, as the program would no longer be seen: it stays
// read-only, like the rest.

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): POSIX declares kill there
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "program_run.h"
#include "program_run_posix.h"

namespace program_run::posix {

namespace {

namespace fs = std::filesystem;

// The flags of a mount that a remount must keep, from its options: in a
// user namespace, those of the mounts it was handed are locked.
unsigned long kept(const char* options) {
    struct Flag {
        const char* name;
        unsigned long flag;
    };
    static constexpr std::array<Flag, 6> kFlags = {{
        {"nosuid", MS_NOSUID},
        {"nodev", MS_NODEV},
        {"noexec", MS_NOEXEC},
        {"noatime", MS_NOATIME},
        {"nodiratime", MS_NODIRATIME},
        {"relatime", MS_RELATIME},
    }};
    unsigned long flags = 0;
    for (const char* option = options; *option != '\0';) {
        const std::size_t length = std::strcspn(option, ",");
        for (const Flag& each : kFlags) {
            if (std::strncmp(option, each.name, length) == 0 && each.name[length] == '\0') {
                flags |= each.flag;
            }
        }
        option += length;
        option += *option == ',' ? 1 : 0;
    }
    return flags;
}

// Copies `table`'s bytes from `from` to `to` to `out` and on, undoing the
// octal in which the mount table writes a space, tab, newline and backslash
// of a path, and a null after them; says where `out` is then. Each byte is
// written where one has been read already.
std::size_t unescapedAt(char* table, std::size_t from, std::size_t to, std::size_t out) {
    const auto digit = [&](std::size_t i) { return table[i] >= '0' && table[i] <= '7'; };
    for (std::size_t at = from; at < to; ++at) {
        if (table[at] == '\\' && at + 3 < to && digit(at + 1) && digit(at + 2) && digit(at + 3)) {
            table[out++] = static_cast<char>(((table[at + 1] - '0') << 6) |
                                             ((table[at + 2] - '0') << 3) | (table[at + 3] - '0'));
            at += 3;
        } else {
            table[out++] = table[at];
        }
    }
    table[out++] = '\0';
    return out;
}

// Rewrites the mount table `table`, `size` bytes of /proc/self/mountinfo, in
// place into a record a mount: its point, then its options, each ending in a
// null; says how many bytes the records take. By plain loops alone, as a
// child may.
std::size_t compacted(char* table, std::size_t size) {
    std::size_t out = 0;
    for (std::size_t line = 0; line < size;) {
        std::size_t lineEnd = line;
        while (lineEnd < size && table[lineEnd] != '\n') {
            ++lineEnd;
        }
        // The fields: id, parent, device, root, point, options, ...
        std::array<std::size_t, 6> field{};
        std::array<std::size_t, 6> fieldEnd{};
        std::size_t found = 0;
        for (std::size_t at = line; at < lineEnd && found < field.size(); ++found) {
            field.at(found) = at;
            while (at < lineEnd && table[at] != ' ') {
                ++at;
            }
            fieldEnd.at(found) = at;
            at += at < lineEnd ? 1 : 0;
        }
        if (found == field.size() && fieldEnd[4] > field[4]) {
            out = unescapedAt(table, field[4], fieldEnd[4], out);
            out = unescapedAt(table, field[5], fieldEnd[5], out);
        }
        line = lineEnd + 1;
    }
    return out;
}

// Calls `each(point, flags)` for each mount point of records that
// compacted() wrote, `size` bytes, once a point: for the last mount listed
// there, which is on top. Stops where `each` is false, and says whether none
// was.
template <typename Each>
bool eachMount(const char* records, std::size_t size, Each each) {
    const auto next = [&](const char* record) {
        record += std::strlen(record) + 1;
        return record + std::strlen(record) + 1;
    };
    const char* end = records + size;
    for (const char* record = records; record < end; record = next(record)) {
        bool onTop = true;
        for (const char* later = next(record); later < end && onTop; later = next(later)) {
            onTop = std::strcmp(later, record) != 0;
        }
        if (onTop && !each(record, kept(record + std::strlen(record) + 1))) {
            return false;
        }
    }
    return true;
}

// Each mount point this process sees now, once, in the order the system
// lists them, parents first, with its flags; `bytes`, the table's size.
std::vector<Seal::Mount> mountsNow(std::size_t& bytes) {
    std::ifstream info("/proc/self/mountinfo");
    std::string table{std::istreambuf_iterator<char>(info), std::istreambuf_iterator<char>()};
    bytes = table.size();
    std::vector<Seal::Mount> found;
    eachMount(table.data(), compacted(table.data(), table.size()),
              [&](const char* point, unsigned long flags) {
                  found.push_back({point, flags});
                  return true;
              });
    return found;
}

// Whether `path` is `folder` or lies under it; both canonical.
bool within(const std::string& path, const std::string& folder) {
    return path == folder || folder == "/" ||
           (path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// The flags of the mount `path` lies on, of `mounts`.
unsigned long flagsOf(const std::vector<Seal::Mount>& mounts, const std::string& path) {
    std::size_t longest = 0;
    unsigned long flags = 0;
    for (const Seal::Mount& mount : mounts) {
        if (within(path, mount.path) && mount.path.size() >= longest) {
            longest = mount.path.size();
            flags = mount.flags;
        }
    }
    return flags;
}

// The folders a run has its own of, by what they stand for: the home of the
// tests' user, its temporary folder (TMPDIR, and /tmp, where a program may
// write whatever TMPDIR says) and /dev/shm. Each
// costs the run a mount, whose end takes some milliseconds: the others, such
// as /var/tmp, are read-only.
std::vector<std::pair<std::string, std::string>> coverable() {
    std::vector<std::pair<std::string, std::string>> targets;
    const char* home = std::getenv("HOME");  // NOLINT(concurrency-mt-unsafe): read, never set
    if (home == nullptr || home[0] != '/') {
        const passwd* user = getpwuid(geteuid());  // NOLINT(concurrency-mt-unsafe): as above
        home = user == nullptr ? nullptr : user->pw_dir;
    }
    if (home != nullptr) {
        targets.emplace_back("home", home);
    }
    const char* tmpdir = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe): as above
    if (tmpdir != nullptr && tmpdir[0] == '/') {
        targets.emplace_back("tmp", tmpdir);
    }
    targets.emplace_back("tmp", "/tmp");
    targets.emplace_back("shm", "/dev/shm");
    return targets;
}

// Of those, the ones a run that may write `paths` (canonical) has of its
// own: each that is a folder, not the root, once, and holds none of
// `paths`, whose own folder it would hide. By what they stand for, canonical.
std::vector<std::pair<std::string, std::string>> covered(const std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, std::string>> targets;
    for (const auto& [what, target] : coverable()) {
        std::error_code error;
        const std::string canonical = fs::canonical(target, error).string();
        if (error || !fs::is_directory(canonical) || canonical == "/") {
            continue;
        }
        bool holdsOne = false;
        for (const std::string& path : paths) {
            holdsOne = holdsOne || within(path, canonical);
        }
        for (const auto& other : targets) {
            holdsOne = holdsOne || other.second == canonical;
        }
        if (!holdsOne) {
            targets.emplace_back(what, canonical);
        }
    }
    return targets;
}

// The folder of this process's own that a run's folder `what` stands for
// (home, tmp, shm): one for all its runs, one after another, as each leaves
// it empty, in a working folder that goes when the process ends. Made once,
// as on a loaded machine making and removing a folder takes milliseconds.
std::string coverFolder(const std::string& what) {
    static const WorkingFolder folders;
    const fs::path folder = fs::absolute(folders.path() / what);
    fs::create_directories(folder);
    return folder.string();
}

// Writes `text` into the file `path`, as a child may: by system calls alone.
bool writeFile(const char* path, const std::string& text) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// In a child: seals it, all read-only, and tries to make a folder beside its
// own, writing to `fd` 0 where that fails as it should, or the errno.
[[noreturn]] void probeChild(const Seal& seal, int fd) {
    int error = errno = 0;
    if (seal.apply()) {
        error = mkdir("program-run-seal-probe", 0700) == 0 ? EEXIST : errno;
        error = error == EROFS ? 0 : error;
    } else {
        error = errno;
    }
    static_cast<void>(write(fd, &error, sizeof error));
    _exit(0);
}

}  // namespace

std::optional<std::string> probeSeal() {
    // No folder of its own, which would cost the probe a mount.
    const Seal seal("", {});
    Pipe said;
    const pid_t child = fork();
    if (child < 0) {
        fail("fork");
    }
    if (child == 0) {
        probeChild(seal, said.write.get());
    }
    said.write.reset();
    // The child is killed, and reaped, however the wait ends: once it has
    // written, it is ending anyway.
    struct Reaped {
        pid_t pid;
        explicit Reaped(pid_t pid) : pid(pid) {}
        Reaped(const Reaped&) = delete;
        Reaped& operator=(const Reaped&) = delete;
        ~Reaped() {
            kill(pid, SIGKILL);
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    };
    const Reaped reaped(child);
    awaitChild(said.read.get(), "probe the seal");
    int error = ENOSYS;
    ssize_t n = 0;
    while ((n = read(said.read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (error == EEXIST) {
        std::error_code ignored;
        fs::remove("program-run-seal-probe", ignored);
        return "a sealed run could write beside its working folder";
    }
    if (n != sizeof error || error != 0) {
        return "no mount namespace can be had here: " + std::generic_category().message(error);
    }
    return std::nullopt;
}

Seal::Seal(const std::string& folder, const std::vector<std::string>& writable) {
    if (geteuid() != 0) {
        userNamespace = true;
        uidMap = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1\n";
        gidMap = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1\n";
    }
    // Room for the child to read the table into, as it may grow meanwhile.
    constexpr std::size_t kLeast = std::size_t{64} * 1024;
    std::size_t bytes = 0;
    const std::vector<Mount> mounts = mountsNow(bytes);
    table.resize(std::max(kLeast, 2 * bytes));
    if (folder.empty()) {
        return;
    }
    const std::string work = fs::canonical(folder).string();
    open.push_back({work, flagsOf(mounts, work)});
    for (const std::string& path : writable) {
        const std::string canonical = fs::canonical(path).string();
        open.push_back({canonical, flagsOf(mounts, canonical)});
    }
    std::vector<std::string> paths;
    paths.reserve(open.size());
    for (const Mount& path : open) {
        paths.push_back(path.path);
    }
    for (const auto& [what, target] : covered(paths)) {
        const std::string source = coverFolder(what);
        covers.push_back({source, target, flagsOf(mounts, source)});
    }
}

Seal::~Seal() {
    for (const Cover& cover : covers) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(cover.source, ignored)) {
            fs::remove_all(entry.path(), ignored);
        }
    }
}

bool Seal::apply() const {
    if (userNamespace) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
            !writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", uidMap) || !writeFile("/proc/self/gid_map", gidMap)) {
            return false;
        }
    } else if (unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    // Nothing done here reaches the tests' own mounts, and nothing mounted
    // or unmounted outside reaches this namespace from now on: the mounts to
    // make read-only are read only now. Read before, a mount that another
    // process ends in between (a root being set up for a package build, say)
    // would fail the remount with EINVAL, or ENOENT where its folder has gone.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    std::size_t size = 0;
    if (!readTable(size)) {
        return false;
    }
    // A mount whose point this namespace cannot reach (a FUSE file system
    // of another process's, below which a path no longer resolves) cannot
    // be written through by the run either: it is passed over.
    const auto readOnly = [](const char* point, unsigned long flags) {
        return mount(nullptr, point, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | flags, nullptr) ==
                   0 ||
               errno == ENOENT;
    };
    // A bind mount of a read-only one is read-only too, until remounted.
    const auto writableAt = [](const std::string& source, const std::string& target,
                               unsigned long flags) {
        return mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | flags, nullptr) == 0;
    };
    return eachMount(table.data(), compacted(table.data(), size), readOnly) &&
           std::all_of(
               open.begin(), open.end(),
               [&](const Mount& each) { return writableAt(each.path, each.path, each.flags); }) &&
           std::all_of(covers.begin(), covers.end(), [&](const Cover& cover) {
               return writableAt(cover.source, cover.target, cover.flags);
           });
}

bool Seal::readTable(std::size_t& size) const {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): POSIX declares open variadic
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    size = 0;
    ssize_t n = 1;
    while (n != 0 && size < table.size()) {
        n = ::read(fd, table.data() + size, table.size() - size);
        if (n > 0) {
            size += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    // Read to its end; or an error, or no room left for the rest.
    const int error = n < 0 ? errno : EOVERFLOW;
    close(fd);
    if (n != 0) {
        errno = error;
    }
    return n == 0;
}

std::vector<std::string> Seal::left() const {
    std::vector<std::string> names;
    for (const Cover& cover : covers) {
        for (const auto& entry : fs::directory_iterator(cover.source)) {
            names.push_back((fs::path(cover.target) / entry.path().filename()).string());
        }
    }
    return names;
}

}  // namespace program_run::posix

namespace program_run {

std::vector<std::string> coveredFolders() {
    // Any working folder of a run is one in the current folder.
    const std::string folder = (std::filesystem::current_path() / "program-run-").string();
    // A kind is covered where each of its folders is: none holds the runs'.
    std::vector<std::string> holding;
    for (const auto& [what, target] : posix::coverable()) {
        std::error_code error;
        const std::string kindFolder = std::filesystem::canonical(target, error).string();
        const std::string& runs = folder;
        if (!error && kindFolder != "/" && posix::within(runs, kindFolder)) {
            holding.push_back(what);
        }
    }
    std::vector<std::string> kinds;
    for (const auto& [what, target] : posix::covered({folder})) {
        if (std::find(holding.begin(), holding.end(), what) == holding.end() &&
            std::find(kinds.begin(), kinds.end(), what) == kinds.end()) {
            kinds.push_back(what);
        }
    }
    return kinds;
}

std::optional<std::string> sealUnavailable() {
    static const std::optional<std::string> reason = posix::probeSeal();
    return reason;
}

}  // namespace program_run
