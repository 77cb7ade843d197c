/*
 * Regular expressions on top of ICU. A pattern is compiled once into a Private that copies share
 * and that is not changed afterwards; match() runs on a clone of it and returns a result that
 * stands alone. Offsets are in UTF-16 code units from the start of the subject.
 */
#include <velcore/velregularexpression.h>

#include <unicode/uregex.h>

struct VelRegularExpression::Private {
    VelString pattern;
    // Null when the pattern did not compile, which is what isValid() tests; error then holds the
    // reason.
    URegularExpression *re = nullptr;
    VelString error;
    int groups = 0;

    explicit Private(const VelString &p) : pattern(p)
    {
        UErrorCode err = U_ZERO_ERROR;
        UParseError pe;
        re = uregex_open(reinterpret_cast<const UChar *>(p.utf16()), int32_t(p.size()), 0, &pe, &err);
        if (U_FAILURE(err)) {
            if (re)
                uregex_close(re);
            re = nullptr;
            error = VelString(u_errorName(err));
            if (pe.offset >= 0)
                error.append(" at offset ").append(VelString::number(pe.offset));
            return;
        }
        err = U_ZERO_ERROR;
        groups = int(uregex_groupCount(re, &err));
        if (U_FAILURE(err))
            groups = 0;
    }
    ~Private()
    {
        if (re)
            uregex_close(re);
    }
    // A copy would close the same ICU handle twice.
    Private(const Private &) = delete;
    Private &operator=(const Private &) = delete;
};

VelRegularExpression::VelRegularExpression() : d(std::make_shared<Private>(VelString::empty())) {}

VelRegularExpression::VelRegularExpression(const VelString &pattern) : d(std::make_shared<Private>(pattern)) {}

VelRegularExpression::VelRegularExpression(const VelRegularExpression &other) = default;

VelRegularExpression &VelRegularExpression::operator=(const VelRegularExpression &other) = default;

VelRegularExpression::~VelRegularExpression() = default;

void VelRegularExpression::setPattern(const VelString &pattern)
{
    // Makes a new Private instead of altering the shared one, so other copies keep their pattern.
    d = std::make_shared<Private>(pattern);
}

VelString VelRegularExpression::pattern() const
{
    return d->pattern;
}

bool VelRegularExpression::isValid() const
{
    return d->re != nullptr;
}

VelString VelRegularExpression::errorString() const
{
    return d->error;
}

int VelRegularExpression::captureCount() const
{
    // Group 0, the whole match, is not counted; -1 marks an invalid pattern.
    return d->re ? d->groups : -1;
}

VelRegularExpressionMatch VelRegularExpression::match(const VelString &subject, std::int64_t offset) const
{
    VelRegularExpressionMatch m;
    // ICU does not copy the text it searches, so the match's own string is used; it stays alive
    // through the search and later serves captured().
    m.m_subject = subject.isNull() ? VelString::empty() : subject;
    // ICU indexes text with 32-bit integers, so longer subjects are turned down. The result then
    // simply reports no match, as it does for an invalid pattern or an offset outside the subject.
    if (!d->re || offset < 0 || offset > subject.size() || subject.size() > INT32_MAX)
        return m;
    // The compiled pattern is shared between copies and threads: match on a private clone.
    UErrorCode err = U_ZERO_ERROR;
    URegularExpression *re = uregex_clone(d->re, &err);
    if (U_FAILURE(err) || !re)
        return m;
    uregex_setText(re, reinterpret_cast<const UChar *>(m.m_subject.utf16()), int32_t(m.m_subject.size()), &err);
    if (U_SUCCESS(err) && uregex_find(re, int32_t(offset), &err) && U_SUCCESS(err)) {
        m.m_hasMatch = true;
        // Runs to groups inclusive, because index 0 is the whole match.
        for (int g = 0; g <= d->groups; ++g) {
            UErrorCode e = U_ZERO_ERROR;
            int32_t s = uregex_start(re, g, &e);
            int32_t t = uregex_end(re, g, &e);
            if (U_FAILURE(e))
                s = t = -1;
            // A group that took no part is stored as -1 to keep the numbering. Matching
            // (a)|(b)|(c) on "b" gives starts 0, -1, 0, -1, and the trimming below drops only the
            // last.
            m.m_starts.push_back(s);
            m.m_ends.push_back(t);
        }
        // Groups after the last one that took part are not reported.
        while (m.m_starts.size() > 1 && m.m_starts.back() < 0) {
            m.m_starts.pop_back();
            m.m_ends.pop_back();
        }
    }
    // The clone belongs to this call; the shared pattern is closed by ~Private().
    uregex_close(re);
    return m;
}

// Null when the group does not exist or took no part in the match.
VelString VelRegularExpressionMatch::captured(int n) const
{
    if (n < 0 || std::size_t(n) >= m_starts.size() || m_starts[std::size_t(n)] < 0)
        return VelString();
    const std::int64_t s = m_starts[std::size_t(n)];
    return m_subject.mid(s, m_ends[std::size_t(n)] - s);
}

std::int64_t VelRegularExpressionMatch::capturedStart(int n) const
{
    if (n < 0 || std::size_t(n) >= m_starts.size())
        return -1;
    // May itself be -1, for a group that took no part but comes before one that did.
    return m_starts[std::size_t(n)];
}

std::int64_t VelRegularExpressionMatch::capturedEnd(int n) const
{
    if (n < 0 || std::size_t(n) >= m_ends.size())
        return -1;
    return m_ends[std::size_t(n)];
}

// Gives 0 both for an empty capture and for a group that took no part; capturedStart() tells them
// apart, being -1 for the latter.
std::int64_t VelRegularExpressionMatch::capturedLength(int n) const
{
    if (n < 0 || std::size_t(n) >= m_starts.size() || m_starts[std::size_t(n)] < 0)
        return 0;
    return m_ends[std::size_t(n)] - m_starts[std::size_t(n)];
}
