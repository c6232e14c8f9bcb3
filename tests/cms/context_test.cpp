// Contexts, their plug-ins, and objects that move between contexts and threads.

#include "cms/profile/built_in.h"
#include "cms/tags/descriptors.h"
#include "fixture.h"
#include "helpers/threads.h"

namespace kx::cms::test {
namespace {

using ContextTest = EngineTest;

constexpr PixelFormat rgb8{.bytes = 1, .channels = 3, .space = cmsSpaceCode::rgb};

// A destroyed context has to be known by its pointer's value alone, as the record behind it is
// gone, and then counts as null does. No context may be made before the next check, since it could
// land on the same address.
TEST_F(ContextTest, AnythingButALiveContextIsTheDefaultOne)
{
    cmsEngineContext *gone = new_context();
    EXPECT_EQ(cmsContextUserData(gone), this);
    cmsDestroyContext(gone);
    EXPECT_EQ(cmsContextUserData(gone), nullptr);
    EXPECT_EQ(cmsContextUserData(nullptr), nullptr);
    EXPECT_TRUE(cmsNewLabIdentityV4(nullptr));
}

TEST_F(ContextTest, MessagesAreCutAndCanBeSilenced)
{
    cmsReportError(ctx, cmsErrorCode::range, "%s", std::string(2000, 'x').c_str());
    cmsSetErrorLogger(ctx, nullptr);
    cmsReportError(ctx, cmsErrorCode::range, "unheard");
    EXPECT_THAT(messages(), ElementsAre(std::string(1023, 'x')));
}

TEST_F(ContextTest, RefusesPluginsThatItCannotUse)
{
    // Each case spoils one field and leaves the rest at the header's defaults, so the message
    // shows which check refused it.
    const std::pair<cmsPluginHeader, std::string> cases[] = {
        {{.magic = 0}, "Unrecognized plugin"},
        {{.version = 91}, "plugin needs Vorn 91, current version is 90"},
        {{.version = 1000}, "plugin version 1000 not in acceptable version range. VORN2.nrd cannot use VORN2 plugins!"},
        {{.type = 0xABCD}, "Unrecognized plugin type 'ABCD'"},
    };
    for (const auto &[plugin, message] : cases) {
        EXPECT_FALSE(cmsInstallPlugins(ctx, &plugin));
        EXPECT_THAT(messages(), ElementsAre(message));
        // The fixture sets its logger once a context is made, so a refusal here adds nothing to
        // the messages that the next case reads.
        EXPECT_EQ(new_context(&plugin), nullptr);
    }
    const cmsMemoryPlugin no_handlers{{.type = CMS_PLUGIN_MEMORY}};
    EXPECT_EQ(cmsCreateContext(&no_handlers, nullptr), nullptr);
    const cmsTransformPlugin no_factory{{.type = "zfmH"_sig}};
    EXPECT_FALSE(cmsInstallPlugins(ctx, &no_factory));
}

TEST_F(ContextTest, CreationFailsWholeWhenMemoryRunsOut)
{
    // Each plug-in points to the one before it, so the chain starts at the last element: intent
    // 119 is met first and intent 100 last, and the check below looks for both ends.
    std::array<cmsIntentPlugin, 20> plugins;
    for (uint32_t i = 0; i < plugins.size(); ++i)
        plugins[i] = {{.type = "intH"_sig, .next = i > 0 ? &plugins[i - 1] : nullptr}, {100 + i, cmsLinkIcc}};
    fail_each_allocation([&] {
        cmsEngineContext *context = new_context(&plugins.back());
        // A round may end with no context or with a complete one, but not with one that lacks some
        // of its plug-ins. Failed rounds destroy null, which has to do nothing.
        EXPECT_TRUE(!context || (cmsFindIntent(context, 100) && cmsFindIntent(context, 119)));
        cmsDestroyContext(context);
        return context != nullptr;
    });
}

TEST_F(ContextTest, CurveAndInterpolationPluginsComeBeforeTheBuiltInOnes)
{
    const cmsInterpPlugin interpolation{{.type = "inpH"_sig},
                                        [](cmsEngineContext *, uint32_t inputs, uint32_t, uint32_t) {
                                            const auto constant = [](cmsEngineContext *, const Word *, Word *out,
                                                                     const cmsInterpParams &) { *out = 7; };
                                            // An empty function declines the case and leaves it to
                                            // the built-in routines; curves, which have one input,
                                            // get the constant.
                                            return inputs == 1 ? cmsInterpFn{constant} : cmsInterpFn{};
                                        }};
    const cmsParametricPlugin curves{{.type = "parH"_sig, .next = &interpolation},
                                     1,
                                     {50},
                                     {1},
                                     [](cmsEngineContext *, int32_t type, const CurveParameters &p, double x) {
                                         // A negative type asks for the inverse. With the
                                         // parameter 0.5, 0.5 gives 0.25, and 0.25 / 0.5 gives 0.5
                                         // again; these values are exact in binary, so the checks
                                         // can ask for equality.
                                         return type > 0 ? x * p[0] : x / p[0];
                                     }};
    ASSERT_TRUE(cmsInstallPlugins(ctx, &curves));

    const auto curve = cmsNewParametricCurve(ctx, 50, {0.5});
    EXPECT_EQ(cmsEvalCurveFloat(ctx, *curve, 0.5f), 0.25f);
    EXPECT_EQ(cmsEvalCurveFloat(ctx, *cmsReverseCurve(ctx, *curve), 0.25f), 0.5f);
    // Evaluation in 16 bits goes through the interpolation routine, so the plug-in's 7 comes back
    // whatever the input, while the float evaluations above called the curve function.
    EXPECT_EQ(cmsEvalCurve16(ctx, *curve, 1000), 7);
    EXPECT_TRUE(cmsNewIdentityClutStage(ctx));

    resolve(ctx).parametric_curves.install(ctx, nullptr);
    EXPECT_FALSE(cmsNewParametricCurve(ctx, 50, {}));
}

TEST_F(ContextTest, TagPluginsServeOnlyTheirContextAndMayBeOutlived)
{
    const cmsTagTypePlugin type{{.type = "typH"_sig}, [] {
                                    cmsTagTypeHandler handler = *cmsFindTagType(nullptr, "uf32"_sig);
                                    handler.signature = "pair"_sig;
                                    return handler;
                                }()};
    const cmsTagPlugin tag{
        {.type = "tagH"_sig, .next = &type}, "mine"_sig, {.types = {"pair"_sig}, .element_count = 2}};
    cmsEngineContext *extended = new_context(&tag);

    // Both numbers are multiples of 1/65536 and so survive the 16.16 fixed-point form of uf32
    // without rounding. The signed form ends below 32768 and could not hold 40000.25.
    const std::array numbers{1.5, 40000.25};
    const Profile profile = cmsNewProfile(ctx);
    EXPECT_FALSE(cmsStoreTag(ctx, *profile, "mine"_sig, &numbers));
    ASSERT_TRUE(cmsStoreTag(extended, *profile, "mine"_sig, &numbers));
    EXPECT_THAT(save(ctx, *profile), IsEmpty());
    const Profile reread = open(ctx, save(extended, *profile));
    EXPECT_EQ(*load_tag<decltype(numbers)>(extended, *reread, "mine"_sig), numbers);
    // Both profiles still hold values made through the plug-in and are released at the end of the
    // test, so their release must not need this context.
    cmsDestroyContext(extended);
}

TEST_F(ContextTest, PluginsTakeOverEachPartOfATransform)
{
    const Profile profile = srgb().make_profile(ctx, 4.3);
    // Nothing is uninstalled between calls, so each plug-in works on top of the earlier ones. The
    // intent doubles 10, 20, 30 to 20, 40, 60; the formatter writes the third channel, 60, three
    // times; the optimisation triples instead of doubling, which makes that 90; and the last
    // plug-in replaces the whole conversion.
    const auto convert_with = [&](const cmsPluginHeader &plugin, cmsIntent intent) {
        EXPECT_TRUE(cmsInstallPlugins(ctx, &plugin));
        return run_bytes(link(profile, rgb8, profile, rgb8, intent, CMS_FLAG_NO_CACHE), {10, 20, 30});
    };
    static constexpr auto scale = [](cmsEngineContext *c, double by) {
        return pipeline_of(c, cmsNewMatrixStage(c, 3, 3, diagonal({by, by, by})));
    };

    const cmsIntentPlugin intent{{.type = "intH"_sig},
                                 {77, [](cmsEngineContext *c, Chain, cmsTransformFlags) { return scale(c, 2); }}};
    EXPECT_THAT(convert_with(intent, 77), ElementsAre(20, 40, 60));

    const cmsFormatterPlugin formatter{
        {.type = "frmH"_sig}, [](cmsEngineContext *, const PixelFormat &) {
            return Formatters{.pack_words = [](cmsEngineContext *, const PixelFormat &, const Word *in, uint8_t *out,
                                               size_t) { return std::fill_n(out, 3, word_to_byte(in[2])); }};
        }};
    EXPECT_THAT(convert_with(formatter, 77), ElementsAre(60, 60, 60));

    const cmsOptimisationPlugin optimisation{{.type = "optH"_sig}, [](cmsEngineContext *c, Conversion &conversion) {
                                                 conversion.pipeline = scale(c, 3);
                                                 return true;
                                             }};
    EXPECT_THAT(convert_with(optimisation, 77), ElementsAre(90, 90, 90));

    const cmsTransformPlugin transform{
        {.type = "zfmH"_sig}, [](cmsEngineContext *c, Conversion &, CustomWorker &worker) {
            // Ownership passes to the worker: release() gives up the block, and the engine has to
            // free it through free_user_data. A block left over would fail the fixture's count.
            worker.user_data = make<uint8_t>(c, uint8_t{5}).release();
            worker.free_user_data = cmsMemFree;
            worker.convert_line = [](cmsEngineContext *, const cmsTransformHandle &t, const uint8_t *, uint8_t *out,
                                     size_t pixels, size_t) {
                std::fill_n(out, 3 * pixels, *static_cast<uint8_t *>(t.custom.user_data));
            };
            return true;
        }};
    EXPECT_THAT(convert_with(transform, 77), ElementsAre(5, 5, 5));
}

TEST_F(ContextTest, AMutexThatWillNotLockKeepsTagsFromLoading)
{
    const Data bytes = save(ctx, *gray().make_profile(ctx, 2.1));
    cmsMutexPlugin plugin{{.type = "mtzH"_sig}, resolve(ctx).mutex};
    plugin.handlers.lock_fn = [](cmsEngineContext *, void *) { return false; };
    ASSERT_TRUE(cmsInstallPlugins(ctx, &plugin));
    // Opened afresh, so the tag has yet to be read and loading it has to take the lock.
    EXPECT_EQ(cmsLoadTag(ctx, *open(ctx, bytes), "kTRC"_sig), nullptr);

    cmsInstallMutexPlugin(ctx, nullptr);
    EXPECT_NE(cmsLoadTag(ctx, *open(ctx, bytes), "kTRC"_sig), nullptr);
}

TEST_F(ContextTest, ThreadsShareProfilesAndTransformsWhoseContextIsGone)
{
    cmsEngineContext *maker = new_context();
    // The profile is made in one context but owned through another, because its owner closes it
    // after the maker has been destroyed.
    const Profile from{ctx, wide_rgb().make_profile(maker, 2.1).release()};
    const Profile to{ctx, srgb().make_profile(maker, 4.3).release()};
    // It has the colours of the shared transform's target, so the same result is expected, but
    // nothing has used it yet: the threads meet in the first reads of its tags.
    const Profile untouched{ctx, srgb().make_profile(maker, 4.3).release()};
    const Transform shared{ctx, cmsCreateTransform(maker, from.get(), rgb8.word(), to.get(), rgb8.word(), 0, 0)};
    cmsDestroyContext(maker);

    const Data pixels = noise(300);
    const Data expected = run_bytes(shared, pixels);
    // Declared after everything the threads use, so it is destroyed first; the test relies on that
    // destruction to wait for them.
    std::vector<kx::test::Thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round) {
                cmsEngineContext *own = new_context();
                const Transform mine{
                    ctx, cmsCreateTransform(own, from.get(), rgb8.word(), untouched.get(), rgb8.word(), 0, 0)};
                cmsDestroyContext(own);
                EXPECT_EQ(run_bytes(mine, pixels), expected);
                EXPECT_EQ(run_bytes(shared, pixels), expected);
            }
        });
    }
}

} // namespace
} // namespace kx::cms::test
