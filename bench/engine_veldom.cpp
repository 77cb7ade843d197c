// VelDom: setContent on a byte array, toString(4) and toByteArray(4).
#include "harness.h"

#include <veldom/veldom.h>

#include <optional>

// Parsed trees live in slabs the library maps itself, outside the C library's heap; it says how
// many bytes of them are in use.
namespace VelDomSlab {
// Drives VelDom through the Engine interface and offers two serialisers, a string and a byte
// array, chosen by their index in serialisers(). prepare() stores the input and the parse options,
// parse() fills a new document, and serialise() leaves its result in the member of the chosen
// form. outputBytes() reads that member, so it must come before dropOutput(). The function
// declared here supplies the figure for memory that heap statistics do not show.
VEL_DOM_EXPORT std::size_t bytesHeld() noexcept;
}

namespace bench {
namespace {

class VelDomEngine final : public Engine {
public:
    std::string name() const override { return "VelDom"; }

    void prepare(std::string_view bytes, bool namespaces) override
    {
        m_input = VelByteArray(bytes.data(), std::int64_t(bytes.size()));
        m_options = namespaces ? VelDomDocument::ParseOptions(VelDomDocument::ParseOption::ProcessNamespaces)
                               : VelDomDocument::ParseOptions();
        m_utf8Size = 0;
    }

    bool parse(std::string &error) override
    {
        // Replaces any earlier document with a new one, so a parse does not start from the nodes
        // of the last.
        m_doc.emplace();
        VelDomDocument::ParseOutcome outcome = m_doc->setContent(m_input, m_options);
        if (!outcome) {
            error = outcome.message.toStdString() + " at line " + std::to_string(outcome.line) + ", column " +
                    std::to_string(outcome.column);
            return false;
        }
        return true;
    }

    void destroy() override
    {
        m_doc.reset();
        m_utf8Size = 0;
    }

    std::vector<std::string> serialisers() const override { return {"toString(4)", "toByteArray(4)"}; }

    bool serialise(int variant, std::string &error) override
    {
        if (variant == 0) {
            m_string = m_doc->toString(4);
            if (m_string.isEmpty()) {
                error = "empty output";
                return false;
            }
        } else {
            m_bytes = m_doc->toByteArray(4);
            if (m_bytes.isEmpty()) {
                error = "empty output";
                return false;
            }
        }
        return true;
    }

    // Both forms are rated by the UTF-8 size of the same text.
    std::size_t outputBytes(int variant) override
    {
        if (variant == 1)
            return std::size_t(m_bytes.size());
        // The conversion to UTF-8 is done once per tree and its size outlives dropOutput(),
        // because repeated serialisations of one tree give the same text. prepare() and destroy()
        // set it back to 0, which stands for not yet known.
        if (m_utf8Size == 0)
            m_utf8Size = std::size_t(m_string.toUtf8().size());
        return m_utf8Size;
    }

    void dropOutput() override
    {
        m_string = VelString();
        m_bytes = VelByteArray();
    }

    std::size_t bytesOutsideHeap() override { return VelDomSlab::bytesHeld(); }

    std::size_t countElements() override
    {
        std::size_t count = 0;
        VelDomNode root = *m_doc;
        VelDomNode n = root.firstChild();
        while (!n.isNull()) {
            if (n.isElement())
                ++count;
            VelDomNode next = n.firstChild();
            // Without a child, the walk climbs to the nearest node that has a next sibling and
            // goes on there. In <a><b/><c/></a> it takes a, b and c, then climbs to the document
            // and stops with 3.
            if (next.isNull()) {
                while (!n.isNull() && n != root && n.nextSibling().isNull())
                    n = n.parentNode();
                if (n.isNull() || n == root)
                    break;
                next = n.nextSibling();
            }
            n = next;
        }
        return count;
    }

    void release() override { m_input = VelByteArray(); }

private:
    VelByteArray m_input;
    VelDomDocument::ParseOptions m_options;
    std::optional<VelDomDocument> m_doc;
    VelString m_string;
    VelByteArray m_bytes;
    std::size_t m_utf8Size = 0;
};

} // namespace

std::unique_ptr<Engine> makeVelDomEngine()
{
    return std::make_unique<VelDomEngine>();
}

} // namespace bench
