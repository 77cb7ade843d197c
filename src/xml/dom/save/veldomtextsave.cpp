// Text and CDATA sections: written in place, without indentation or line ends.
#include "../kinds/veldomcharacterdata_p.h"
#include "veldomsave_p.h"

void velDomWriteText(VelDomWriter &writer, const VelDomNodePrivate *text)
{
    // Inside an element a quotation mark is plain character data; anywhere else (alone, in an
    // attribute or a fragment) the text may end up inside a quoted value.
    const VelDomNodePrivate *parent = text->parent();
    const bool escapeQuotes = parent == nullptr || parent->nodeType() != VelDomNode::ELEMENT_NODE;
    writer.putEscaped(text->value.view(), escapeQuotes, false, true);
}

void velDomWriteCDATASection(VelDomWriter &writer, const VelDomNodePrivate *cdata)
{
    // A value holding "]]>" is split into consecutive sections between "]]" and ">", so the
    // output stays well-formed and reads back as the same text.
    const std::u16string_view value = cdata->value.view();
    if (writer.referencing() && !value.empty()) {
        // Characters the encoding lacks go between sections, as references.
        bool open = false;
        std::size_t start = 0;
        for (std::size_t end = value.find(u"]]>"); end != std::u16string_view::npos;
             end = value.find(u"]]>", end + 1)) {
            writer.putCDATAText(value.substr(start, end + 2 - start), &open);
            if (open)
                writer.put(u"]]>");
            open = false;
            start = end + 2;
        }
        writer.putCDATAText(value.substr(start), &open);
        if (open)
            writer.put(u"]]>");
        return;
    }
    writer.put(u"<![CDATA[");
    std::size_t start = 0;
    for (std::size_t end = value.find(u"]]>"); end != std::u16string_view::npos; end = value.find(u"]]>", end + 1)) {
        writer.put(value.substr(start, end + 2 - start));
        writer.put(u"]]><![CDATA[");
        start = end + 2;
    }
    writer.put(value.substr(start));
    writer.put(u"]]>");
}

void VelDomTextPrivate::save(VelTextStream &stream, int, int) const
{
    VelDomWriter writer(stream);
    velDomWriteText(writer, this);
}

void VelDomCDATASectionPrivate::save(VelTextStream &stream, int, int) const
{
    VelDomWriter writer(stream);
    velDomWriteCDATASection(writer, this);
}
