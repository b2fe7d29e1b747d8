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
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "program_run.h"
#include "program_run_posix.h"

namespace program_run::posix {

namespace {

namespace fs = std::filesystem;

// A path of /proc/self/mountinfo, whose space, tab, newline and backslash
// are written in octal.
std::string unescaped(const std::string& path) {
    std::string result;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && i + 3 < path.size()) {
            result += static_cast<char>(std::stoi(path.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            result += path[i];
        }
    }
    return result;
}

// The flags of a mount that a remount must keep: in a user namespace, those
// of the mounts it was handed are locked.
unsigned long kept(const std::string& options) {
    static const std::map<std::string, unsigned long> kFlags = {
        {"nosuid", MS_NOSUID},   {"nodev", MS_NODEV},           {"noexec", MS_NOEXEC},
        {"noatime", MS_NOATIME}, {"nodiratime", MS_NODIRATIME}, {"relatime", MS_RELATIME},
    };
    unsigned long flags = 0;
    std::istringstream in(options);
    for (std::string option; std::getline(in, option, ',');) {
        const auto flag = kFlags.find(option);
        if (flag != kFlags.end()) {
            flags |= flag->second;
        }
    }
    return flags;
}

// Each mount point this process sees, once, in the order the system lists
// them, parents first, with its flags. Read once: the tests mount nothing.
const std::vector<Seal::Mount>& mounts() {
    static const std::vector<Seal::Mount> list = [] {
        std::vector<Seal::Mount> found;
        std::ifstream info("/proc/self/mountinfo");
        for (std::string line; std::getline(info, line);) {
            std::istringstream fields(line);
            std::string id;
            std::string parent;
            std::string device;
            std::string root;
            std::string point;
            std::string options;
            fields >> id >> parent >> device >> root >> point >> options;
            point = unescaped(point);
            bool seen = false;
            for (Seal::Mount& mount : found) {
                if (mount.path == point) {
                    mount.flags = kept(options);  // the later one is on top
                    seen = true;
                }
            }
            if (!seen && !point.empty()) {
                found.push_back({point, kept(options)});
            }
        }
        return found;
    }();
    return list;
}

// Whether `path` is `folder` or lies under it; both canonical.
bool within(const std::string& path, const std::string& folder) {
    return path == folder || folder == "/" ||
           (path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

// The flags of the mount `path` lies on.
unsigned long flagsOf(const std::string& path) {
    std::size_t longest = 0;
    unsigned long flags = 0;
    for (const Seal::Mount& mount : mounts()) {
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
    int error = ENOSYS;
    ssize_t n = 0;
    while ((n = read(said.read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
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
    if (folder.empty()) {
        return;
    }
    const std::string work = fs::canonical(folder).string();
    open.push_back({work, flagsOf(work)});
    for (const std::string& path : writable) {
        const std::string canonical = fs::canonical(path).string();
        open.push_back({canonical, flagsOf(canonical)});
    }
    std::vector<std::string> paths;
    for (const Mount& path : open) {
        paths.push_back(path.path);
    }
    for (const auto& [what, target] : covered(paths)) {
        const std::string source = coverFolder(what);
        covers.push_back({source, target, flagsOf(source)});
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
    // Nothing done here reaches the tests' own mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    const auto readOnly = [](const Mount& each) {
        return mount(nullptr, each.path.c_str(), nullptr,
                     MS_BIND | MS_REMOUNT | MS_RDONLY | each.flags, nullptr) == 0;
    };
    // A bind mount of a read-only one is read-only too, until remounted.
    const auto writableAt = [](const std::string& source, const std::string& target,
                               unsigned long flags) {
        return mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | flags, nullptr) == 0;
    };
    return std::all_of(mounts().begin(), mounts().end(), readOnly) &&
           std::all_of(
               open.begin(), open.end(),
               [&](const Mount& each) { return writableAt(each.path, each.path, each.flags); }) &&
           std::all_of(covers.begin(), covers.end(), [&](const Cover& cover) {
               return writableAt(cover.source, cover.target, cover.flags);
           });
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
