#include "base/SafeFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vltn
{
namespace
{
constexpr const char* temporaryPrefix = ".trell-";
constexpr const char* temporarySuffix = ".tmp";

// Platform workaround: a save under a file size limit kills the process.
// Platform: Linux (POSIX), whatever the framework.
// Symptom: under a file size limit (ulimit -f) a write past it raises SIGXFSZ, whose default action
// ends the process: a save would kill the instrument instead of failing.
// No longer needed when: never on POSIX; app.file_size_limit fails without it.
// Ignored, the write fails with EFBIG and the save reports it. A static initialiser on purpose:
// every program that saves (the application, the test programs, the fuzz targets) links this file
// and has no start in common, so it is done once here, before main.
const bool isFileSizeSignalIgnored = std::signal (SIGXFSZ, SIG_IGN) != SIG_ERR;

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
        made = folder.getChildFile (temporaryPrefix + juce::String ((int) ::getpid()) + "-" + juce::String (++counter) +
                                    temporarySuffix);
        const int fd = ::open (made.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes the bytes to a new temporary file beside target and flushes them; false, with nothing
// left behind, when any of it fails.
bool writeTemporary (const juce::File& target, const void* data, size_t numBytes, juce::File& temporary)
{
    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory() || target.isDirectory())
        return false;

    const int fd = openTemporary (folder, temporary);
    if (fd < 0)
        return false;

    bool ok = writeAll (fd, static_cast<const char*> (data), numBytes);
    ok = ::fsync (fd) == 0 && ok;
    ok = ::close (fd) == 0 && ok;

    // The size on disk is checked as well: a write cut short by a quota or a file size limit
    // must never replace a good file.
    struct stat info
    {
    };
    ok = ok && ::stat (temporary.getFullPathName().toRawUTF8(), &info) == 0 && (size_t) info.st_size == numBytes;
    if (!ok)
        ::unlink (temporary.getFullPathName().toRawUTF8());
    return ok;
}

// Makes a rename or link in folder durable; a failure here leaves a complete file either way.
void syncFolder (const juce::File& folder)
{
    const int dirFd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync (dirFd);
        ::close (dirFd);
    }
}

// Gives temporary the name target unless that name exists: RENAME_NOREPLACE where the file system
// offers it, else a hard link (NFS has links but no rename flags), which fails on an existing name
// just as atomically.
Created placeExclusively (const juce::File& temporary, const juce::File& target)
{
    const auto from = temporary.getFullPathName().toRawUTF8();
    const auto to = target.getFullPathName().toRawUTF8();
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return Created::yes;
    if (errno == EEXIST)
        return Created::nameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return Created::failed;

    if (::link (from, to) != 0)
        return errno == EEXIST ? Created::nameTaken : Created::failed;
    ::unlink (from);
    return Created::yes;
}

// Kernel file systems whose files list as regular but are made as they are read: a read may never
// end or block for ever (/proc/kmsg), and none of them holds anything of ours.
bool isKernelFileSystem (int fd)
{
    struct statfs info
    {
    };
    if (::fstatfs (fd, &info) != 0)
        return true;
    switch ((unsigned long) info.f_type)
    {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
            return true;
        default:
            return false;
    }
}
} // namespace

bool replaceFileAtomically (const juce::File& target, const void* data, size_t numBytes)
{
    juce::File temporary;
    if (!isFileSizeSignalIgnored || !writeTemporary (target, data, numBytes, temporary))
        return false;

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return false;
    }
    syncFolder (target.getParentDirectory());
    return true;
}

Created createFileAtomically (const juce::File& target, const void* data, size_t numBytes)
{
    juce::File temporary;
    if (!isFileSizeSignalIgnored || !writeTemporary (target, data, numBytes, temporary))
        return Created::failed;

    const auto placed = placeExclusively (temporary, target);
    if (placed != Created::yes)
        ::unlink (temporary.getFullPathName().toRawUTF8());
    else
        syncFolder (target.getParentDirectory());
    return placed;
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
        if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && now - info.st_mtime > maxAgeSeconds)
            ::unlink (path.toRawUTF8());
    }
    ::closedir (dir);
}

bool readRegularFileNoLargerThan (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    // O_NONBLOCK: opening a pipe without a writer would wait for one for ever. O_NOCTTY: a terminal
    // must never become ours.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info
    {
    };
    bool ok =
        ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (juce::int64) info.st_size <= maxBytes && !isKernelFileSystem (fd);
    // A plain file is read as usual: a network file system could answer a non-blocking read with
    // EAGAIN.
    ok = ok && ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK) == 0;

    // The size listed bounds nothing: the file may grow while it is read, and one byte past the
    // limit is enough to refuse it. The first read asks for all of it.
    const auto start = bytes.getSize();
    juce::int64 numRead = 0, capacity = ok ? (juce::int64) info.st_size + 1 : 0;
    while (ok)
    {
        bytes.setSize (start + (size_t) capacity);
        const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + start + numRead, (size_t) (capacity - numRead));
        if (got < 0 && errno == EINTR)
            continue;
        ok = got >= 0;
        if (got <= 0)
            break;
        numRead += got;
        ok = numRead <= maxBytes;
        if (numRead == capacity)
            capacity = std::min (maxBytes + 1, capacity + 65536);
    }
    ::close (fd);

    bytes.setSize (start + (size_t) (ok ? numRead : 0));
    return ok;
}
} // namespace vltn
