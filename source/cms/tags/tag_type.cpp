#include "cms/tags/tag_type.h"

namespace kx::cms {

const cmsTagTypeHandler *find_handler(Handlers handlers, cmsSignature type)
{
    for (const cmsTagTypeHandler &handler : handlers)
        if (handler.signature == type)
            return &handler;
    return nullptr;
}

const cmsTagTypeHandler *find_handler(const PluginList<cmsTagTypePlugin> &plugins, cmsSignature type)
{
    const auto *plugin = plugins.find([type](const auto &candidate) { return candidate.handler.signature == type; });
    return plugin ? &plugin->handler : nullptr;
}

const cmsTagTypeHandler *cmsFindTagType(cmsEngineContext *ctx, cmsSignature type)
{
    if (const auto *handler = find_handler(resolve(ctx).tag_types, type))
        return handler;
    for (const Handlers family : {simple_types(), curve_types(), text_types(), lut_types(), lut_ab_types(),
                                  multi_process_types(), container_types()})
        if (const auto *handler = find_handler(family, type))
            return handler;
    return nullptr;
}

} // namespace kx::cms
