// The tag types that hold lists: named colours, profile sequences and dictionaries.
#include "cms/tags/tag_type.h"
#include "cms/tags/text_types.h"
#include "cms/values/colour_names.h"
#include "cms/values/dictionary.h"
#include "cms/values/sequence.h"

namespace kx::cms {
namespace {

// Named colours

constexpr uint32_t stored_name_size = 32;
using StoredName = FixedText<stored_name_size>;

StoredName read_name(Stream &in, size_t max_length = stored_name_size)
{
    std::array<uint8_t, stored_name_size> bytes;
    in.read(bytes);
    return as_text(bytes).substr(0, max_length);
}

void write_name(Stream &out, std::string_view name)
{
    name = name.substr(0, stored_name_size);
    out.write(as_bytes(name));
    out.write_zeros(stored_name_size - static_cast<uint32_t>(name.size()));
}

void read_colours(Stream &in, uint32_t count, cmsColorNameList &list)
{
    for (uint32_t i = 0; in && i < count; ++i) {
        cmsColorName colour{read_name(in).view()};
        cmsReadU16Array(in, colour.pcs);
        cmsReadU16Array(in, std::span{colour.device}.first(list.colorants));
        in.require(cmsAddColorName(in.ctx, list, colour));
    }
}

void write_colours(Stream &out, const cmsColorNameList &list, uint32_t colorants)
{
    for (const cmsColorName &colour : list.colours) {
        write_name(out, colour.name.view());
        cmsWriteU16Array(out, colour.pcs);
        cmsWriteU16Array(out, std::span{colour.device}.first(colorants));
    }
}

Owner<cmsColorNameList> read_colorant_table(Stream &in, uint32_t)
{
    const uint32_t count = cmsReadU32(in);
    if (count > max_channels)
        in.fail(cmsErrorCode::range, "Too many colorants '%d'", count);
    auto list = cmsNewColorNameList(in.ctx, count, 0);
    if (list)
        read_colours(in, count, *list);
    return list;
}

void write_colorant_table(Stream &out, const cmsColorNameList &list)
{
    cmsWriteU32(out, static_cast<uint32_t>(list.colours.size()));
    write_colours(out, list, 0);
}

Owner<cmsColorNameList> read_named_colours(Stream &in, uint32_t)
{
    in.skip(4); // The vendor's flags.
    const uint32_t count = cmsReadU32(in);
    const uint32_t colorants = cmsReadU32(in);
    const StoredName prefix = read_name(in, stored_name_size - 1);
    const StoredName suffix = read_name(in, stored_name_size - 1);

    auto list = cmsNewColorNameList(in.ctx, count, std::min(colorants, max_channels), prefix.view(), suffix.view());
    if (!list)
        in.fail(cmsErrorCode::range, "Too many named colors '%d'", count);
    else if (colorants > max_channels)
        in.fail(cmsErrorCode::range, "Too many device coordinates '%d'", colorants);
    else
        read_colours(in, count, *list);
    return list;
}

void write_named_colours(Stream &out, const cmsColorNameList &list)
{
    cmsWriteU32(out, 0);
    cmsWriteU32(out, static_cast<uint32_t>(list.colours.size()));
    cmsWriteU32(out, list.colorants);
    write_name(out, list.prefix.view());
    write_name(out, list.suffix.view());
    write_colours(out, list, list.colorants);
}

// Profile sequences

Owner<cmsProfileSequence> read_sequence(Stream &in, uint32_t body_size)
{
    constexpr uint32_t numbers_size = 20;
    const Body body{in, body_size};
    auto sequence = cmsNewProfileSequence(in.ctx, cmsReadU32(in));
    if (!sequence)
        return {};
    for (cmsSequenceEntry &entry : sequence->entries) {
        in.require(body.left() >= numbers_size);
        entry.identity = {cmsReadU32(in), cmsReadU32(in), cmsReadU64(in), cmsReadU32(in)};
        if (!entry.manufacturer.take(cmsLoadEmbeddedText(in, body.left())) ||
            !entry.model.take(cmsLoadEmbeddedText(in, body.left())))
            return {};
    }
    return sequence;
}

void write_sequence(Stream &out, const cmsProfileSequence &sequence)
{
    cmsWriteU32(out, static_cast<uint32_t>(sequence.entries.size()));
    for (const cmsSequenceEntry &entry : sequence.entries) {
        cmsWriteU32(out, entry.identity.manufacturer);
        cmsWriteU32(out, entry.identity.model);
        cmsWriteU64(out, entry.identity.attributes);
        cmsWriteU32(out, entry.identity.technology);
        cmsStoreEmbeddedText(out, entry.manufacturer.get());
        cmsStoreEmbeddedText(out, entry.model.get());
    }
}

Owner<cmsProfileSequence> read_sequence_ids(Stream &in, uint32_t)
{
    const uint32_t base = in.tag_start();
    const uint32_t count = cmsReadU32(in);
    auto sequence = cmsNewProfileSequence(in.ctx, count);
    if (!sequence)
        return {};
    cmsReadPositionTable(in, count, base, [&](uint32_t index, uint32_t size) {
        const Body element{in, size};
        cmsSequenceEntry &entry = sequence->entries[index];
        in.read(entry.identity.profile_id);
        in.require(entry.description.take(cmsLoadEmbeddedText(in, element.left())));
    });
    return sequence;
}

void write_sequence_ids(Stream &out, const cmsProfileSequence &sequence)
{
    const uint32_t base = out.tag_start();
    cmsWriteU32(out, static_cast<uint32_t>(sequence.entries.size()));
    cmsWritePositionTable(out, sequence.entries.size(), base, [&](uint32_t index) {
        out.write(sequence.entries[index].identity.profile_id);
        cmsStoreEmbeddedText(out, sequence.entries[index].description.get());
        return true;
    });
}

// Dictionaries: a directory with a row of two to four positions for each entry.

enum Column : uint32_t { name_column, value_column, display_name_column, display_value_column };
constexpr uint32_t column_size = 8;

/// The string at a position, up to its first zero; nothing when it is absent.
std::optional<std::u16string_view> read_string(Stream &in, PositionTable::Position position, Array<char16_t> &storage)
{
    if (position.offset == 0)
        return std::nullopt;
    read_wide(in, storage, position.size / 2);
    const std::u16string_view characters{storage.data(), storage.size()};
    return characters.substr(0, characters.find(u'\0'));
}

Owner<cmsLocalizedText> read_display_text(Stream &in, PositionTable::Position position)
{
    if (position.offset == 0 || position.size == 0)
        return {};
    auto text = read_multi_localized(in, position.size);
    in.require(static_cast<bool>(text));
    return text;
}

void read_dictionary_entry(Stream &in, FunctionRef<PositionTable::Position(Column)> seek, cmsDictionary &dictionary)
{
    Scratch<char16_t> name_storage{in.ctx};
    Scratch<char16_t> value_storage{in.ctx};
    const auto name = read_string(in, seek(name_column), name_storage);
    const auto value = read_string(in, seek(value_column), value_storage);
    const auto display_name = read_display_text(in, seek(display_name_column));
    const auto display_value = read_display_text(in, seek(display_value_column));
    if (!name || !value)
        in.fail(cmsErrorCode::corrupted, "Bad dictionary Name/Value");
    else
        in.require(cmsDictionaryAdd(in.ctx, dictionary, {*name, value, display_name.get(), display_value.get()}));
}

Owner<cmsDictionary> read_dictionary(Stream &in, uint32_t)
{
    const uint32_t base = in.tag_start();
    const uint32_t count = cmsReadU32(in);
    const uint32_t row_size = cmsReadU32(in);
    if (row_size != 16 && row_size != 24 && row_size != 32) {
        in.fail(cmsErrorCode::unknown_extension, "Unknown record length in dictionary '%d'", row_size);
        return {};
    }
    const uint32_t columns = row_size / column_size;
    PositionTable positions{in, uint64_t{count} * columns, base};

    auto dictionary = cmsNewDictionary(in.ctx);
    for (uint32_t row = 0; dictionary && in && row < count; ++row) {
        const auto seek = [&](Column column) {
            return column < columns ? positions.seek(row * columns + column) : PositionTable::Position{};
        };
        read_dictionary_entry(in, seek, *dictionary);
    }
    return dictionary;
}

/// False when the entry has nothing in that column.
bool write_column(Stream &out, const cmsDictionaryEntry::Fields &fields, uint32_t column)
{
    if (column <= value_column) {
        const auto string = column == name_column ? std::optional{fields.name} : fields.value;
        write_wide(out, string.value_or(u""));
        return string.has_value();
    }
    const cmsLocalizedText *text = column == display_name_column ? fields.display_name : fields.display_value;
    if (text)
        write_multi_localized(out, *text);
    return text != nullptr;
}

void write_dictionary(Stream &out, const cmsDictionary &dictionary)
{
    const uint32_t base = out.tag_start();
    uint32_t count = 0;
    Column last_column = value_column;
    for (const cmsDictionaryEntry *entry = dictionary.first; entry; entry = entry->next, ++count) {
        if (entry->fields().display_value)
            last_column = display_value_column;
        else if (entry->fields().display_name)
            last_column = std::max(last_column, display_name_column);
    }
    const uint32_t columns = last_column + 1;
    cmsWriteU32(out, count);
    cmsWriteU32(out, columns * column_size);

    const cmsDictionaryEntry *entry = dictionary.first;
    cmsWritePositionTable(out, size_t{count} * columns, base, [&](uint32_t index) {
        if (index > 0 && index % columns == 0)
            entry = entry->next;
        return write_column(out, entry->fields(), index % columns);
    });
}

constexpr std::array handlers{
    handler_for<cmsColorNameList, read_colorant_table, write_colorant_table>("clrt"_sig),
    handler_for<cmsColorNameList, read_named_colours, write_named_colours>("ncl2"_sig),
    handler_for<cmsProfileSequence, read_sequence, write_sequence>("pseq"_sig),
    handler_for<cmsProfileSequence, read_sequence_ids, write_sequence_ids>("psid"_sig),
    handler_for<cmsDictionary, read_dictionary, write_dictionary>("dict"_sig),
};

} // namespace

Handlers container_types()
{
    return handlers;
}

} // namespace kx::cms
