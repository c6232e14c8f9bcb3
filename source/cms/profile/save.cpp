// Writing a profile: once into nothing, to learn where the tags fall, and then for real.
#include <cstdio>

#include "cms/profile/profile.h"
#include "cms/tags/descriptors.h"

namespace kx::cms {
namespace {

constexpr cmsSignature engine_signature = "vorn"_sig;

struct Placement {
    uint32_t offset = 0;
    uint32_t size = 0;
};

/// Where everything lies in the written profile.
struct Layout {
    uint32_t size = 0;
    std::array<Placement, max_tags> tags{};
};

void cmsEmitHeader(Stream &out, const ProfileHeader &header, uint32_t size)
{
    for (const uint32_t field :
         {size, engine_signature, header.version, header.device_class, header.colour_space, header.pcs})
        cmsWriteU32(out, field);
    cmsEncodeDateTime(out, header.created);
    for (const uint32_t field : {profile_magic, "MSFT"_sig, header.flags, header.manufacturer, header.model})
        cmsWriteU32(out, field);
    cmsWriteU64(out, header.attributes);
    cmsWriteU32(out, header.rendering_intent);
    cmsWriteXYZ(out, cmsD50);
    cmsWriteU32(out, engine_signature);
    out.write(header.profile_id);
    out.write_zeros(header_reserved_size);
}

void write_directory(Stream &out, std::span<const TagEntry> tags, const Layout &layout)
{
    const auto is_present = [](const TagEntry &entry) { return entry.name != 0; };
    cmsWriteU32(out, static_cast<uint32_t>(std::count_if(tags.begin(), tags.end(), is_present)));
    for (size_t i = 0; i < tags.size(); ++i)
        if (is_present(tags[i]))
            for (const uint32_t field : {tags[i].name, layout.tags[i].offset, layout.tags[i].size})
                cmsWriteU32(out, field);
}

/// A tag that was never decoded goes out as it came in.
void copy_tag(Stream &out, cmsProfileIO &source, const TagEntry &entry)
{
    Stream in{out.ctx, source, out.version};
    in.seek(entry.offset);
    std::array<uint8_t, 1024> buffer;
    for (size_t left = entry.size; left > 0 && out;) {
        const MutableBytes piece{buffer.data(), std::min(left, buffer.size())};
        in.read(piece);
        out.require(static_cast<bool>(in));
        out.write(piece);
        left -= piece.size();
    }
}

void encode_tag(Stream &out, const TagEntry &entry, double version)
{
    // Data loaded through a link may be of a kind that the entry's own name does not allow.
    const cmsTagDescriptor *descriptor = cmsFindTagDescriptor(out.ctx, entry.name);
    if (!out.require(descriptor && cmsTagTypeAllowed(*descriptor, entry.handler.signature)))
        return;
    const cmsSignature type = type_to_write(out.ctx, *descriptor, version, entry.data);
    const cmsTagTypeHandler *handler = cmsFindTagType(out.ctx, type);
    if (!handler) {
        out.fail(cmsErrorCode::internal, "(Internal) no handler for tag %x", entry.name);
        return;
    }
    cmsWriteTypeBase(out, type);
    handler->write(out, entry.data, descriptor->element_count);
    if (!out)
        cmsReportError(out.ctx, cmsErrorCode::write, "Couldn't write type '%s'", cmsSignatureToText(type).data());
}

void cmsWriteAllTags(Stream &out, cmsProfileHandle &profile, Layout &layout)
{
    for (uint32_t i = 0; out && i < profile.tag_count; ++i) {
        const TagEntry &entry = profile.entries[i];
        if (entry.name == 0 || entry.linked != 0)
            continue;
        const uint32_t offset = out.tell();
        if (entry.data)
            encode_tag(out, entry, cmsVersionAsNumber(profile));
        else
            copy_tag(out, *profile.io, entry);
        layout.tags[i] = {offset, out.tell() - offset};
        cmsWritePadding(out);
    }
}

/// False when a tag shares the data of one that has been deleted.
bool cmsResolveLinkedTags(cmsProfileHandle &profile, Layout &layout)
{
    for (uint32_t i = 0; i < profile.tag_count; ++i) {
        const TagEntry &entry = profile.entries[i];
        if (entry.name == 0 || entry.linked == 0)
            continue;
        const TagEntry *target = profile.follow_links(entry.linked);
        if (!target)
            return false;
        layout.tags[i] = layout.tags[static_cast<size_t>(target - profile.entries.data())];
    }
    return true;
}

/// Writes the header from the layout as it is, and then updates the layout.
bool write_profile(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsProfileIO &io, Layout &layout)
{
    Stream out{ctx, io, profile.header.version};
    cmsEmitHeader(out, profile.header, layout.size);
    write_directory(out, profile.tags(), layout);
    cmsWriteAllTags(out, profile, layout);
    layout.size = out.tell();
    return out && cmsResolveLinkedTags(profile, layout);
}

} // namespace

uint32_t cmsSaveToIO(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsProfileIO *io)
{
    const MutexLock lock{ctx, profile.mutex};
    const auto counter = cmsOpenNullIO(ctx);
    Layout layout;
    if (!lock || !counter || !write_profile(ctx, profile, *counter, layout))
        return 0;
    return !io || write_profile(ctx, profile, *io, layout) ? layout.size : 0;
}

bool cmsSaveToFile(cmsEngineContext *ctx, cmsProfileHandle &profile, const char *path)
{
    const auto file = cmsOpenFileIOForWriting(ctx, path);
    if (!file)
        return false;
    const bool written = cmsSaveToIO(ctx, profile, file.get()) != 0;
    if (file->close(ctx) && written)
        return true;
    std::remove(path);
    return false;
}

} // namespace kx::cms
