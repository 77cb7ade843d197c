// Comments: indented like elements, and ended by a line end even under indent -1.
#include "../kinds/veldomcharacterdata_p.h"
#include "veldomsave_p.h"

void velDomWriteComment(VelDomWriter &writer, const VelDomNodePrivate *comment, int depth, int indent)
{
    if (comment->previousSibling == nullptr || !comment->previousSibling->isTextLike())
        writer.putIndent(depth, indent);
    // "--" inside would end the comment early, or make the output not parse at all.
    if (comment->value.view().find(u"--") != std::u16string_view::npos)
        writer.fail(VelString(u"VelDomNode::save(): a comment holds \"--\"; the save stops"));
    writer.checkEncodable(comment->value.view(), u"a comment");
    writer.put(u"<!--");
    writer.put(comment->value);
    // "--->" would not be a comment end.
    if (comment->value.get().endsWith(u'-'))
        writer.put(u' ');
    writer.put(u"-->");
    if (indent != VelDomKeptContentIndent && (comment->nextSibling == nullptr || !comment->nextSibling->isTextLike()))
        writer.lineEnd();
}

void VelDomCommentPrivate::save(VelTextStream &stream, int depth, int indent) const
{
    VelDomWriter writer(stream);
    velDomWriteComment(writer, this, depth, indent);
}
