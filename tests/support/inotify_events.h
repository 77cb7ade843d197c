// Counting the file-system events an inotify watch has queued, for the tests that prove a
// document never made the library open a file.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

// Events queued on the (non-blocking) inotify descriptor fd since the last call.
inline int drainInotifyEvents(int fd)
{
    int count = 0;
    alignas(inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        for (ssize_t off = 0; off < n;) {
            const auto *ev = reinterpret_cast<const inotify_event *>(buf + off);
            ++count;
            off += ssize_t(sizeof(inotify_event) + ev->len);
        }
    }
    return count;
}

} // namespace testsupport
