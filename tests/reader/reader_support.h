// Helpers for the tokenizer tests: a token stream written as one line per token.
#pragma once

#include <velcore/veliodevice.h>
#include <velcore/velxmlstreamreader.h>

#include <algorithm>
#include <string>
#include <vector>

namespace readertest {

inline std::string u8(const VelString &s)
{
    return s.toStdString();
}

inline std::string pos(const VelXmlStreamReader &r)
{
    return " @" + std::to_string(r.lineNumber()) + ":" + std::to_string(r.columnNumber());
}

// The current token as one line: kind, name or text, and the position after it.
inline std::string describe(const VelXmlStreamReader &r)
{
    switch (r.tokenType()) {
    case VelXmlStreamReader::StartDocument:
        return "SD" + pos(r);
    case VelXmlStreamReader::EndDocument:
        return "ED" + pos(r);
    case VelXmlStreamReader::StartElement: {
        std::string s = "SE " + u8(r.qualifiedName());
        for (const VelXmlStreamAttribute &a : r.attributes())
            s += " " + u8(a.qualifiedName()) + "=" + u8(a.value()) + (a.isDefault() ? "(default)" : "");
        return s + pos(r);
    }
    case VelXmlStreamReader::EndElement:
        return "EE " + u8(r.qualifiedName()) + pos(r);
    case VelXmlStreamReader::Characters:
        return std::string(r.isCDATA() ? "CD '" : "CH '") + u8(r.text()) + "'" + (r.isWhitespace() ? " ws" : "") +
               pos(r);
    case VelXmlStreamReader::Comment:
        return "CO '" + u8(r.text()) + "'" + pos(r);
    case VelXmlStreamReader::DTD:
        return "DTD " + u8(r.dtdName()) + pos(r);
    case VelXmlStreamReader::EntityReference:
        return "ER " + u8(r.name()) + pos(r);
    case VelXmlStreamReader::ProcessingInstruction:
        return "PI " + u8(r.processingInstructionTarget()) + " '" + u8(r.processingInstructionData()) + "'" + pos(r);
    case VelXmlStreamReader::Invalid:
        return "ERR " + std::to_string(int(r.error())) + " " + u8(r.errorString()) + pos(r);
    case VelXmlStreamReader::NoToken:
        break;
    }
    return "NONE";
}

// Reads to the end (or the first error) and describes every token.
inline std::vector<std::string> tokens(VelXmlStreamReader &r)
{
    std::vector<std::string> out;
    while (!r.atEnd()) {
        r.readNext();
        out.push_back(describe(r));
    }
    return out;
}

inline std::vector<std::string> tokens(const std::string &doc, bool namespaces = false)
{
    VelXmlStreamReader r(VelByteArray(doc.data(), std::int64_t(doc.size())));
    r.setNamespaceProcessing(namespaces);
    return tokens(r);
}

// A device that hands out its bytes a few at a time (1 to 7 per read, in turn), as a pipe or
// a slow socket would.
class TrickleDevice : public VelIODevice {
public:
    explicit TrickleDevice(std::string data) : m_data(std::move(data)) { setOpenMode(ReadOnly); }
    int reads() const { return m_reads; }

protected:
    std::int64_t readData(char *data, std::int64_t maxSize) override
    {
        ++m_reads;
        const std::int64_t step = 1 + (m_reads % 7);
        const std::int64_t n = std::min(std::min(step, maxSize), std::int64_t(m_data.size() - m_at));
        for (std::int64_t i = 0; i < n; ++i)
            data[i] = m_data[m_at + std::size_t(i)];
        m_at += std::size_t(n);
        return n;
    }
    std::int64_t writeData(const char *, std::int64_t) override { return -1; }

private:
    std::string m_data;
    std::size_t m_at = 0;
    int m_reads = 0;
};

} // namespace readertest
