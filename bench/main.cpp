// veldom_bench: parse, serialise, destruction and heap of VelDom and its peers, side by side in
// one run on the same bytes. Each library measures each document in a child process of its
// own, so a crash is reported as such and every heap figure starts from the same state.
#include "harness.h"

#include <linux/perf_event.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#ifndef BENCH_MISSING
// Measures XML engines on the same bytes and prints tables, ratios and target verdicts. main()
// turns the options into documents and runs each chosen engine on a document once per round, by
// default in a child that executes this same program with --child. There measure() writes tagged
// result lines, which readResults() in the parent turns into an EngineRun; mergeRun() then folds
// the rounds together. The print functions and collectVerdicts() work on the finished DocRun
// values. The line format has no other definition than its writer and its reader, so both must
// change together.
#define BENCH_MISSING ""
#endif
#ifndef BENCH_BUILD_INFO
#define BENCH_BUILD_INFO "unknown build"
#endif

namespace bench {
namespace {

// Formats one double; the format must hold exactly one conversion for it. Text beyond 63
// characters is cut.
std::string fmt(const char *f, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// ---- options -------------------------------------------------------------------------------

struct Options {
    // parseOptions() sorts the sizes upwards, and printScaling() relies on that order to find the
    // smallest and the largest document.
    std::vector<double> sizesMB = {1, 100};
    std::vector<std::string> shapes;  // empty: all
    std::vector<std::string> engines; // empty: all
    std::vector<std::string> files;
    int depth = 90;
    bool filesNamespaces = false;
    bool generated = true;
    bool fork = true;
    // This floor and the two repetition limits apply to one operation over all rounds; main()
    // divides them among the rounds.
    double minTime = 0.5;
    int minReps = 3;
    int maxReps = 100;
    bool markdown = false; // summary as a Markdown table
    int rounds = 3;        // every engine runs this many times per document, interleaved
    bool timeParse = true; // repeat the parse (else parse once, for the serialisers)
    bool timeSerialise = true;
    std::string dumpDir;
};

void usage()
{
    std::printf("usage: veldom_bench [options] [FILE...]\n"
                "Parses, serialises and destroys generated documents and the given files with VelDom and\n"
                "its peers, and prints the figures side by side with ratios.\n\n"
                "  --scaling [--quick] how the work of hostile shapes grows with their size (runs\n"
                "                     veldom_scaling)\n"
                "  --quick            generated documents of 1 MB and 10 MB (default 1 MB and 100 MB)\n"
                "  --sizes=A,B,...    sizes of the generated documents in MB (10^6 bytes)\n"
                "  --shapes=LIST      among attr,text,deep,ns (default all)\n"
                "  --engines=LIST     among veldom,libxml2,tinyxml2,pugixml,expat,expat-feed\n"
                "                     (default all built)\n"
                "  --no-generated     only the files given\n"
                "  --ns               parse the given files with namespace processing\n"
                "  --depth=N          nesting depth of the deeply nested shape (default 90)\n"
                "  --min-time=S       repeat each operation for at least S seconds (default 0.5)\n"
                "  --min-reps=N       and at least N times (default 3), at most --max-reps=N (default 100)\n"
                "  --rounds=N         measure each engine in N interleaved rounds (default 3), so that a\n"
                "                     change of machine load touches all of them alike\n"
                "  --no-fork          measure in this process (for profilers)\n"
                "  --ops=LIST         among parse,serialise (default both; without parse, parse once)\n"
                "  --dump=DIR         also write the generated documents into DIR\n"
                "  --markdown         print the summary as a Markdown table\n"
                "Times are the best of the repetitions; ins/B counts the instructions (user space) per byte\n"
                "of input (parse, destroy) or output (serialise) of the best repetition; allocs counts the\n"
                "heap allocations of the first parse.\n");
}

// Empty items are dropped, so "attr,,deep," gives two names and an empty string gives none.
std::vector<std::string> splitList(const std::string &s)
{
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ','))
        if (!item.empty())
            out.push_back(item);
    return out;
}

// Fills the options from the command line and returns false, after a message, when they cannot be
// used. Arguments without a leading dash are taken as files.
bool parseOptions(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Matches an option with a value in either form. For "--depth=5" it returns the text after
        // the equals sign; for "--depth" "5" it returns the next argument and moves i past it. A
        // longer name such as "--depths" matches neither, and an option at the end of the line
        // without its value falls through to the unknown option message.
        auto value = [&](const char *name) -> const char * {
            std::size_t n = std::strlen(name);
            if (a.compare(0, n, name) != 0)
                return nullptr;
            if (a.size() > n && a[n] == '=')
                return argv[i] + n + 1;
            if (a.size() == n && i + 1 < argc)
                return argv[++i];
            return nullptr;
        };
        const char *v = nullptr;
        if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        } else if (a == "--quick") {
            o.sizesMB = {1, 10};
        } else if ((v = value("--sizes"))) {
            o.sizesMB.clear();
            for (const std::string &s : splitList(v))
                o.sizesMB.push_back(std::atof(s.c_str()));
        } else if ((v = value("--shapes"))) {
            o.shapes = splitList(v);
        } else if ((v = value("--engines"))) {
            o.engines = splitList(v);
        } else if ((v = value("--depth"))) {
            o.depth = std::max(1, std::atoi(v));
        } else if ((v = value("--min-time"))) {
            o.minTime = std::atof(v);
        } else if ((v = value("--rounds"))) {
            o.rounds = std::max(1, std::atoi(v));
        } else if ((v = value("--min-reps"))) {
            o.minReps = std::max(1, std::atoi(v));
        } else if ((v = value("--max-reps"))) {
            o.maxReps = std::max(1, std::atoi(v));
        } else if ((v = value("--ops"))) {
            std::vector<std::string> ops = splitList(v);
            // Each operation is on only if it is named, so "--ops=serialise" turns the repeated
            // parse off.
            o.timeParse = std::find(ops.begin(), ops.end(), "parse") != ops.end();
            o.timeSerialise = std::find(ops.begin(), ops.end(), "serialise") != ops.end();
        } else if ((v = value("--dump"))) {
            o.dumpDir = v;
        } else if (a == "--markdown") {
            o.markdown = true;
        } else if (a == "--ns") {
            o.filesNamespaces = true;
        } else if (a == "--no-generated") {
            o.generated = false;
        } else if (a == "--no-fork") {
            o.fork = false;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "veldom_bench: unknown option '%s'\n", a.c_str());
            return false;
        } else {
            o.files.push_back(a);
        }
    }
    // When the two limits contradict each other the minimum wins: --min-reps=200 with a maximum of
    // 100 gives 200 for both.
    o.maxReps = std::max(o.maxReps, o.minReps);
    // Written as a negated test so that NaN is refused too; text that is no number has become 0
    // and is refused as well.
    for (double mb : o.sizesMB)
        if (!(mb > 0)) {
            std::fprintf(stderr, "veldom_bench: sizes must be positive\n");
            return false;
        }
    std::sort(o.sizesMB.begin(), o.sizesMB.end());
    return true;
}

// ---- engines -------------------------------------------------------------------------------

struct EngineEntry {
    // The command-line name of the engine, which also tells the child which one to make.
    const char *key;
    std::function<std::unique_ptr<Engine>()> make;
};

// Lists the engines compiled in. The order is the order of measurement and of the table rows.
// Parent and child run the same executable, so a key taken from this list in the parent is found
// again in the child.
std::vector<EngineEntry> builtEngines()
{
    std::vector<EngineEntry> e;
#ifdef BENCH_HAVE_VELDOM
    e.push_back({"veldom", makeVelDomEngine});
#endif
#ifdef BENCH_HAVE_LIBXML2
    e.push_back({"libxml2", makeLibxml2Engine});
#endif
#ifdef BENCH_HAVE_TINYXML2
    e.push_back({"tinyxml2", makeTinyxml2Engine});
#endif
#ifdef BENCH_HAVE_PUGIXML
    e.push_back({"pugixml", makePugixmlEngine});
#endif
#ifdef BENCH_HAVE_EXPAT
    e.push_back({"expat", makeExpatEngine});
    e.push_back({"expat-feed", makeExpatChunkedEngine});
#endif
    return e;
}

// ---- measurement ---------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Reads the allocator's own statistics, so measure() can take the difference around a parse.
// Memory an engine maps by itself is missing here and is added through bytesOutsideHeap().
std::size_t heapInUse()
{
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd; // small chunks in use plus mmapped large ones
}

// Every heap allocation of this process (the peers' as well as VelDom's) is counted: the
// allocator entry points below forward to the C library's own.
std::atomic<long long> allocationCount{0};

} // namespace
} // namespace bench

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
// glibc's own allocator functions under their internal names. Calling malloc from the replacement
// would end up in the replacement again.
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void *malloc(std::size_t n)
{
    // Relaxed order is enough: the counter is just a total and no other data is published through
    // it.
    bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void *calloc(std::size_t n, std::size_t size)
{
    bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
// Counts as one allocation even when the block grows in place. free is not replaced, since every
// block still comes from glibc.
void *realloc(void *p, std::size_t n)
{
    bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void *aligned_alloc(std::size_t alignment, std::size_t n)
{
    bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, n);
}
void *memalign(std::size_t alignment, std::size_t n)
{
    bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, n);
}
// Reports failure through the return value, as POSIX wants, and leaves *out untouched then.
int posix_memalign(void **out, std::size_t alignment, std::size_t n)
{
    bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
    void *p = __libc_memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#define BENCH_COUNTS_ALLOCATIONS 1
#else
// The sanitizers bring their own allocator, so the replacements are left out. measure() then
// writes no A line and the allocs column shows a dash.
#define BENCH_COUNTS_ALLOCATIONS 0
#endif

namespace bench {
namespace {

// Instructions retired in user space by this process, when the kernel lets us count them.
class InstructionCounter {
public:
    // The counter is not created disabled, so it runs from here on and callers take the difference
    // of two readings. glibc has no wrapper for this system call. When the kernel refuses it, m_fd
    // is negative and the benchmark goes on without instruction figures.
    InstructionCounter()
    {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof attr);
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor twice.
    InstructionCounter(const InstructionCounter &) = delete;
    InstructionCounter &operator=(const InstructionCounter &) = delete;

    // -1 when counting is not available.
    double now() const
    {
        // With no read format requested, the kernel returns a single 64-bit count.
        std::uint64_t v = 0;
        if (m_fd < 0 || ::read(m_fd, &v, sizeof v) != ssize_t(sizeof v))
            return -1;
        return double(v);
    }

private:
    int m_fd = -1;
};

// Gives -1 when either reading is missing, so an unavailable counter is not mistaken for zero
// instructions.
double spent(double before, double after)
{
    return before < 0 || after < 0 ? -1 : after - before;
}

// The outcome of one operation of one engine. NotRun is the starting state, which markCrashed()
// turns into Crashed for operations that a dying child never reported. The figures count only in
// state Ok, and the error text belongs to Failed.
struct Timing {
    enum State { NotRun, Ok, Failed, Crashed } state = NotRun;
    std::string error;
    double best = 0; // seconds
    int reps = 0;
    double bytes = 0;  // input bytes for parse and destroy, output bytes for serialise
    double instr = -1; // instructions of the best repetition
    // Means "no figure" by -1, while rateMBs() uses 0, so callers test the first with >= 0 and the
    // second with > 0. For 10^6 bytes in 0.01 s the rate is 100 MB/s.
    double instrPerByte() const { return state == Ok && instr >= 0 && bytes > 0 ? instr / bytes : -1; }
    double rateMBs() const { return state == Ok && best > 0 ? bytes / best / 1e6 : 0; }
};

struct EngineRun {
    std::string key, name;
    bool tree = true;
    Timing parse, destroy;
    // Runs parallel to ser: entry v of both belongs to serialiser variant v.
    std::vector<std::string> serNames;
    std::vector<Timing> ser;
    // A negative value here, as in allocations, says that nothing was reported; mergeRun() fills
    // such a gap from a later round.
    double heapBytes = -1;
    double allocations = -1; // heap allocations made by the first parse
    std::size_t elements = 0;
    std::string crash;
};

struct DocRun {
    std::string shapeKey; // empty for a file
    std::string label;
    double nominalMB = 0;
    std::size_t bytes = 0;
    std::vector<EngineRun> runs;
};

// Results travel one per line, so a message with line breaks would be read back as several lines.
std::string oneLine(std::string s)
{
    for (char &c : s)
        if (c == '\n' || c == '\r')
            c = ' ';
    return s;
}

// Repeats until both the time and the count floors are met, or the ceiling is reached.
struct RepPolicy {
    const Options &o;
    double total = 0;
    int done = 0;
    // Takes the time of the repetition just done and says whether to do another. With a floor of 3
    // repetitions and 0.5 s, runs of 0.3 s pass the time floor after two but stop after three.
    bool more(double t)
    {
        total += t;
        ++done;
        return done < o.maxReps && (done < o.minReps || total < o.minTime);
    }
    // Books the repetition like more() but stops at once, for a parse that is needed just to have
    // a tree to serialise.
    bool once(double t)
    {
        total += t;
        ++done;
        return false;
    }
};

// Runs every measurement of one engine on one document and writes result lines to `out`
// as they come, so a crash later keeps what was measured before it.
void measure(Engine &engine, std::string_view bytes, bool namespaces, const Options &o, FILE *out)
{
    InstructionCounter counter;
    engine.prepare(bytes, namespaces);
    // Larger than any real time, so the first repetition always becomes the best.
    double bestDestroy = 1e300, destroyInstr = -1;
    int destroys = 0;
    RepPolicy parseReps{o};
    double bestParse = 1e300, parseInstr = -1;
    for (;;) {
        std::string error;
        // Heap use is taken around the first parse, before later ones can find memory that freed
        // trees left behind in the allocator.
        std::size_t heapBefore = parseReps.done == 0 ? heapInUse() + engine.bytesOutsideHeap() : 0;
        const long long allocationsBefore = allocationCount.load(std::memory_order_relaxed);
        // The counter is read outside the two clock readings, so the cost of its system call does
        // not enter the time.
        double i0 = counter.now();
        Clock::time_point t0 = Clock::now();
        bool ok = engine.parse(error);
        Clock::time_point t1 = Clock::now();
        double i1 = counter.now();
        // Read before any result is printed, so that allocations made by printing are not counted.
        const long long allocations = allocationCount.load(std::memory_order_relaxed) - allocationsBefore;
        // A failed parse ends the whole measurement for this engine. The partial state is still
        // destroyed, and the H, E and A lines of an earlier repetition stay in the output.
        if (!ok) {
            std::fprintf(out, "P 0 %s\n", oneLine(error).c_str());
            std::fflush(out);
            engine.destroy();
            engine.release();
            return;
        }
        double t = seconds(t0, t1);
        if (t < bestParse) {
            bestParse = t;
            parseInstr = spent(i0, i1);
        }
        if (parseReps.done == 0 && engine.buildsTree()) {
            // Subtracts as doubles because the figure may be negative, which an unsigned
            // difference could not show.
            std::fprintf(out, "H %.0f\n", double(heapInUse() + engine.bytesOutsideHeap()) - double(heapBefore));
            std::fprintf(out, "E %zu\n", engine.countElements());
            if (BENCH_COUNTS_ALLOCATIONS)
                std::fprintf(out, "A %lld\n", allocations);
            std::fflush(out);
        }
        // Decided before the tree is destroyed, because the last tree is the one the serialisers
        // work on.
        bool again = o.timeParse ? parseReps.more(t) : parseReps.once(t);
        if (!again) {
            // The parse line goes out and is flushed before any serialiser runs, so a crash in one
            // does not lose it.
            std::fprintf(out, "P 1 %.9g %d %.0f\n", bestParse, parseReps.done, parseInstr);
            std::fflush(out);
            std::vector<std::string> names;
            if (o.timeSerialise)
                names = engine.serialisers();
            for (int v = 0; v < int(names.size()); ++v) {
                RepPolicy serReps{o};
                double best = 1e300, bestInstr = -1;
                std::size_t outBytes = 0;
                bool failed = false;
                for (;;) {
                    std::string serError;
                    double j0 = counter.now();
                    Clock::time_point s0 = Clock::now();
                    bool sok = engine.serialise(v, serError);
                    Clock::time_point s1 = Clock::now();
                    double j1 = counter.now();
                    if (!sok) {
                        std::fprintf(out, "S %d 0 %s\n", v, oneLine(serError).c_str());
                        failed = true;
                        engine.dropOutput();
                        break;
                    }
                    // The size has to be read before the output is dropped. Both happen after the
                    // clock has stopped.
                    outBytes = engine.outputBytes(v);
                    engine.dropOutput();
                    double st = seconds(s0, s1);
                    if (st < best) {
                        best = st;
                        bestInstr = spent(j0, j1);
                    }
                    if (!serReps.more(st))
                        break;
                }
                if (!failed)
                    std::fprintf(out, "S %d 1 %.9g %d %zu %.0f\n", v, best, serReps.done, outBytes, bestInstr);
                std::fflush(out);
            }
        }
        // Every tree is destroyed under the clock, including the one just serialised, so there are
        // as many destroy timings as parses and the best of them is reported.
        double k0 = counter.now();
        Clock::time_point d0 = Clock::now();
        engine.destroy();
        Clock::time_point d1 = Clock::now();
        double k1 = counter.now();
        ++destroys;
        if (seconds(d0, d1) < bestDestroy) {
            bestDestroy = seconds(d0, d1);
            destroyInstr = spent(k0, k1);
        }
        if (!again)
            break;
    }
    if (engine.buildsTree())
        std::fprintf(out, "D 1 %.9g %d %.0f\n", bestDestroy, destroys, destroyInstr);
    std::fflush(out);
    engine.release();
}

// Reads the tagged lines of measure() back. Operations without a line keep the state NotRun, which
// markCrashed() depends on, and unknown tags are skipped. run.ser must already have its final
// size.
void readResults(const std::string &text, EngineRun &run, double inputBytes)
{
    std::istringstream in(text);
    std::string line;
    auto failure = [](Timing &t, const std::string &rest) {
        t.state = Timing::Failed;
        t.error = rest;
    };
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "H") {
            ls >> run.heapBytes;
        } else if (tag == "E") {
            ls >> run.elements;
        } else if (tag == "A") {
            ls >> run.allocations;
        } else if (tag == "P" || tag == "D") {
            Timing &t = tag == "P" ? run.parse : run.destroy;
            int ok = 0;
            ls >> ok;
            if (ok) {
                t.state = Timing::Ok;
                ls >> t.best >> t.reps >> t.instr;
                // The parse and destroy lines carry no size, so both are rated by the size of the
                // input.
                t.bytes = inputBytes;
            } else {
                std::string rest;
                std::getline(ls, rest);
                // Drops the space between the 0 and the message.
                failure(t, rest.empty() ? rest : rest.substr(1));
            }
        } else if (tag == "S") {
            int v = -1, ok = 0;
            ls >> v >> ok;
            // An index without a serialiser in the parent's list is ignored rather than used as a
            // subscript.
            if (v < 0 || v >= int(run.ser.size()))
                continue;
            Timing &t = run.ser[std::size_t(v)];
            if (ok) {
                t.state = Timing::Ok;
                ls >> t.best >> t.reps >> t.bytes >> t.instr;
            } else {
                std::string rest;
                std::getline(ls, rest);
                failure(t, rest.empty() ? rest : rest.substr(1));
            }
        }
    }
}

// Spreads a crash over the operations that have no result. If the parse never reported, it alone
// is marked; if it succeeded, the serialisers and the destruction still at NotRun are marked.
// Results already read stay as they are, so this must run after readResults().
void markCrashed(EngineRun &run, const std::string &why)
{
    run.crash = why;
    bool parsed = run.parse.state == Timing::Ok;
    if (run.parse.state == Timing::NotRun)
        run.parse.state = Timing::Crashed;
    if (!parsed)
        return; // nothing after a parse that never finished was attempted
    for (Timing &t : run.ser)
        if (t.state == Timing::NotRun)
            t.state = Timing::Crashed;
    if (run.tree && run.destroy.state == Timing::NotRun)
        run.destroy.state = Timing::Crashed;
}

// The input of the current document, shared with the child processes through a memory file.
struct SharedInput {
    // Stays -1 when measuring in this process. Otherwise the child inherits it across execv, as it
    // is created without the close-on-exec flag, and gets its number on the command line.
    int fd = -1;
    std::size_t size = 0;
    bool namespaces = false;
};

// Each engine runs in a freshly executed child (not a bare fork), so that every library starts
// from the allocator state a new program has, whatever ran before it.
// Keeps the best of two measurements of one operation; a failure or crash in either stays.
void mergeTiming(Timing &into, const Timing &other)
{
    // Anything but Ok is final here, so a failure in an early round is not hidden by a later
    // success.
    if (into.state != Timing::Ok)
        return;
    if (other.state == Timing::Failed || other.state == Timing::Crashed) {
        into = other;
        return;
    }
    if (other.state != Timing::Ok)
        return;
    // Repetitions add up, while time, instructions and bytes move together, so that they all
    // describe the same repetition.
    into.reps += other.reps;
    if (other.best < into.best) {
        into.best = other.best;
        into.instr = other.instr;
        into.bytes = other.bytes;
    }
}

// Folds a later round of the same engine on the same document into the first. Timings merge one by
// one; crash text, heap, allocations and element count are taken from the first round that has
// them.
void mergeRun(EngineRun &into, const EngineRun &other)
{
    mergeTiming(into.parse, other.parse);
    mergeTiming(into.destroy, other.destroy);
    for (std::size_t v = 0; v < into.ser.size() && v < other.ser.size(); ++v)
        mergeTiming(into.ser[v], other.ser[v]);
    if (into.crash.empty())
        into.crash = other.crash;
    if (into.heapBytes < 0)
        into.heapBytes = other.heapBytes;
    if (into.allocations < 0)
        into.allocations = other.allocations;
    if (!into.elements)
        into.elements = other.elements;
}

// Measures one engine on one document for one round and returns what could be learned. Problems
// with the pipe, the fork or the child end up in the run's crash text instead of stopping the
// benchmark.
EngineRun runEngine(const EngineEntry &entry, std::string_view bytes, const SharedInput &input, const Options &o)
{
    EngineRun run;
    run.key = entry.key;
    {
        // The name, the kind and the serialiser names are asked from an instance in the parent,
        // since the result lines do not carry them. It is gone before the measurement starts.
        std::unique_ptr<Engine> probe = entry.make();
        run.name = probe->name();
        run.tree = probe->buildsTree();
        run.serNames = probe->serialisers();
    }
    run.ser.resize(run.serNames.size());

    if (!o.fork) {
        char *buf = nullptr;
        std::size_t len = 0;
        FILE *mem = open_memstream(&buf, &len);
        {
            std::unique_ptr<Engine> engine = entry.make();
            measure(*engine, bytes, input.namespaces, o, mem);
        }
        // buf and len are final once the stream is closed, so this has to come before they are
        // read. The buffer then belongs to the caller, hence the free().
        std::fclose(mem);
        readResults(std::string(buf, len), run, double(bytes.size()));
        std::free(buf);
        return run;
    }

    int fds[2];
    if (pipe(fds) != 0) {
        markCrashed(run, "pipe failed");
        return run;
    }
    // Must match the positions childMain() reads. Seventeen digits carry the double over exactly,
    // and the last value packs the operations as bits: 1 for parse, 2 for serialise, 3 for both.
    std::vector<std::string> args = {"/proc/self/exe",
                                     "--child",
                                     entry.key,
                                     std::to_string(input.fd),
                                     std::to_string(fds[1]),
                                     input.namespaces ? "1" : "0",
                                     fmt("%.17g", o.minTime),
                                     std::to_string(o.minReps),
                                     std::to_string(o.maxReps),
                                     std::to_string(int(o.timeParse) | int(o.timeSerialise) << 1)};
    // The pointers refer into the strings of args, which must therefore stay unchanged until execv
    // has run.
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Brings out what is printed so far before the child can write to the same terminal or file.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
        close(fds[0]);
        // execv returns only on failure. _exit then leaves without running the parent's exit
        // handlers or flushing its copied buffers, and 127 reaches the parent as the exit status.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The read below sees the end of the data once every write end is closed, so the parent has to
    // give up its own. This also ends the loop at once when fork failed.
    close(fds[1]);
    std::string text;
    char buf[4096];
    // Drains the pipe before waiting for the child. A child blocked on a full pipe would never
    // exit, and the parent would wait forever. A read interrupted by a signal is repeated.
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            text.append(buf, std::size_t(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        markCrashed(run, "fork failed");
        return run;
    }
    // What the child wrote before it died is read first, so that just the operations without a
    // result are marked as crashed.
    readResults(text, run, double(bytes.size()));
    if (WIFSIGNALED(status))
        markCrashed(run, std::string("crashed: ") + strsignal(WTERMSIG(status)));
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        markCrashed(run, "exited with status " + std::to_string(WEXITSTATUS(status)));
    return run;
}

// The child: veldom_bench --child KEY INPUT_FD RESULT_FD NAMESPACES MIN_TIME MIN_REPS MAX_REPS OPS
int childMain(int argc, char **argv)
{
    // The program name, --child and eight values. The different non-zero results show up in the
    // parent's message as the exit status.
    if (argc != 10)
        return 2;
    std::string key = argv[2];
    int inFd = std::atoi(argv[3]);
    int outFd = std::atoi(argv[4]);
    bool namespaces = std::strcmp(argv[5], "1") == 0;
    Options o;
    o.minTime = std::atof(argv[6]);
    o.minReps = std::atoi(argv[7]);
    o.maxReps = std::atoi(argv[8]);
    o.timeParse = (std::atoi(argv[9]) & 1) != 0;
    o.timeSerialise = (std::atoi(argv[9]) & 2) != 0;
    struct stat st;
    if (fstat(inFd, &st) != 0)
        return 3;
    std::string bytes(std::size_t(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        // The file position is shared with the parent, whose writes left it at the end. pread
        // takes its own offset and does not move the shared one, so every child reads from the
        // start.
        ssize_t n = pread(inFd, bytes.data() + got, bytes.size() - got, off_t(got));
        if (n <= 0)
            return 3;
        got += std::size_t(n);
    }
    close(inFd);
    FILE *out = fdopen(outFd, "w");
    if (!out)
        return 3;
    for (const EngineEntry &e : builtEngines()) {
        if (key == e.key) {
            std::unique_ptr<Engine> engine = e.make();
            measure(*engine, bytes, namespaces, o, out);
            // Flushes the last lines into the pipe and closes it.
            std::fclose(out);
            return 0;
        }
    }
    return 4;
}

// ---- output --------------------------------------------------------------------------------

std::string cell(const Timing &t, const std::function<std::string(const Timing &)> &ok)
{
    // The formatter is called for state Ok alone, so it may use the figures without checking them.
    switch (t.state) {
    case Timing::Ok:
        return ok(t);
    case Timing::Failed:
        return "failed";
    case Timing::Crashed:
        return "crashed";
    case Timing::NotRun:
        break;
    }
    return "-";
}

// 1500000 gives "1.5 MB" and 250000 gives "250 kB".
std::string sizeLabel(double bytes)
{
    if (bytes >= 1e6)
        return fmt("%.1f MB", bytes / 1e6);
    return fmt("%.0f kB", bytes / 1e3);
}

// The pointer refers into d.runs and is valid as long as that vector is not changed; null means
// the engine did not take part.
const EngineRun *findRun(const DocRun &d, const std::string &key)
{
    for (const EngineRun &r : d.runs)
        if (r.key == key)
            return &r;
    return nullptr;
}

void printDoc(const DocRun &d)
{
    std::printf("\n== %s, %s (%zu bytes) ==\n", d.label.c_str(), sizeLabel(double(d.bytes)).c_str(), d.bytes);
    const EngineRun *vel = findRun(d, "veldom");
    // A rate of 0, from a missing or failed VelDom run, turns the whole ratio column into dashes.
    double velParse = vel ? vel->parse.rateMBs() : 0;

    auto ipb = [](const Timing &t) { return t.instrPerByte() >= 0 ? fmt("%.0f", t.instrPerByte()) : std::string("-"); };
    std::printf("  %-16s %8s %9s %8s %6s %9s %8s %8s %10s %6s %9s\n", "parse", "MB/s", "ms", "VelDom x", "ins/B",
                "allocs", "heap B/B", "heap MB", "destroy ms", "ins/B", "elements");
    for (const EngineRun &r : d.runs) {
        // VelDom's rate goes on top: 200 MB/s against a peer's 100 gives 2.00, and VelDom's own
        // row gives 1.00.
        std::string ratio = velParse > 0 && r.parse.rateMBs() > 0 ? fmt("%.2f", velParse / r.parse.rateMBs()) : "-";
        std::string heap = r.heapBytes >= 0 ? fmt("%.2f", r.heapBytes / double(d.bytes)) : "-";
        std::string heapMB = r.heapBytes >= 0 ? fmt("%.1f", r.heapBytes / 1e6) : "-";
        std::string allocations = r.allocations >= 0 ? fmt("%.0f", r.allocations) : "-";
        // The strings behind the c_str() calls are temporaries that live until printf returns, so
        // these expressions cannot be moved into pointer variables.
        std::printf("  %-16s %8s %9s %8s %6s %9s %8s %8s %10s %6s %9s\n", r.name.c_str(),
                    cell(r.parse, [](const Timing &t) { return fmt("%.1f", t.rateMBs()); }).c_str(),
                    cell(r.parse, [](const Timing &t) { return fmt("%.2f", t.best * 1e3); }).c_str(), ratio.c_str(),
                    ipb(r.parse).c_str(), allocations.c_str(), heap.c_str(), heapMB.c_str(),
                    r.tree ? cell(r.destroy, [](const Timing &t) { return fmt("%.2f", t.best * 1e3); }).c_str() : "-",
                    r.tree ? ipb(r.destroy).c_str() : "-", r.elements ? std::to_string(r.elements).c_str() : "-");
    }

    // All serialiser rows, VelDom's second one included, are compared with VelDom's first
    // serialiser.
    double velSer = vel && !vel->ser.empty() ? vel->ser[0].rateMBs() : 0;
    std::printf("  %-33s %7s %8s %9s %8s %6s\n", "serialise (indent 4)", "out MB", "MB/s", "ms", "VelDom x", "ins/B");
    for (const EngineRun &r : d.runs) {
        for (std::size_t v = 0; v < r.ser.size(); ++v) {
            const Timing &t = r.ser[v];
            std::string label = r.name + " " + r.serNames[v];
            std::string ratio = velSer > 0 && t.rateMBs() > 0 ? fmt("%.2f", velSer / t.rateMBs()) : "-";
            std::printf("  %-33s %7s %8s %9s %8s %6s\n", label.c_str(),
                        cell(t, [](const Timing &x) { return fmt("%.1f", x.bytes / 1e6); }).c_str(),
                        cell(t, [](const Timing &x) { return fmt("%.1f", x.rateMBs()); }).c_str(),
                        cell(t, [](const Timing &x) { return fmt("%.2f", x.best * 1e3); }).c_str(), ratio.c_str(),
                        ipb(t).c_str());
        }
    }

    // Problems below the table, so the columns stay readable.
    for (const EngineRun &r : d.runs) {
        if (!r.crash.empty())
            std::printf("  ! %s %s\n", r.name.c_str(), r.crash.c_str());
        if (r.parse.state == Timing::Failed)
            std::printf("  ! %s parse failed: %s\n", r.name.c_str(), r.parse.error.c_str());
        for (std::size_t v = 0; v < r.ser.size(); ++v)
            if (r.ser[v].state == Timing::Failed)
                std::printf("  ! %s %s failed: %s\n", r.name.c_str(), r.serNames[v].c_str(), r.ser[v].error.c_str());
    }
    // The first engine that reported a count serves as the reference. A difference shows that the
    // libraries did not build the same tree, which would make their times hard to compare.
    const EngineRun *reference = nullptr;
    for (const EngineRun &r : d.runs)
        if (r.elements && !reference)
            reference = &r;
    for (const EngineRun &r : d.runs)
        if (reference && r.elements && r.elements != reference->elements)
            std::printf("  ! %s built %zu elements where %s built %zu\n", r.name.c_str(), r.elements,
                        reference->name.c_str(), reference->elements);
    std::fflush(stdout);
}

struct ScalingRow {
    std::string label;
    double ratio;
};

// Time of the largest generated document over that of the smallest, per operation.
void printScaling(const std::vector<DocRun> &docs, const Options &o, std::vector<std::string> &verdicts)
{
    if (o.sizesMB.size() < 2)
        return;
    // Groups the generated documents by shape. Files have no shape key and are left out. The
    // pointers refer into docs, which is not changed here.
    std::map<std::string, std::vector<const DocRun *>> byShape;
    for (const DocRun &d : docs)
        if (!d.shapeKey.empty())
            byShape[d.shapeKey].push_back(&d);
    bool header = false;
    for (const ShapeInfo &s : allShapes()) {
        auto it = byShape.find(s.key);
        if (it == byShape.end() || it->second.size() < 2)
            continue;
        // Documents were measured in ascending order of size, so the first and the last of a shape
        // are the extremes; sizes between them are not used.
        const DocRun &small = *it->second.front();
        const DocRun &large = *it->second.back();
        double sizeRatio = double(large.bytes) / double(small.bytes);
        if (!header) {
            std::printf("\n== scaling: time of the largest document / time of the smallest ==\n");
            std::printf("  (linear is the size ratio; the target is at most 1.10 x the size ratio)\n");
            header = true;
        }
        std::printf("  %s, %s / %s, size ratio %.1f\n", s.label, sizeLabel(double(large.bytes)).c_str(),
                    sizeLabel(double(small.bytes)).c_str(), sizeRatio);
        std::printf("    %-16s %12s %12s %12s %12s\n", "", "parse", "serialise", "serialise2", "destroy");
        for (const EngineRun &lr : large.runs) {
            const EngineRun *sr = findRun(small, lr.key);
            if (!sr)
                continue;
            auto ratio = [&](const Timing &a, const Timing &b) -> double {
                return a.state == Timing::Ok && b.state == Timing::Ok && b.best > 0 ? a.best / b.best : -1;
            };
            auto show = [&](double r) { return r < 0 ? std::string("-") : fmt("%.1f", r); };
            double p = ratio(lr.parse, sr->parse);
            // Both runs come from the same engine, so the serialiser lists have the same length
            // and one check covers both.
            double s1 = lr.ser.size() > 0 ? ratio(lr.ser[0], sr->ser[0]) : -1;
            double s2 = lr.ser.size() > 1 ? ratio(lr.ser[1], sr->ser[1]) : -1;
            double de = lr.tree ? ratio(lr.destroy, sr->destroy) : -1;
            std::printf("    %-16s %12s %12s %12s %12s\n", lr.name.c_str(), show(p).c_str(), show(s1).c_str(),
                        show(s2).c_str(), show(de).c_str());
            if (lr.key == "veldom") {
                // Expat's own ratio shows what the machine (caches, memory bandwidth) adds.
                std::string reference;
                const EngineRun *expatLarge = findRun(large, "expat");
                const EngineRun *expatSmall = findRun(small, "expat");
                if (expatLarge && expatSmall) {
                    // The growth of the Expat parse divided by the size ratio: 110 times the time
                    // for 100 times the size is shown as 1.10.
                    double e = ratio(expatLarge->parse, expatSmall->parse);
                    if (e > 0)
                        reference = fmt("; Expat alone %.2f", e / sizeRatio);
                }
                const char *ops[] = {"parse", "toString(4)", "toByteArray(4)", "destroy"};
                // Same order as the names in ops, since one index is used for both.
                double vals[] = {p, s1, s2, de};
                for (int i = 0; i < 4; ++i) {
                    if (vals[i] < 0)
                        continue;
                    // 1 means exactly linear. With a size ratio of 100, a time ratio of 105 gives
                    // 1.05 and holds, while 115 gives 1.15 and misses.
                    double norm = vals[i] / sizeRatio;
                    verdicts.push_back(std::string(norm <= 1.10 ? "holds" : "MISS ") + "  scaling " + ops[i] + " " +
                                       s.label + ": " + fmt("%.1fx", vals[i]) + " for " + fmt("%.1fx", sizeRatio) +
                                       " the size (" + fmt("%.2f", norm) + " of linear, target <= 1.10" + reference +
                                       ")");
                }
            }
        }
    }
}

// One line per document: VelDom's rates and its ratio to each peer (above 1: VelDom is faster).
void printSummary(const std::vector<DocRun> &docs, bool markdown)
{
    bool any = false;
    for (const DocRun &d : docs)
        any = any || findRun(d, "veldom");
    if (!any)
        return;
    std::printf("\n== summary: VelDom, and VelDom's rate divided by each peer's ==\n");
    // Both formats take twelve strings, so the same calls serve the Markdown and the plain table.
    const char *rowFormat = markdown ? "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n"
                                     : "  %-24s %7s %7s %7s %7s %7s %9s %9s %7s %7s %7s %7s\n";
    if (markdown) {
        std::printf(rowFormat, "document", "parse MB/s", "vs libxml2", "vs TinyXML-2", "vs pugixml", "vs Expat",
                    "heap B/B", "libxml2 heap B/B", "toString(4) MB/s", "vs libxml2", "vs TinyXML-2", "vs pugixml");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    } else {
        std::printf(rowFormat, "document", "parse", "libxml2", "TinyXML", "pugixml", "Expat", "heap B/B", "(libxml2)",
                    "save", "libxml2", "TinyXML", "pugixml");
        std::printf(rowFormat, "", "MB/s", "x", "x", "x", "x", "", "", "MB/s", "x", "x", "x");
    }
    for (const DocRun &d : docs) {
        const EngineRun *vel = findRun(d, "veldom");
        if (!vel)
            continue;
        // Gives a dash unless both engines have a rate, which also covers a peer that was not
        // chosen.
        auto parseRatio = [&](const char *key) {
            const EngineRun *peer = findRun(d, key);
            double a = vel->parse.rateMBs(), b = peer ? peer->parse.rateMBs() : 0;
            return a > 0 && b > 0 ? fmt("%.2f", a / b) : std::string("-");
        };
        auto saveRatio = [&](const char *key) {
            const EngineRun *peer = findRun(d, key);
            double a = vel->ser.empty() ? 0 : vel->ser[0].rateMBs();
            double b = peer && !peer->ser.empty() ? peer->ser[0].rateMBs() : 0;
            return a > 0 && b > 0 ? fmt("%.2f", a / b) : std::string("-");
        };
        const EngineRun *lx = findRun(d, "libxml2");
        std::string label = d.label + " " + sizeLabel(double(d.bytes));
        std::string heap = vel->heapBytes >= 0 ? fmt("%.2f", vel->heapBytes / double(d.bytes)) : "-";
        std::string lxHeap = lx && lx->heapBytes >= 0 ? fmt("%.2f", lx->heapBytes / double(d.bytes)) : "-";
        std::string save =
            vel->ser.empty() ? "-" : cell(vel->ser[0], [](const Timing &t) { return fmt("%.1f", t.rateMBs()); });
        std::printf(rowFormat, label.c_str(),
                    cell(vel->parse, [](const Timing &t) { return fmt("%.1f", t.rateMBs()); }).c_str(),
                    parseRatio("libxml2").c_str(), parseRatio("tinyxml2").c_str(), parseRatio("pugixml").c_str(),
                    parseRatio("expat").c_str(), heap.c_str(), lxHeap.c_str(), save.c_str(),
                    saveRatio("libxml2").c_str(), saveRatio("tinyxml2").c_str(), saveRatio("pugixml").c_str());
    }
}

// Compares one document's figures with the fixed targets and appends a line for each target that
// could be judged. Targets whose peer is missing or has no figure are left out rather than counted
// as missed.
void collectVerdicts(const DocRun &d, std::vector<std::string> &verdicts)
{
    const EngineRun *vel = findRun(d, "veldom");
    if (!vel)
        return;
    std::string where = d.label + " " + sizeLabel(double(d.bytes));
    auto verdict = [&](bool holds, const std::string &what) {
        verdicts.push_back(std::string(holds ? "holds" : "MISS ") + "  " + what + " on " + where);
    };
    double vp = vel->parse.rateMBs();
    // Without a parse there is nothing to rate, so a single miss is recorded for the document.
    if (vel->parse.state != Timing::Ok) {
        verdict(false, "VelDom parse " + std::string(vel->parse.state == Timing::Crashed ? "crashed" : "failed"));
        return;
    }
    struct ParseTarget {
        const char *key;
        double min;
        const char *label;
    };
    for (const ParseTarget &t :
         {ParseTarget{"libxml2", 1.3, "parse >= 1.3x libxml2"}, ParseTarget{"tinyxml2", 1.0, "parse >= TinyXML-2"},
          ParseTarget{"expat", 0.5, "parse >= 0.5x Expat events"}}) {
        const EngineRun *peer = findRun(d, t.key);
        if (!peer || peer->parse.rateMBs() <= 0)
            continue;
        // Rates are compared, so larger is better: 260 MB/s against 200 gives 1.30 and just meets
        // a target of 1.3.
        double r = vp / peer->parse.rateMBs();
        verdict(r >= t.min, std::string(t.label) + ": " + fmt("%.2fx", r));
    }
    if ((d.shapeKey == "attr" || d.shapeKey == "text") && vel->heapBytes >= 0) {
        double perByte = vel->heapBytes / double(d.bytes);
        verdict(perByte <= 8.0, "heap <= 8 B per input byte: " + fmt("%.2f", perByte));
    }
    // Parse and destroy together, for the engines that build a tree; Expat builds none.
    auto parseAndDestroyRate = [&](const EngineRun &r) {
        if (r.parse.state != Timing::Ok || r.parse.best <= 0)
            return 0.0;
        // An engine without a destroy result counts with zero time, which is how Expat takes part.
        // For 10^8 bytes, 0.4 s of parsing and 0.1 s of destruction give 200 MB/s.
        const double destroy = r.destroy.state == Timing::Ok ? r.destroy.best : 0.0;
        return double(d.bytes) / (r.parse.best + destroy) / 1e6;
    };
    const double vpd = parseAndDestroyRate(*vel);
    const bool file = d.shapeKey.empty();
    // Chooses the stricter libxml2 target of 1.5 instead of 1.0: for files whose name begins with
    // "freedesktop", and for the text and deep shapes among the generated documents.
    const bool libxml2Slow = file ? d.label.rfind("freedesktop", 0) == 0 : d.shapeKey == "text" || d.shapeKey == "deep";
    for (const ParseTarget &t :
         {ParseTarget{"expat", 0.6, "parse+destroy >= 0.6x Expat events"},
          ParseTarget{"tinyxml2", 1.0, "parse+destroy >= TinyXML-2"},
          ParseTarget{"tinyxml2", 1.5, "parse+destroy >= 1.5x TinyXML-2 (the aim)"},
          ParseTarget{"pugixml", 0.3, "parse+destroy >= 0.3x pugixml"},
          ParseTarget{"libxml2", libxml2Slow ? 1.5 : 1.0,
                      libxml2Slow ? "parse+destroy >= 1.5x libxml2" : "parse+destroy >= libxml2"}}) {
        const EngineRun *peer = findRun(d, t.key);
        const double peerRate = peer ? parseAndDestroyRate(*peer) : 0.0;
        if (peerRate <= 0)
            continue;
        const double r = vpd / peerRate;
        verdict(r >= t.min, std::string(t.label) + ": " + fmt("%.2fx", r));
    }
    if (vel->destroy.state == Timing::Ok && vel->parse.best > 0) {
        // Times are compared here, so smaller is better: 0.02 s against 0.4 s gives 0.05.
        const double r = vel->destroy.best / vel->parse.best;
        verdict(r <= 0.1, "destroy <= 0.1x parse: " + fmt("%.3f", r));
    }
    if (vel->heapBytes >= 0) {
        const double perByte = vel->heapBytes / double(d.bytes);
        const EngineRun *lxHeap = findRun(d, "libxml2");
        // Files are held to a fixed 6 bytes per input byte, generated documents to what libxml2
        // needed for the same input.
        if (file)
            verdict(perByte <= 6.0, "heap <= 6 B per input byte: " + fmt("%.2f", perByte));
        else if (lxHeap && lxHeap->heapBytes >= 0)
            verdict(vel->heapBytes <= lxHeap->heapBytes, "heap <= libxml2's: " + fmt("%.2f", perByte) + " against " +
                                                             fmt("%.2f", lxHeap->heapBytes / double(d.bytes)) +
                                                             " B per input byte");
    }
    const EngineRun *lx = findRun(d, "libxml2");
    // Needs a libxml2 rate to compare with; after that, a VelDom serialiser without a result
    // counts as a miss.
    if (lx && !lx->ser.empty() && !vel->ser.empty() && lx->ser[0].rateMBs() > 0) {
        if (vel->ser[0].state != Timing::Ok) {
            verdict(false, "toString(4) " + std::string(vel->ser[0].state == Timing::Crashed ? "crashed" : "failed"));
        } else {
            double r = vel->ser[0].rateMBs() / lx->ser[0].rateMBs();
            verdict(r >= 2.0, "toString(4) >= 2x libxml2 output rate: " + fmt("%.2fx", r));
        }
    }
}

std::string cpuName()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            std::size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown CPU";
}

// Reads the whole file as bytes, without newline translation. out is untouched when the file
// cannot be opened.
bool readFile(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

} // namespace
} // namespace bench

int main(int argc, char **argv)
{
    using namespace bench;
    // Comes before everything else, as the child's arguments are not options and it must print no
    // header.
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--scaling") == 0) {
        // The scaling report is a program of its own: it counts every allocation it makes.
        std::string self = argv[0];
        // Keeps the directory part, so "bin/veldom_bench" gives "bin/veldom_scaling". Without a
        // slash rfind returns npos, and npos + 1 is 0, which leaves the bare name.
        const std::string program = self.substr(0, self.rfind('/') + 1) + "veldom_scaling";
        // The slot of --scaling becomes the program name of the new process, and passing argv + 1
        // hands on the options after it.
        argv[1] = const_cast<char *>(program.c_str());
        execv(program.c_str(), argv + 1);
        std::perror(program.c_str());
        return 2;
    }
    Options o;
    if (!parseOptions(argc, argv, o))
        return 2;

    std::vector<EngineEntry> engines;
    for (const EngineEntry &e : builtEngines())
        if (o.engines.empty() || std::find(o.engines.begin(), o.engines.end(), e.key) != o.engines.end())
            engines.push_back(e);
    // A name that is valid but not compiled in, or misspelt, gives a note and the run goes on with
    // the others.
    for (const std::string &want : o.engines) {
        bool known = false;
        for (const EngineEntry &e : builtEngines())
            known = known || want == e.key;
        if (!known)
            std::printf("note: engine '%s' is not built into this program\n", want.c_str());
    }

    std::printf("veldom_bench on %s; %s\n", cpuName().c_str(), BENCH_BUILD_INFO);
    std::printf("engines:");
    for (const EngineEntry &e : engines) {
        std::unique_ptr<Engine> probe = e.make();
        std::string v = probe->version();
        std::printf(" %s%s%s", probe->name().c_str(), v.empty() ? "" : " ", v.c_str());
    }
    std::printf("\n");
    if (std::strlen(BENCH_MISSING) > 0)
        std::printf("note: skipped, not found at build time: %s\n", BENCH_MISSING);
    std::printf("times are the best of %d..%d repetitions (at least %.2f s) in %d interleaved rounds; rates in\n"
                "MB/s (10^6 bytes); \"VelDom x\" is VelDom's rate divided by the row's; ins/B is instructions per\n"
                "byte; allocs is heap allocations per parse; heap B/B is heap held per input byte\n",
                o.minReps, o.maxReps, o.minTime, o.rounds);
    std::fflush(stdout);

    std::vector<DocRun> docs;
    std::vector<std::string> verdicts;
    // Takes one document through all rounds and keeps its results. The bytes go into a memory file
    // once, and every child reads its own copy from there.
    auto runDoc = [&](DocRun d, const std::string &bytes, bool namespaces) {
        d.bytes = bytes.size();
        SharedInput input;
        input.size = bytes.size();
        input.namespaces = namespaces;
        if (o.fork) {
            input.fd = memfd_create("veldom-bench-input", 0);
            std::size_t put = 0;
            // write may take less than it is given, above all for very large documents, so it is
            // repeated from where it stopped.
            while (input.fd >= 0 && put < bytes.size()) {
                ssize_t n = write(input.fd, bytes.data() + put, bytes.size() - put);
                if (n <= 0) {
                    std::perror("veldom_bench: memfd");
                    std::exit(1);
                }
                put += std::size_t(n);
            }
            if (input.fd < 0) {
                std::perror("veldom_bench: memfd_create");
                std::exit(1);
            }
        }
        // Rounds interleave the engines; each keeps its best figures over all rounds.
        Options roundOptions = o;
        // Splits the limits so that all rounds together come to about the requested amount. With 3
        // rounds, 0.5 s becomes about 0.17 s, a minimum of 3 becomes (3 + 2) / 3 = 1 and a maximum
        // of 100 becomes 33.
        roundOptions.minTime = o.minTime / o.rounds;
        roundOptions.minReps = std::max(1, (o.minReps + o.rounds - 1) / o.rounds);
        roundOptions.maxReps = std::max(roundOptions.minReps, o.maxReps / o.rounds);
        for (int round = 0; round < o.rounds; ++round) {
            for (std::size_t i = 0; i < engines.size(); ++i) {
                EngineRun run = runEngine(engines[i], bytes, input, roundOptions);
                // The first round fills d.runs in the order of engines, so that index i names the
                // same engine in the later rounds.
                if (round == 0)
                    d.runs.push_back(std::move(run));
                else
                    mergeRun(d.runs[i], run);
            }
        }
        if (input.fd >= 0)
            close(input.fd);
        // Both readers come before the move, which leaves d without its contents.
        printDoc(d);
        collectVerdicts(d, verdicts);
        docs.push_back(std::move(d));
    };

    if (o.generated) {
        for (const ShapeInfo &s : allShapes()) {
            if (!o.shapes.empty() && std::find(o.shapes.begin(), o.shapes.end(), s.key) == o.shapes.end())
                continue;
            for (double mb : o.sizesMB) {
                std::string bytes = generateDocument(s.shape, std::size_t(mb * 1e6), o.depth);
                if (!o.dumpDir.empty()) {
                    // A 1 MB attribute-heavy document becomes attr-1MB.xml in the given directory.
                    std::string path = o.dumpDir + "/" + s.key + "-" + fmt("%g", mb) + "MB.xml";
                    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
                }
                DocRun d;
                d.shapeKey = s.key;
                d.label = s.label;
                d.nominalMB = mb;
                runDoc(std::move(d), bytes, s.namespaces);
            }
        }
    }
    for (const std::string &path : o.files) {
        std::string bytes;
        // An unreadable file is reported and skipped, so the remaining ones are still measured.
        if (!readFile(path, bytes)) {
            std::printf("\n! cannot read %s\n", path.c_str());
            continue;
        }
        DocRun d;
        d.label = path.substr(path.find_last_of('/') + 1);
        runDoc(std::move(d), bytes, o.filesNamespaces);
    }

    printSummary(docs, o.markdown);
    // Adds its own verdicts to the list, so it has to run before the targets are printed.
    printScaling(docs, o, verdicts);
    if (!verdicts.empty()) {
        std::printf("\n== targets ==\n");
        for (const std::string &v : verdicts)
            std::printf("  %s\n", v.c_str());
    }
    return 0;
}
