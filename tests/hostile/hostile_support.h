// Helpers shared by the hostile-input tests and the allocation-failure test.
#pragma once

#include <veldom/veldom.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

inline std::string repeat(const std::string &s, int n)
{
    std::string out;
    out.reserve(s.size() * std::size_t(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

inline VelByteArray bytesOf(const std::string &s)
{
    return VelByteArray(s.data(), std::int64_t(s.size()));
}

// A device that hands out at most `step` bytes a read, and remembers the largest read asked of it.
// `firstRead`, when set, is raised at the first read: the parse proper starts there.
class TrickleDevice : public VelIODevice {
public:
    TrickleDevice(const std::string &bytes, std::int64_t step, bool *firstRead = nullptr)
        : bytes(bytes), step(step), firstRead(firstRead)
    {
        open(VelIODevice::ReadOnly);
    }
    std::int64_t largestAsk = 0;

protected:
    std::int64_t readData(char *data, std::int64_t maxSize) override
    {
        largestAsk = std::max(largestAsk, maxSize);
        if (firstRead)
            *firstRead = true;
        const std::int64_t n = std::min({maxSize, step, std::int64_t(bytes.size()) - at});
        if (n <= 0)
            return 0;
        std::copy_n(bytes.data() + at, n, data);
        at += n;
        return n;
    }
    std::int64_t writeData(const char *, std::int64_t) override { return -1; }

private:
    std::string bytes;
    std::int64_t step;
    std::int64_t at = 0;
    bool *firstRead;
};

inline int countElements(const VelDomNode &root)
{
    int n = 0;
    std::vector<VelDomNode> stack{root};
    while (!stack.empty()) {
        const VelDomNode node = stack.back();
        stack.pop_back();
        for (VelDomNode c = node.firstChild(); !c.isNull(); c = c.nextSibling()) {
            if (c.isElement())
                ++n;
            stack.push_back(c);
        }
    }
    return n;
}

} // namespace hostile
