// Regular expressions on UTF-16 text, over ICU.
#pragma once

#include <velcore/velstring.h>

#include <memory>
#include <vector>

class VelRegularExpressionMatch;

class VEL_CORE_EXPORT VelRegularExpression {
public:
    VelRegularExpression();
    explicit VelRegularExpression(const VelString &pattern);
    VelRegularExpression(const VelRegularExpression &other);
    VelRegularExpression &operator=(const VelRegularExpression &other);
    ~VelRegularExpression();

    void setPattern(const VelString &pattern);
    VelString pattern() const;
    bool isValid() const;
    VelString errorString() const;
    int captureCount() const;
    // First match at or after offset.
    VelRegularExpressionMatch match(const VelString &subject, std::int64_t offset = 0) const;

private:
    struct Private;
    std::shared_ptr<Private> d;
};

class VEL_CORE_EXPORT VelRegularExpressionMatch {
public:
    bool hasMatch() const { return m_hasMatch; }
    // Text of group n; a null string for a group that did not take part.
    VelString captured(int n = 0) const;
    std::int64_t capturedStart(int n = 0) const;
    std::int64_t capturedEnd(int n = 0) const;
    std::int64_t capturedLength(int n = 0) const;
    int lastCapturedIndex() const { return int(m_starts.size()) - 1; }

private:
    friend class VelRegularExpression;
    bool m_hasMatch = false;
    VelString m_subject;
    std::vector<std::int64_t> m_starts, m_ends;
};
