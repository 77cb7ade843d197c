// libxml2: xmlReadMemory, xmlDocDumpFormatMemory, xmlFreeDoc.
#include "harness.h"

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlversion.h>

namespace bench {
namespace {

// Drives libxml2 through the Engine interface. The view given to prepare() is borrowed, parse()
// builds an xmlDoc from it that the engine owns, and serialise() dumps that tree into a buffer
// libxml2 allocates. destroy() and dropOutput() hand the two back separately, so either can be
// timed or kept out of a timing, and both can be called again because they null their pointers.
// serialise() and countElements() use m_doc unchecked, so they need a successful parse() first.
class Libxml2Engine final : public Engine {
public:
    Libxml2Engine()
    {
        xmlInitParser();
        // Four spaces per level, as the other libraries write, so output rates compare.
        xmlTreeIndentString = "    ";
        xmlIndentTreeOutput = 1;
    }
    ~Libxml2Engine() override
    {
        destroy();
        dropOutput();
    }

    std::string name() const override { return "libxml2"; }
    std::string version() const override { return LIBXML_DOTTED_VERSION; }

    void prepare(std::string_view bytes, bool) override { m_input = bytes; }

    bool parse(std::string &error) override
    {
        // HUGE lifts the depth and text-size limits that would refuse the larger documents.
        m_doc = xmlReadMemory(m_input.data(), int(m_input.size()), "bench.xml", nullptr, XML_PARSE_HUGE);
        if (!m_doc) {
            const xmlError *e = xmlGetLastError();
            error = e && e->message ? e->message : "xmlReadMemory failed";
            // libxml2 ends its messages with a newline, which would split the line the text is
            // printed in.
            while (!error.empty() && error.back() == '\n')
                error.pop_back();
            return false;
        }
        return true;
    }

    void destroy() override
    {
        if (m_doc)
            xmlFreeDoc(m_doc);
        m_doc = nullptr;
    }

    std::vector<std::string> serialisers() const override { return {"xmlDocDumpFormatMemory"}; }

    bool serialise(int, std::string &error) override
    {
        // The dump overwrites m_out, so the buffer of an earlier call has to go first or it would
        // leak.
        dropOutput();
        xmlDocDumpFormatMemory(m_doc, &m_out, &m_outSize, 1);
        if (!m_out) {
            error = "no output";
            return false;
        }
        return true;
    }

    std::size_t outputBytes(int) override { return std::size_t(m_outSize); }

    void dropOutput() override
    {
        if (m_out)
            xmlFree(m_out);
        m_out = nullptr;
        m_outSize = 0;
    }

    std::size_t countElements() override
    {
        std::size_t count = 0;
        // An xmlDoc begins with the same fields as an xmlNode, so the cast lets the walk use the
        // document as its root.
        xmlNode *root = reinterpret_cast<xmlNode *>(m_doc);
        xmlNode *n = root->children;
        while (n) {
            if (n->type == XML_ELEMENT_NODE)
                ++count;
            if (n->type == XML_ELEMENT_NODE && n->children) {
                n = n->children;
                continue;
            }
            // Climbs until a node has a next sibling. In <a><b/><c/></a> it goes from c through a
            // to the document and ends with 3.
            while (n && n != root && !n->next)
                n = n->parent;
            if (!n || n == root)
                break;
            n = n->next;
        }
        return count;
    }

    void release() override { m_input = {}; }

private:
    std::string_view m_input;
    xmlDoc *m_doc = nullptr;
    xmlChar *m_out = nullptr;
    int m_outSize = 0;
};

} // namespace

std::unique_ptr<Engine> makeLibxml2Engine()
{
    return std::make_unique<Libxml2Engine>();
}

} // namespace bench
