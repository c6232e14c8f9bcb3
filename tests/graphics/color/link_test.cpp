// The link cache and the engine's life cycle, seen from an engine that a host supplies.

#include "graphics/color/conversion/converter.h"
#include "graphics/color_fixture.h"
#include "helpers/threads.h"

#include <atomic>

namespace kx::test {
namespace {

// `instances`, `profiles` and `links` count what is open now and return to zero when all is given
// back. `links_made` only rises while a test runs. They are atomic because engine callbacks run on
// several threads.
struct EngineCounts {
    std::atomic<int> instances;
    std::atomic<int> profiles;
    std::atomic<int> links;
    std::atomic<int> links_made;
} counts;

kx_context *context_of(kx_cmm_instance *instance)
{
    return reinterpret_cast<kx_context *>(instance);
}

void open_profile(kx_cmm_instance *instance, kx_icc_profile *profile)
{
    // The colour space signature takes bytes 16 to 19 of an ICC header, hence at least 20 bytes.
    // The throw comes before the count goes up, so a refused profile leaves nothing to close.
    if (profile->buffer->len < 20)
        kx_throw(context_of(instance), KX_ERROR_GENERIC, "short profile");
    const char space = static_cast<char>(profile->buffer->data[16]);
    profile->n = space == 'G' ? 1 : space == '2' ? 2 : space == 'C' ? 4 : 3;
    ++counts.profiles;
    profile->handle = &counts.profiles;
}

// An instance is merely the context under another type, which lets callbacks throw through it. The
// transform writes the first component alone, so a result that is right in the others did not come
// from this engine.
constexpr kx_cmm_engine counting_engine{
    .new_instance = [](kx_context *ctx) { return ++counts.instances, reinterpret_cast<kx_cmm_instance *>(ctx); },
    .drop_instance = [](kx_cmm_instance *) { --counts.instances; },
    .transform_color = [](kx_cmm_instance *, kx_icc_link *, unsigned short *dst,
                          const unsigned short *src) { dst[0] = src[0]; },
    .init_link = [](kx_cmm_instance *, kx_icc_link *link, const kx_icc_profile *, int, const kx_icc_profile *, int,
                    const kx_icc_profile *, const kx_color_params *, int, int,
                    int) { link->handle = &counts.links, ++counts.links, ++counts.links_made; },
    .fin_link = [](kx_cmm_instance *, kx_icc_link *) { --counts.links; },
    .init_profile = open_profile,
    .fin_profile = [](kx_cmm_instance *, kx_icc_profile *) { --counts.profiles; },
};

/// Makes its links slowly, as a real engine does with large profiles.
constexpr kx_cmm_engine slow_engine = [] {
    kx_cmm_engine engine = counting_engine;
    engine.init_link = [](kx_cmm_instance *, kx_icc_link *, const kx_icc_profile *, int, const kx_icc_profile *, int,
                          const kx_icc_profile *, const kx_color_params *, int, int, int) {
        // Long enough for the other threads to look for the link while it is not yet in the store,
        // so that several may set out to make it.
        sleep_for(std::chrono::milliseconds(100));
        ++counts.links, ++counts.links_made;
    };
    return engine;
}();

class LinkTest : public ColorTest {
protected:
    // The counter is reset after the base class has set up the context, so a test sees only the
    // links it causes itself.
    explicit LinkTest(const kx_cmm_engine *engine = &counting_engine) : ColorTest{engine} { counts.links_made = 0; }

    ~LinkTest() override
    {
        // Taking the engine away closes what it opened in this context, while `ctx` still exists.
        // Clones have instances of their own, so a test must drop them before it ends.
        kx_set_cmm_engine(ctx, nullptr);
        EXPECT_THAT((std::array{counts.instances.load(), counts.profiles.load(), counts.links.load()}),
                    ElementsAre(0, 0, 0));
    }
};

TEST_F(LinkTest, EqualConversionsShareALinkAndOthersDoNot)
{
    constexpr kx_color_params perceptual{.ri = KX_INTENT_PERCEPTUAL, .bp = 1};
    constexpr kx_color_params uncompensated{.ri = KX_INTENT_RELATIVE_COLORIMETRIC};
    const Color ink(4);
    for (int round = 0; round < 2; ++round) {
        convert(cmyk(), ink, rgb());
        convert(cmyk(), ink, bgr());
        convert(cmyk(), ink, rgb(), &perceptual);
        convert(cmyk(), ink, rgb(), &uncompensated);
        convert(cmyk(), ink, rgb(), nullptr, gray());
        convert(cmyk(), ink, rgb(), nullptr, lab());
        // The six calls differ in destination, parameters or proof space, so the first round makes
        // six links. The second must find all of them, and the count stays at six.
        EXPECT_EQ(counts.links_made, 6);
    }
}

void cmyk_to_rgb(kx_context *clone)
{
    float rgb[3];
    const float ink[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_FALSE(attempt(clone, [&] {
        kx_convert_color(clone, nullptr, nullptr, kx_device_rgb(clone), rgb, kx_device_cmyk(clone), ink);
    }));
}

class SlowLinkTest : public LinkTest {
protected:
    SlowLinkTest() : LinkTest{&slow_engine} {}
};

TEST_F(SlowLinkTest, ThreadsThatWantALinkAtOnceKeepOneAndGiveBackTheOthers)
{
    std::vector<kx_context *> clones(4);
    std::ranges::generate(clones, [&] { return kx_clone_context(ctx); });
    {
        std::vector<Thread> threads;
        for (kx_context *clone : clones)
            threads.emplace_back([clone] { cmyk_to_rgb(clone); });
    }
    // How many threads get as far as making a link depends on timing, so only the least number is
    // certain. The number still open must be one in any case.
    EXPECT_GE(counts.links_made, 1);
    EXPECT_EQ(counts.links, 1) << "the store's";
    cmyk_to_rgb(clones[0]);
    EXPECT_EQ(counts.links, 1);
    std::ranges::for_each(clones, kx_drop_context);
}

/// Makes its links under a mutex of the host's, which the host may also hold while it converts colours.
struct HostMutex {
    Mutex mutex;
    std::atomic<bool> making;      ///< A thread has come into init_link.
    std::atomic<bool> gave_up;     ///< init_link waited too long for the mutex.
    static thread_local bool held; ///< By this thread, which does not take it again.
} host_mutex;

thread_local bool HostMutex::held = false;

constexpr kx_cmm_engine mutex_taking_engine = [] {
    kx_cmm_engine engine = counting_engine;
    engine.init_link = [](kx_cmm_instance *instance, kx_icc_link *link, const kx_icc_profile *, int,
                          const kx_icc_profile *, int, const kx_icc_profile *, const kx_color_params *, int, int, int) {
        // Announced before the mutex is tried, because the thread that holds the mutex waits for
        // this flag before it converts.
        host_mutex.making = true;
        if (!HostMutex::held) {
            // A deadlock would be a wait without end: this one ends, and says so.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!host_mutex.mutex.try_lock()) {
                if (std::chrono::steady_clock::now() > give_up) {
                    // The flag carries the outcome to the test's own thread, which checks it once
                    // both conversions are over.
                    host_mutex.gave_up = true;
                    kx_throw(context_of(instance), KX_ERROR_GENERIC, "the host's mutex stays taken");
                }
                yield();
            }
            // Released at once: what matters is that the mutex could be had, not what is done
            // under it.
            host_mutex.mutex.unlock();
        }
        link->handle = &counts.links, ++counts.links, ++counts.links_made;
    };
    return engine;
}();

class MutexTakingLinkTest : public LinkTest {
protected:
    MutexTakingLinkTest() : LinkTest{&mutex_taking_engine} { host_mutex.making = host_mutex.gave_up = false; }
};

TEST_F(MutexTakingLinkTest, ThreadThatHoldsTheEnginesMutexGetsTheLinkThatAnotherThreadIsMaking)
{
    kx_context *holder = kx_clone_context(ctx);
    kx_context *maker = kx_clone_context(ctx);
    std::atomic<bool> holding = false;
    {
        // The holder takes the mutex and waits until the other thread is inside init_link, then
        // wants the same link. If it waited for that link, neither could go on, since the maker
        // needs the mutex. It has to make its own, after which it unlocks and the maker proceeds.
        const Thread holding_thread{[&] {
            host_mutex.mutex.lock();
            HostMutex::held = holding = true;
            while (!host_mutex.making)
                yield();
            cmyk_to_rgb(holder);
            HostMutex::held = false;
            host_mutex.mutex.unlock();
        }};
        // Without this wait the maker might get the mutex first and finish, and the two would not
        // meet.
        while (!holding)
            yield();
        cmyk_to_rgb(maker);
    }
    EXPECT_FALSE(host_mutex.gave_up) << "the thread that holds the mutex waited for the one that wants it";
    EXPECT_EQ(counts.links, 1);
    kx_drop_context(maker);
    kx_drop_context(holder);
}

TEST_F(LinkTest, CopiesAndBlackInkNeedNoEngine)
{
    const auto twin = own(kx_new_icc_colorspace(ctx, "twin", 3, kx_icc_data_from_icc_colorspace(ctx, rgb())));
    // All three components arrive exactly, which this engine could not do, so the equal profile
    // was recognised and the colour copied. Gray to CMYK is computed as black alone, 1 - 0.25 =
    // 0.75.
    EXPECT_THAT(convert(twin.get(), {1, 0.5f, 0}, rgb()), ElementsAre(1, 0.5f, 0));
    EXPECT_THAT(convert(gray(), {0.25f}, cmyk()), ElementsAre(0, 0, 0, 0.75f));
    EXPECT_EQ(counts.links_made, 0);

    convert(twin.get(), {1, 0.5f, 0}, bgr());
    EXPECT_EQ(counts.links_made, 1) << "the same profile in another order is no copy";
}

TEST_F(LinkTest, CopyingLinkRespectsBothLayouts)
{
    const auto translucent = pixmap_of(rgb(), {1, 2, 3, 4}, 1);
    // Zero asks for a result without alpha, and a plain copy cannot drop it. In the other
    // direction, below, an opaque source gets the alpha 255.
    EXPECT_EQ(error_of([&] { kx_convert_pixmap(ctx, translucent.get(), rgb(), nullptr, nullptr, nullptr, 0); }),
              "Cannot convert between incompatible pixmaps");
    kx_copy_pixmap_rect(ctx, translucent.get(), pixmap_of(rgb(), {7, 8, 9}).get(), kx_infinite_irect, nullptr);
    EXPECT_THAT(samples_of(*translucent), ElementsAre(7, 8, 9, 255));
}

TEST_F(LinkTest, ManyColorsGoThroughTheHostsEngineOneByOne)
{
    kx_color_converter converter;
    kx_find_color_converter(ctx, &converter, nullptr, rgb(), cmyk(), nullptr);
    const Defer drop{[&] { kx_drop_color_converter(ctx, &converter); }};
    // Two inks of four components go in and two colours of three come out. Only the first
    // component of each is written by the engine, so 0.25 and 1 return and the rest stays zero.
    const Color inks{0.25f, 0.5f, 0.5f, 0.5f, 1, 0.5f, 0.5f, 0.5f};
    Color result(6);
    convert_colors(ctx, converter, result.data(), 3, inks.data(), 4, 2);
    EXPECT_THAT(result, is_near({0.25f, 0, 0, 1, 0, 0}));
}

TEST_F(LinkTest, ValuesOutOfRangeDoNotWrap)
{
    // Colours reach the engine as 16-bit numbers. Without a clamp, 1.5 * 65535 = 98302 would wrap
    // to 32766 and come back as about 0.5.
    EXPECT_THAT(convert(rgb(), {1.5f, 0, 0}, gray()), ElementsAre(1));
    EXPECT_THAT(convert(rgb(), {-0.5f, 0, 0}, gray()), ElementsAre(0));
}

TEST_F(LinkTest, UnusableProfilesGiveNoSpace)
{
    EXPECT_EQ(kx_new_icc_colorspace(ctx, "short", 0, buffer_of("x").get()), nullptr);
    EXPECT_EQ(kx_new_icc_colorspace(ctx, "DeviceRGB", 4, nullptr), nullptr);

    // Sixteen dots put the 2 at byte 16, where the engine reads the space, and bring the length to
    // exactly the 20 bytes it demands. It reports two colorants, which makes this a DeviceN space.
    const auto duotone = own(kx_new_icc_colorspace(ctx, nullptr, 0, buffer_of("................2CLR").get()));
    EXPECT_TRUE(kx_colorspace_is_device_n(ctx, duotone.get()));
    EXPECT_STREQ(duotone->name, "UNKNOWN");
    EXPECT_EQ(error_of([&] {
                  convert(rgb(), {0, 0, 0}, gray(), nullptr, orange_inks({"a"}).get());
              }),
              "proof colorspace must be ICC-backed");
}

TEST_F(LinkTest, EachCloneHasAnInstanceOfItsOwn)
{
    kx_context *clone = kx_clone_context(ctx);
    // One instance for `ctx` and one for the clone, whereas the device spaces are shared, as the
    // next line shows.
    EXPECT_EQ(counts.instances, 2);
    EXPECT_EQ(kx_device_rgb(clone), rgb());
    kx_drop_context(clone);
}

TEST_F(LinkTest, RunningOutOfMemoryLeavesNoHandleOpen)
{
    fail_each_allocation([&] {
        // Each pass starts by removing the engine, since the pass before may have stopped at any
        // point. Installing it again opens the profiles anew under failing allocations.
        kx_set_cmm_engine(ctx, nullptr);
        kx_set_cmm_engine(ctx, &counting_engine);
        constexpr float ones[] = {1, 1, 1};
        const auto cal = own(kx_new_cal_colorspace(ctx, "CalGray", ones, ones, ones, nullptr));
        const auto palette = indexed_space(cal.get(), {0, 255});
        kx_color_converter cached;
        // If this fails, the call that finishes the converter is not reached, so it must release
        // by itself whatever it had taken. A handle left open would show in the counts that the
        // fixture checks at the end.
        kx_init_cached_color_converter(ctx, &cached, nullptr, rgb(), palette.get(), nullptr);
        kx_fin_cached_color_converter(ctx, &cached);
    });
}

} // namespace
} // namespace kx::test
