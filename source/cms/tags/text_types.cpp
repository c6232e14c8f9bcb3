// The tag types that hold text.
#include "cms/tags/text_types.h"

#include "cms/tags/tag_type.h"
#include "support/checked.h"

namespace kx::cms {
namespace {

/// Reads `size` bytes and adds the text before the first zero among them.
void read_entry(Stream &in, uint32_t size, cmsLocalizedText &text, Locale locale)
{
    Scratch<uint8_t> bytes{in.ctx};
    if (!in.has_left(size) || !in.require(bytes.extend(in.ctx, size)))
        return;
    in.read(bytes);
    const std::string_view characters = as_text(bytes);
    in.require(cmsSetLocalizedASCII(in.ctx, text, locale, characters.substr(0, characters.find('\0'))));
}

/// A count and that many bytes, all of which must lie in the body.
void read_counted_entry(Stream &in, const Body &body, cmsLocalizedText &text, Locale locale)
{
    in.require(body.left() >= 4);
    const uint32_t size = cmsReadU32(in);
    if (in.require(size <= body.left()))
        read_entry(in, size, text, locale);
}

void write_counted_narrow(Stream &out, std::u16string_view characters)
{
    cmsWriteU32(out, static_cast<uint32_t>(characters.size() + 1));
    write_narrow(out, characters);
}

void write_text(Stream &out, const cmsLocalizedText &text)
{
    const auto characters = cmsFindLocalizedEntry(&text);
    if (out.require(characters.has_value()))
        write_narrow(out, *characters);
}

/// The script code, its count and its fixed-size text, which end a textDescriptionType.
constexpr uint32_t script_code_size = 2 + 1 + 67;

/// Keeps the 8-bit part. The Unicode and script parts are skipped, and may be missing or cut short.
Owner<cmsLocalizedText> read_description(Stream &in, uint32_t body_size)
{
    const Body body{in, body_size};
    auto text = cmsNewLocalizedText(in.ctx);
    if (!text)
        return {};
    read_counted_entry(in, body, *text, {});
    if (body.left() < 8)
        return text;

    in.skip(4); // The Unicode language.
    const uint32_t unicode_count = cmsReadU32(in);
    if (unicode_count > body.left() / 2)
        return text;
    in.skip(2 * unicode_count);
    if (body.left() >= script_code_size)
        in.skip(script_code_size);
    return text;
}

void write_unpadded_description(Stream &out, const cmsLocalizedText &text)
{
    const std::u16string_view characters = cmsFindLocalizedEntry(&text).value_or(u"");
    write_counted_narrow(out, characters);
    cmsWriteU32(out, 0);
    cmsWriteU32(out, static_cast<uint32_t>(characters.size() + 1));
    write_wide(out, characters);
    cmsWriteU16(out, 0);
    out.write_zeros(script_code_size);
}

void write_description(Stream &out, const cmsLocalizedText &text)
{
    write_unpadded_description(out, text);
    cmsWritePadding(out);
}

constexpr uint32_t localized_record_size = 12;

/// Where the characters of a multiLocalizedUnicodeType start within the tag.
uint64_t localized_pool_offset(uint64_t records)
{
    return type_base_size + 8 + localized_record_size * records;
}

/// A crdInfoType holds the product name and the names of the rendering dictionaries for the four intents.
constexpr std::array crd_locales{Locale::of("PS", "nm"), Locale::of("PS", "#0"), Locale::of("PS", "#1"),
                                 Locale::of("PS", "#2"), Locale::of("PS", "#3")};

Owner<cmsLocalizedText> read_crd_info(Stream &in, uint32_t body_size)
{
    const Body body{in, body_size};
    auto text = cmsNewLocalizedText(in.ctx);
    if (text)
        for (const Locale locale : crd_locales)
            read_counted_entry(in, body, *text, locale);
    return text;
}

void write_crd_info(Stream &out, const cmsLocalizedText &text)
{
    for (const Locale locale : crd_locales) {
        if (const auto characters = cmsFindLocalizedEntry(&text, locale))
            write_counted_narrow(out, *characters);
        else
            cmsWriteU32(out, 0);
    }
}

constexpr std::array handlers{
    handler_for<cmsLocalizedText, read_text, write_text>("text"_sig),
    handler_for<cmsLocalizedText, read_description, write_description>("desc"_sig),
    handler_for<cmsLocalizedText, read_multi_localized, write_multi_localized>("mluc"_sig),
    handler_for<cmsLocalizedText, read_crd_info, write_crd_info>("crdi"_sig),
};

} // namespace

Handlers text_types()
{
    return handlers;
}

Owner<cmsLocalizedText> read_text(Stream &in, uint32_t size)
{
    auto text = cmsNewLocalizedText(in.ctx);
    if (text)
        read_entry(in, size, *text, {});
    return text;
}

void write_narrow(Stream &out, std::u16string_view characters)
{
    for (const char16_t character : characters)
        cmsWriteU8(out, static_cast<uint8_t>(character));
    cmsWriteU8(out, 0);
}

void read_wide(Stream &in, Array<char16_t> &characters, uint32_t count)
{
    if (in.has_left(count, sizeof(char16_t)) && in.require(characters.extend(in.ctx, count)))
        std::generate(characters.end() - count, characters.end(), [&] { return char16_t{cmsReadU16(in)}; });
}

void write_wide(Stream &out, std::u16string_view characters)
{
    for (const char16_t character : characters)
        cmsWriteU16(out, character);
}

Owner<cmsLocalizedText> read_multi_localized(Stream &in, uint32_t body_size)
{
    const uint32_t count = cmsReadU32(in);
    if (cmsReadU32(in) != localized_record_size)
        in.fail(cmsErrorCode::unknown_extension, "multiLocalizedUnicodeType of len != 12 is not supported.");
    auto text = cmsNewLocalizedText(in.ctx);
    if (!text || !in.has_left(count, localized_record_size) || !text->entries.extend(in.ctx, count))
        return {};

    const uint64_t pool_offset = localized_pool_offset(count);
    uint32_t pool_length = 0;
    for (cmsLocalizedText::Entry &entry : text->entries) {
        entry.locale = {cmsReadU16(in), cmsReadU16(in)};
        const uint32_t size = cmsReadU32(in);
        const uint32_t offset = cmsReadU32(in);
        if (offset < pool_offset || !fits_within(offset, size, uint64_t{body_size} + type_base_size))
            return {};
        entry.offset = static_cast<uint32_t>(offset - pool_offset) / 2;
        entry.length = size / 2;
        pool_length = std::max(pool_length, entry.offset + entry.length);
    }
    read_wide(in, text->pool, pool_length);
    return text;
}

void write_multi_localized(Stream &out, const cmsLocalizedText &text)
{
    const auto pool_offset = static_cast<uint32_t>(localized_pool_offset(text.entries.size()));
    cmsWriteU32(out, static_cast<uint32_t>(text.entries.size()));
    cmsWriteU32(out, localized_record_size);
    for (const cmsLocalizedText::Entry &entry : text.entries) {
        cmsWriteU16(out, entry.locale.language);
        cmsWriteU16(out, entry.locale.country);
        cmsWriteU32(out, 2 * entry.length);
        cmsWriteU32(out, pool_offset + 2 * entry.offset);
    }
    write_wide(out, {text.pool.data(), text.pool.size()});
}

Owner<cmsLocalizedText> cmsLoadEmbeddedText(Stream &in, uint32_t size)
{
    const Body body{in, size};
    switch (cmsReadTypeBase(in)) {
    case "desc"_sig:
        return read_description(in, body.left());
    case "mluc"_sig:
        return read_multi_localized(in, body.left());
    case "text"_sig:
        return read_text(in, body.left());
    default:
        return {};
    }
}

void cmsStoreEmbeddedText(Stream &out, const cmsLocalizedText *text)
{
    const cmsLocalizedText empty;
    if (out.version >= version_4) {
        cmsWriteTypeBase(out, "mluc"_sig);
        write_multi_localized(out, text ? *text : empty);
    } else {
        cmsWriteTypeBase(out, "desc"_sig);
        write_unpadded_description(out, text ? *text : empty);
    }
}

} // namespace kx::cms
