// veldom_scaling: how the work of each hostile shape grows when its size grows fourfold. Linear
// work grows about 4 times, n log n about 4.5 times, quadratic work 16 times; a growth past 8 is
// flagged. Work is counted in instructions where the kernel allows, CPU time otherwise (then the
// least of a few runs, since load only ever adds to it). Also reports the allocations made while
// saving a small element, which should be none.
//   build-bench/bench/veldom_scaling [--quick]      (veldom_bench --scaling runs it too)
// Exit status 1 when a result is wrong or the meter cannot tell quadratic work from linear; a
// flagged growth is for a person to judge (CPU time on a loaded machine grows with cache misses).
#include "support/huge_tokens.h"
#include "support/wide_elements.h"

#include <veldom/veldom.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {
std::atomic<long> allocationCount{0};
}

// Every allocation of this program is counted, for the save's allocation figure.
void *operator new(std::size_t size)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// Instructions retired in user space by this thread, or its CPU time in nanoseconds.
class WorkMeter {
public:
    WorkMeter()
    {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~WorkMeter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    WorkMeter(const WorkMeter &) = delete;
    WorkMeter &operator=(const WorkMeter &) = delete;
    bool countsInstructions() const { return m_fd >= 0; }
    void start()
    {
        if (m_fd < 0) {
            m_begin = cpuNanoseconds();
            return;
        }
        ioctl(m_fd, PERF_EVENT_IOC_RESET, 0);
        ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
    }
    std::uint64_t stop()
    {
        if (m_fd < 0)
            return cpuNanoseconds() - m_begin;
        ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
        std::uint64_t count = 0;
        if (read(m_fd, &count, sizeof count) != ssize_t(sizeof count))
            return 0;
        return count;
    }

private:
    static std::uint64_t cpuNanoseconds()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
    }
    int m_fd = -1;
    std::uint64_t m_begin = 0;
};

WorkMeter meter;
constexpr double flagged = 8.0;
bool anyFault = false;

void row(const std::string &shape, const char *step, long n, std::uint64_t small, std::uint64_t large)
{
    const double growth = small ? double(large) / double(small) : 0.0;
    const bool bad = growth > flagged || small == 0;
    std::printf("| %-96s | %-10s | %8ld | %12llu | %12llu | %6.2f | %s\n", shape.c_str(), step, n,
                (unsigned long long)small, (unsigned long long)large, growth, bad ? "FLAGGED" : "linear");
    std::fflush(stdout);
}

void wrong(const std::string &what)
{
    anyFault = true;
    std::printf("WRONG: %s\n", what.c_str());
}

int repeats()
{
    return meter.countsInstructions() ? 1 : 3;
}

// One element of n and 4n attributes, for each family and shape.
void wideElements(int n)
{
    using namespace wide;
    for (const NameFamily &family : families) {
        const std::vector<std::string> names = family.make(4 * n);
        for (const Shape &shape : shapes) {
            const std::string label = std::string(family.name) + ", " + shape.name;
            (void)measure(shape, names, n / 10, meter); // first use of the names and of the code
            Measured small, large;
            for (int round = 0; round < repeats(); ++round) {
                const Measured s = measure(shape, names, n, meter);
                const Measured l = measure(shape, names, 4 * n, meter);
                for (const Measured *m : {&s, &l})
                    if (!m->parseMessage.isEmpty() || m->found != (m == &s ? n : 4 * n) ||
                        m->length != m->expectedLength || (parsed(shape.form) && !m->savedEqual))
                        wrong(label);
                if (round == 0) {
                    small = s;
                    large = l;
                    continue;
                }
                small.buildWork = std::min(small.buildWork, s.buildWork);
                small.saveWork = std::min(small.saveWork, s.saveWork);
                small.lookupWork = std::min(small.lookupWork, s.lookupWork);
                large.buildWork = std::min(large.buildWork, l.buildWork);
                large.saveWork = std::min(large.saveWork, l.saveWork);
                large.lookupWork = std::min(large.lookupWork, l.lookupWork);
            }
            row(label, "build", n, small.buildWork, large.buildWork);
            row(label, "save", n, small.saveWork, large.saveWork);
            row(label, "look up", n, small.lookupWork, large.lookupWork);
        }
    }
}

std::uint64_t parseWork(const std::string &input, const std::function<bool(const VelDomDocument &)> &check,
                        const std::string &label)
{
    std::uint64_t best = ~std::uint64_t(0);
    for (int round = 0; round < repeats(); ++round) {
        VelDomDocument doc;
        meter.start();
        const auto outcome = doc.setContent(VelByteArray(input.data(), std::int64_t(input.size())));
        best = std::min(best, meter.stop());
        if (!outcome || !check(doc))
            wrong(label + (outcome ? "" : ": " + outcome.message.toStdString()));
    }
    return best;
}

// One huge token of every kind, read through the tokenizer's chunks.
void hugeTokens(std::size_t bytes)
{
    for (const huge::HugeToken &token : huge::hugeTokens) {
        std::string small, large;
        const std::string a = huge::documentFor(token, bytes, &small);
        const std::string b = huge::documentFor(token, 4 * bytes, &large);
        const auto sized = [&](const std::string &content) {
            return [&token, &content](const VelDomDocument &doc) {
                return token.size(doc) == std::int64_t(content.size());
            };
        };
        const std::string label = std::string("one huge token: ") + token.name;
        row(label, "parse", long(bytes), parseWork(a, sized(small), label), parseWork(b, sized(large), label));
    }
}

// A device that hands out at most `step` bytes a read, as a pipe or a slow socket would.
class ShortReads : public VelIODevice {
public:
    ShortReads(const std::string &bytes, std::int64_t step) : m_bytes(bytes), m_step(step)
    {
        open(VelIODevice::ReadOnly);
    }

protected:
    std::int64_t readData(char *data, std::int64_t maxSize) override
    {
        const std::int64_t n = std::min({maxSize, m_step, std::int64_t(m_bytes.size()) - m_at});
        if (n <= 0)
            return 0;
        std::memcpy(data, m_bytes.data() + m_at, std::size_t(n));
        m_at += n;
        return n;
    }
    std::int64_t writeData(const char *, std::int64_t) override { return -1; }

private:
    const std::string &m_bytes;
    std::int64_t m_step;
    std::int64_t m_at = 0;
};

std::uint64_t shortReadWork(const std::string &input, std::int64_t step, const std::string &label)
{
    std::uint64_t best = ~std::uint64_t(0);
    for (int round = 0; round < repeats(); ++round) {
        ShortReads device(input, step);
        VelDomDocument doc;
        meter.start();
        const auto outcome = doc.setContent(&device);
        best = std::min(best, meter.stop());
        if (!outcome)
            wrong(label + ": " + outcome.message.toStdString());
    }
    return best;
}

// A large comment and a large internal subset read a few bytes at a time: the reads are gathered
// before the tokenizer sees them, so the work does not depend on the size of a read.
void shortReads(std::size_t bytes)
{
    const auto comment = [](std::size_t n) { return "<r><!--" + huge::repeatedTo("a comment ", n) + "--></r>"; };
    const auto subset = [](std::size_t n) {
        return "<!DOCTYPE r [" + huge::repeatedTo("<!ENTITY e 'v'>", n) + "]><r/>";
    };
    const std::string a = comment(bytes), b = comment(4 * bytes);
    row("a comment read 4,096 bytes at a time", "parse", long(bytes), shortReadWork(a, 4096, "comment"),
        shortReadWork(b, 4096, "comment"));
    const std::string c = subset(bytes / 16), d = subset(bytes / 4);
    row("an internal subset read 7 bytes at a time", "parse", long(bytes / 16), shortReadWork(c, 7, "subset"),
        shortReadWork(d, 7, "subset"));
}

// An internal subset that declares n attributes of one element type, half of them with a default,
// and a tag that gives the other half: the native scanner looks each given one up by name and adds
// each default once.
void declaredAttributes(int n)
{
    const auto document = [](int count) {
        std::string subset = "<!DOCTYPE r [<!ATTLIST r", tag = "<r";
        for (int i = 0; i < count / 2; ++i) {
            const std::string k = std::to_string(i);
            subset += " a" + k + " NMTOKEN #IMPLIED b" + k + " CDATA 'v'";
            tag += " a" + k + "=' x '";
        }
        return subset + ">]>" + tag + "/>";
    };
    const auto counted = [](int count) {
        return [count](const VelDomDocument &doc) {
            const VelDomElement r = doc.documentElement();
            return r.attributes().length() == count && r.attribute("a0") == "x" && r.attribute("b0") == "v";
        };
    };
    const std::string label = "an internal subset declaring n attributes of an element, a tag giving half of them";
    row(label, "parse", n, parseWork(document(n), counted(n), label),
        parseWork(document(4 * n), counted(4 * n), label));
}

// Element names built to collide under simple string hashes (the tokenizer interns every name).
void collidingElementNames(int n)
{
    for (const wide::NameFamily &family : {wide::families[0], wide::families[1], wide::families[2]}) {
        const std::vector<std::string> names = family.make(4 * n);
        const auto document = [&](int count) {
            std::string text = "<r>";
            for (int i = 0; i < count; ++i)
                text += "<" + names[std::size_t(i)] + "/>";
            return text + "</r>";
        };
        const std::string a = document(n), b = document(4 * n);
        const auto counted = [](int count) {
            return [count](const VelDomDocument &doc) { return doc.documentElement().childNodes().length() == count; };
        };
        const std::string label = std::string("element names: ") + family.name;
        row(label, "parse", n, parseWork(a, counted(n), label), parseWork(b, counted(4 * n), label));
    }
}

// A tag of n attributes, then n tags of the same name whose one attribute has a new name each
// time: what a tag remembers of the last one with its name is only walked as far as it goes.
void tagsAfterAWideOne(int n)
{
    const auto document = [](int count) {
        std::string text = "<r><e";
        for (int i = 0; i < count; ++i)
            text.append(" a").append(std::to_string(i)).append("='v'");
        text += "/>";
        for (int i = 0; i < count; ++i)
            text.append("<e b").append(std::to_string(i)).append("='v'/>");
        return text + "</r>";
    };
    const auto counted = [](int count) {
        return [count](const VelDomDocument &doc) {
            const VelDomElement last = doc.documentElement().lastChildElement();
            return doc.documentElement().childNodes().length() == count + 1 &&
                   last.attribute(VelString("b") + VelString::number(count - 1)) == "v";
        };
    };
    const std::string label = "a tag of n attributes, then n tags of its name with one new attribute each";
    row(label, "parse", n, parseWork(document(n), counted(n), label),
        parseWork(document(4 * n), counted(4 * n), label));
}

// A chain of elements built through the API, each given an attribute before it is appended.
std::uint64_t deepChainWork(int depth)
{
    std::uint64_t best = ~std::uint64_t(0);
    for (int round = 0; round < repeats(); ++round) {
        VelDomDocument doc;
        VelDomElement parent = doc.createElement("r");
        doc.appendChild(parent);
        meter.start();
        for (int i = 0; i < depth; ++i) {
            VelDomElement e = doc.createElement("e");
            e.setAttribute("a", "v");
            parent.appendChild(e);
            parent = e;
        }
        best = std::min(best, meter.stop());
    }
    return best;
}

void deepChains(int depth)
{
    row("elements appended at the bottom of a chain, attribute first", "build", depth, deepChainWork(depth),
        deepChainWork(4 * depth));
}

// The element writer keeps its bookkeeping off the heap for elements of up to 8 attributes.
void saveAllocations()
{
    VelDomDocument doc;
    VelDomElement root = doc.createElementNS("urn:r", "r:root");
    doc.appendChild(root);
    for (int child = 0; child < 3; ++child) {
        VelDomElement e = doc.createElement("e");
        for (int i = 0; i < 4; ++i)
            e.setAttribute("a" + VelString::number(i), "v<&\"");
        for (int i = 0; i < 4; ++i) {
            const VelString k = VelString::number(i);
            e.setAttributeNS("urn:" + k, "p" + k + ":b", "w");
        }
        e.appendChild(doc.createTextNode("text"));
        root.appendChild(e);
    }
    VelString out;
    out.reserve(1 << 16);
    VelTextStream stream(&out, VelIODevice::WriteOnly);
    root.save(stream, 2); // first use: whatever is set up once
    stream.flush();
    out.clear();
    const long before = allocationCount.load();
    root.save(stream, 2);
    const long during = allocationCount.load() - before;
    stream.flush();
    std::printf("allocations while saving 3 elements of 8 attributes (4 with declarations): %ld\n", during);
}

// n * n steps, to show the meter tells quadratic work from linear.
[[gnu::noinline]] std::uint64_t quadraticWork(int n)
{
    std::vector<unsigned> cells(std::size_t(n), 1u);
    unsigned sum = 0;
    meter.start();
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k)
            sum = sum * 31u + cells[std::size_t(k)];
        cells[std::size_t(i)] = sum;
    }
    const std::uint64_t spent = meter.stop();
    if (sum == 0)
        std::printf("(sum 0)\n");
    return spent;
}

} // namespace

int main(int argc, char **argv)
{
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: veldom_scaling [--quick]\n");
            return 2;
        }
    }
    std::printf("veldom_scaling: work for n and 4n, counted in %s; growth past %.0f is flagged\n\n",
                meter.countsInstructions() ? "instructions" : "CPU nanoseconds (least of 3 runs)", flagged);
    std::printf("| %-96s | %-10s | %8s | %12s | %12s | %6s |\n", "shape", "step", "n", "work(n)", "work(4n)", "growth");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(98, '-').c_str(), std::string(12, '-').c_str(),
                std::string(10, '-').c_str(), std::string(14, '-').c_str(), std::string(14, '-').c_str(),
                std::string(8, '-').c_str());
    volatile int size = 3000; // not known to the compiler
    std::uint64_t qs = ~std::uint64_t(0), ql = ~std::uint64_t(0);
    for (int round = 0; round < 3; ++round) {
        qs = std::min(qs, quadraticWork(size));
        ql = std::min(ql, quadraticWork(4 * size));
    }
    const double q = double(ql) / double(qs ? qs : 1);
    std::printf("| %-96s | %-10s | %8d | %12llu | %12llu | %6.2f | %s\n", "the meter itself on a quadratic loop",
                "loop", 3000, (unsigned long long)qs, (unsigned long long)ql, q,
                q > flagged ? "quadratic, as it must" : "METER FAULT");
    if (q <= flagged)
        anyFault = true;
    wideElements(quick ? 12500 : 50000);
    hugeTokens((quick ? std::size_t(2) : std::size_t(8)) << 20);
    deepChains(quick ? 5000 : 20000);
    shortReads((quick ? std::size_t(2) : std::size_t(8)) << 20);
    collidingElementNames(quick ? 16000 : 32000);
    declaredAttributes(quick ? 12500 : 50000);
    tagsAfterAWideOne(quick ? 12500 : 50000);
    std::printf("\n");
    saveAllocations();
    return anyFault ? 1 : 0;
}
