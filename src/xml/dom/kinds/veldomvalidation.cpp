// Name and data checks of the factories and the setters, under the process-wide invalid-data policy.
#include "veldomvalidation_p.h"

#include "../core/veldomnode_p.h"

#include <veldom/veldomimplementation.h>

#include <velcore/velxmlutils.h>

#include <string>

namespace {

enum class Policy { Accept, Drop, Reject };

inline Policy currentPolicy()
{
    switch (VelDomImplementationPrivate::policy) {
    case VelDomImplementation::AcceptInvalidData:
        return Policy::Accept;
    case VelDomImplementation::RejectInvalidData:
        return Policy::Reject;
    default:
        return Policy::Drop; // every other stored value drops
    }
}

inline bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
inline bool isSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

inline VelString fromUnits(const char16_t *units, std::size_t n)
{
    return n ? VelString(units, std::int64_t(n)) : VelString::empty();
}

// Code point at p[i] (a valid pair is one code point, a lone surrogate counts as 0); *len is the
// number of units it takes.
inline char32_t codePointAt(const char16_t *p, std::int64_t n, std::int64_t i, int *len)
{
    const char16_t c = p[i];
    if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(p[i + 1])) {
        *len = 2;
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[i + 1]) - 0xDC00);
    }
    *len = 1;
    return isSurrogate(c) ? 0 : c;
}

bool charData(const VelString &data, Policy policy, VelString &result)
{
    const char16_t *p = data.utf16();
    const std::int64_t n = data.size();
    std::int64_t i = 0;
    int len = 1;
    while (i < n && VelXmlUtils::isChar(codePointAt(p, n, i, &len)))
        i += len;
    if (i == n) {
        result = n ? data : VelString(); // nothing appended gives a null string
        return true;
    }
    if (policy == Policy::Reject)
        return false;
    std::u16string out(p, std::size_t(i));
    for (i += len; i < n; i += len) {
        if (VelXmlUtils::isChar(codePointAt(p, n, i, &len)))
            out.append(p + i, std::size_t(len));
    }
    result = out.empty() ? VelString() : VelString(out.data(), std::int64_t(out.size()));
    return true;
}

// Character check first, then the forbidden sequence: refused, or every occurrence removed the
// way repeated removal of the first occurrence would (a removal may form a new occurrence). The
// reduction keeps a buffer free of the sequence and cuts it whenever it ends with the sequence,
// which removes the same occurrences in one pass.
bool withoutSequence(const VelString &data, std::u16string_view sequence, VelString &result)
{
    const Policy policy = currentPolicy();
    if (policy == Policy::Accept) {
        result = data;
        return true;
    }
    VelString checked;
    if (!charData(data, policy, checked))
        return false;
    const VelString seq = VelString::fromUtf16(sequence);
    if (checked.indexOf(seq) < 0) {
        result = checked;
        return true;
    }
    if (policy == Policy::Reject)
        return false;
    std::u16string out;
    out.reserve(std::size_t(checked.size()));
    const std::size_t m = sequence.size();
    for (char16_t c : checked.view()) {
        out.push_back(c);
        if (out.size() >= m && std::u16string_view(out).substr(out.size() - m) == sequence)
            out.resize(out.size() - m);
    }
    result = fromUnits(out.data(), out.size());
    return true;
}

// Step shared by the identifiers: both quote kinds cannot be written in one literal.
bool quotesUsable(Policy policy, VelString &id)
{
    if (id.indexOf(u'\'') >= 0 && id.indexOf(u'"') >= 0) {
        if (policy == Policy::Reject)
            return false;
        id.remove(u'\'');
    }
    return true;
}

} // namespace

bool velDomValidatedName(const VelString &name, bool qualified, VelString &result)
{
    const char16_t *p = name.utf16();
    const std::int64_t n = name.size();
    std::int64_t start = 0; // the local part is p[start, n)
    if (qualified) {
        const std::int64_t colon = name.indexOf(u':');
        if (colon >= 0)
            start = colon + 1;
    }
    if (start >= n)
        return false; // empty local part: refused under every policy
    const Policy policy = currentPolicy();
    if (policy == Policy::Accept) {
        result = name;
        return true;
    }

    std::u16string local;
    bool retained = false;
    bool dropped = false;
    for (std::int64_t i = start; i < n; ++i) {
        const char16_t c = p[i];
        const bool ok = retained ? VelXmlUtils::isNameChar(c) : (c == u'_' || c == u':' || VelXmlUtils::isLetter(c));
        if (ok) {
            retained = true;
            if (dropped)
                local.push_back(c);
        } else {
            if (policy == Policy::Reject)
                return false;
            if (!dropped) {
                dropped = true;
                local.assign(p + start, p + i); // everything before was retained
            }
        }
    }
    if (!retained)
        return false;
    const bool prefixed = qualified && start > 1; // a non-empty prefix before the first colon
    if (!dropped) {
        // The whole name is kept, except a qualified name's empty prefix and its colon.
        result = (!qualified || start == 0 || prefixed) ? name : name.mid(start);
        return true;
    }
    VelString newLocal = fromUnits(local.data(), local.size());
    result = prefixed ? name.left(start) + newLocal : newLocal;
    return true;
}

bool velDomValidatedCharData(const VelString &data, VelString &result)
{
    const Policy policy = currentPolicy();
    if (policy == Policy::Accept) {
        result = data;
        return true;
    }
    return charData(data, policy, result);
}

bool velDomValidatedComment(const VelString &data, VelString &result)
{
    return withoutSequence(data, u"--", result);
}

bool velDomValidatedCData(const VelString &data, VelString &result)
{
    return withoutSequence(data, u"]]>", result);
}

bool velDomValidatedInstructionData(const VelString &data, VelString &result)
{
    return withoutSequence(data, u"?>", result);
}

bool velDomValidatedPublicId(const VelString &id, VelString &result)
{
    const Policy policy = currentPolicy();
    if (policy == Policy::Accept) {
        result = id;
        return true;
    }
    if (VelXmlUtils::isPublicID(id)) {
        result = id;
    } else {
        if (policy == Policy::Reject)
            return false;
        result = VelString();
    }
    return quotesUsable(policy, result);
}

bool velDomValidatedSystemId(const VelString &id, VelString &result)
{
    const Policy policy = currentPolicy();
    result = id;
    if (policy == Policy::Accept)
        return true;
    return quotesUsable(policy, result);
}

bool velDomIsXmlName(const VelString &name)
{
    const std::u16string_view v = name.view();
    if (v.empty())
        return false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char16_t c = v[i];
        // Surrogates are left to the tokenizer: they cannot form markup, and a pair may stand for
        // a name character beyond the Basic Multilingual Plane.
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const bool ok = i == 0 ? (c == u'_' || c == u':' || VelXmlUtils::isLetter(c)) : VelXmlUtils::isNameChar(c);
        if (!ok)
            return false;
    }
    return true;
}

bool velDomIsQualifiedName(const VelString &name)
{
    if (!velDomIsXmlName(name))
        return false;
    const std::u16string_view v = name.view();
    const std::size_t colon = v.find(u':');
    if (colon == std::u16string_view::npos)
        return true;
    return colon != 0 && colon + 1 < v.size() && v.find(u':', colon + 1) == std::u16string_view::npos &&
           v[colon + 1] != u'-' && v[colon + 1] != u'.' && !(v[colon + 1] >= u'0' && v[colon + 1] <= u'9');
}

bool velDomNamespaceAllows(const VelString &nsURI, const VelString &qualifiedName, bool element)
{
    static const VelString xmlNamespace(u"http://www.w3.org/XML/1998/namespace");
    static const VelString xmlnsNamespace(u"http://www.w3.org/2000/xmlns/");
    const std::u16string_view v = qualifiedName.view();
    const std::size_t colon = v.find(u':');
    if (colon != std::u16string_view::npos && v.find(u':', colon + 1) != std::u16string_view::npos)
        return false;
    const std::u16string_view prefix = colon == std::u16string_view::npos ? std::u16string_view() : v.substr(0, colon);
    if (!prefix.empty() && nsURI.isEmpty())
        return false;
    if (prefix == std::u16string_view(u"xml") && nsURI != xmlNamespace)
        return false;
    const bool xmlnsName =
        prefix == std::u16string_view(u"xmlns") || (prefix.empty() && v == std::u16string_view(u"xmlns"));
    if (xmlnsName && (element || nsURI != xmlnsNamespace))
        return false;
    return !(nsURI == xmlnsNamespace && !nsURI.isEmpty() && (element || !xmlnsName));
}
