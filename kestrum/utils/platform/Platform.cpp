/*
 * Hands out the platform in use, held in one unsynchronised pointer that scopes swap.
 */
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
    : Previous_(replacement)
{
    replacement = &Replacement;
}

ScopedPlatform::~ScopedPlatform()
{
    // Nested scopes must end in reverse order.
    replacement = Previous_;
}

}  // namespace kestrum::platform
