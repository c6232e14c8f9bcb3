// How the PDF-writing device keeps what its text says. The ToUnicode map of a composite font is made from the
// face's own character map, which for a subset often says nothing or something else, so the characters that the text
// showed with each glyph are written into it when the device closes.

#include "graphics/font/font.h"
#include "kelvo/format.h"
#include "kelvo/pdf/cmap.h"
#include "kelvo/pdf/stream.h"
#include "kelvo/pdf/xref.h"
#include "pdf/content/font/write.h"
#include "pdf/edit/writer/writing_device.h"
#include "pdf/file/objects.h"
#include "runtime/buffer.h"
#include "runtime/memory.h"
#include "runtime/vector.h"

namespace {

using namespace pdf;

constexpr int replacement_character = 0xFFFD;

uint64_t glyph_key(int number, int gid)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(number)) << 32 | static_cast<uint32_t>(gid);
}

bool is_known(int character)
{
    return character > 0 && character != replacement_character;
}

/// What a ToUnicode map says a glyph is: none, one or several characters.
std::span<const int> characters_in(const pdf_cmap *to_unicode, int gid, std::span<int, PDF_CMAP_MAX_VALUES> values)
{
    const int count = to_unicode ? pdf_lookup_cmap_full(to_unicode, gid, values.data()) : 0;
    return values.first(static_cast<size_t>(std::max(count, 0)));
}

/// Whether a glyph shows characters in the text that the written map does not say.
bool says_otherwise(const pdf_cmap *written, int gid, std::span<const char32_t> shown)
{
    int values[PDF_CMAP_MAX_VALUES];
    return !std::ranges::equal(characters_in(written, gid, values), shown);
}

class MapWriter {
public:
    MapWriter(kx_context *ctx, pdf_writing_device &pdf, kx_font *font, const FontEntry &entry)
        : ctx_{ctx}, pdf_{pdf}, entry_{entry}, count_{static_cast<size_t>(font->glyph_count)}
    {
        char path[32];
        kx_snprintf(path, sizeof path, "Font/F%d", entry.number);
        dict_ = pdf_dict_getp(ctx, pdf.resources, path);
        // Read past the store, since the map may be rewritten in place.
        stream_ = pdf_dict_get(ctx, dict_, PDF_NAME(ToUnicode));
        if (stream_) {
            const kx::Ref data{ctx, pdf_open_stream(ctx, stream_)};
            written_ = {ctx, pdf_load_cmap(ctx, data.get())};
        }
    }

    void finish()
    {
        if (is_complete())
            return;
        // The font may be shared with other pages, so what it said of the glyphs that this page does not show stays.
        kx::Vector<char32_t> characters{ctx_, count_};
        kx::Vector<char32_t> pool{ctx_};
        kx::Vector<std::pair<int, std::pair<size_t, size_t>>> several{ctx_};
        for (size_t gid = 0; gid < count_; ++gid) {
            const std::span<const char32_t> shown = shown_by(static_cast<int>(gid));
            int values[PDF_CMAP_MAX_VALUES];
            const std::span<const int> written = characters_in(written_.get(), static_cast<int>(gid), values);
            if (shown.size() == 1 || (shown.empty() && written.size() == 1)) {
                characters[gid] = shown.empty() ? static_cast<char32_t>(written[0]) : shown[0];
            } else if (!shown.empty() || !written.empty()) {
                const size_t offset = pool.size();
                if (!shown.empty())
                    std::ranges::for_each(shown, [&](char32_t c) { pool.push(c); });
                else
                    std::ranges::for_each(written, [&](int c) { pool.push(static_cast<char32_t>(c)); });
                several.push({static_cast<int>(gid), {offset, pool.size() - offset}});
            }
        }
        kx::Vector<GlyphCharacters> glyphs{ctx_};
        for (const auto &[gid, place] : several)
            glyphs.push({gid, std::span{pool}.subspan(place.first, place.second)});
        const kx::Ref text{ctx_, kx_new_buffer(ctx_, 0)};
        if (!append_to_unicode_cmap(ctx_, text.get(), characters, glyphs))
            return;
        // Each page that shows more of the font's glyphs writes its map again, in the same object.
        if (stream_)
            pdf_update_stream(ctx_, pdf_.doc, stream_, text.get(), false);
        else
            pdf_dict_put_drop(ctx_, dict_, PDF_NAME(ToUnicode),
                              pdf_add_stream(ctx_, pdf_.doc, text.get(), nullptr, false));
    }

private:
    /// What the text of this page showed with a glyph.
    std::span<const char32_t> shown_by(int gid) const
    {
        if (const GlyphText *text = pdf_.glyph_texts.find(glyph_key(entry_.number, gid)))
            return std::span{text->characters}.first(static_cast<size_t>(text->count));
        return entry_.characters[gid] != 0 ? std::span{&entry_.characters[gid], 1} : std::span<const char32_t>{};
    }

    bool is_complete() const
    {
        for (size_t gid = 0; gid < count_; ++gid) {
            const std::span<const char32_t> shown = shown_by(static_cast<int>(gid));
            if (!shown.empty() && says_otherwise(written_.get(), static_cast<int>(gid), shown))
                return false;
        }
        return true;
    }

    kx_context *ctx_;
    pdf_writing_device &pdf_;
    const FontEntry &entry_;
    size_t count_;
    pdf_obj *dict_ = nullptr;
    pdf_obj *stream_ = nullptr; // The map that the font has, or null.
    kx::Ref<pdf_cmap> written_;
};

} // namespace

void pdf::note_characters(kx_context *ctx, pdf_writing_device &pdf, kx_font *font, FontEntry &entry, int gid,
                          std::span<const int> characters)
{
    if (gid <= 0 || gid >= font->glyph_count || characters.empty() || !std::ranges::all_of(characters, is_known))
        return;
    if (!entry.characters)
        entry.characters = kx::allocate_zeroed<char32_t>(ctx, static_cast<size_t>(font->glyph_count));
    const uint64_t key = glyph_key(entry.number, gid);
    if (entry.characters[gid] != 0 || pdf.glyph_texts.contains(key))
        return;
    if (characters.size() == 1) {
        entry.characters[gid] = static_cast<char32_t>(characters[0]);
        return;
    }
    GlyphText text{{}, static_cast<int>(characters.size())};
    std::ranges::transform(characters, text.characters.begin(), [](int c) { return static_cast<char32_t>(c); });
    pdf.glyph_texts.insert(ctx, key, text);
}

void pdf::finish_composite_fonts(kx_context *ctx, pdf_writing_device &pdf)
{
    for (const auto &[font, entry] : pdf.fonts) {
        if (entry.way == FontEntry::Way::composite && entry.characters && entry.number >= 0)
            MapWriter{ctx, pdf, font, entry}.finish();
    }
}
