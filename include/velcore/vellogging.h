// The warning log and its replaceable sink.
#pragma once

#include <velcore/velstring.h>

// The severity of a logged message.
enum VelMsgType { VelDebugMsg = 0, VelWarningMsg = 1, VelCriticalMsg = 2, VelFatalMsg = 3, VelInfoMsg = 4 };

// A sink for logged messages.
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
// One warning under the category "default", as it is.
VEL_CORE_EXPORT void velWarningMessage(const VelString &message);

// A warning built from items separated by single spaces; strings are rendered in quotation marks.
class VEL_CORE_EXPORT VelWarningStream {
public:
    // An empty message.
    VelWarningStream();
    ~VelWarningStream(); // emits the message
    // Not copyable.
    VelWarningStream(const VelWarningStream &) = delete;
    VelWarningStream &operator=(const VelWarningStream &) = delete;
    VelWarningStream &operator<<(const char *text);   // written as is
    VelWarningStream &operator<<(const VelString &s); // written in quotation marks
    // Written in decimal.
    VelWarningStream &operator<<(long long n);

private:
    VelString m_message;
    bool m_first = true;
};
// A new warning stream.
inline VelWarningStream velWarningStream()
{
    return {};
}
