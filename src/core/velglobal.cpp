#include <velcore/velglobal.h>

const char *velCoreVersion() noexcept
{
    return VELDOM_VERSION_STR;
}
