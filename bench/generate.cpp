// Deterministic documents of four shapes. No whitespace-only text between elements, so that
// every library (whatever it does with such text) builds the same nodes.
#include "harness.h"

#include <cstdio>

namespace bench {

// Builds benchmark documents as one string, from seeded random numbers and fixed word lists.
// generateDocument() writes the XML declaration and hands the string to the writer of the chosen
// shape, which opens a root element, appends whole records until the string has reached the target
// size, and closes the root. Each writer seeds its own Rng, so the documents do not depend on the
// order in which they are made. The table returned here ties every shape to its command-line key,
// its label and its need for namespace processing.
const std::vector<ShapeInfo> &allShapes()
{
    static const std::vector<ShapeInfo> shapes = {
        {Shape::AttributeHeavy, "attr", "attribute-heavy", false},
        {Shape::TextHeavy, "text", "text-heavy", false},
        {Shape::DeeplyNested, "deep", "deeply nested", false},
        {Shape::Namespaced, "ns", "namespaced", true},
    };
    return shapes;
}

namespace {

// A small generator with 64 bits of state: next() steps the state by a constant and returns a
// scrambled copy of it. Unsigned arithmetic wraps by definition, so a seed gives the same sequence
// on every platform, which the standard library's distributions do not promise.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1; n must not be 0.
    unsigned below(unsigned n) { return unsigned(next() % n); }

private:
    std::uint64_t m_state;
};

// Mostly ASCII words, a few with two-, three- and four-byte UTF-8 sequences, as in real prose.
const char *const kAsciiWords[] = {
    "the",    "of",      "and",     "to",      "in",        "a",         "is",          "that",      "for",
    "it",     "as",      "was",     "with",    "be",        "by",        "on",          "not",       "he",
    "this",   "are",     "or",      "his",     "from",      "at",        "which",       "but",       "have",
    "an",     "had",     "they",    "you",     "were",      "their",     "one",         "all",       "we",
    "can",    "her",     "has",     "there",   "been",      "if",        "more",        "when",      "will",
    "would",  "who",     "so",      "no",      "document",  "element",   "value",       "measure",   "parser",
    "record", "between", "another", "through", "structure", "character", "information", "following", "different",
};
const char *const kOtherWords[] = {
    "café", "naïve", "über", "señor", "Ærøskøbing", "smörgåsbord", "Ελληνικά", "日本語", "—", "…", "€100", "𝄞",
};
constexpr unsigned kAsciiCount = sizeof(kAsciiWords) / sizeof(kAsciiWords[0]);
constexpr unsigned kOtherCount = sizeof(kOtherWords) / sizeof(kOtherWords[0]);

// The lengths 6, 4 and 8 of these three lists are written out in the rng.below() calls that index
// them, so a changed list needs its calls changed too.
const char *const kKinds[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
const char *const kStates[] = {"active", "retired", "pending", "archived"};
const char *const kOwners[] = {"anna", "bernd", "chloé", "dmitri", "eve", "farid", "grete", "hiro"};

// Formats one piece of markup and appends it. A piece longer than 511 bytes is cut there, which
// would leave broken markup, so long text goes through appendWords() instead.
void appendf(std::string &out, const char *fmt, auto... args)
{
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, fmt, args...);
    // snprintf returns the length the full text would have had, so a result of 600 means that 511
    // characters are in the buffer.
    if (n > 0)
        out.append(buf, std::size_t(n) < sizeof buf ? std::size_t(n) : sizeof buf - 1);
}

// Words with now and then an escaped character, as text in markup has.
void appendWords(std::string &out, Rng &rng, std::size_t bytes)
{
    // The size is tested before each word, so the text may run past the wanted length by the last
    // word; a length of 0 adds nothing.
    std::size_t end = out.size() + bytes;
    bool first = true;
    while (out.size() < end) {
        if (!first)
            out += ' ';
        first = false;
        // Out of 100 picks, 0 and 1 give an ampersand, 2 an escaped tag, 3 to 7 a non-ASCII word,
        // and the other 92 an ASCII word.
        unsigned pick = rng.below(100);
        if (pick < 2)
            out += "&amp;";
        else if (pick < 3)
            out += "&lt;tag&gt;";
        else if (pick < 8)
            out += kOtherWords[rng.below(kOtherCount)];
        else
            out += kAsciiWords[rng.below(kAsciiCount)];
    }
}

void attributeHeavy(std::string &out, std::size_t target)
{
    Rng rng(1);
    out += "<catalog version=\"3\">";
    unsigned id = 0;
    while (out.size() < target) {
        // id runs on across groups, so id 0 opens g0 and id 50 opens g1.
        appendf(out, "<group name=\"g%u\">", id / 50);
        for (int i = 0; i < 50; ++i, ++id) {
            appendf(out,
                    "<item id=\"%u\" sku=\"SKU-%06u\" kind=\"%s\" state=\"%s\" price=\"%u.%02u\" qty=\"%u\""
                    " owner=\"%s\" updated=\"2024-%02u-%02uT%02u:%02u:%02uZ\"",
                    id, rng.below(1000000), kKinds[rng.below(6)], kStates[rng.below(4)], rng.below(500), rng.below(100),
                    rng.below(1000), kOwners[rng.below(8)], 1 + rng.below(12), 1 + rng.below(28), rng.below(24),
                    rng.below(60), rng.below(60));
            // About one item in eight gets a note with escaped characters, so attribute values
            // also need unescaping.
            if (rng.below(8) == 0)
                appendf(out, " note=\"%s &amp; %s &quot;%u&quot;\"", kKinds[rng.below(6)], kOwners[rng.below(8)],
                        rng.below(100));
            out += "/>";
        }
        out += "</group>";
    }
    out += "</catalog>";
}

void textHeavy(std::string &out, std::size_t target)
{
    Rng rng(2);
    out += "<library>";
    unsigned id = 0;
    // The target is tested between articles, so the last one is complete.
    while (out.size() < target) {
        appendf(out, "<article id=\"a%u\"><title>", id++);
        appendWords(out, rng, 20 + rng.below(40));
        out += "</title>";
        unsigned paras = 2 + rng.below(5);
        for (unsigned p = 0; p < paras; ++p) {
            out += "<p>";
            appendWords(out, rng, 300 + rng.below(600));
            // About one paragraph in three holds an inline element between two runs of text, which
            // gives mixed content.
            if (rng.below(3) == 0) {
                out += " <em>";
                appendWords(out, rng, 10 + rng.below(30));
                out += "</em> ";
                appendWords(out, rng, 50 + rng.below(200));
            }
            out += "</p>";
        }
        out += "</article>";
    }
    out += "</library>";
}

// Chains `depth` elements deep of mixed content: each level has a short lead text, its child
// and a short tail, as deeply nested inline markup does.
void deeplyNested(std::string &out, std::size_t target, int depth)
{
    Rng rng(3);
    out += "<forest>";
    unsigned chain = 0;
    while (out.size() < target) {
        appendf(out, "<tree n=\"%u\">", chain++);
        // Opens every level first and closes them in the second loop, so any depth works without
        // recursion. Depth 2 gives node 0, lead, node 1, lead, tail, end, tail, end.
        for (int d = 0; d < depth; ++d) {
            appendf(out, "<node level=\"%d\">", d);
            appendWords(out, rng, 4 + rng.below(12));
        }
        for (int d = depth - 1; d >= 0; --d) {
            appendWords(out, rng, 2 + rng.below(6));
            out += "</node>";
        }
        out += "</tree>";
    }
    out += "</forest>";
}

// The root declares the prefixes used throughout, while each entry declares x again on its own
// element. A parser therefore has to open and close a namespace scope per entry as well as look up
// the outer ones.
void namespaced(std::string &out, std::size_t target)
{
    Rng rng(4);
    out += "<feed xmlns=\"urn:example:feed\" xmlns:dc=\"urn:example:dc\" xmlns:geo=\"urn:example:geo\""
           " xmlns:media=\"urn:example:media\">";
    unsigned id = 0;
    while (out.size() < target) {
        appendf(out, "<entry xml:lang=\"%s\"><id>urn:example:entry:%u</id><title type=\"text\">",
                rng.below(4) ? "en" : "de", id);
        appendWords(out, rng, 15 + rng.below(30));
        appendf(out, "</title><dc:creator>%s</dc:creator><dc:date>2024-%02u-%02u</dc:date>", kOwners[rng.below(8)],
                1 + rng.below(12), 1 + rng.below(28));
        // The cast to int comes before the subtraction, which would wrap in unsigned arithmetic.
        // Whole degrees run from -90 to 89 and from -180 to 179.
        appendf(out, "<geo:point geo:lat=\"%d.%04u\" geo:long=\"%d.%04u\"/>", int(rng.below(180)) - 90,
                rng.below(10000), int(rng.below(360)) - 180, rng.below(10000));
        appendf(out,
                "<media:content media:url=\"http://example.com/m/%u.jpg\" media:type=\"image/jpeg\""
                " width=\"%u\" height=\"%u\"/>",
                id, 100 + rng.below(1900), 100 + rng.below(1000));
        // x is bound to one of six URIs, so the same prefix means different namespaces in
        // different entries.
        unsigned ext = rng.below(6);
        appendf(out, "<x:data xmlns:x=\"urn:example:ext:%u\" x:rev=\"%u\"><x:item x:key=\"k%u\">", ext, rng.below(50),
                rng.below(1000));
        appendWords(out, rng, 10 + rng.below(20));
        out += "</x:item></x:data><summary>";
        appendWords(out, rng, 40 + rng.below(120));
        out += "</summary></entry>";
        ++id;
    }
    out += "</feed>";
}

} // namespace

std::string generateDocument(Shape shape, std::size_t targetBytes, int depth)
{
    std::string out;
    // Records overshoot the target, so a sixteenth more plus 4096 bytes is reserved to spare large
    // documents a late reallocation and copy.
    out.reserve(targetBytes + targetBytes / 16 + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    switch (shape) {
    case Shape::AttributeHeavy:
        attributeHeavy(out, targetBytes);
        break;
    case Shape::TextHeavy:
        textHeavy(out, targetBytes);
        break;
    case Shape::DeeplyNested:
        deeplyNested(out, targetBytes, depth);
        break;
    case Shape::Namespaced:
        namespaced(out, targetBytes);
        break;
    }
    out += '\n';
    return out;
}

} // namespace bench
