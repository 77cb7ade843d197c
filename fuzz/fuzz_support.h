// Shared by the fuzz targets: checks that abort with a readable report, a device that hands
// out its bytes in small pieces, and an iterative walk over a tree.
#pragma once

#include <velcore/vellogging.h>
#include <veldom/veldom.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

inline void silenceWarnings()
{
    velInstallMessageHandler([](VelMsgType, const char *, const VelString &) {});
}

[[noreturn]] inline void fail(const char *what, const VelString &a = VelString(), const VelString &b = VelString())
{
    std::fprintf(stderr, "property violated: %s\n", what);
    if (!a.isNull())
        std::fprintf(stderr, "---- first\n%s\n", a.toStdString().c_str());
    if (!b.isNull())
        std::fprintf(stderr, "---- second\n%s\n", b.toStdString().c_str());
    std::abort();
}

inline VelString describe(const VelDomDocument::ParseOutcome &outcome)
{
    return VelString("message '%1' at ").arg(outcome.message) + VelString::number(outcome.line) + VelString(":") +
           VelString::number(outcome.column);
}

#define FUZZ_CHECK(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::fuzz::fail(what);                                                                                        \
    } while (0)

// Reads a byte array in pieces of varying size (1, 3, 7, ... bytes), so that the tokenizer meets
// every kind of token cut at a piece boundary.
class TrickleDevice : public VelIODevice {
public:
    explicit TrickleDevice(const VelByteArray &data) : m_data(data) {}

protected:
    std::int64_t readData(char *out, std::int64_t maxSize) override
    {
        static constexpr std::int64_t pieces[] = {1, 3, 7, 2, 61, 5, 509, 1, 4093};
        const std::int64_t left = m_data.size() - m_at;
        std::int64_t n = pieces[m_step++ % (sizeof pieces / sizeof pieces[0])];
        n = std::min(n, std::min(left, maxSize));
        if (n <= 0)
            return 0;
        std::copy(m_data.constData() + m_at, m_data.constData() + m_at + n, out);
        m_at += n;
        return n;
    }
    std::int64_t writeData(const char *, std::int64_t) override { return -1; }

private:
    VelByteArray m_data;
    std::int64_t m_at = 0;
    std::size_t m_step = 0;
};

// Visits every node below (and including) root in document order, without recursion.
template <typename F> void forEachNode(const VelDomNode &root, F &&f)
{
    if (root.isNull())
        return;
    VelDomNode n = root;
    for (;;) {
        f(n);
        VelDomNode next = n.firstChild();
        if (next.isNull()) {
            while (n != root && n.nextSibling().isNull()) {
                n = n.parentNode();
                if (n.isNull())
                    return;
            }
            if (n == root)
                return;
            next = n.nextSibling();
        }
        n = next;
    }
}

} // namespace fuzz
