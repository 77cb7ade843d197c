// Expat alone with empty handlers: the floor of any tree built on it.
#include "harness.h"

#include <expat.h>

#include <algorithm>

namespace bench {
namespace {

void XMLCALL onStart(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL onEnd(void *, const XML_Char *) {}
void XMLCALL onText(void *, const XML_Char *, int) {}

// chunk 0: the whole buffer in one final call, Expat's fastest. Otherwise fed in pieces of that
// size, as a reader that bounds its memory must: Expat then also scans each piece for its own
// line and column count.
class ExpatEngine final : public Engine {
public:
    explicit ExpatEngine(std::size_t chunk) : m_chunk(chunk) {}
    std::string name() const override { return m_chunk ? "Expat (64k feed)" : "Expat (events)"; }
    std::string version() const override { return XML_ExpatVersion(); }
    bool buildsTree() const override { return false; }

    void prepare(std::string_view bytes, bool namespaces) override
    {
        m_input = bytes;
        m_namespaces = namespaces;
    }

    bool parse(std::string &error) override
    {
        XML_Parser p = m_namespaces ? XML_ParserCreateNS(nullptr, '\n') : XML_ParserCreate(nullptr);
        XML_SetElementHandler(p, onStart, onEnd);
        XML_SetCharacterDataHandler(p, onText);
        // Whole documents go in pieces below 2 GB, so that they fit XML_Parse's int length.
        const std::size_t chunk = m_chunk ? m_chunk : std::size_t(1) << 30;
        bool ok = true;
        for (std::size_t pos = 0; ok;) {
            std::size_t n = std::min(chunk, m_input.size() - pos);
            bool last = pos + n == m_input.size();
            ok = XML_Parse(p, m_input.data() + pos, int(n), last) == XML_STATUS_OK;
            pos += n;
            if (last)
                break;
        }
        if (!ok)
            error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                    std::to_string(XML_GetCurrentLineNumber(p));
        XML_ParserFree(p);
        return ok;
    }

    void release() override { m_input = {}; }

private:
    std::size_t m_chunk;
    std::string_view m_input;
    bool m_namespaces = false;
};

} // namespace

std::unique_ptr<Engine> makeExpatEngine()
{
    return std::make_unique<ExpatEngine>(0);
}
std::unique_ptr<Engine> makeExpatChunkedEngine()
{
    return std::make_unique<ExpatEngine>(64 * 1024);
}

} // namespace bench
