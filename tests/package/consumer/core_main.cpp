// Uses the core layer alone, built with the flags of velcore.pc.
#include <velcore/velcore.h>

#include <iostream>

int main()
{
    VelString text;
    VelTextStream stream(&text, VelIODevice::WriteOnly);
    stream << "core " << VelString::fromUtf8("\xC3\xA9") << " " << 20;
    stream.flush();
    std::cout << text;
    return text.size() == 9 ? 0 : 1;
}
