// The streams of a run on Windows: the pipes it writes on, read without ever
// waiting on them, and the file its standard output may go to, read back
// after it.

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "program_run.h"
#include "program_run_windows.h"

namespace program_run::windows {

bool Streams::open() const {
    return std::any_of(pipes.begin(), pipes.end(), [](const Stream& s) { return s.open; });
}

// Stops at the first stream past the limit, leaving later ones unread in this pass. A stream
// already marked as ended is skipped, so its pipe is not looked at again.
bool Streams::read() {
    for (Stream& stream : pipes) {
        if (stream.open && !readSome(stream)) {
            return false;
        }
    }
    return true;
}

bool Streams::readSome(Stream& stream) {
    std::array<char, 4096> buffer{};
    for (;;) {
        DWORD available = 0;
        // ReadFile would wait on an empty pipe that still has a writer, so the pipe is peeked
        // first. A broken pipe is reported only once its remaining bytes are drained, so nothing
        // written before the end is lost.
        if (PeekNamedPipe(stream.pipe, nullptr, 0, nullptr, &available, nullptr) == 0) {
            if (GetLastError() != ERROR_BROKEN_PIPE) {
                fail("PeekNamedPipe");
            }
            stream.open = false;
            return true;
        }
        if (available == 0) {
            return true;
        }
        DWORD n = 0;
        // With 10000 bytes waiting, the loop reads 4096, 4096 and 1808, then peeks again.
        const DWORD wanted = std::min(available, static_cast<DWORD>(buffer.size()));
        if (ReadFile(stream.pipe, buffer.data(), wanted, &n, nullptr) == 0) {
            fail("ReadFile");
        }
        stream.text->append(buffer.data(), n);
        // Exactly kByteLimit bytes still pass; the text may exceed the limit by at most one
        // buffer.
        if (stream.text->size() > kByteLimit) {
            return false;
        }
    }
}

HANDLE temporaryFile(bool writable) {
    std::vector<char> folder(MAX_PATH + 1);
    std::vector<char> name(MAX_PATH + 1);
    if (GetTempPathA(static_cast<DWORD>(folder.size()), folder.data()) == 0 ||
        GetTempFileNameA(folder.data(), "prt", 0, name.data()) == 0) {
        fail("GetTempFileName");
    }
    const DWORD access = GENERIC_READ | DELETE | (writable ? GENERIC_WRITE : 0);
    // GetTempFileName has already created the name as an empty file, so CREATE_ALWAYS opens over
    // it where CREATE_NEW would fail.
    HANDLE file = CreateFileA(
        name.data(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Kept because DeleteFileA may overwrite the last error, which fail reports.
        const DWORD error = GetLastError();
        DeleteFileA(name.data());  // the empty file GetTempFileName made
        SetLastError(error);
        fail("CreateFile " + std::string(name.data()));
    }
    return file;
}

bool grown(HANDLE file) {
    LARGE_INTEGER size{};
    return file != nullptr && GetFileSizeEx(file, &size) != 0 &&
           static_cast<unsigned long long>(size.QuadPart) > kByteLimit;
}

std::string readBack(HANDLE file) {
    // The program's inherited handle shares this file position, so its writes have moved it past
    // the text.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        fail("SetFilePointer");
    }
    std::string text(kByteLimit, '\0');
    DWORD n = 0;
    if (ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) == 0) {
        fail("ReadFile");
    }
    text.resize(n);
    return text;
}

}  // namespace program_run::windows
