// pugixml: load_buffer and save with four-space indentation.
#include "harness.h"

#include <pugixml.hpp>

namespace bench {
namespace {

// Drives pugixml through the Engine interface. parse() makes a new document each time and loads
// the borrowed bytes into it, and serialise() saves that document through a StringWriter, which
// gathers the pieces pugixml hands over into one string. The document and the writer are held by
// separate pointers, so destroy() and dropOutput() free one without the other. serialise() and
// countElements() dereference the document and so need a parse() before them.
struct StringWriter final : pugi::xml_writer {
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

class PugixmlEngine final : public Engine {
public:
    std::string name() const override { return "pugixml"; }
    std::string version() const override
    {
        // Drops the last digit of the version number: 1140 gives 1 and 140 / 10 = 14, so "1.14".
        return std::to_string(PUGIXML_VERSION / 1000) + "." + std::to_string(PUGIXML_VERSION % 1000 / 10);
    }

    void prepare(std::string_view bytes, bool) override { m_input = bytes; }

    bool parse(std::string &error) override
    {
        m_doc = std::make_unique<pugi::xml_document>();
        // load_buffer parses a private copy, so the input is unchanged for the next repetition.
        pugi::xml_parse_result r = m_doc->load_buffer(m_input.data(), m_input.size());
        if (!r) {
            error = std::string(r.description()) + " at offset " + std::to_string(r.offset);
            return false;
        }
        return true;
    }

    void destroy() override { m_doc.reset(); }

    std::vector<std::string> serialisers() const override { return {"save"}; }

    bool serialise(int, std::string &) override
    {
        m_writer = std::make_unique<StringWriter>();
        m_doc->save(*m_writer, "    ", pugi::format_default, pugi::encoding_utf8);
        return true;
    }

    std::size_t outputBytes(int) override { return m_writer ? m_writer->out.size() : 0; }
    void dropOutput() override { m_writer.reset(); }

    std::size_t countElements() override
    {
        std::size_t count = 0;
        pugi::xml_node root = *m_doc;
        pugi::xml_node n = root.first_child();
        while (n) {
            if (n.type() == pugi::node_element)
                ++count;
            if (n.first_child()) {
                n = n.first_child();
                continue;
            }
            // Climbs past last siblings; reaching the document again means that the whole tree has
            // been visited.
            while (n && n != root && !n.next_sibling())
                n = n.parent();
            if (!n || n == root)
                break;
            n = n.next_sibling();
        }
        return count;
    }

    void release() override { m_input = {}; }

private:
    std::string_view m_input;
    std::unique_ptr<pugi::xml_document> m_doc;
    std::unique_ptr<StringWriter> m_writer;
};

} // namespace

std::unique_ptr<Engine> makePugixmlEngine()
{
    return std::make_unique<PugixmlEngine>();
}

} // namespace bench
