// The warning log and its replaceable sink.
#pragma once

#include <velcore/velstring.h>

enum VelMsgType { VelDebugMsg = 0, VelWarningMsg = 1, VelCriticalMsg = 2, VelFatalMsg = 3, VelInfoMsg = 4 };

using VelMessageHandler = void (*)(VelMsgType type, const char *category, const VelString &message);

// Installs a sink and returns the previous one; nullptr restores the default, which
// writes the message and a line feed to standard error.
VEL_CORE_EXPORT VelMessageHandler velInstallMessageHandler(VelMessageHandler handler);

// One warning under the category "default": printf-style format (%s takes a UTF-8 C string).
VEL_CORE_EXPORT void velWarning(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
VEL_CORE_EXPORT void velWarningMessage(const VelString &message);

// A warning built from items separated by single spaces; strings are rendered in quotation marks.
class VEL_CORE_EXPORT VelWarningStream {
public:
    VelWarningStream();
    ~VelWarningStream();   // emits the message
    VelWarningStream(const VelWarningStream &) = delete;
    VelWarningStream &operator=(const VelWarningStream &) = delete;
    VelWarningStream &operator<<(const char *text);      // written as is
    VelWarningStream &operator<<(const VelString &s);    // written in quotation marks
    VelWarningStream &operator<<(long long n);

private:
    VelString m_message;
    bool m_first = true;
};
inline VelWarningStream velWarningStream() { return {}; }
