// Processing instructions: never indented, followed by a line end unless text follows (a line
// end there would become part of that text when the output is read back).
#include "../kinds/veldomprocessinginstruction_p.h"
#include "veldomsave_p.h"

void velDomWriteProcessingInstruction(VelDomWriter &writer, const VelDomNodePrivate *pi, int indent)
{
    // An instruction named "xml" is a declaration, which has no place inside an element, and
    // data holding "?>" would end the instruction early.
    const std::u16string_view target = pi->name.view();
    const bool declaration = pi->parent() == nullptr || pi->parent()->nodeType() == VelDomNode::DOCUMENT_NODE;
    const bool reserved =
        target.size() == 3 && (target[0] | 0x20) == u'x' && (target[1] | 0x20) == u'm' && (target[2] | 0x20) == u'l';
    if (!velDomIsWritableName(target) || (reserved && !declaration) ||
        pi->value.view().find(u"?>") != std::u16string_view::npos)
        writer.fail(VelString(u"VelDomNode::save(): the processing instruction '%1' cannot be written as it is; "
                              u"the save stops")
                        .arg(pi->name));
    if (writer.checkEncodable(target, u"a processing instruction's target"))
        writer.checkEncodable(pi->value.view(), u"a processing instruction");
    writer.put(u"<?");
    writer.put(pi->name);
    writer.put(u' ');
    writer.put(pi->value);
    writer.put(u"?>");
    if (indent != VelDomKeptContentIndent && (pi->nextSibling == nullptr || !pi->nextSibling->isTextLike()))
        writer.lineEnd();
}

void VelDomProcessingInstructionPrivate::save(VelTextStream &stream, int, int) const
{
    VelDomWriter writer(stream);
    velDomWriteProcessingInstruction(writer, this, 0);
}
