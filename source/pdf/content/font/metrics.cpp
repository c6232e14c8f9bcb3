// The advances that a document gives its glyphs, as sorted runs of CIDs.
#include "pdf/content/cmap/overlaps.h"
#include "pdf/content/font/font_desc.h"

namespace {

/// The runs are sorted and do not overlap.
template <class Run>
const Run *find_run(const kx::Array<Run> &runs, int cid)
{
    // Binary search: only the first run that ends at or after the CID can hold it. With runs 1 to
    // 3 and 7 to 9, CID 5 lands on the second, whose low end of 7 rules it out, so the answer is
    // null.
    const auto run = std::ranges::partition_point(runs, [&](const Run &other) { return other.hi < cid; });
    return run != runs.end() && run->lo <= cid ? &*run : nullptr;
}

/// Sorts the runs and settles their overlaps: where two give a CID, the later one holds, as with repeated keys.
template <class Run>
void finish_runs(kx_context *ctx, pdf_font_desc &desc, kx::Array<Run> &runs)
{
    struct Ranked {
        uint32_t low;
        uint32_t high;
        uint32_t order;
    };
    // The order is the run's place in the list, counted before the push, so it also leads back to
    // the full run.
    kx::Vector<Ranked> ranked{ctx};
    ranked.reserve(runs.size());
    for (const Run &run : runs)
        ranked.push({run.lo, run.hi, static_cast<uint32_t>(ranked.size())});
    std::ranges::sort(ranked, {}, [](const Ranked &run) { return std::pair{run.low, run.order}; });

    kx::Vector<Run> settled{ctx};
    settled.reserve(runs.size());
    // A run of 10 to 20 followed by one of 15 to 16 settles as 10 to 14, 15 to 16 and 17 to 20.
    // There can thus be more parts than runs.
    pdf::for_each_uppermost<Ranked>(
        ctx, ranked, [](const Ranked &run) { return run.order; },
        [&](const Ranked &run, uint32_t low, uint32_t high) {
            // Each part copies the metrics of its source run, so the old list has to stay whole
            // until the walk is over.
            Run part = runs[run.order];
            part.lo = static_cast<uint16_t>(low);
            part.hi = static_cast<uint16_t>(high);
            settled.push(part);
        });
    runs.clear();
    runs.append(ctx, std::span<const Run>{settled.data(), settled.size()});
    desc.size += runs.capacity() * sizeof(Run);
}

} // namespace

void pdf_set_font_wmode(kx_context *, pdf_font_desc *desc, int wmode)
{
    desc->wmode = wmode;
}

void pdf_set_default_hmtx(kx_context *, pdf_font_desc *desc, int w)
{
    desc->dhmx.w = w;
}

void pdf_set_default_vmtx(kx_context *, pdf_font_desc *desc, int y, int w)
{
    // A value beyond the range of a short is held at its limit instead of wrapping round.
    desc->dvmx.y = kx::saturate<short>(y);
    desc->dvmx.w = kx::saturate<short>(w);
}

void pdf_add_hmtx(kx_context *ctx, pdf_font_desc *desc, int lo, int hi, int w)
{
    // The bounds are cut to 16 bits, so they must lie within 0 to 65535.
    desc->hmtx.push(ctx, {static_cast<uint16_t>(lo), static_cast<uint16_t>(hi), w});
}

void pdf_add_vmtx(kx_context *ctx, pdf_font_desc *desc, int lo, int hi, int x, int y, int w)
{
    desc->vmtx.push(ctx, {static_cast<uint16_t>(lo), static_cast<uint16_t>(hi), kx::saturate<short>(x),
                          kx::saturate<short>(y), kx::saturate<short>(w)});
}

void pdf_end_hmtx(kx_context *ctx, pdf_font_desc *desc)
{
    finish_runs(ctx, *desc, desc->hmtx);
    // The table holds positions in the settled list, so it can only be filled after the sorting.
    // -1 stands for the default width.
    for (int cid = 0; cid < static_cast<int>(desc->hmtx_index.size()); ++cid) {
        const pdf_hmtx *run = find_run(desc->hmtx, cid);
        desc->hmtx_index[cid] = run ? static_cast<int>(run - desc->hmtx.begin()) : -1;
    }
    // Lookups use the table only while this count still matches; a run added later sends them back
    // to the search.
    desc->hmtx_indexed = desc->hmtx.count();
}

void pdf_end_vmtx(kx_context *ctx, pdf_font_desc *desc)
{
    finish_runs(ctx, *desc, desc->vmtx);
}

pdf_hmtx pdf_lookup_hmtx(kx_context *, pdf_font_desc *desc, int cid)
{
    if (cid >= 0 && cid < static_cast<int>(desc->hmtx_index.size()) && desc->hmtx_indexed == desc->hmtx.count()) {
        const int index = desc->hmtx_index[cid];
        return index >= 0 ? desc->hmtx[index] : desc->dhmx;
    }
    const pdf_hmtx *run = find_run(desc->hmtx, cid);
    return run ? *run : desc->dhmx;
}

pdf_vmtx pdf_lookup_vmtx(kx_context *ctx, pdf_font_desc *desc, int cid)
{
    if (const pdf_vmtx *run = find_run(desc->vmtx, cid))
        return *run;
    pdf_vmtx centred = desc->dvmx;
    // Without a run of its own, a glyph has its vertical origin at half its advance: a width of
    // 1000 gives 500.
    centred.x = kx::saturate<short>(pdf_lookup_hmtx(ctx, desc, cid).w / 2);
    return centred;
}
