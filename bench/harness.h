// The benchmark's engines: one adapter per library, driven the same way by the harness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// One library under test. The harness calls prepare() once per document (untimed), then
// parse()/destroy() pairs and serialise() calls, each timed on its own.
class Engine {
public:
    virtual ~Engine() = default;

    virtual std::string name() const = 0;
    virtual std::string version() const { return {}; }
    // False for an event parser that keeps no tree (no heap, destroy or serialise figures).
    virtual bool buildsTree() const { return true; }

    // Keeps what parse() needs; `bytes` stays alive until release().
    virtual void prepare(std::string_view bytes, bool namespaces) = 0;
    // Parses the prepared bytes into a tree the engine holds. On failure returns false and
    // says why in `error`; the harness still calls destroy().
    virtual bool parse(std::string &error) = 0;
    // Frees the tree parse() built.
    virtual void destroy() {}

    virtual std::vector<std::string> serialisers() const { return {}; }
    // Writes the held tree with indentation 4 into an output the engine keeps.
    virtual bool serialise(int /*variant*/, std::string &error)
    {
        error = "not supported";
        return false;
    }
    // Size in UTF-8 bytes of the last output; called after the timer stopped.
    virtual std::size_t outputBytes(int /*variant*/) { return 0; }
    virtual void dropOutput() {}

    // Number of elements in the held tree, walked without recursion (a sanity check that
    // every library built the same tree).
    virtual std::size_t countElements() { return 0; }
    // Memory the engine holds outside the C library's heap (mapped by the engine itself), added
    // to the heap figures.
    virtual std::size_t bytesOutsideHeap() { return 0; }

    // Forgets the prepared input.
    virtual void release() {}
};

std::unique_ptr<Engine> makeVelDomEngine();
std::unique_ptr<Engine> makeLibxml2Engine();
std::unique_ptr<Engine> makeTinyxml2Engine();
std::unique_ptr<Engine> makePugixmlEngine();
std::unique_ptr<Engine> makeExpatEngine();
std::unique_ptr<Engine> makeExpatChunkedEngine();

// Generated documents.
enum class Shape { AttributeHeavy, TextHeavy, DeeplyNested, Namespaced };

struct ShapeInfo {
    Shape shape;
    const char *key;   // command-line name
    const char *label; // table name
    bool namespaces;   // parse with namespace processing
};

const std::vector<ShapeInfo> &allShapes();

// A deterministic document of at least `targetBytes` bytes (it ends on the first complete
// record past the target). `depth` is the nesting depth of the deeply nested shape.
std::string generateDocument(Shape shape, std::size_t targetBytes, int depth);

} // namespace bench
