// TinyXML-2: XMLDocument::Parse and XMLPrinter.
#include "harness.h"

#include <tinyxml2.h>

namespace bench {
namespace {

// Drives TinyXML-2 through the Engine interface. Each parse() starts a new XMLDocument on the
// borrowed bytes, and serialise() lets that document print itself into an XMLPrinter that keeps
// the text in memory. The printer outlives the call so that outputBytes() can read its size, until
// dropOutput() frees it. serialise() and countElements() need the document of an earlier parse().
class Tinyxml2Engine final : public Engine {
public:
    std::string name() const override { return "TinyXML-2"; }
    std::string version() const override
    {
        return std::to_string(TINYXML2_MAJOR_VERSION) + "." + std::to_string(TINYXML2_MINOR_VERSION) + "." +
               std::to_string(TINYXML2_PATCH_VERSION);
    }

    void prepare(std::string_view bytes, bool) override { m_input = bytes; }

    bool parse(std::string &error) override
    {
        m_doc = std::make_unique<tinyxml2::XMLDocument>();
        if (m_doc->Parse(m_input.data(), m_input.size()) != tinyxml2::XML_SUCCESS) {
            error = m_doc->ErrorStr();
            return false;
        }
        return true;
    }

    void destroy() override { m_doc.reset(); }

    std::vector<std::string> serialisers() const override { return {"XMLPrinter"}; }

    bool serialise(int, std::string &) override
    {
        // The null file sends the text to the printer's own buffer, and false turns compact mode
        // off, so the output is indented.
        m_printer = std::make_unique<tinyxml2::XMLPrinter>(nullptr, false);
        m_doc->Print(m_printer.get());
        return true;
    }

    // CStrSize() includes the terminating null, which is not output.
    std::size_t outputBytes(int) override { return m_printer ? std::size_t(m_printer->CStrSize() - 1) : 0; }
    void dropOutput() override { m_printer.reset(); }

    std::size_t countElements() override
    {
        std::size_t count = 0;
        // The document is itself an XMLNode, so the climb below can stop on it.
        tinyxml2::XMLNode *root = m_doc.get();
        tinyxml2::XMLNode *n = root->FirstChild();
        while (n) {
            if (n->ToElement())
                ++count;
            if (n->FirstChild()) {
                n = n->FirstChild();
                continue;
            }
            while (n && n != root && !n->NextSibling())
                n = n->Parent();
            if (!n || n == root)
                break;
            n = n->NextSibling();
        }
        return count;
    }

    void release() override { m_input = {}; }

private:
    std::string_view m_input;
    std::unique_ptr<tinyxml2::XMLDocument> m_doc;
    std::unique_ptr<tinyxml2::XMLPrinter> m_printer;
};

} // namespace

std::unique_ptr<Engine> makeTinyxml2Engine()
{
    return std::make_unique<Tinyxml2Engine>();
}

} // namespace bench
