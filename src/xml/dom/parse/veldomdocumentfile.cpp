// VelDomDocument::setContentFromFile: parsing a file by name.
#include <velcore/veliodevice.h>

#include <veldom/veldomdocument.h>

VelDomDocument::ParseOutcome VelDomDocument::setContentFromFile(const VelString &fileName, ParseOptions options)
{
    // Opened here rather than by setContent(device), so that a file that cannot be opened
    // leaves the document alone and the caller learns the system's reason.
    VelFile file(fileName);
    if (!file.open(VelIODevice::ReadOnly)) {
        ParseOutcome outcome;
        outcome.message = VelString("Cannot open file '") + fileName + "': " + file.errorString();
        return outcome;
    }
    return setContent(&file, options);
}
