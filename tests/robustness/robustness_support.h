// Measuring tools for the hostile-document tests: the heap in use (every malloc and operator new
// of the process, Expat's and ICU's included), a child process that may crash without taking the
// test program with it, and a thread with a small stack.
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
    HeapMeter(); // starts counting from here: the peak is reset to what is live now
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
