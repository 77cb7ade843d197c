/*
 * Counts the heap use of the whole process and gives tests a few ways to run code under tight
 * conditions. Allocator hooks or replacement functions feed three shared counters, and a meter
 * remembers their values at its start and reports the difference, so work to be measured must run
 * after the meter is built. Other helpers run a body in a forked child or on a thread with a
 * chosen stack size, parse raw bytes, and keep a temporary directory for as long as an object
 * lives.
 */
#include "robustness_support.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ROBUST_HEAP_HOOKS 1
#elif defined(__SANITIZE_THREAD__)
// Without hooks under ThreadSanitizer the counters stay at zero, so available() returns false and
// callers can skip their heap checks.
#define ROBUST_NO_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROBUST_HEAP_HOOKS 1
#elif __has_feature(thread_sanitizer)
#define ROBUST_NO_HEAP 1
#endif
#endif

namespace {

// Constant-initialized, so they are valid even for allocations made before dynamic initialization
// starts.
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};
std::atomic<std::int64_t> allocationCount{0};

// Runs inside the allocator, so it must not allocate itself or it would recurse.
inline void noteAllocated(std::int64_t bytes) noexcept
{
    const std::int64_t now = liveBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
    // another has stored one at least as high. With peak 150 and live going from 100 to 164, peak
    // becomes 164.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    allocationCount.fetch_add(1, std::memory_order_relaxed);
}

inline void noteFreed(std::int64_t bytes) noexcept
{
    liveBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

} // namespace

#if defined(ROBUST_HEAP_HOOKS)
// AddressSanitizer owns malloc; it calls these around every allocation and release.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void *, std::size_t),
                                                         void (*freeHook)(const volatile void *));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void *p);

namespace {
void onMalloc(const volatile void *, std::size_t size)
{
    noteAllocated(std::int64_t(size));
}
void onFree(const volatile void *p)
{
    noteFreed(std::int64_t(__sanitizer_get_allocated_size(p)));
}
const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
} // namespace
#elif !defined(ROBUST_NO_HEAP)
// The C library lets a program replace malloc and its family; these count and forward to the
// C library's own allocator.
extern "C" {
void *__libc_malloc(std::size_t);
void __libc_free(void *);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void *__libc_valloc(std::size_t);
void *__libc_pvalloc(std::size_t);

namespace {
// Counts the usable size, which may exceed the request, because free() can learn only that size;
// adding the requested size would let the live count drift.
inline void *counted(void *p) noexcept
{
    if (p)
        noteAllocated(std::int64_t(malloc_usable_size(p)));
    return p;
}
} // namespace

void *malloc(std::size_t n) noexcept
{
    return counted(__libc_malloc(n));
}
void *calloc(std::size_t count, std::size_t size) noexcept
{
    return counted(__libc_calloc(count, size));
}
void *memalign(std::size_t alignment, std::size_t n) noexcept
{
    return counted(__libc_memalign(alignment, n));
}
void *aligned_alloc(std::size_t alignment, std::size_t n) noexcept
{
    return counted(__libc_memalign(alignment, n));
}
void *valloc(std::size_t n) noexcept
{
    return counted(__libc_valloc(n));
}
void *pvalloc(std::size_t n) noexcept
{
    return counted(__libc_pvalloc(n));
}
int posix_memalign(void **out, std::size_t alignment, std::size_t n) noexcept
{
    // The alignment must be a power of two: 16 & 15 is 0 and passes, 24 & 23 is 16 and is refused.
    // Errors are returned, and *out is left untouched.
    if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *p = counted(__libc_memalign(alignment, n));
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
void free(void *p) noexcept
{
    // The size has to be read while the block still exists.
    if (p)
        noteFreed(std::int64_t(malloc_usable_size(p)));
    __libc_free(p);
}
void *realloc(void *p, std::size_t n) noexcept
{
    // Read first, since p may be gone after the call. If growing fails, p stays valid and the
    // counters stay as they are.
    const std::int64_t old = p ? std::int64_t(malloc_usable_size(p)) : 0;
    void *q = __libc_realloc(p, n);
    if (q) {
        noteFreed(old);
        noteAllocated(std::int64_t(malloc_usable_size(q)));
    } else if (p && n == 0) {
        noteFreed(old); // realloc(p, 0) freed p
    }
    return q;
}
} // extern "C"
#endif

namespace robust {

bool HeapMeter::available()
{
#if defined(ROBUST_NO_HEAP)
    return false;
#else
    // The count moves when memory is taken: proof that the hooks are in place.
    const std::int64_t before = allocationCount.load();
    // volatile keeps the compiler from dropping the unused malloc and free pair, which would leave
    // the count still.
    void *volatile p = std::malloc(64);
    std::free(p);
    return allocationCount.load() != before;
#endif
}

HeapMeter::HeapMeter() : m_startLive(liveBytes.load()), m_startCount(allocationCount.load())
{
    // The peak is shared by the process, so starting a meter also restarts the peak that an
    // earlier meter reads.
    peakBytes.store(m_startLive);
}

std::int64_t HeapMeter::peakGrowth() const
{
    return peakBytes.load() - m_startLive;
}
// From 1000 live bytes, rising to 5000 and falling to 1200, this gives 200 while peakGrowth()
// gives 4000. It turns negative when blocks older than the meter are freed.
std::int64_t HeapMeter::liveGrowth() const
{
    return liveBytes.load() - m_startLive;
}
std::int64_t HeapMeter::allocations() const
{
    return allocationCount.load() - m_startCount;
}

std::string runInChild(const std::function<bool()> &body, unsigned timeoutSeconds)
{
    const pid_t pid = fork();
    if (pid < 0)
        return std::string("fork failed: ") + std::strerror(errno);
    if (pid == 0) {
        alarm(timeoutSeconds); // a hang ends as "signal 14"
        const bool ok = body();
        // _exit skips the exit handlers and static destructors inherited from the parent. Only
        // this status gets back; changes body made in memory are lost.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    // The child passes only 0 or 1 itself, so another code means something inside body ended the
    // process.
    if (WIFEXITED(status))
        return WEXITSTATUS(status) == 0
                   ? "ok"
                   : (WEXITSTATUS(status) == 1 ? "failed" : "exit " + std::to_string(WEXITSTATUS(status)));
    return "unknown";
}

void runOnSmallStack(std::size_t stackBytes, const std::function<void()> &body)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    auto trampoline = [](void *arg) -> void * {
        (*static_cast<const std::function<void()> *>(arg))();
        return nullptr;
    };
    // The thread gets a pointer to the caller's body, which stays valid because the join waits for
    // the thread to finish.
    if (pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()> *>(&body)) == 0)
        pthread_join(thread, nullptr);
    else
        body(); // no thread to be had: still run it (on the full stack)
    pthread_attr_destroy(&attr);
}

VelDomDocument::ParseOutcome parse(VelDomDocument &doc, const std::string &bytes, VelDomDocument::ParseOptions options)
{
    return doc.setContent(VelByteArray(bytes.data(), std::int64_t(bytes.size())), options);
}

TempDir::TempDir()
{
    // A writable array, because mkdtemp fills in the X characters in place. On failure m_path
    // stays empty and the destructor does nothing.
    char pattern[] = "/tmp/veldom-robust-XXXXXX";
    if (const char *made = mkdtemp(pattern))
        m_path = made;
}

TempDir::~TempDir()
{
    if (m_path.empty())
        return;
    if (DIR *dir = opendir(m_path.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                unlink(file(name).c_str());
        }
        closedir(dir);
    }
    // rmdir takes only an empty directory, so tests should put just files in it, no
    // subdirectories.
    rmdir(m_path.c_str());
}

} // namespace robust
