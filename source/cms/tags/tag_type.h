// Tag types: how the body of a tag becomes a value in memory and back.
#pragma once

#include "cms/core/context.h"
#include "cms/io/stream.h"

namespace kx::cms {

// Signatures that two widely used profile makers wrote in error.
inline constexpr cmsSignature CMS_BROKEN_XYZ_TYPE = 0x17A505B8;
inline constexpr cmsSignature CMS_BROKEN_CURVE_TYPE = 0x9478EE00;

/// Readers and writers are called with the stream just after the type base. `count` matters only for array values.
struct cmsTagTypeHandler {
    cmsSignature signature = 0;
    /// Null on failure.
    void *(*read)(Stream &in, uint32_t body_size, uint32_t &count) = nullptr;
    /// Reports failure through the stream.
    void (*write)(Stream &out, const void *value, uint32_t count) = nullptr;
    void *(*dup)(cmsEngineContext *ctx, const void *value, uint32_t count) = nullptr;
    void (*free)(cmsEngineContext *ctx, void *value) = nullptr;
};

/// Adds or replaces a tag type ('typH') or a multi-process element ('mpeH'), whose values are stages.
struct cmsTagTypePlugin : cmsPluginHeader {
    cmsTagTypeHandler handler;
};

using Handlers = std::span<const cmsTagTypeHandler>;

/// The newest plug-in for a type, or else the built-in handler; null for an unknown type.
const cmsTagTypeHandler *cmsFindTagType(cmsEngineContext *ctx, cmsSignature type);

const cmsTagTypeHandler *find_handler(Handlers handlers, cmsSignature type);
const cmsTagTypeHandler *find_handler(const PluginList<cmsTagTypePlugin> &plugins, cmsSignature type);

/// The handler for a type whose value is one `T`, from `Owner<T> read(Stream &, uint32_t body_size)` and
/// `void write(Stream &, const T &)`. What a reader answers after its stream has failed is thrown away.
template <class T, auto read, auto write>
constexpr cmsTagTypeHandler handler_for(cmsSignature type)
{
    return {
        type,
        [](Stream &in, uint32_t body_size, uint32_t &count) -> void * {
            Owner<T> value = read(in, body_size);
            count = 1;
            return in ? value.release() : nullptr;
        },
        [](Stream &out, const void *value, uint32_t) { write(out, *static_cast<const T *>(value)); },
        [](cmsEngineContext *ctx, const void *value, uint32_t) -> void * {
            return duplicate(ctx, *static_cast<const T *>(value)).release();
        },
        [](cmsEngineContext *ctx, void *value) { destroy(ctx, static_cast<T *>(value)); },
    };
}

// The built-in types, a family to a file.
Handlers simple_types();
Handlers curve_types();
Handlers text_types();
Handlers lut_types();
Handlers lut_ab_types();
Handlers multi_process_types();
Handlers container_types();

} // namespace kx::cms
