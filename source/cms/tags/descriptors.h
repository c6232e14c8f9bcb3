// Which types may carry which tags.
#pragma once

#include "cms/core/context.h"

namespace kx::cms {

/// Picks the type in which to write a value to a profile of a version such as 4.3.
using cmsDecideTypeFn = cmsSignature (*)(cmsEngineContext *ctx, double version, const void *value);

/// All the types of a descriptor must have the same kind of value.
struct cmsTagDescriptor {
    std::array<cmsSignature, 20> types{}; ///< The allowed ones, then zeros.
    cmsDecideTypeFn decide = nullptr;     ///< Without it the first type is written.
    uint32_t element_count = 1;           ///< The items that a valid tag holds.
};

/// Adds or replaces a tag.
struct cmsTagPlugin : cmsPluginHeader {
    cmsSignature tag = 0;
    cmsTagDescriptor descriptor;
};

/// The newest plug-in for a tag, or else the built-in descriptor; null for an unknown tag.
const cmsTagDescriptor *cmsFindTagDescriptor(cmsEngineContext *ctx, cmsSignature tag);

bool cmsTagTypeAllowed(const cmsTagDescriptor &descriptor, cmsSignature type);

cmsSignature type_to_write(cmsEngineContext *ctx, const cmsTagDescriptor &descriptor, double version,
                           const void *value);

} // namespace kx::cms
