#include "utils/platform/Platform.h"

namespace kestrum::platform {

namespace {
const Platform* replacement = nullptr;
}

const Platform& Current()
{
    return replacement != nullptr ? *replacement : Native();
}

ScopedPlatform::ScopedPlatform(const Platform& Replacement)
    : _Previous(replacement)
{
    replacement = &Replacement;
}

ScopedPlatform::~ScopedPlatform()
{
    replacement = _Previous;
}

}  // namespace kestrum::platform
