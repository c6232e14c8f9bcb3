#include "cms/profile/profile.h"

#include <chrono>

#include "cms/tags/descriptors.h"
#include "support/checked.h"

namespace kx::cms {
namespace {

/// std::gmtime answers in a buffer that all threads share.
std::tm current_time()
{
    using namespace std::chrono;
    const sys_seconds now{seconds{std::time(nullptr)}};
    const year_month_day date{floor<days>(now)};
    const hh_mm_ss clock{now - floor<days>(now)};

    std::tm time{};
    time.tm_year = static_cast<int>(date.year()) - tm_first_year;
    time.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    time.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    time.tm_hour = static_cast<int>(clock.hours().count());
    time.tm_min = static_cast<int>(clock.minutes().count());
    time.tm_sec = static_cast<int>(clock.seconds().count());
    return time;
}

/// Writes the digits of a number in one base as digits in another.
uint32_t cmsConvertDigits(uint32_t number, uint32_t from_base, uint32_t to_base)
{
    uint32_t converted = 0;
    for (uint32_t place = 1; number != 0; number /= from_base, place *= to_base)
        converted += number % from_base * place;
    return converted;
}

/// Makes decimal digits of the major version, the minor version and the revision, and drops the rest.
uint32_t cmsClampVersion(uint32_t version)
{
    const auto digit = [version](unsigned shift, uint32_t mask) {
        return std::min(version >> shift & mask, 9u) << shift;
    };
    return digit(24, 0xFF) | digit(20, 0xF) | digit(16, 0xF);
}

/// Answers the size that the header gives the profile.
uint32_t read_header(Stream &in, ProfileHeader &header)
{
    const uint32_t size = cmsReadU32(in);
    cmsReadU32(in); // The preferred engine.
    header.version = cmsClampVersion(cmsReadU32(in));
    header.device_class = cmsReadU32(in);
    header.colour_space = cmsReadU32(in);
    header.pcs = cmsReadU32(in);
    header.created = cmsDecodeDateTime(in);
    if (cmsReadU32(in) != profile_magic)
        in.fail(cmsErrorCode::bad_signature, "not an ICC profile, invalid signature");
    cmsReadU32(in); // The platform.
    header.flags = cmsReadU32(in);
    header.manufacturer = cmsReadU32(in);
    header.model = cmsReadU32(in);
    header.attributes = cmsReadU64(in);
    header.rendering_intent = cmsReadU32(in);
    cmsReadXYZ(in); // The illuminant, which is always D50.
    header.creator = cmsReadU32(in);
    in.read(header.profile_id);
    in.skip(header_reserved_size);
    return size;
}

/// Entries that lie outside the profile are dropped, and the other tags stay usable.
void read_directory(Stream &in, cmsProfileHandle &profile, uint32_t profile_size)
{
    const uint32_t count = cmsReadU32(in);
    if (count > max_tags)
        in.fail(cmsErrorCode::range, "Too many tags (%d)", count);
    for (uint32_t i = 0; in && i < count; ++i) {
        TagEntry entry{.name = cmsReadU32(in), .offset = cmsReadU32(in), .size = cmsReadU32(in)};
        if (!fits_within(entry.offset, entry.size, profile_size))
            continue;
        for (const TagEntry &earlier : profile.tags())
            if (earlier.offset == entry.offset && earlier.size == entry.size)
                entry.linked = earlier.name;
        profile.entries[profile.tag_count++] = entry;
    }
}

bool cmsParseHeader(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    // Data too short to be a profile is reported as that, whatever it holds.
    std::array<uint8_t, 128> whole_header;
    Stream in{ctx, *profile.io, 0};
    in.read(whole_header);
    in.seek(0);

    const uint32_t size = read_header(in, profile.header);
    read_directory(in, profile, std::min(size, profile.io->reported_size()));
    return static_cast<bool>(in);
}

void cmsFreeTagData(cmsEngineContext *ctx, TagEntry &entry)
{
    if (entry.data)
        entry.handler.free(ctx, std::exchange(entry.data, nullptr));
}

/// Decodes an entry as the value of `tag`, which may be the name of an entry that links to it.
void decode(cmsEngineContext *ctx, cmsProfileHandle &profile, TagEntry &entry, cmsSignature tag,
            const cmsTagDescriptor &descriptor)
{
    Stream in{ctx, *profile.io, profile.header.version};
    in.seek(entry.offset);
    const cmsSignature type = cmsReadTypeBase(in);
    const cmsTagTypeHandler *handler = cmsTagTypeAllowed(descriptor, type) ? cmsFindTagType(ctx, type) : nullptr;
    if (!handler)
        return;

    uint32_t count = 0;
    const RefusalWatch refusals{ctx};
    void *data = handler->read(in, entry.size - type_base_size, count);
    if (!data && refusals.saw_refusal()) {
        cmsReportError(ctx, cmsErrorCode::out_of_memory, "Out of memory reading tag '%s'",
                       cmsSignatureToText(tag).data());
    } else if (!data) {
        cmsReportError(ctx, cmsErrorCode::corrupted, "Corrupted tag '%s'", cmsSignatureToText(tag).data());
    } else if (count < descriptor.element_count) {
        cmsReportError(ctx, cmsErrorCode::corrupted, "'%s' Inconsistent number of items: expected %d, got %d",
                       cmsSignatureToText(tag).data(), descriptor.element_count, count);
        handler->free(ctx, data);
    } else {
        entry.data = data;
        entry.handler = *handler;
    }
}

/// An entry that holds a copy of a value; its data is null when the value cannot be stored.
TagEntry copy_value(cmsEngineContext *ctx, const cmsProfileHandle &profile, cmsSignature tag, const void *value)
{
    const cmsTagDescriptor *descriptor = cmsFindTagDescriptor(ctx, tag);
    if (!descriptor) {
        cmsReportError(ctx, cmsErrorCode::unknown_extension, "Unsupported tag '%x'", tag);
        return {};
    }
    const cmsSignature type = type_to_write(ctx, *descriptor, cmsVersionAsNumber(profile), value);
    const cmsTagTypeHandler *handler = cmsTagTypeAllowed(*descriptor, type) ? cmsFindTagType(ctx, type) : nullptr;
    if (!handler) {
        cmsReportError(ctx, cmsErrorCode::unknown_extension, "Unsupported type '%s' for tag '%s'",
                       cmsSignatureToText(type).data(), cmsSignatureToText(tag).data());
        return {};
    }
    const RefusalWatch refusals{ctx};
    void *copy = handler->dup(ctx, value, descriptor->element_count);
    if (!copy && refusals.saw_refusal())
        cmsReportError(ctx, cmsErrorCode::out_of_memory, "Out of memory copying tag '%s'",
                       cmsSignatureToText(tag).data());
    else if (!copy)
        cmsReportError(ctx, cmsErrorCode::corrupted, "Malformed struct in type '%s' for tag '%s'",
                       cmsSignatureToText(type).data(), cmsSignatureToText(tag).data());
    return {.name = tag, .data = copy, .handler = *handler};
}

} // namespace

TagEntry *cmsProfileHandle::find(cmsSignature tag)
{
    for (TagEntry &entry : tags())
        if (entry.name == tag)
            return &entry;
    return nullptr;
}

TagEntry *cmsProfileHandle::follow_links(cmsSignature tag)
{
    // Deleting one of two tags of the same name can close a circle of links.
    for (uint32_t hops = 0; hops < tag_count; ++hops) {
        TagEntry *entry = find(tag);
        if (!entry || entry->linked == 0)
            return entry;
        tag = entry->linked;
    }
    return nullptr;
}

void cmsProfileHandle::dispose(cmsEngineContext *ctx)
{
    for (TagEntry &entry : tags())
        cmsFreeTagData(ctx, entry);
    io.dispose(ctx);
    mutex.dispose(ctx);
}

Owner<cmsProfileHandle> cmsNewProfile(cmsEngineContext *ctx)
{
    auto profile = make<cmsProfileHandle>(ctx);
    if (!profile || !profile->mutex.create(ctx))
        return {};
    profile->header.created = current_time();
    return profile;
}

cmsProfileHandle *cmsOpenProfileFromMem(cmsEngineContext *ctx, const void *data, uint32_t size)
{
    auto profile = cmsNewProfile(ctx);
    if (!profile || !profile->io.take(cmsOpenMemoryIO(ctx, data, size)) || !cmsParseHeader(ctx, *profile))
        return nullptr;
    return profile.release();
}

bool cmsReleaseProfile(cmsEngineContext *ctx, cmsProfileHandle *profile)
{
    const Owner<cmsProfileHandle> owner{ctx, profile};
    if (!profile || !profile->io)
        return profile != nullptr;
    const bool saved = !profile->write_on_close || cmsSaveToFile(ctx, *profile, profile->io->name());
    return profile->io->close(ctx) && saved;
}

cmsSpaceSignature cmsProfileDataSpace(cmsEngineContext *, const cmsProfileHandle *profile)
{
    return profile->header.colour_space;
}

bool cmsHasTag(cmsProfileHandle &profile, cmsSignature tag)
{
    return profile.find(tag) != nullptr;
}

const void *cmsLoadTag(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsSignature tag)
{
    const MutexLock lock{ctx, profile.mutex};
    TagEntry *entry = lock ? profile.follow_links(tag) : nullptr;
    if (!entry)
        return nullptr;

    const cmsTagDescriptor *descriptor = cmsFindTagDescriptor(ctx, tag);
    if (entry->data)
        return descriptor && cmsTagTypeAllowed(*descriptor, entry->handler.signature) ? entry->data : nullptr;
    if (entry->size < type_base_size)
        return nullptr;
    if (descriptor)
        decode(ctx, profile, *entry, tag, *descriptor);
    else
        cmsReportError(ctx, cmsErrorCode::unknown_extension, "Unknown tag type '%s' found.",
                       cmsSignatureToText(tag).data());
    return entry->data;
}

cmsSignature cmsTagTypeOf(cmsProfileHandle &profile, cmsSignature tag)
{
    const TagEntry *entry = profile.follow_links(tag);
    return entry ? entry->handler.signature : 0;
}

bool cmsStoreTag(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsSignature tag, const void *value)
{
    const MutexLock lock{ctx, profile.mutex};
    TagEntry *entry = profile.find(tag);
    if (!lock || (!value && !entry))
        return false;
    if (!entry && profile.tag_count == max_tags) {
        cmsReportError(ctx, cmsErrorCode::range, "Too many tags (%d)", max_tags);
        return false;
    }

    // The copy comes first: the value may be the very one that the entry holds.
    const TagEntry replacement = value ? copy_value(ctx, profile, tag, value) : TagEntry{};
    if (value && !replacement.data)
        return false;
    if (!entry)
        entry = &profile.entries[profile.tag_count++];
    cmsFreeTagData(ctx, *entry);
    *entry = replacement;
    return true;
}

void cmsStoreVersion(cmsProfileHandle &profile, double version)
{
    profile.header.version = cmsConvertDigits(saturate<uint32_t>(version * 100 + 0.5), 10, 16) << 16;
}

double cmsVersionAsNumber(const cmsProfileHandle &profile)
{
    return cmsConvertDigits(profile.header.version >> 16, 16, 10) / 100.0;
}

} // namespace kx::cms
