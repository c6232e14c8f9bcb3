// The profile container: header, directory, loading, storing and saving.
#include <filesystem>
#include <fstream>

#include "fixture.h"

namespace kx::cms::test {
namespace {

using ProfileTest = EngineTest;

Data white_tag()
{
    return Icc{}.type("XYZ "_sig).fixed({0.5, 1, -0.25});
}

// These are the numbers written by white_tag, and the two must stay equal. All three are exact in
// 16.16 fixed point, so tests can compare them without a tolerance.
constexpr cmsXYZ white{0.5, 1, -0.25};

uint32_t word_at(const Data &bytes, size_t offset)
{
    return load_be<uint32_t>(&bytes.at(offset));
}

TEST_F(ProfileTest, RefusesWhatIsNotAProfile)
{
    // Each case gets one check further than the header allows: 100 bytes cannot fill the 128-byte
    // header, 200 bytes fill it but lack the signature, and 101 tags exceed the limit of 100.
    const std::pair<Data, std::string> cases[] = {
        {Data(100, 'x'), "Read from memory error. Got 100 bytes, block should be of 128 bytes"},
        {Data(200, 'x'), "not an ICC profile, invalid signature"},
        {raw_profile(std::vector<RawTag>(101)), "Too many tags (101)"},
        {{}, "Couldn't read profile from NULL pointer"},
    };
    for (const auto &[bytes, message] : cases) {
        EXPECT_FALSE(open(ctx, bytes));
        EXPECT_THAT(messages(), ElementsAre(message));
    }
    EXPECT_FALSE(cmsReleaseProfile(ctx, nullptr));
}

TEST_F(ProfileTest, VersionsAreDecimalDigits)
{
    Data bytes = raw_profile({});
    // Digits above 9 count as 9 and the low bytes are ignored, so 0x0AFF1234 reads as 9.99.
    store_be<uint32_t>(&bytes[8], 0x0AFF1234);
    const Profile profile = open(ctx, bytes);
    EXPECT_EQ(cmsVersionAsNumber(*profile), 9.99);
    cmsStoreVersion(*profile, 3.4f);
    EXPECT_EQ(profile->header.version, 0x03400000u);
}

TEST_F(ProfileTest, BrokenTagsLeaveTheOthersUsable)
{
    // Apart from the last but one entry and wtpt, each tag is damaged in its own way: lumi is
    // shorter than the 8 bytes that begin a tag, rXYZ has a type its tag does not take, chad holds
    // 8 numbers instead of 9, and gXYZ ends after its first coordinate.
    Data bytes = raw_profile({{"bkpt"_sig, white_tag()},
                              {"wtpt"_sig, white_tag()},
                              {"lumi"_sig, Data(7)},
                              {"rXYZ"_sig, Icc{}.type("sf32"_sig).fixed({1, 2, 3})},
                              {"chad"_sig, Icc{}.type("sf32"_sig).zeros(32)},
                              {"priv"_sig, white_tag()},
                              {"gXYZ"_sig, Icc{}.type("XYZ "_sig).zeros(4)}});
    // The directory starts at byte 132 with 12 bytes per entry, so byte 136 holds the offset of
    // bkpt. Adding its size of 20 to this offset wraps to 12 in 32 bits, which would seem to lie
    // inside the file.
    store_be<uint32_t>(&bytes[136], 0xFFFFFFF8);
    const Profile profile = open(ctx, bytes);

    EXPECT_FALSE(cmsHasTag(*profile, "bkpt"_sig));
    for (const cmsSignature tag : {"lumi"_sig, "rXYZ"_sig, "chad"_sig, "priv"_sig, "gXYZ"_sig})
        EXPECT_EQ(cmsLoadTag(ctx, *profile, tag), nullptr);
    // The list is complete, so lumi and rXYZ fail without a message.
    EXPECT_THAT(messages(),
                ElementsAre("'chad' Inconsistent number of items: expected 9, got 8", "Unknown tag type 'priv' found.",
                            "Read from memory error. Got 0 bytes, block should be of 4 bytes", "Corrupted tag 'gXYZ'"));
    EXPECT_EQ(*load_tag<cmsXYZ>(ctx, *profile, "wtpt"_sig), white);
}

TEST_F(ProfileTest, SavingKeepsSharedAndUnknownTagsAndAlignsThem)
{
    Data bytes =
        raw_profile({{"priv"_sig, noise(2001)}, {"wtpt"_sig, white_tag()}, {"bkpt"_sig, {}}, {"lumi"_sig, {}}});
    // Copying the offset and size of wtpt over those of bkpt makes both entries point at the same
    // data.
    std::copy_n(&bytes[148], 8, &bytes[160]);
    const Profile profile = open(ctx, bytes);
    EXPECT_EQ(cmsLoadTag(ctx, *profile, "bkpt"_sig), cmsLoadTag(ctx, *profile, "wtpt"_sig));
    // Storing a null pointer removes the tag, so three entries remain in the saved directory.
    EXPECT_TRUE(cmsStoreTag(ctx, *profile, "lumi"_sig, nullptr));
    profile->header.attributes = 0x0102030405060708;
    profile->header.rendering_intent = 2;

    Icc expected;
    expected.u32(
        {2192, "vorn"_sig, 0x02100000, "scnr"_sig, "RGB "_sig, "Lab "_sig, 0, 0, 0, "acsp"_sig, "MSFT"_sig, 0, 0, 0});
    expected.u32({0x01020304, 0x05060708, 2, 0xF6D6, 0x10000, 0xD32D, "vorn"_sig}).zeros(44);
    // The directory ends at 128 + 4 + 3 * 12 = 168, where priv begins. It ends at 2169, and 3
    // zeros bring the shared data to 2172, a multiple of 4. Its 20 bytes complete the 2192 in the
    // header.
    expected.u32({3, "priv"_sig, 168, 2001, "wtpt"_sig, 2172, 20, "bkpt"_sig, 2172, 20});
    expected.add(noise(2001)).zeros(3).add(white_tag());
    EXPECT_EQ(save(ctx, *profile), expected);

    EXPECT_TRUE(cmsStoreTag(ctx, *profile, "wtpt"_sig, nullptr));
    EXPECT_THAT(save(ctx, *profile), IsEmpty()) << "bkpt has lost its data";
}

TEST_F(ProfileTest, DataLoadedUnderOneNameIsNeverTakenForAnotherKind)
{
    Data bytes = raw_profile({{"desc"_sig, white_tag()}, {"wtpt"_sig, {}}});
    std::copy_n(&bytes[136], 8, &bytes[148]);
    const Profile profile = open(ctx, bytes);
    // The order matters: once wtpt has loaded the shared bytes as XYZ, desc must refuse that value
    // and not hand it out as text.
    EXPECT_NE(cmsLoadTag(ctx, *profile, "wtpt"_sig), nullptr);
    EXPECT_EQ(cmsLoadTag(ctx, *profile, "desc"_sig), nullptr);
    EXPECT_THAT(save(ctx, *profile), IsEmpty());
}

TEST_F(ProfileTest, AFailedStoreChangesNothing)
{
    const Profile profile = gray().make_profile(ctx, 4.3);
    fail_each_allocation([&] {
        const void *own_value = cmsLoadTag(ctx, *profile, "kTRC"_sig);
        // The value stored is the one the profile already holds, so it must not be freed before it
        // has been read. The body succeeds only if both calls do.
        return own_value && cmsStoreTag(ctx, *profile, "kTRC"_sig, own_value);
    });
    EXPECT_EQ(load_tag<cmsToneCurve>(ctx, *profile, "kTRC"_sig)->single_segment()->parameters[0], 2.25);

    // This empties the message list, so that the check below sees only the two refusals.
    messages();
    EXPECT_FALSE(cmsStoreTag(ctx, *profile, 0xABC, &white));
    // A profile may be opened with 100 tags, but then has no room for another.
    EXPECT_FALSE(cmsStoreTag(ctx, *open(ctx, raw_profile(std::vector<RawTag>(100))), "wtpt"_sig, &white));
    EXPECT_THAT(messages(), ElementsAre("Unsupported tag 'abc'", "Too many tags (100)"));
    EXPECT_EQ(profile->tag_count, 1u);
}

TEST_F(ProfileTest, SavesToAFileOrLeavesNone)
{
    const std::string path = testing::TempDir() + "kelvo-" + std::to_string(std::random_device{}()) + ".icc";
    const Profile profile = press().make_profile(ctx, 4.3);
    ASSERT_TRUE(cmsLoadTag(ctx, *profile, "A2B0"_sig));
    ASSERT_TRUE(cmsSaveToFile(ctx, *profile, path.c_str()));
    std::ifstream file{path, std::ios::binary};
    const Data bytes(std::istreambuf_iterator<char>{file}, {});
    // The path is written again and removed below, which some platforms refuse while the file is
    // open.
    file.close();
    EXPECT_EQ(bytes, save(ctx, *profile));
    EXPECT_EQ(word_at(bytes, 0), bytes.size());
    // The creation date starts at byte 24 of the header, with the year in its first two bytes.
    EXPECT_GE(word_at(bytes, 24) >> 16, 2024u);

    cmsStoreTag(ctx, *profile, "A2B0"_sig, pipeline_of(ctx, cmsNewLabToXyzStage(ctx)).get());
    // The successful save above left a file at this path, so the failed one has to remove it, not
    // merely avoid creating it.
    EXPECT_FALSE(cmsSaveToFile(ctx, *profile, path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(cmsSaveToFile(ctx, *profile, "/no/such/folder"));
    EXPECT_THAT(messages(), ElementsAre("LUT is not suitable to be saved as LutAToB", "Couldn't write type 'mAB '",
                                        "Couldn't create '/no/such/folder'"));
}

TEST_F(ProfileTest, SavingIntoTooLittleMemoryFails)
{
    // Even a profile without tags needs 132 bytes, 128 for the header and 4 for the tag count, so
    // 130 are too few and the size returned is 0.
    const Data room(130);
    EXPECT_EQ(cmsSaveToIO(ctx, *cmsNewProfile(ctx), cmsOpenMemoryIO(ctx, room.data(), room.size()).get()), 0u);
}

} // namespace
} // namespace kx::cms::test
