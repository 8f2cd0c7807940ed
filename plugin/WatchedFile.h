// A file the plugin reads at start-up and watches while the game runs
// (aimingSets.dat, AimingPlugin.ini): when to read it again, at the cost of a
// glance, and the read itself. The files keep only their parsing, applying
// and logging.
//
// The glance is one query of the file's size, times and attributes
// (GetFileAttributesExW), about 6 to 11 microseconds under Wine. (A folder
// change notification costs less on a quiet frame, but under Wine it makes
// every save in the folder cost about 0.2 ms more, on the frame that reads
// the save and on the one after; the query does not.) Two saves of the same
// size within one tick of the file system's clock (FAT keeps two seconds,
// NTFS about 16 ms) leave the same stamp, so a file whose last write lies
// within one tick of now is read on every glance until that tick has passed.
// And the file is read at least once a second, whatever the stamp says.
//
// The read opens the file in every sharing mode (an editor may write,
// replace or delete it while the game holds it open for the length of one
// read), reads only a file on a disk, and at most the caller's capacity. A
// read that another program's hold refused (an editor saving) is made again
// on the next frame rather than at the next change; so is one the caller
// found half-written (ReadAgain).
#pragma once

#include <cstddef>

#include "plugin/PluginPaths.h"

namespace plugin {

class WatchedFile {
public:
    // Watches the file at `path`, looking at its stamp every `glanceMs`
    // milliseconds (0: on every frame). Called before the first read.
    void Start(const wchar_t* path, unsigned glanceMs = 0);
    bool Started() const { return path_ != nullptr; }
    // True when the file is to be read now: its stamp changed, it was
    // written within the last tick of its file system's clock (or is dated
    // ahead of this clock, for a second), the last read asked for another
    // try, or a second has gone by since the last read. Allocates nothing.
    bool ReadDue();

    // What one read found.
    struct Contents {
        unsigned long openError = 0;  // the file could not be opened: GetLastError()
        bool notRegular = false;      // opened, but not a file on a disk: not read
        bool read = false;            // the file was read: `size` bytes
        std::size_t size = 0;
        // No file there to read: none, its folder gone, or something that is
        // not a file in its place.
        bool Gone() const;
        // Not read for a reason that passes: another program holds the file,
        // or (a few times in a row) refuses access while it replaces it.
        bool Passing() const { return passing_; }

    private:
        friend class WatchedFile;
        bool passing_ = false;
    };
    // Reads the file into `bytes` (at most `capacity`); a read that a
    // passing hold refused is tried again on the next frame.
    Contents Read(char* bytes, std::size_t capacity);
    // What the last read gave may be half of a save: read again on the next
    // frame, whatever the stamp says.
    void ReadAgain() { again_ = true; }

private:
    const wchar_t* path_ = nullptr;
    unsigned glanceMs_ = 0;
    unsigned long long lastGlance_ = 0;        // GetTickCount64 at the last glance
    unsigned long long tick_ = 20 * 10000ull;  // the file system's time step, in 100 ns units
    alignas(8) unsigned char stamp_[40] = {};  // a WIN32_FILE_ATTRIBUTE_DATA, as last seen
    bool again_ = false;
    unsigned long long lastRead_ = 0;   // GetTickCount64 at the last read
    unsigned long long stampSeen_ = 0;  // ... when the stamp was first seen as it is
    // Reads in a row that found the file's access denied: the first few are
    // tried again on the next frame, the rest once a second.
    static constexpr int kDeniedRetries = 3;
    int deniedInARow_ = 0;
};

}  // namespace plugin
