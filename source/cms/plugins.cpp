// Hands each plug-in record to the module that it extends.
#include "cms/core/context.h"
#include "cms/link/link.h"
#include "cms/math/interpolation.h"
#include "cms/math/parametric.h"
#include "cms/optimise/optimise.h"
#include "cms/tags/descriptors.h"
#include "cms/tags/tag_type.h"
#include "cms/transform/formatters.h"
#include "cms/transform/transform.h"

namespace kx::cms {
namespace {

/// Versions from here up belong to another numbering altogether.
constexpr uint32_t first_foreign_version = 1000;

// Each failing test reports its own message and falls through to the single failing return. The
// order matters: the version is read after the magic has matched, and the foreign range is tested
// before the engine's own version. So 1000 gets the message about the other numbering, while 999
// goes on to the comparison with CMS_ENGINE_VERSION.
bool check_header(cmsEngineContext *ctx, const cmsPluginHeader &header)
{
    constexpr auto code = cmsErrorCode::unknown_extension;
    if (header.magic != CMS_PLUGIN_MAGIC)
        cmsReportError(ctx, code, "Unrecognized plugin");
    else if (header.version >= first_foreign_version)
        cmsReportError(ctx, code,
                       "plugin version %d not in acceptable version range. VORN2.nrd cannot use VORN2 plugins!",
                       header.version);
    else if (header.version > CMS_ENGINE_VERSION)
        cmsReportError(ctx, code, "plugin needs Vorn %d, current version is %d", header.version, CMS_ENGINE_VERSION);
    else
        return true;
    return false;
}

// The downcast is unchecked and relies on `install` having paired the header's type code with the
// list of the matching record type. A record whose type offers `is_complete` must pass it first,
// and an incomplete one is refused here without a report.
template <class Plugin>
bool add(cmsEngineContext *ctx, PluginList<Plugin> &list, const cmsPluginHeader &header)
{
    const auto &plugin = static_cast<const Plugin &>(header);
    if constexpr (requires { plugin.is_complete(); })
        if (!plugin.is_complete())
            return false;
    return list.install(ctx, &plugin);
}

// The type code alone decides which record the header is taken to be, so a new case must name the
// list or cast that belongs to its code.
bool install(cmsEngineContext *ctx, const cmsPluginHeader &header)
{
    cmsEngineContext &context = resolve(ctx);
    switch (header.type) {
    case CMS_PLUGIN_MEMORY:
        return cmsInstallMemoryPlugin(ctx, static_cast<const cmsMemoryPlugin *>(&header));
    case "mtzH"_sig:
        return cmsInstallMutexPlugin(ctx, static_cast<const cmsMutexPlugin *>(&header));
    case "frmH"_sig:
        return add(ctx, context.formatters, header);
    case "inpH"_sig:
        return add(ctx, context.interpolation, header);
    case "intH"_sig:
        return add(ctx, context.intents, header);
    case "mpeH"_sig:
        return add(ctx, context.element_types, header);
    case "optH"_sig:
        return add(ctx, context.optimisations, header);
    case "parH"_sig:
        return add(ctx, context.parametric_curves, header);
    case "tagH"_sig:
        return add(ctx, context.tags, header);
    case "typH"_sig:
        return add(ctx, context.tag_types, header);
    case "zfmH"_sig:
        return add(ctx, context.transforms, header);
    default:
        // An unknown code counts as a failure, which also ends the walk in `cmsInstallPlugins`.
        cmsReportError(ctx, cmsErrorCode::unknown_extension, "Unrecognized plugin type '%X'", header.type);
        return false;
    }
}

} // namespace

// Walks the linked list in order and stops at the first record that fails. Records before it stay
// installed, since nothing here takes them back. A null list succeeds without doing anything.
bool cmsInstallPlugins(cmsEngineContext *ctx, const cmsPluginHeader *plugins)
{
    for (const cmsPluginHeader *plugin = plugins; plugin; plugin = plugin->next)
        if (!check_header(ctx, *plugin) || !install(ctx, *plugin))
            return false;
    return true;
}

} // namespace kx::cms
