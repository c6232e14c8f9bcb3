// An ICC profile: its header, its tag directory, and the tags decoded so far.
#pragma once

#include "cms/tags/tag_type.h"
#include "cms/values/sequence.h"

namespace kx::cms {

inline constexpr uint32_t max_tags = 100;
inline constexpr cmsSignature profile_magic = "acsp"_sig;
inline constexpr uint32_t header_reserved_size = 28;

struct ProfileHeader {
    uint32_t version = 0x02100000; ///< A decimal digit to a nibble, in the upper half.
    cmsSignature device_class = 0;
    cmsSpaceSignature colour_space = 0;
    cmsSpaceSignature pcs = 0;
    std::tm created{};
    uint32_t flags = 0;
    cmsSignature manufacturer = 0;
    cmsSignature model = 0;
    uint64_t attributes = 0;
    cmsIntent rendering_intent = CMS_INTENT_PERCEPTUAL;
    cmsSignature creator = 0;
    ProfileId profile_id{};
};

struct TagEntry {
    cmsSignature name = 0;   ///< 0 once the tag is deleted.
    cmsSignature linked = 0; ///< The tag whose data this one shares, if any.
    uint32_t offset = 0;
    uint32_t size = 0;
    void *data = nullptr;      ///< Null until the tag is loaded or stored.
    cmsTagTypeHandler handler; ///< Of the data. A copy, as a plug-in's record may not outlive the profile.
};

/// Tags may be loaded from several threads at once.
struct cmsProfileHandle : Pinned {
    ProfileHeader header;
    std::array<TagEntry, max_tags> entries;
    uint32_t tag_count = 0;
    Box<cmsProfileIO> io;        ///< What the tags are read from; none for a profile made in memory.
    bool write_on_close = false; ///< Makes cmsReleaseProfile save to the file that `io` names.
    Mutex mutex;

    std::span<TagEntry> tags() { return std::span{entries}.first(tag_count); }

    /// The first entry of that name, or null.
    TagEntry *find(cmsSignature tag);

    /// The entry that holds a tag's data, or null.
    TagEntry *follow_links(cmsSignature tag);

    bool is_version_4() const { return header.version >= version_4; }
    bool is_cmyk() const { return header.colour_space == "CMYK"_sig; }
    bool is_printer() const { return header.device_class == "prtr"_sig; }

    /// Whether the profile is only ever used from its colour space to the space in its PCS field.
    bool is_one_way() const { return header.device_class == "link"_sig || header.device_class == "abst"_sig; }

    void dispose(cmsEngineContext *ctx);
};

/// An empty profile of version 2.1.
Owner<cmsProfileHandle> cmsNewProfile(cmsEngineContext *ctx);

bool cmsHasTag(cmsProfileHandle &profile, cmsSignature tag);

/// The value of a tag, which stays the profile's; null when it is missing or broken.
const void *cmsLoadTag(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsSignature tag);

/// `T` must be the kind of value that the tag's types have.
template <class T>
const T *load_tag(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsSignature tag)
{
    return static_cast<const T *>(cmsLoadTag(ctx, profile, tag));
}

/// The type of a tag that has been loaded or stored; otherwise 0.
cmsSignature cmsTagTypeOf(cmsProfileHandle &profile, cmsSignature tag);

/// Stores a copy of a value, or deletes the tag when given null. A failure leaves the profile as it was.
bool cmsStoreTag(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsSignature tag, const void *value);

/// Writes the profile, or with a null handler only measures it. Answers its size, or 0 on failure.
uint32_t cmsSaveToIO(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsProfileIO *io);

/// A failure leaves no file.
bool cmsSaveToFile(cmsEngineContext *ctx, cmsProfileHandle &profile, const char *path);

// The version as a number such as 4.3.
void cmsStoreVersion(cmsProfileHandle &profile, double version);
double cmsVersionAsNumber(const cmsProfileHandle &profile);

} // namespace kx::cms
