// Printer presets, option strings, and the document writer that takes them.

#include "document/formats/printing.h"
#include "kelvo/strings.h"

namespace {

// Features shared by several presets, which add their own flags to these.
constexpr int laser = KX_PCL_SPACING_3 | KX_PCL_MODE_3 | KX_PCL_HAS_PAPER_SIZE | KX_PCL_HAS_COPIES;
constexpr int ljet4 = KX_PCL_SPACING_2 | KX_PCL_MODE_2 | KX_PCL_EOG_RESET | KX_PCL_HAS_PAPER_SIZE;

// The first entry serves as the default when no name is given, so its place in the table matters.
constexpr struct kx_pcl_preset {
    std::string_view name;
    int features;
    // A printf format, given the resolution as its one argument. A string without `%d` leaves that
    // unused.
    const char *page_init;
} presets[] = {
    {"generic", ljet4 | KX_PCL_HAS_CUSTOM_PAPER, "\033&k1W\033*b2M"},
    {"ljet4", ljet4, "\033&k1W\033*b2M"},
    {"dj500", KX_PCL_SPACING_3 | KX_PCL_MODE_3 | KX_PCL_EOG_RESET | KX_PCL_HAS_PAPER_SIZE, "\033&k1W"},
    {"fs600", laser, "\033*r0F\033&u%dD"},
    {"lj", KX_PCL_SPACING_1, "\033*b0M"},
    {"lj2", KX_PCL_MODE_2 | KX_PCL_HAS_PAPER_SIZE, "\033*r0F\033*b2M"},
    {"lj3", laser, "\033&l-180u36Z\033*r0F"},
    {"lj3d", laser | KX_PCL_HAS_DUPLEX, "\033&l-180u36Z\033*r0F"},
    {"lj4", laser, "\033&l-180u36Z\033*r0F\033&u%dD"},
    {"lj4pl", laser | KX_PCL_IS_LJET4PJL, "\033&l-180u36Z\033*r0F\033&u%dD"},
    {"lj4d", laser | KX_PCL_HAS_DUPLEX, "\033&l-180u36Z\033*r0F\033&u%dD"},
    {"lp2563b", KX_PCL_HAS_PAPER_SIZE, "\033*b0M"},
    {"oce9050", KX_PCL_MODE_3 | KX_PCL_HAS_PAPER_SIZE | KX_PCL_IS_OCE9050, "\033*b0M"},
};

// `KX_PCL_HAS_CUSTOM_PAPER` has no switch, so an option string can get it only through its preset.
constexpr std::pair<const char *, int> switches[] = {
    {"mode2", KX_PCL_MODE_2},
    {"mode3", KX_PCL_MODE_3},
    {"eog_reset", KX_PCL_EOG_RESET},
    {"has_duplex", KX_PCL_HAS_DUPLEX},
    {"has_papersize", KX_PCL_HAS_PAPER_SIZE},
    {"has_copies", KX_PCL_HAS_COPIES},
    {"is_ljet4pjl", KX_PCL_IS_LJET4PJL},
    {"is_oce9050", KX_PCL_IS_OCE9050},
};

// An unknown preset and a switch that is neither yes nor no are errors of their own.
constexpr kx::OptionKey pcl_keys[] = {
    {"preset", kx::any_value},        {"spacing", kx::whole_number}, {"mode2", kx::any_value},
    {"mode3", kx::any_value},         {"eog_reset", kx::any_value},  {"has_duplex", kx::any_value},
    {"has_papersize", kx::any_value}, {"has_copies", kx::any_value}, {"is_ljet4pjl", kx::any_value},
    {"is_oce9050", kx::any_value},
};

// Replaces the spacing and does not add to it, so at most one of the three flags is set
// afterwards. A spacing of 2 on "lj3" trades `KX_PCL_SPACING_3` for `KX_PCL_SPACING_2`, and 0
// leaves none.
int with_spacing(kx_context *ctx, int features, int spacing)
{
    constexpr int bits[] = {0, KX_PCL_SPACING_1, KX_PCL_SPACING_2, KX_PCL_SPACING_3};
    // Must come before the lookup, as `spacing` is an index into `bits`.
    if (spacing < 0 || spacing > 3)
        kx_throw(ctx, KX_ERROR_GENERIC, "Unsupported PCL spacing %d (0-3 only)", spacing);
    return (features & ~(bits[1] | bits[2] | bits[3])) | bits[spacing];
}

struct kx_pcl_writer : kx::PrintWriter {
    kx_pcl_options pcl;
};

void kx_pcl_writer_end_page(kx_context *ctx, kx_pcl_writer &writer, kx_pixmap *pixmap)
{
    // The halftoned bitmap is a temporary that lives until the end of the whole statement, so the
    // pointer from `get()` stays good during the call.
    if (writer.mono)
        kx_write_bitmap_as_pcl(ctx, writer.out, kx::halftone(ctx, pixmap).get(), &writer.pcl);
    else
        kx_write_pixmap_as_pcl(ctx, writer.out, pixmap, &writer.pcl);
}

} // namespace

constinit const kx::OptionKeys kx::pcl_option_keys{pcl_keys};

void kx_pcl_select_preset(kx_context *ctx, kx_pcl_options *options, const char *name)
{
    std::string_view wanted = name ? name : "";
    // The name ends at the first comma, or at the end of the text if there is none.
    wanted = wanted.substr(0, wanted.find(','));
    // A null or empty name picks the first preset. Others must match in full: "lj" does not find
    // "lj2".
    const auto *preset = wanted.empty() ? presets : std::ranges::find(presets, wanted, &kx_pcl_preset::name);
    // Thrown before `options` is touched, so an unknown name leaves the caller's settings as they
    // were.
    if (preset == std::end(presets))
        kx_throw(ctx, KX_ERROR_GENERIC, "Unknown preset '%s'", kx::OptionText{wanted}.c_str());
    // A null `options` just has the name checked. Otherwise the whole struct is replaced, and
    // fields not named here, such as the paper size, go back to their defaults.
    if (options)
        *options = {.features = preset->features, .page_init = preset->page_init};
}

kx_pcl_options *kx_parse_pcl_options(kx_context *ctx, kx_pcl_options *options, const char *text)
{
    // The preset has to come first because it overwrites all the features; spacing and switches
    // then adjust them. "lj3" with mode3 off and mode2 on keeps its spacing, paper size and
    // copies. `options` must not be null once the text has a spacing or a switch.
    kx_pcl_select_preset(ctx, options, kx::OptionText{kx::find_option(text, "preset").value_or("")}.c_str());
    if (const auto spacing = kx::find_option(text, "spacing"))
        options->features = with_spacing(ctx, options->features, kx_atoi(kx::OptionText{*spacing}.c_str()));
    for (const auto &[key, feature] : switches) {
        // A switch that is absent has no value, matches none of the branches below and leaves the
        // preset's choice alone.
        const auto value = kx::find_option(text, key);
        if (value == "yes")
            options->features |= feature;
        else if (value == "no")
            options->features &= ~feature;
        else if (value)
            kx_throw(ctx, KX_ERROR_GENERIC, "Expected 'yes' or 'no' for %s value", key);
    }
    return options;
}

kx_document_writer *kx_new_pcl_writer(kx_context *ctx, const char *path, const char *options)
{
    // Parsing comes before `open`, so a bad option is reported before the output is opened.
    const auto open = [&](kx_pcl_writer &writer) {
        kx_parse_pcl_options(ctx, &writer.pcl, options);
        writer.open(ctx, path, "out.pcl", options);
    };
    return kx::new_raster_writer<kx_pcl_writer, kx_pcl_writer_end_page, kx::close_print_writer, kx::drop_print_writer>(
        ctx, options, open, kx::pcl_option_keys);
}
