#pragma once

#include <csignal>
#include <sys/resource.h>

namespace vltn::test
{
/** While alive, this process may write no file beyond maxBytes: a write past the limit fails with
    EFBIG (the signal that would end the process is ignored), as on a full or quota-limited disk.
    The old limit and signal handling come back at destruction. */
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t maxBytes)
    {
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &old);
        rlimit limited = old;
        limited.rlim_cur = maxBytes;
        isActive = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, oldHandler);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

    /** False when the limit could not be set (the test should then fail, not pass silently). */
    bool active() const { return isActive; }

private:
    rlimit old{};
    void (*oldHandler) (int) = SIG_DFL;
    bool isActive = false;
};
} // namespace vltn::test
