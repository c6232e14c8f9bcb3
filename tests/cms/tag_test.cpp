// Tag types, against bytes put together by hand.
#include "cms/profile/built_in.h"
#include "cms/profile/models.h"
#include "cms/tags/descriptors.h"
#include "cms/values/dictionary.h"
#include "cms/values/records.h"
#include "fixture.h"

namespace kx::cms::test {
namespace {

// Pads with zero bytes or cuts to size; a size one above the length thus adds the terminator.
Data text(std::string_view characters, size_t size)
{
    Data bytes(characters.begin(), characters.end());
    bytes.resize(size);
    return bytes;
}

// One 16-bit unit for each character and no terminator. Characters must be ASCII, since a negative
// char would turn into a huge uint32_t.
Data wide(std::string_view characters)
{
    Icc bytes;
    for (const char character : characters)
        bytes.u16({static_cast<uint32_t>(character)});
    return bytes;
}

Icc description(std::string_view characters)
{
    // The count includes the terminator in both the narrow and the wide part. Wide characters come
    // without one, so the 72 zeros are its 2 bytes plus the 70 of the empty script part. For "abc"
    // that makes 102 bytes, which is why a tag of its own adds two more to reach a multiple of
    // four.
    const auto count = static_cast<uint32_t>(characters.size() + 1);
    return Icc{}
        .type("desc"_sig)
        .u32({count})
        .add(text(characters, count))
        .u32({0, count})
        .add(wide(characters))
        .zeros(72);
}

Icc localized_body(std::string_view characters)
{
    // One record of 12 bytes, then the characters. The offset 28 is 8 + 8 + 12: it counts the
    // 8-byte type header even where the body stands without one, as inside a dictionary.
    return Icc{}.u32({1, 12, "enUS"_sig, static_cast<uint32_t>(2 * characters.size()), 28}).add(wide(characters));
}

Icc localized(std::string_view characters)
{
    return Icc{}.type("mluc"_sig).add(localized_body(characters));
}

// Every table below takes (x, y, z) to (y, z, x) times 0.8, in its own encoding.

Icc table_nodes(int entry_size)
{
    // The first input varies slowest, so node is 4x + 2y + z and the bits 2, 1, 4 pick y, z, x.
    // 0xCCCC is 0.8 of 0xFFFF and its low byte 0xCC is 0.8 of 0xFF, so one constant serves both
    // integer sizes.
    Icc bytes;
    for (uint32_t node = 0; node < 8; ++node)
        for (const uint32_t bit : {2, 1, 4})
            entry_size == 4 ? bytes.floats({node & bit ? 0.8f : 0})
                            : bytes.number(entry_size, {node & bit ? 0xCCCCu : 0});
    return bytes;
}

Icc lut_header(cmsSignature type)
{
    // Three inputs, three outputs, one grid size of 2 shared by all inputs, a padding byte and an
    // identity matrix.
    return Icc{}.type(type).u8({3, 3, 2, 0}).fixed({1, 0, 0, 0, 1, 0, 0, 0, 1});
}

Icc lut8()
{
    // The low byte of i starts again at 0 after 255, which yields one ramp for each of the three
    // channels. The same bytes serve before and after the table.
    Icc ramps;
    for (uint32_t i = 0; i < 3 * 256; ++i)
        ramps.u8({i});
    return lut_header("mft1"_sig).add(ramps).add(table_nodes(1)).add(ramps);
}

Icc lut16()
{
    // Each 32-bit number reads as the two 16-bit entries 0 and 0xFFFF, a straight curve of two
    // entries.
    const Icc ramps = Icc{}.u32({0xFFFF, 0xFFFF, 0xFFFF});
    return lut_header("mft2"_sig).u16({2, 2}).add(ramps).add(table_nodes(2)).add(ramps);
}

/// The matrix doubles and one set of curves halves, so that only the right order gives the function.
Icc lut_ab(cmsSignature type)
{
    // 0.9 is halved to 0.45 and doubled back to 0.9. In the wrong order it would be doubled to 1.8
    // first, and the halving table, whose last entry is 0x8000, could then give no more than about
    // 0.5.
    const auto three = [](const Icc &curve) { return Icc{}.add(curve).add(curve).add(curve); };
    const Icc straight = three(Icc{}.type("para"_sig).u32({0}).fixed({1}));
    const Icc halving = three(Icc{}.type("curv"_sig).u32({3}).u16({0, 0x4000, 0x8000, 0}));
    const bool forward = type == "mAB "_sig;
    // The offsets name the B curves, matrix, M curves, table and A curves, while the bytes are
    // laid out in the reverse order. The A curves start at 32 and take 3 x 16 bytes, the table
    // starts at 80 and takes 16 + 4 + 48, the M curves start at 148. Halving curves take 20 bytes
    // each and straight ones 16, so the matrix lies at 208 or 196 and the B curves 48 bytes later.
    Icc bytes = Icc{}.type(type).u8({3, 3, 0, 0}).u32({forward ? 256u : 244u, forward ? 208u : 196u, 148, 80, 32});
    bytes.add(straight).u8({2, 2, 2}).zeros(13).u8({2, 0, 0, 0}).add(table_nodes(2));
    // Data flows from A to B in "mAB " and from B to A in "mBA ", so the halving set must change
    // places to stay ahead of the matrix.
    return bytes.add(forward ? halving : straight)
        .fixed({2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0})
        .add(forward ? straight : halving);
}

Icc elements(const std::vector<Data> &list, uint32_t inputs = 3)
{
    const auto count = static_cast<uint32_t>(list.size());
    // Bodies are gathered apart because the position table, which needs their offsets, comes
    // before them. The first body starts at 16 + 8 * count, so at 24 for a single element. No
    // padding is added between bodies.
    Icc bytes = Icc{}.type("mpet"_sig).u16({inputs, 3}).u32({count}), bodies;
    for (const Data &element : list) {
        bytes.u32({static_cast<uint32_t>(16 + 8 * count + bodies.size()), static_cast<uint32_t>(element.size())});
        bodies.add(element);
    }
    return bytes.add(bodies);
}

Icc curve_element(const Data &curve)
{
    // The header takes 12 bytes and the three position entries 24, so the first curve starts at
    // 36. Each channel has its own copy of the curve.
    const auto size = static_cast<uint32_t>(curve.size());
    return Icc{}
        .type("cvst"_sig)
        .u16({3, 3})
        .u32({36, size, 36 + size, size, 36 + 2 * size, size})
        .add(curve)
        .add(curve)
        .add(curve);
}

/// Ends in real Lab numbers, as float tags do.
Icc float_lut()
{
    // Two segments that meet at 0.5, both with the formula (1 * x + 0)^1 + 0, so the curve changes
    // nothing.
    Icc curve = Icc{}.type("curf"_sig).u16({2, 0}).floats({0.5f});
    curve.type("parf"_sig).u32({0}).floats({1, 1, 0, 0}).type("parf"_sig).u32({0}).floats({1, 1, 0, 0});
    // Samples between two constant segments. Below 0 the formula gives (0 * x + 0)^1 + 0 = 0,
    // above 1 it gives 0 * 1^(x + 1) + 1 = 1.
    const Icc sampled = Icc{}
                            .type("curf"_sig)
                            .u16({3, 0})
                            .floats({0, 1})
                            .type("parf"_sig)
                            .u32({0})
                            .floats({1, 0, 0, 0})
                            .type("samf"_sig)
                            .u32({3})
                            .floats({0, 0.5f, 1})
                            .type("parf"_sig)
                            .u16({2, 0})
                            .floats({0, 1, 1, 1, 1});
    return elements({curve_element(curve), curve_element(sampled),
                     Icc{}.type("clut"_sig).u16({3, 3}).u8({2, 2, 2}).zeros(13).add(table_nodes(4)),
                     Icc{}.type("matf"_sig).u16({3, 3}).floats({100, 0, 0, 0, 255, 0, 0, 0, 255, 0, -128, -128})});
}

// The version belongs to the example, because it decides the form in which a value is written: a
// description is "desc" in 2.1 and "mluc" in 4.3, and a table is "mft2" or "mAB ".
struct Example {
    double version;
    RawTag tag;
};

/// A tag of every type that can be written, in the form in which it is written.
std::vector<Example> examples()
{
    Icc video_tables = Icc{}.type("vcgt"_sig).u32({0}).u16({3, 256, 2});
    // Each channel has its own slope, 100, 101 or 102, so that swapped channels would show. The
    // largest value, 255 * 102 = 26010, fits in 16 bits.
    for (uint32_t i = 0; i < 3 * 256; ++i)
        video_tables.u16({i % 256 * (100 + i / 256)});
    // Five strings, each after a length that includes its terminator; the empty one therefore has
    // length 1.
    Icc crd_names = Icc{}.type("crdi"_sig);
    for (const std::string_view name : {"press", "a", "", "bc", "def"})
        crd_names.u32({static_cast<uint32_t>(name.size() + 1)}).add(text(name, name.size() + 1));
    const Icc identity = Icc{}.u32({"ACME"_sig, 7, 1, 2, "dcam"_sig});

    // Offsets inside the tags are counted from the start of the type header. In the "mluc" with
    // two records the directory ends at 8 + 8 + 2 * 12 = 40, where "hi" takes 4 bytes and "wie"
    // follows at 44. In the larger dictionary two records of 32 bytes end at 80, and a pair of
    // zeros marks a display text that is absent.
    return {
        {2.1, {"wtpt"_sig, Icc{}.type("XYZ "_sig).fixed({-32768, 1, 0.5})}},
        {2.1, {"chad"_sig, Icc{}.type("sf32"_sig).fixed({1, -2, 3, 4, 5.5, 6, 7, 8, 9})}},
        {2.1, {"chrm"_sig, Icc{}.type("chrm"_sig).u16({3, 0}).fixed({0.64, 0.33, 0.3, 0.6, 0.15, 0.06})}},
        {2.1, {"clro"_sig, Icc{}.type("clro"_sig).u32({5}).u8({3, 0, 1, 2, 4})}},
        {2.1, {"calt"_sig, Icc{}.type("dtim"_sig).u16({2001, 12, 31, 23, 59, 58})}},
        {2.1, {"tech"_sig, Icc{}.type("sig "_sig).u32({"CRT "_sig})}},
        {2.1, {"meas"_sig, Icc{}.type("meas"_sig).u32({1}).fixed({0.1, 0.2, 0.3}).u32({2, 0x8000, 3})}},
        {2.1, {"view"_sig, Icc{}.type("view"_sig).fixed({1, 2, 3, 4, 5, 6}).u32({7})}},
        {2.1, {"scrn"_sig, Icc{}.type("scrn"_sig).u32({1, 2}).fixed({150, 45}).u32({3}).fixed({133, 15}).u32({4})}},
        {2.1, {"ps2s"_sig, Icc{}.type("data"_sig).u32({1}).add(noise(7))}},
        {2.1, {"kTRC"_sig, Icc{}.type("curv"_sig).u32({1}).u16({0x233})}},
        {4.3, {"kTRC"_sig, Icc{}.type("curv"_sig).u32({3}).u16({0, 999, 65535})}},
        {4.3, {"kTRC"_sig, Icc{}.type("para"_sig).u16({4, 0}).fixed({2.4, 0.9, 0.1, 0.08, 0.04, 0.01, 0.02})}},
        {2.1, {"bfd "_sig, Icc{}.type("bfd "_sig).u32({2}).u16({1, 2}).u32({1}).u16({50}).add(text("light", 6))}},
        {2.1, {"vcgt"_sig, video_tables}},
        {2.1, {"vcgt"_sig, Icc{}.type("vcgt"_sig).u32({1}).fixed({2, 0, 1, 1.5, 0.25, 0.75, 1, 0.5, 1})}},
        {2.1, {"cprt"_sig, Icc{}.type("text"_sig).add(text("caf\xE9", 5))}},
        {2.1, {"desc"_sig, description("abc").zeros(2)}},
        {4.3,
         {"desc"_sig, Icc{}.type("mluc"_sig).u32({2, 12, "enUS"_sig, 4, 40, "deDE"_sig, 6, 44}).add(wide("hiwie"))}},
        {2.1, {"crdi"_sig, crd_names}},
        {2.1, {"clrt"_sig, Icc{}.type("clrt"_sig).u32({1}).add(text("Cyan", 32)).u16({1, 2, 3})}},
        {2.1,
         {"ncl2"_sig, Icc{}
                          .type("ncl2"_sig)
                          .u32({0, 1, 2})
                          .add(text("pre", 32))
                          .add(text("post", 32))
                          .add(Data(32, 'n'))
                          .u16({1, 2, 3, 4, 5})}},
        {2.1,
         {"pseq"_sig, Icc{}
                          .type("pseq"_sig)
                          .u32({2})
                          .add(identity)
                          .add(description("ab"))
                          .add(description(""))
                          .add(identity)
                          .add(description("abc"))
                          .add(description("abcd"))}},
        {4.3, {"pseq"_sig, Icc{}.type("pseq"_sig).u32({1}).add(identity).add(localized("a")).add(localized("bc"))}},
        {4.3, {"psid"_sig, Icc{}.type("psid"_sig).u32({1, 20, 48}).add(noise(16)).add(localized("id"))}},
        {4.3, {"meta"_sig, Icc{}.type("dict"_sig).u32({1, 16, 32, 4, 36, 0}).add(wide("id"))}},
        {4.3,
         {"meta"_sig, Icc{}
                          .type("dict"_sig)
                          .u32({2, 32, 80, 2, 82, 2, 0, 0, 84, 22, 106, 2, 108, 2, 110, 22, 0, 0})
                          .add(wide("ab"))
                          .add(localized_body("B"))
                          .add(wide("cd"))
                          .add(localized_body("C"))}},
        {2.1, {"A2B0"_sig, lut8()}},
        {2.1, {"A2B0"_sig, lut16()}},
        {4.3, {"A2B0"_sig, lut_ab("mAB "_sig)}},
        {4.3, {"B2A0"_sig, lut_ab("mBA "_sig)}},
        {4.3, {"D2B0"_sig, float_lut()}},
    };
}

class TagTest : public EngineTest {
protected:
    /// Loads a tag, stores it in another profile and answers the bytes that it is saved as.
    Data rewrite(const RawTag &tag, double version)
    {
        // The tag is the sole one in its profile, which the fixed positions used at the end rely
        // on.
        const Profile from = open(ctx, raw_profile({tag}));
        const Profile to = cmsNewProfile(ctx);
        const void *value = from && to ? cmsLoadTag(ctx, *from, tag.name) : nullptr;
        if (!value)
            return {};
        // Saving as "mft1" has to be asked for on the pipeline; a version 2 table is otherwise
        // written with 16 bits. The flag is set on the loaded object itself, which value points
        // to.
        if (cmsTagTypeOf(*from, tag.name) == "mft1"_sig)
            static_cast<cmsPipelineRecord *>(from->find(tag.name)->data)->save_as_8_bit = true;
        // The version has to be in place before the tag is stored and saved, since the type
        // written depends on it.
        cmsStoreVersion(*to, version);
        const Data bytes = cmsStoreTag(ctx, *to, tag.name, value) ? save(ctx, *to) : Data{};
        if (bytes.empty())
            return {};
        // The header takes 128 bytes and the tag count 4, so the first entry has its name at 132,
        // its offset at 136 and its size at 140.
        const auto start = bytes.begin() + load_be<uint32_t>(&bytes[136]);
        return {start, start + load_be<uint32_t>(&bytes[140])};
    }

    /// The first complaint about saving a pipeline.
    std::string refusal(const Owner<cmsPipelineRecord> &pipeline, cmsSignature tag, double version)
    {
        // The class and both spaces may stay zero, because what is looked at is whether the tag
        // can be written.
        const Profile profile = blank_profile(ctx, version, 0, 0, 0);
        cmsStoreTag(ctx, *profile, tag, pipeline.get());
        // Storing alone proves nothing here, as a pipeline may be turned down when its bytes are
        // made. An empty result without any message makes at(0) throw and so fails the test.
        return save(ctx, *profile).empty() ? messages().at(0) : "saved";
    }
};

TEST_F(TagTest, EveryTypeIsWrittenBackByteForByte)
{
    for (const auto &[version, tag] : examples()) {
        SCOPED_TRACE(cmsSignatureToText(tag.name).data());
        EXPECT_EQ(rewrite(tag, version), tag.bytes);
        EXPECT_THAT(messages(), IsEmpty());
        // The init captures give the lambda its own names for the structured bindings, which a
        // C++17 lambda cannot capture.
        fail_each_allocation([&, &tag = tag, version = version] {
            const Data bytes = rewrite(tag, version);
            // A run that is short of memory may give nothing, but it must not give a partial or
            // altered tag.
            EXPECT_TRUE(bytes.empty() || bytes == tag.bytes);
            return !bytes.empty();
        });
        // Drops what the failed allocations reported, or the next example would find it where it
        // expects no messages.
        messages();
    }
}

TEST_F(TagTest, FieldsLandWhereTheyBelong)
{
    // Some names occur more than once, such as "kTRC" and "meta". The values expected below are
    // those of the first of each, so the order of the examples matters.
    std::vector<RawTag> tags;
    for (const Example &example : examples())
        tags.push_back(example.tag);
    const Profile profile = open(ctx, raw_profile(tags));

    const auto *date = load_tag<std::tm>(ctx, *profile, "calt"_sig);
    // std::tm counts years from 1900 and months from 0, so December 2001 becomes 101 and 11.
    EXPECT_EQ(std::tie(date->tm_year, date->tm_mon, date->tm_sec), std::tuple(101, 11, 58));
    // 0x8000 in 16.16 fixed point is 0.5.
    EXPECT_EQ(load_tag<cmsMeasurement>(ctx, *profile, "meas"_sig)->flare, 0.5);
    EXPECT_EQ(load_tag<cmsViewingConditions>(ctx, *profile, "view"_sig)->surround, (cmsXYZ{4, 5, 6}));
    EXPECT_EQ(load_tag<cmsScreening>(ctx, *profile, "scrn"_sig)->channels[1], (cmsScreening::Channel{133, 15, 4}));
    // A curve with a single entry holds a gamma in 8.8 fixed point: 0x233 is 563, so 563 / 256,
    // about 2.2.
    EXPECT_EQ(load_tag<cmsToneCurve>(ctx, *profile, "kTRC"_sig)->single_segment()->parameters[0], 563.0 / 256);
    EXPECT_TRUE(cmsFindLocalizedEntry(load_tag<cmsLocalizedText>(ctx, *profile, "cprt"_sig)) == u"caf\xFFE9");
    // The strings were "press", "a", "", "bc" and "def". "#2" finds the fourth, so the numbering
    // starts after the first, and the empty string keeps its place in it.
    EXPECT_TRUE(cmsFindLocalizedEntry(load_tag<cmsLocalizedText>(ctx, *profile, "crdi"_sig), Locale::of("PS", "#2")) ==
                u"bc");
    // The five words are three connection space values and then two device values, so the last
    // word, 5, is device[1].
    EXPECT_EQ(load_tag<cmsColorNameList>(ctx, *profile, "ncl2"_sig)->colours[0].device[1], 5);
    // The attributes are 64 bits wide with the high word first: 1 and 2 make 0x100000002.
    EXPECT_EQ(load_tag<cmsProfileSequence>(ctx, *profile, "pseq"_sig)->entries[1].identity.attributes, 0x100000002u);
    EXPECT_TRUE(load_tag<cmsDictionary>(ctx, *profile, "meta"_sig)->first->fields().name == u"id");
}

TEST_F(TagTest, FaultyFormsThatExistInTheWildAreRead)
{
    const Icc primaries = Icc{}.u16({3, 0}).fixed({1, 2, 3, 4, 5, 6});
    const Icc video_words = Icc{}.add(noise(3 * 512));
    // Each case pairs a faulty tag with the form it must be written back in. The XYZ loses its
    // second triple, and the curve without entries becomes gamma 256 / 256 = 1. The "chrm" has
    // four stray bytes before its count. The "vcgt" claims one byte per entry but carries 1536,
    // which is two for each of 3 * 256 entries. The description stops after its narrow part, and
    // the "bACS" and "eACS" elements vanish from the list.
    const struct {
        RawTag tag;
        Data sound;
    } cases[] = {
        {{"rXYZ"_sig, Icc{}.type(CMS_BROKEN_XYZ_TYPE).fixed({1, 2, 3, 4, 5, 6})},
         Icc{}.type("XYZ "_sig).fixed({1, 2, 3})},
        {{"rTRC"_sig, Icc{}.type(CMS_BROKEN_CURVE_TYPE).u32({0})}, Icc{}.type("curv"_sig).u32({1}).u16({256})},
        {{"chrm"_sig, Icc{}.type("chrm"_sig).u32({0}).add(primaries)}, Icc{}.type("chrm"_sig).add(primaries)},
        {{"vcgt"_sig, Icc{}.type("vcgt"_sig).u32({0}).u16({3, 256, 1}).add(video_words).zeros(30)},
         Icc{}.type("vcgt"_sig).u32({0}).u16({3, 256, 2}).add(video_words)},
        {{"desc"_sig, Icc{}.type("desc"_sig).u32({4}).add(text("abc", 4))}, description("abc").zeros(2)},
        {{"D2B0"_sig, elements({Icc{}.type("bACS"_sig).zeros(8), Icc{}.type("eACS"_sig).zeros(8)})}, elements({})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rewrite(c.tag, 2.1), c.sound) << cmsSignatureToText(c.tag.name).data();
}

TEST_F(TagTest, BadTagsAreRefusedBeforeMuchIsAllocated)
{
    const Icc matrix = Icc{}.type("matf"_sig).u16({3, 3}).zeros(48);
    const Icc one_segment = Icc{}.type("curf"_sig).u16({1, 0});
    // An empty reason means that the general complaint about the tag is the sole one expected.
    // Several numbers are picked to wrap in 32 bits: 0x80000000 records of 16 bytes come to 0, and
    // a length of 0xFFFFFFFE at offset 32 ends at 30. The "mluc" offset 26 points into its own
    // directory, which ends at 28. Grid size 255 with three inputs would need 255^3 * 3 entries.
    const std::pair<RawTag, std::string> cases[] = {
        {{"kTRC"_sig, Icc{}.type("curv"_sig).u32({0x8000}).zeros(0x10000)}, ""},
        {{"kTRC"_sig, Icc{}.type("para"_sig).u16({5, 0})}, "Unknown parametric curve type '5'"},
        {{"vcgt"_sig, Icc{}.type("vcgt"_sig).u32({2})}, "Unsupported tag type for VCGT '2'"},
        {{"vcgt"_sig, Icc{}.type("vcgt"_sig).u32({0}).u16({1})}, "Unsupported number of channels for VCGT '1'"},
        {{"vcgt"_sig, Icc{}.type("vcgt"_sig).u32({0}).u16({3, 2, 4})}, "Unsupported bit depth for VCGT '32'"},
        {{"desc"_sig, Icc{}.type("mluc"_sig).u32({1, 16})}, "multiLocalizedUnicodeType of len != 12 is not supported."},
        {{"desc"_sig, Icc{}.type("mluc"_sig).u32({1, 12, 0, 2, 26, 0})}, ""},
        {{"desc"_sig, Icc{}.type("mluc"_sig).u32({0x1000000, 12})}, ""},
        {{"clrt"_sig, Icc{}.type("clrt"_sig).u32({17})}, "Too many colorants '17'"},
        {{"ncl2"_sig, Icc{}.type("ncl2"_sig).u32({0, 65537, 3}).zeros(64)}, "Too many named colors '65537'"},
        {{"ncl2"_sig, Icc{}.type("ncl2"_sig).u32({0, 1, 17}).zeros(64)}, "Too many device coordinates '17'"},
        {{"pseq"_sig, Icc{}.type("pseq"_sig).u32({0})}, ""},
        {{"meta"_sig, Icc{}.type("dict"_sig).u32({1, 20})}, "Unknown record length in dictionary '20'"},
        {{"meta"_sig, Icc{}.type("dict"_sig).u32({1, 16, 32, 0, 0, 0})}, "Bad dictionary Name/Value"},
        {{"meta"_sig, Icc{}.type("dict"_sig).u32({1, 16, 32, 0xFFFFFFFE, 32, 0})}, ""},
        {{"meta"_sig, Icc{}.type("dict"_sig).u32({0x80000000, 16})}, ""},
        {{"A2B0"_sig, Icc{}.type("mft2"_sig).u8({3, 3, 255, 0}).zeros(40)}, ""},
        {{"A2B0"_sig, Icc{}.type("mft2"_sig).u8({9, 3, 2, 0}).zeros(40)},
         "Too many input channels (9 channels, max=8)"},
        {{"A2B0"_sig, Icc{}.type("mAB "_sig).u8({3, 3, 0, 0}).u32({32, 0, 0, 0, 0}).type("what"_sig)},
         "Unknown curve type 'what'"},
        {{"A2B0"_sig, Icc{}.type("mAB "_sig).u8({3, 3, 0, 0}).u32({0, 0, 0, 32, 0}).zeros(16).u8({3, 0, 0, 0})},
         "Unknown precision of '3'"},
        {{"D2B0"_sig, elements({matrix}, 4)}, ""},
        {{"D2B0"_sig, elements(std::vector<Data>(257, matrix))}, ""},
        {{"D2B0"_sig, elements({Icc{}.type("what"_sig)})}, "Unknown MPE type 'what' found."},
        {{"D2B0"_sig, elements({Icc{}.type("cvst"_sig).u16({16, 16}).zeros(128)})}, ""},
        {{"D2B0"_sig, elements({curve_element(Icc{one_segment}.type("samf"_sig).u32({0}))})}, ""},
        {{"D2B0"_sig, elements({curve_element(Icc{one_segment}.type("what"_sig).u32({0}))})},
         "Unknown curve element type 'what' found."},
        {{"D2B0"_sig, elements({curve_element(Icc{one_segment}.type("parf"_sig).u32({0}).floats({1, 1, 1e21f, 1}))})},
         ""},
    };
    for (const auto &[tag, reason] : cases) {
        EXPECT_THAT(rewrite(tag, 4.3), IsEmpty());
        std::vector<std::string> expected{reason,
                                          std::string{"Corrupted tag '"} + cmsSignatureToText(tag.name).data() + "'"};
        // Leaves just the general complaint where no reason is given; otherwise the reason must
        // come first, since the order is compared too.
        std::erase(expected, "");
        EXPECT_EQ(messages(), expected);
    }
    // Covers all cases together. The table with 255 grid points alone would fill almost 100 MB, so
    // its size has to be checked against the tag before memory is requested.
    EXPECT_LT(largest_block(), 100000u);
}

TEST_F(TagTest, TagsThatMemoryRunsOutForAreNotCalledBroken)
{
    // A table of the press is read, and copied under another intent.
    const Data bytes = save(ctx, *press().make_profile(ctx, 4.3));
    // The bytes are made beforehand because make_profile uses its results unchecked and could not
    // stand a failed allocation. The profile is opened anew in each run, so that reading the table
    // is also repeated under failure.
    fail_each_allocation([&] {
        const Profile fresh = open(ctx, bytes);
        const void *table = fresh ? cmsLoadTag(ctx, *fresh, "A2B0"_sig) : nullptr;
        const bool copied = table && cmsStoreTag(ctx, *fresh, "A2B1"_sig, table);
        // A "Corrupted tag" message would fail here: lack of memory must not be reported as a
        // fault of the profile.
        for (const std::string &message : messages())
            EXPECT_THAT(message, testing::StartsWith("Out of memory"));
        return copied;
    });
}

TEST_F(TagTest, EveryKindOfTableGivesItsFunctionInTheRightLabEncoding)
{
    // In "mft2" a Lab value of 1 is stored as 65280 rather than 65535, so reading it scales the
    // result by 65535 / 65280 = 257 / 256. For "B2A0" the input is scaled by the inverse, and as
    // the function is linear the output follows.
    const struct {
        RawTag tag;
        double scale;
    } cases[] = {
        {{"A2B0"_sig, lut8()}, 1},      {{"A2B0"_sig, lut16()}, 257.0 / 256}, {{"A2B0"_sig, lut_ab("mAB "_sig)}, 1},
        {{"D2B1"_sig, float_lut()}, 1}, {{"B2A0"_sig, lut16()}, 256.0 / 257}, {{"B2A1"_sig, lut_ab("mBA "_sig)}, 1},
    };
    for (const auto &[tag, scale] : cases) {
        // The input (0.6, 0.9, 0.3) becomes (0.9, 0.3, 0.6) * 0.8. Three different numbers make a
        // swapped channel visible.
        const Values expected{0.72 * scale, 0.24 * scale, 0.48 * scale};
        const Profile profile = open(ctx, raw_profile({tag}));
        // The first letter of the name gives the direction: "B2A" tables lead to the device.
        // Intent 1 is asked for throughout, so the tags ending in 0 also test the fallback to the
        // table of intent 0.
        const auto read = tag.name >> 24 == 'B' ? cmsOutputPipeline : cmsInputPipeline;
        EXPECT_THAT(evaluate(*read(ctx, *profile, 1), {0.6, 0.9, 0.3}), is_near(expected, 5e-5));
    }
    // A link has "D2B0" alone here and is asked for intent 2, so this needs the fallback as well.
    // Real Lab numbers come back encoded: L = 72 gives 0.72.
    const Profile link = open(ctx, raw_profile({{"D2B0"_sig, float_lut()}}, "link"_sig));
    EXPECT_THAT(evaluate(*cmsDeviceLinkPipeline(ctx, *link, 2), {0.6, 0.9, 0.3}), is_near({0.72, 0.24, 0.48}, 5e-5));
}

TEST_F(TagTest, PipelinesThatATypeCannotHoldAreRefused)
{
    // Lambdas rather than values, so that each pipeline gets new stages of its own.
    const auto curves = [&] { return cmsNewIdentityStage(ctx, 3); };
    const auto float_table = [&] { return cmsNewClutStageFloat(ctx, std::array<uint32_t, 3>{2, 2, 2}, 3); };
    const std::string not_lut16 = "LUT is not suitable to be saved as LUT16";
    EXPECT_EQ(refusal(pipeline_of(ctx, cmsNewMatrixStage(ctx, 1, 3, Vec3{})), "A2B0"_sig, 2.1), not_lut16);
    EXPECT_EQ(refusal(pipeline_of(ctx, new_lab_decoding_stage(ctx)), "A2B0"_sig, 2.1), not_lut16);
    EXPECT_EQ(refusal(pipeline_of(ctx, float_table()), "A2B0"_sig, 2.1), not_lut16);
    // "mft2" has a single byte for the grid size, so a table of 3 by 2 points does not fit.
    EXPECT_EQ(refusal(pipeline_of(ctx, cmsNewClutStage16(ctx, std::array<uint32_t, 2>{3, 2}, 3)), "A2B0"_sig, 2.1),
              not_lut16);
    // The order of curves, table, curves is acceptable here; what stops it is the float data in
    // the table.
    EXPECT_EQ(refusal(pipeline_of(ctx, curves(), float_table(), curves()), "A2B0"_sig, 4.3),
              "Cannot save floating point data, CLUT are 8 or 16 bit only");
    EXPECT_EQ(refusal(pipeline_of(ctx, curves(), cmsNewMatrixStage(ctx, 3, 1, Vec3{}), cmsNewIdentityStage(ctx, 1)),
                      "A2B0"_sig, 4.3),
              "LUT is not suitable to be saved as LutAToB");
    // An empty pipeline is refused in this direction but accepted as "A2B0" in the next check.
    EXPECT_EQ(refusal(cmsNewPipeline(ctx, 3, 3), "B2A0"_sig, 4.3), "LUT is not suitable to be saved as LutBToA");
    EXPECT_EQ(refusal(cmsNewPipeline(ctx, 3, 3), "A2B0"_sig, 4.3), "saved");
    EXPECT_EQ(refusal(pipeline_of(ctx, cmsNewLabToXyzStage(ctx)), "D2B0"_sig, 4.3), "Found unknown MPE type 'x2l '");

    const auto long_curves = pipeline_of(ctx, cmsNewLabV2ToV4CurveStage(ctx));
    // "mft1" has no field for a curve length and takes 256 entries for each curve, which the
    // tables of this stage do not have.
    long_curves->save_as_8_bit = true;
    EXPECT_EQ(refusal(long_curves, "A2B0"_sig, 2.1), "LUT8 needs 256 entries on prelinearization");
}

TEST_F(TagTest, CurvesOfUnequalLengthShareALut16)
{
    // Channels 0, 1 and 2 get gamma 1, 2 and 3, so 0.5 becomes 0.5, 0.25 and 0.125. "mft2" stores
    // one length for all input curves, so the writer has to bring them to a common one.
    const auto gamma = [&](uint32_t channel) { return new_gamma_curve(ctx, 1 + channel); };
    const Profile profile = cmsNewProfile(ctx);
    cmsStoreTag(ctx, *profile, "A2B0"_sig, pipeline_of(ctx, cmsNewCurveStage(ctx, 3, gamma)).get());
    const Profile reread = open(ctx, save(ctx, *profile));
    EXPECT_THAT(evaluate(*load_tag<cmsPipelineRecord>(ctx, *reread, "A2B0"_sig), {0.5, 0.5, 0.5}),
                is_near({0.5, 0.25, 0.125}, 1e-4));
}

TEST_F(TagTest, TextIsFoundByLanguageAndCutToTheBuffer)
{
    const auto value = cmsNewLocalizedText(ctx);
    EXPECT_EQ(cmsGetLocalizedWide(value.get(), nullptr, 0), 0u);
    EXPECT_TRUE(cmsSetLocalizedASCII(ctx, *value, Locale::of("de", "DE"), "Farbe"));
    // Without a locale the text is entered as US English, which is why adding that locale again
    // fails on the next line.
    EXPECT_TRUE(cmsSetLocalizedWide(ctx, *value, u"color"));
    EXPECT_FALSE(cmsAddLocalizedEntry(ctx, *value, us_english, u"again"));

    char narrow[4];
    // There is no British text, so the other English one is found. The 4 bytes hold "col" and the
    // terminator, which the result counts.
    EXPECT_EQ(cmsGetLocalizedASCII(value.get(), Locale::of("en", "GB"), narrow, sizeof narrow), 4u);
    EXPECT_STREQ(narrow, "col");
    char16_t first[3];
    // Without a locale the first entry is taken. A null buffer asks for the size: five letters and
    // a terminator of 2 bytes each make 12.
    EXPECT_EQ(cmsGetLocalizedWide(value.get(), nullptr, 0), 12u);
    // A single byte cannot hold even a wide terminator, so nothing is written.
    EXPECT_EQ(cmsGetLocalizedWide(value.get(), first, 1), 0u);
    EXPECT_EQ(cmsGetLocalizedWide(value.get(), first, sizeof first), 6u);
    EXPECT_TRUE(std::u16string_view{first} == u"Fa");
}

TEST_F(TagTest, MutatedProfilesAreUsedSafelyOrRefused)
{
    // The format of the intact display, which is the partner of each mutated profile in the
    // transforms.
    constexpr PixelFormat bytes{.bytes = 1, .channels = 3, .space = cmsSpaceCode::rgb};
    const Profile display = wide_rgb().make_profile(ctx, 4.3);
    std::vector<Data> originals{save(ctx, *display), save(ctx, *gray().make_profile(ctx, 2.1))};
    for (const Example &example : examples())
        originals.push_back(raw_profile({example.tag}));

    const char *setting = std::getenv("KELVO_MUTATIONS");
    // Text that is not a number gives 0 rounds, and then nothing is mutated.
    const int rounds = setting ? std::atoi(setting) : 60;
    // The default seed is fixed, so a failure comes back on the next run with the same number of
    // rounds.
    std::mt19937 random;
    for (const Data &original : originals) {
        for (int round = 0; round < rounds; ++round) {
            Data mutated = original;
            for (uint32_t changes = 1 + random() % 4; changes > 0; --changes) {
                // One change in eight falls on bytes 8 to 23 of the header: version, class, colour
                // space and connection space. The others fall behind the 128-byte header, on the
                // tag table and the data. Originals must be longer than 128 bytes, or the
                // remainder would divide by zero.
                const size_t at = random() % 8 == 0 ? 8 + random() % 16 : 128 + random() % (mutated.size() - 128);
                // Half of the values are random, the other half are bytes that push counts and
                // offsets to their limits.
                mutated[at] =
                    static_cast<uint8_t>(random() % 2 ? random() : std::array{0, 1, 0x7F, 0xFF}[random() % 4]);
            }
            const Profile profile = open(ctx, mutated);
            if (!profile)
                continue;
            // Results are ignored here and in the save below: a refusal is as good as a success,
            // as long as nothing crashes.
            for (const TagEntry &entry : profile->tags())
                cmsLoadTag(ctx, *profile, entry.name);
            save(ctx, *profile);

            // Taken from the header after the mutation, because the colour space, and with it the
            // number of channels, may have changed.
            PixelFormat own = word_format(profile->header.colour_space);
            own.bytes = 1;
            const cmsIntent intent = random() % 4;
            // Three grid points keep the precalculated tables small, which matters with this many
            // rounds.
            const cmsTransformFlags flags = CMS_FLAG_BLACK_POINT_COMPENSATION | 3 << CMS_FLAG_GRID_POINTS_SHIFT;
            // The mutated profile is used once as the source and once as the destination, as the
            // two directions read different tags. A link that is refused is skipped.
            for (const Transform &transform :
                 {link(profile, own, display, bytes, intent, flags), link(display, bytes, profile, own, intent, flags)})
                if (transform)
                    run_bytes(transform, noise(240));
            // Empties the list of complaints, which are expected here, before the next round.
            messages();
        }
    }
}

} // namespace
} // namespace kx::cms::test
