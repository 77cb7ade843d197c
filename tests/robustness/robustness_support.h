// Measuring tools for the hostile-document tests: the heap in use (every malloc and operator new
// of the process, Expat's and ICU's included), work done as counted by the CPU, a child process
// that may crash without taking the test program with it, and a thread with a small stack.
#pragma once

#include <veldom/veldom.h>

#include <cstdint>
#include <functional>
#include <string>

namespace robust {

// Heap accounting. Unavailable under ThreadSanitizer (which owns malloc); tests then skip the
// memory bound but still run.
class HeapMeter {
public:
    static bool available();
    HeapMeter();   // starts counting from here: the peak is reset to what is live now
    // Highest number of bytes live at once since construction, above what was live then.
    std::int64_t peakGrowth() const;
    // Bytes live now above what was live at construction (what was kept, or leaked).
    std::int64_t liveGrowth() const;
    // Allocation calls since construction.
    std::int64_t allocations() const;

private:
    std::int64_t m_startLive;
    std::int64_t m_startCount;
};

// Instructions retired by this thread (a count of work that does not depend on the load of the
// machine); CPU time in nanoseconds where the counter cannot be opened.
class WorkMeter {
public:
    WorkMeter();
    ~WorkMeter();
    WorkMeter(const WorkMeter &) = delete;
    WorkMeter &operator=(const WorkMeter &) = delete;
    void start();
    std::uint64_t stop();   // work since start()
    bool countsInstructions() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::uint64_t m_begin = 0;
};

// How much the work of a linear step may grow from n to 4n. Linear work grows 4 times, n log n
// work about 4.5 times, quadratic work 16 times. Counted in instructions the margin is small;
// CPU time (the meter's fallback where the machine has no instruction counter) also grows with
// the cache misses of a working set four times as large, and the bound then sits halfway.
double linearGrowthBound();

// Runs body in a forked child. The result says how the child ended: "ok", "failed" (body
// returned false) or the signal that killed it (a stack overflow is "signal 11").
std::string runInChild(const std::function<bool()> &body, unsigned timeoutSeconds = 120);

// Runs body on a new thread with a stack of the given size and waits for it. Recursion on the
// depth of a large input overflows such a stack at once.
void runOnSmallStack(std::size_t stackBytes, const std::function<void()> &body);

// Parses bytes with the given options; the outcome's message says why it failed.
VelDomDocument::ParseOutcome parse(VelDomDocument &doc, const std::string &bytes,
                                   VelDomDocument::ParseOptions options = VelDomDocument::ParseOptions());

// A temporary directory, removed with its files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

} // namespace robust
