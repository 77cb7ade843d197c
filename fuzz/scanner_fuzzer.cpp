// The native scanner against the tokenizer over Expat, on the same bytes, with and without
// namespace processing: wherever the scanner takes an input, both must give the same tokens at
// the same positions, or the same error at the same place. Any difference aborts.
#include "differential.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    for (bool ns : {true, false}) {
        const std::string diff = ScanDiff::compare(bytes, ns);
        if (!diff.empty()) {
            std::fprintf(stderr, "paths disagree (%s):\n%s\n", ns ? "namespaces" : "no namespaces", diff.c_str());
            std::abort();
        }
    }
    return 0;
}
