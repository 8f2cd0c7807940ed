#include "plugin/WatchedFile.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "plugin/PluginPaths.h"
#include "settings/SettingsFile.h"

namespace plugin {

namespace {

static_assert(sizeof(WIN32_FILE_ATTRIBUTE_DATA) <= 40, "the stamp buffer holds a WIN32_FILE_ATTRIBUTE_DATA");

constexpr unsigned long long kSafetyNetMs = 1000;

unsigned long long Ticks(const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The stamp of the file at `path`, all zero when there is none. The last
// access time is left out: reading the file moves it.
WIN32_FILE_ATTRIBUTE_DATA StampOf(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA stamp;
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &stamp)) std::memset(&stamp, 0, sizeof stamp);
    stamp.ftLastAccessTime = FILETIME{};
    return stamp;
}

}  // namespace

void WatchedFile::Start(const wchar_t* path, unsigned glanceMs) {
    path_ = path;
    glanceMs_ = glanceMs;
    const WIN32_FILE_ATTRIBUTE_DATA stamp = StampOf(path);
    std::memcpy(stamp_, &stamp, sizeof stamp);
    again_ = false;
    lastRead_ = stampSeen_ = lastGlance_ = GetTickCount64();
    // FAT keeps write times to two seconds; other file systems to the
    // system's timer tick, about 16 ms (20 ms leaves room).
    // The volume's path, in one buffer for every watched file: each is
    // started once, at start-up, on the game's loading thread.
    static wchar_t volume[kPathCapacity];
    wchar_t system[MAX_PATH + 1] = {};
    if (GetVolumePathNameW(path, volume, kPathCapacity) &&
        GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, system, MAX_PATH + 1) &&
        std::wcsncmp(system, L"FAT", 3) == 0)
        tick_ = 2000 * 10000ull;
}

bool WatchedFile::ReadDue() {
    const unsigned long long ticks = GetTickCount64();
    if (again_ || ticks - lastRead_ >= kSafetyNetMs) return true;
    if (ticks - lastGlance_ < glanceMs_) return false;
    lastGlance_ = ticks;
    const WIN32_FILE_ATTRIBUTE_DATA now = StampOf(path_);
    const bool changed = std::memcmp(&now, stamp_, sizeof now) != 0;
    std::memcpy(stamp_, &now, sizeof now);
    if (changed) {
        stampSeen_ = ticks;
        return true;
    }
    // Written within the last tick: a second save of the same size may hide
    // behind the same stamp. A stamp ahead of this clock (a share with
    // another clock, a clock set back, a file dated in the future) counts as
    // recent for one second after it was first seen, then it is trusted.
    FILETIME clock;
    GetSystemTimeAsFileTime(&clock);
    const unsigned long long written = Ticks(now.ftLastWriteTime), time = Ticks(clock);
    if (written == 0) return false;
    if (written > time) return ticks - stampSeen_ < kSafetyNetMs;
    return time - written < tick_;
}

bool WatchedFile::Contents::Gone() const {
    return notRegular || openError == ERROR_FILE_NOT_FOUND || openError == ERROR_PATH_NOT_FOUND;
}

WatchedFile::Contents WatchedFile::Read(char* bytes, std::size_t capacity) {
    Contents contents;
    HANDLE file = CreateFileW(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        contents.openError = GetLastError();
    } else {
        // A pipe or a device in the file's place is not read (a folder does
        // not open without FILE_FLAG_BACKUP_SEMANTICS at all).
        contents.notRegular = GetFileType(file) != FILE_TYPE_DISK;
        if (!contents.notRegular) {
            contents.size = settings::ReadUpTo(bytes, capacity, [file](char* into, std::size_t room) -> std::size_t {
                DWORD got = 0;
                return ReadFile(file, into, static_cast<DWORD>(room), &got, nullptr) ? got : 0;
            });
            contents.read = true;
        }
        CloseHandle(file);
    }
    // Another program holding the file (an editor saving it) lets go soon:
    // try again on the next frame rather than wait for the next change.
    // Access denied passes too while an editor replaces the file, but not
    // for a file the player may not read: after a few frames in a row it
    // waits for the once-a-second read like any other failure.
    const bool held = contents.openError == ERROR_SHARING_VIOLATION || contents.openError == ERROR_LOCK_VIOLATION;
    deniedInARow_ = contents.openError == ERROR_ACCESS_DENIED ? deniedInARow_ + 1 : 0;
    contents.passing_ = held || (deniedInARow_ > 0 && deniedInARow_ <= kDeniedRetries);
    again_ = contents.passing_;
    lastRead_ = GetTickCount64();
    return contents;
}

}  // namespace plugin
