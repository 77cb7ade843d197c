// Regular expressions on UTF-16 text, over ICU.
#pragma once

#include <velcore/velstring.h>

#include <memory>
#include <vector>

// Defined below.
class VelRegularExpressionMatch;

// A compiled regular expression (ICU syntax) over UTF-16 text; copies share the compiled form.
class VEL_CORE_EXPORT VelRegularExpression {
public:
    // An empty pattern.
    VelRegularExpression();
    // Compiles pattern; see isValid().
    explicit VelRegularExpression(const VelString &pattern);
    // Copies share the compiled pattern.
    VelRegularExpression(const VelRegularExpression &other);
    VelRegularExpression &operator=(const VelRegularExpression &other);
    // Frees this copy's share.
    ~VelRegularExpression();

    // Compiles a new pattern.
    void setPattern(const VelString &pattern);
    // The pattern as given.
    VelString pattern() const;
    // True when the pattern compiled.
    bool isValid() const;
    // Why the pattern did not compile; empty when it did.
    VelString errorString() const;
    // The number of capturing groups of the pattern.
    int captureCount() const;
    // First match at or after offset.
    VelRegularExpressionMatch match(const VelString &subject, std::int64_t offset = 0) const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

// The result of one match: group 0 is the whole match.
class VEL_CORE_EXPORT VelRegularExpressionMatch {
public:
    // True when the pattern matched.
    bool hasMatch() const { return m_hasMatch; }
    // Text of group n; a null string for a group that did not take part.
    VelString captured(int n = 0) const;
    // Where group n starts, ends (one past) and how long it is; -1 for a group that did not take part.
    std::int64_t capturedStart(int n = 0) const;
    std::int64_t capturedEnd(int n = 0) const;
    std::int64_t capturedLength(int n = 0) const;
    // The highest group number of the match; -1 without a match.
    int lastCapturedIndex() const { return int(m_starts.size()) - 1; }

private:
    friend class VelRegularExpression;
    bool m_hasMatch = false;
    VelString m_subject;
    std::vector<std::int64_t> m_starts, m_ends;
};
