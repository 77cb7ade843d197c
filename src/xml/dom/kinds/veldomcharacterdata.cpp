// Character-data records (plain, text, CDATA section, comment), their handles and splitText.
#include "veldomcharacterdata_p.h"

#include "veldomvalidation_p.h"

#include <velcore/vellogging.h>

#include "core/velstaticstring_p.h"

namespace {

// Every record of a kind holds its name: never counted, never freed.
const VelString &characterDataName()
{
    static const VelString s = VelStaticString::make(u"#character-data");
    return s;
}
// Also handed out through VelDomTextPrivate::kindName(), for code that passes the name into the
// ParsedChild constructor.
const VelString &textName()
{
    static const VelString s = VelStaticString::make(u"#text");
    return s;
}
const VelString &cdataName()
{
    static const VelString s = VelStaticString::make(u"#cdata-section");
    return s;
}
const VelString &commentName()
{
    static const VelString s = VelStaticString::make(u"#comment");
    return s;
}

template <typename T> VelDomNodePrivate *handOver(T *record)
{
    VelDomNodePrivate::handOver(record);
    return record;
}

// The stretch an offset and a count name in a value of the given length: a count past the end
// means "to the end"; an offset past the length names nothing (false). Unsigned arguments are
// compared before any conversion, so a huge value never wraps to a negative one.
inline bool dataRange(unsigned long offset, unsigned long count, std::int64_t length, std::int64_t *start,
                      std::int64_t *n)
{
    const auto size = static_cast<unsigned long>(length);
    // An offset equal to the length is accepted, which lets insertData() add at the end. For
    // length 10, offset 7 and count 5 give start 7 and n 3; offset 10 gives n 0; offset 11 is
    // refused. After this test size - offset cannot wrap, and offset + count is not computed, so a
    // huge count cannot overflow.
    if (offset > size)
        return false;
    *start = static_cast<std::int64_t>(offset);
    *n = static_cast<std::int64_t>(count > size - offset ? size - offset : count);
    return true;
}

// Turns a null argument into an empty one, so the edits below work with a non-null string.
inline VelString argument(const VelString &arg)
{
    return arg.isNull() ? VelString::empty() : arg;
}

} // namespace

// --- records --------------------------------------------------------------------------------

VelDomCharacterDataPrivate::VelDomCharacterDataPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                                       const VelString &data)
    : VelDomNodePrivate(document, parent, characterDataName(), data)
{
}

// Passes the kind's own name through to the base; the public constructor uses the plain
// character-data name.
VelDomCharacterDataPrivate::VelDomCharacterDataPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                                       const VelString &data, const VelString &kindName)
    : VelDomNodePrivate(document, parent, kindName, data)
{
}

// No kind name is given here: the base copy constructor has to carry it over from the source.
VelDomCharacterDataPrivate::VelDomCharacterDataPrivate(VelDomCharacterDataPrivate *source, bool deep)
    : VelDomNodePrivate(source, deep)
{
}

VelDomCharacterDataPrivate::~VelDomCharacterDataPrivate() = default;

VelDomNodePrivate *VelDomCharacterDataPrivate::cloneNode(bool deep)
{
    return handOver(new VelDomCharacterDataPrivate(this, deep));
}

VelDomTextPrivate::VelDomTextPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &data)
    : VelDomCharacterDataPrivate(document, parent, data, textName())
{
}

// Gives callers the shared string itself, so they can pass it to the ParsedChild constructor,
// which takes the name as an argument.
const VelString &VelDomTextPrivate::kindName() noexcept
{
    return textName();
}

// Lets the CDATA section reuse the text record under its own name.
VelDomTextPrivate::VelDomTextPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &data,
                                     const VelString &kindName)
    : VelDomCharacterDataPrivate(document, parent, data, kindName)
{
}

VelDomTextPrivate::VelDomTextPrivate(VelDomTextPrivate *source, bool deep) : VelDomCharacterDataPrivate(source, deep) {}

VelDomTextPrivate::~VelDomTextPrivate() = default;

VelDomNodePrivate *VelDomTextPrivate::cloneNode(bool deep)
{
    return handOver(new VelDomTextPrivate(this, deep));
}

// This record keeps the part before offset and a new sibling takes the rest: "hello" at 2 becomes
// "he" and "llo". Offset 5 is still valid and gives an empty second node; -1 and 6 return null and
// change nothing.
VelDomTextPrivate *VelDomTextPrivate::splitText(int offset)
{
    // The second half needs a parent to hold it, and owner counts as one only while
    // ownerIsParent() is true.
    if (!ownerIsParent() || !owner) {
        velWarning("VelDomText::splitText  The node has no parent. So I cannot split");
        return nullptr;
    }
    // An offset outside the value would split off nothing, or all of it from nowhere.
    if (offset < 0 || offset > value.size())
        return nullptr;
    ReleaseScope scope;
    // Always a plain text node, also when a CDATA section is split.
    auto *second = new VelDomTextPrivate(ownerDocument(), nullptr, value.mid(std::int64_t(offset), -1));
    VelDomNodePrivate::handOver(second);
    // Cut only after the tail has been copied into the second record; the other way round the tail
    // would be lost.
    value.edit().truncate(std::int64_t(offset));
    // Placed directly behind this record, so the parent's text reads the same in document order as
    // before the split.
    owner->insertAfter(second, this); // the parent's reference is the only one
    return second;
}

VelDomCDATASectionPrivate::VelDomCDATASectionPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                                     const VelString &data)
    : VelDomTextPrivate(document, parent, data, cdataName())
{
}

VelDomCDATASectionPrivate::VelDomCDATASectionPrivate(VelDomCDATASectionPrivate *source, bool deep)
    : VelDomTextPrivate(source, deep)
{
}

VelDomCDATASectionPrivate::~VelDomCDATASectionPrivate() = default;

// Needed although the text record has a cloneNode() too: the inherited one would build a plain
// text record, and the copy would lose its CDATA kind.
VelDomNodePrivate *VelDomCDATASectionPrivate::cloneNode(bool deep)
{
    return handOver(new VelDomCDATASectionPrivate(this, deep));
}

VelDomCommentPrivate::VelDomCommentPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                           const VelString &data)
    : VelDomCharacterDataPrivate(document, parent, data, commentName())
{
}

VelDomCommentPrivate::VelDomCommentPrivate(VelDomCommentPrivate *source, bool deep)
    : VelDomCharacterDataPrivate(source, deep)
{
}

VelDomCommentPrivate::~VelDomCommentPrivate() = default;

// Builds a comment record for the same reason; the character-data version would give a plain
// record.
VelDomNodePrivate *VelDomCommentPrivate::cloneNode(bool deep)
{
    return handOver(new VelDomCommentPrivate(this, deep));
}

// --- handles --------------------------------------------------------------------------------

VelDomCharacterData::VelDomCharacterData(VelDomCharacterDataPrivate *record) noexcept : VelDomNode(record) {}

// For "hello", offset 3 and count 10 give "lo". A null handle or an offset past the end gives a
// null string.
VelString VelDomCharacterData::substringData(unsigned long offset, unsigned long count)
{
    std::int64_t start = 0, n = 0;
    if (!impl || !dataRange(offset, count, impl->value.size(), &start, &n))
        return VelString();
    return impl->value.mid(start, n);
}

void VelDomCharacterData::appendData(const VelString &arg)
{
    if (impl)
        impl->value.edit().append(argument(arg));
}

// The count passed to dataRange() is 0, so the offset alone is checked. Inserting at the length
// appends; past it nothing changes.
void VelDomCharacterData::insertData(unsigned long offset, const VelString &arg)
{
    std::int64_t start = 0, n = 0;
    if (impl && dataRange(offset, 0, impl->value.size(), &start, &n))
        impl->value.edit().insert(start, argument(arg));
}

// "hello" with offset 1 and count 2 becomes "hlo"; a count past the end deletes up to the end.
void VelDomCharacterData::deleteData(unsigned long offset, unsigned long count)
{
    std::int64_t start = 0, n = 0;
    if (impl && dataRange(offset, count, impl->value.size(), &start, &n))
        impl->value.edit().remove(start, n);
}

// The removed and the inserted stretch may differ in length: "hello" with offset 1, count 3 and
// "ipp" becomes "hippo", while count 0 makes it a plain insertion.
void VelDomCharacterData::replaceData(unsigned long offset, unsigned long count, const VelString &arg)
{
    std::int64_t start = 0, n = 0;
    if (impl && dataRange(offset, count, impl->value.size(), &start, &n))
        impl->value.edit().replace(start, n, argument(arg));
}

// A null handle reports 0, the same as an empty value.
int VelDomCharacterData::length() const
{
    return impl ? static_cast<int>(impl->value.size()) : 0;
}

VelString VelDomCharacterData::data() const
{
    return impl ? impl->value.get() : VelString();
}

// Replaces the whole value after the check that belongs to the record's kind. If the data is
// refused, the old value stays and the caller gets no sign of it.
void VelDomCharacterData::setData(const VelString &data)
{
    if (!impl)
        return;
    // The factory's check of the kind, under the current policy.
    VelString checked;
    bool accepted = true;
    // Comments and CDATA sections have checks of their own; text and plain character data share
    // the default one.
    switch (impl->nodeType()) {
    case COMMENT_NODE:
        accepted = velDomValidatedComment(data, checked);
        break;
    case CDATA_SECTION_NODE:
        accepted = velDomValidatedCData(data, checked);
        break;
    default:
        accepted = velDomValidatedCharData(data, checked);
        break;
    }
    // The check may hand back a null string for data that was not null. That is stored as an empty
    // string, so null is stored only if the caller passed null. The stored text is the checked
    // one, which may differ from the argument.
    if (accepted)
        impl->setNodeValue(checked.isNull() && !data.isNull() ? VelString::empty() : checked);
}

// A null handle still answers with the plain character-data kind; otherwise the record decides, so
// a comment seen through this handle reports COMMENT_NODE.
VelDomNode::NodeType VelDomCharacterData::nodeType() const
{
    return impl ? impl->nodeType() : CHARACTER_DATA_NODE;
}

VelDomText::VelDomText(VelDomTextPrivate *record) noexcept : VelDomCharacterData(record) {}

VelDomText VelDomText::splitText(int offset)
{
    if (!impl)
        return VelDomText();
    // A refused split returns a null record, which is passed on to the handle as it is.
    return VelDomText(static_cast<VelDomTextPrivate *>(impl)->splitText(offset));
}

VelDomCDATASection::VelDomCDATASection(VelDomCDATASectionPrivate *record) noexcept : VelDomText(record) {}

VelDomComment::VelDomComment(VelDomCommentPrivate *record) noexcept : VelDomCharacterData(record) {}
