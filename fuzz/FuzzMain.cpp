// The libFuzzer entry of one target: FUZZ_PROPERTY names the property function it runs
// (and FUZZ_PROPERTY_HEADER the header that declares it).
#include "FuzzCheck.h"

#include FUZZ_PROPERTY_HEADER

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        FUZZ_PROPERTY(fuzzcheck::AsText(data, size));
    } catch (const fuzzcheck::PropertyFailure& failure) {
        std::fprintf(stderr, "Property failed: %s\n", failure.what());
        std::abort();
    }
    return 0;
}
