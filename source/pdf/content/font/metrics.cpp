// The advances that a document gives its glyphs, as sorted runs of CIDs.
#include "pdf/content/font/font_desc.h"

namespace {

/// Among runs that overlap, this finds the one that it meets first.
template <class Run>
const Run *find_run(const kx::Array<Run> &runs, int cid)
{
    int first = 0;
    int last = runs.count() - 1;
    while (first <= last) {
        const int middle = first + (last - first) / 2;
        if (cid < runs[middle].lo)
            last = middle - 1;
        else if (cid > runs[middle].hi)
            first = middle + 1;
        else
            return &runs[middle];
    }
    return nullptr;
}

template <class Run>
void finish_runs(pdf_font_desc &desc, kx::Array<Run> &runs)
{
    if (!std::ranges::is_sorted(runs, {}, &Run::lo))
        std::ranges::sort(runs, {}, &Run::lo);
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
    desc->dvmx.y = kx::saturate<short>(y);
    desc->dvmx.w = kx::saturate<short>(w);
}

void pdf_add_hmtx(kx_context *ctx, pdf_font_desc *desc, int lo, int hi, int w)
{
    desc->hmtx.push(ctx, {static_cast<uint16_t>(lo), static_cast<uint16_t>(hi), w});
}

void pdf_add_vmtx(kx_context *ctx, pdf_font_desc *desc, int lo, int hi, int x, int y, int w)
{
    desc->vmtx.push(ctx, {static_cast<uint16_t>(lo), static_cast<uint16_t>(hi), kx::saturate<short>(x),
                          kx::saturate<short>(y), kx::saturate<short>(w)});
}

void pdf_end_hmtx(kx_context *, pdf_font_desc *desc)
{
    finish_runs(*desc, desc->hmtx);
    for (int cid = 0; cid < static_cast<int>(desc->hmtx_index.size()); ++cid) {
        const pdf_hmtx *run = find_run(desc->hmtx, cid);
        desc->hmtx_index[cid] = run ? static_cast<int>(run - desc->hmtx.begin()) : -1;
    }
    desc->hmtx_indexed = desc->hmtx.count();
}

void pdf_end_vmtx(kx_context *, pdf_font_desc *desc)
{
    finish_runs(*desc, desc->vmtx);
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
    centred.x = kx::saturate<short>(pdf_lookup_hmtx(ctx, desc, cid).w / 2);
    return centred;
}
