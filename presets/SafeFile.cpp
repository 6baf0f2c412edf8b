/*
 * Replaces, reads and tidies up files with an eye to crashes, short writes and odd file types. A
 * replacement goes through a temporary file beside the target, which is written, flushed, closed,
 * measured and then renamed; a failure on the way removes it. The name prefix and suffix tie the
 * parts together: openTemporary builds names from them, and the cleanup deletes only regular files
 * that carry both.
 */
#include "presets/SafeFile.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vltn
{
namespace
{
constexpr const char* temporaryPrefix = ".trell-";
constexpr const char* temporarySuffix = ".tmp";

// A write may take fewer bytes than asked, so the loop advances by what was taken: if 4 of 10
// bytes go out, the next call offers the other 6. A return of 0 counts as failure, because
// retrying might never end.
bool writeAll (int fd, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        data += written;
        numBytes -= (size_t) written;
    }
    return true;
}

// Opens a fresh temporary file beside the target; O_EXCL so a stale file left by a crash is
// never reused or followed through a link.
int openTemporary (const juce::File& folder, juce::File& made)
{
    static int counter = 0;
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        // The process id keeps running instances apart and the counter separates saves within one,
        // as in ".trell-812-3.tmp". The counter rises at each attempt, so a taken name is not
        // tried again.
        made = folder.getChildFile (temporaryPrefix + juce::String ((int) ::getpid()) + "-" + juce::String (++counter) +
                                    temporarySuffix);
        const int fd = ::open (made.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
} // namespace

bool replaceFileAtomically (const juce::File& target, const void* data, size_t numBytes)
{
    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory() || target.isDirectory())
        return false;

    juce::File temporary;
    const int fd = openTemporary (folder, temporary);
    if (fd < 0)
        return false;

    bool ok = writeAll (fd, static_cast<const char*> (data), numBytes);
    // The call stands before "&& ok" so that it runs even after a failed write; for close below,
    // this keeps the descriptor from leaking.
    ok = ::fsync (fd) == 0 && ok;
    ok = ::close (fd) == 0 && ok;

    // The size on disk is checked as well: a write cut short by a quota or a file size limit
    // must never replace a good file.
    struct stat info
    {
    };
    ok = ok && ::stat (temporary.getFullPathName().toRawUTF8(), &info) == 0 && (size_t) info.st_size == numBytes;
    ok = ok && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (!ok)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return false;
    }

    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int dirFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync (dirFd);
        ::close (dirFd);
    }
    return true;
}

bool isTemporaryFileName (const juce::String& fileName)
{
    return fileName.startsWith (temporaryPrefix) && fileName.endsWith (temporarySuffix);
}

void removeStaleTemporaryFiles (const juce::File& folder, int maxAgeSeconds)
{
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return;
    const auto now = std::time (nullptr);
    while (const auto* entry = ::readdir (dir))
    {
        if (!isTemporaryFileName (juce::String::fromUTF8 (entry->d_name)))
            continue;
        const auto path = folder.getChildFile (juce::String::fromUTF8 (entry->d_name)).getFullPathName();
        struct stat info
        {
        };
        // The age test is strict: with a limit of 60, a file changed exactly 60 seconds ago stays.
        if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && now - info.st_mtime > maxAgeSeconds)
            ::unlink (path.toRawUTF8());
    }
    ::closedir (dir);
}

bool isRegularFileNoLargerThan (const juce::File& file, juce::int64 maxBytes)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISREG (info.st_mode) && (juce::int64) info.st_size <= maxBytes;
}

bool readRegularFileNoLargerThan (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    if (!isRegularFileNoLargerThan (file, maxBytes))
        return false;
    juce::FileInputStream in (file);
    // Asking for one byte more than allowed reveals growth since the check: with a limit of 100, a
    // file now 150 bytes long yields 101 and is refused. The bytes read by then stay in the block
    // although the result is false.
    return in.openedOk() && in.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1) <= (size_t) maxBytes;
}
} // namespace vltn
