/*
 * Drives the document functions with handlers, documents and pages put together from lambdas, so
 * that no real file format takes part. A TestPage draws its scenes on whichever device a library
 * call hands to its callbacks, and the tests read the outcome back as text, pixels, progress
 * counts or error messages. Scenes may capture locals of a test by reference, which is how a test
 * counts runs or changes what a page does between two calls.
 */
#include "document/drawing.h"
#include "kelvo/convenience.h"
#include "runtime/buffer.h"

namespace kx::test {
namespace {

// The terminator comes first, so this is a list without entries rather than a missing list.
constexpr const char *no_names[] = {nullptr};

/// A page on the stack with two annotations. Each of the three draws the scene it is given.
struct TestPage : kx_page {
    struct Annot : kx_annot {
        Scene scene;
        kx_annot *next;
    };

    // The callbacks are plain function pointers and cannot capture, so each casts its page or
    // annotation argument back to the derived type to find its scene. The matrix they are given
    // goes unused: a scene draws in page units, and any scaling has to come from the device.
    TestPage(Scene page_scene, const Scene &annot_scene) : kx_page{}, scene{std::move(page_scene)}
    {
        // The left edge is at 10, not 0, so that a lost page offset shows up in the size or
        // position of a pixmap.
        bound_page = [](kx_context *, kx_page *) { return kx_rect{10, 0, 50, 20}; };
        run_page_contents = [](kx_context *, kx_page *page, kx_device *dev, kx_matrix, kx_progress *) {
            static_cast<TestPage *>(page)->scene(dev);
        };
        first_annot = [](kx_context *, kx_page *page) -> kx_annot * { return static_cast<TestPage *>(page)->annots; };
        for (Annot &annot : annots) {
            annot.scene = annot_scene;
            annot.next_annot = [](kx_context *, kx_annot *self) { return static_cast<Annot *>(self)->next; };
            annot.run_annot = [](kx_context *, kx_annot *self, kx_device *dev, kx_matrix, kx_progress *) {
                static_cast<Annot *>(self)->scene(dev);
            };
        }
        // The second link stays null from the initialiser of annots, which ends the list. As this
        // pointer leads into the object itself, a TestPage must not be copied: the copy's list
        // would run on into the original.
        annots[0].next = &annots[1];
    }

    Scene scene;
    Annot annots[2]{};
};

class DocumentTest : public DrawingTest {
protected:
    // Takes over the caller's reference. The text is copied into the string before the temporary
    // owner drops the buffer at the end of the statement.
    std::string string_of(kx_buffer *buffer) { return std::string{text_of(own(buffer).get())}; }
};

TEST_F(DocumentTest, PicksTheFirstHandlerWithTheBestScore)
{
    static constexpr const char *extensions[] = {"abc", nullptr};
    static constexpr const char *mimetypes[] = {"text/abc", "text/x.y", nullptr};
    const auto likes_w = [](kx_context *, const char *magic) { return magic[0] == 'w' ? 70 : 0; };
    // Both have the same contents and so the same scores; just their addresses tell which of the
    // two won a tie.
    const kx_document_handler first{likes_w, nullptr, nullptr, no_names, no_names}, second = first;
    const kx_document_handler named{nullptr, nullptr, nullptr, extensions, mimetypes};

    // This has to come before the loop below, since the error depends on no handler being
    // registered yet.
    EXPECT_EQ(error_of([&] { kx_open_document(ctx, "a.pdf"); }), "No document handlers registered");
    for (const auto *handler : {&first, &second, &named})
        kx_register_document_handler(ctx, handler);

    // For "w.tar.ABC" the callback of the first two gives 70, yet the handler with the listed
    // extension is expected, so a listed extension must beat 70 and match in either case.
    const std::pair<const char *, const kx_document_handler *> cases[] = {
        {"w.txt", &first}, {"w.tar.ABC", &named}, {"abc", &named}, {"Text/Abc", &named}, {"text/x.y", nullptr}};
    for (const auto &[magic, handler] : cases)
        EXPECT_EQ(kx_recognize_document(ctx, magic), handler) << magic;
    // The name "abc" does find a handler by now, so the complaint can only be about the null
    // stream.
    EXPECT_EQ(error_of([&] { kx_open_document_with_stream(ctx, "abc", nullptr); }), "no document to open");
}

TEST_F(DocumentTest, HoldsTenDistinctHandlers)
{
    const kx_document_handler handlers[11]{};
    // Halving the index registers each of the first ten handlers twice in a row: 0, 0, 1, 1, up to
    // 9, 9. If a repeat took a place of its own, ten places would be full after five handlers and
    // the loop would fail.
    for (int i = 0; i < 20; ++i)
        kx_register_document_handler(ctx, &handlers[i / 2]);
    EXPECT_EQ(error_of([&] { kx_register_document_handler(ctx, &handlers[10]); }), "Too many document handlers");
}

TEST_F(DocumentTest, GivesDefaultsForEmptySlotsAndLaysOutOnce)
{
    const auto doc = own(kx_new_document_of_size(ctx, sizeof(kx_document)));
    // A lambda without captures has nowhere to count, so the field serves as the counter: each
    // layout adds the width it is given. The 450 expected at the end stands for one layout; a
    // second at that width would make it 900.
    doc->layout = [](kx_context *, kx_document *self, float width, float, float) {
        self->is_reflowable += static_cast<int>(width);
    };
    // The cast gives both entries one type, without which the braced list would not compile.
    for (kx_document *subject : {doc.get(), static_cast<kx_document *>(nullptr)}) {
        // The text and the coordinate start with other values than those expected below, so the
        // calls must clear them and not merely leave them alone.
        char text[4] = "old";
        float x = 1;
        EXPECT_TRUE(kx_authenticate_password(ctx, subject, "") && kx_has_permission(ctx, subject, KX_PERMISSION_EDIT));
        EXPECT_EQ(kx_lookup_bookmark(ctx, subject, kx_make_bookmark(ctx, subject, 7)), 7);
        EXPECT_EQ(kx_resolve_link(ctx, subject, "#1", &x, nullptr), -1);
        EXPECT_EQ(kx_lookup_metadata(ctx, subject, KX_META_FORMAT, text, sizeof text), -1);
        EXPECT_TRUE(x == 0 && text[0] == '\0');
        EXPECT_EQ(kx_search_page_number(ctx, subject, 0, "x", nullptr, 0), 0);
        EXPECT_EQ(string_of(kx_new_buffer_from_page_number(ctx, subject, 0, nullptr)), "");
    }
    EXPECT_EQ(doc->is_reflowable, 450);
}

TEST_F(DocumentTest, RunsAnnotationsAfterTheContentsUntilAborted)
{
    int annots_run = 0;
    int code = KX_ERROR_ABORT;
    TestPage page{[&](kx_device *) { kx_throw(ctx, code, "stop"); }, [&](kx_device *) { ++annots_run; }};

    kx_progress progress{};
    // A null device will do, because neither scene in this test touches its device. The contents
    // throw an abort, which must stay quiet and still let both annotations run.
    kx_run_page(ctx, &page, nullptr, kx_identity, &progress);
    EXPECT_THAT((std::vector{annots_run, progress.progress, progress.progress_max}), ElementsAre(2, 2, 3));

    // Now the abort is asked for beforehand: the annotation count has to stay at 2, and the
    // unknown total of -1 must be left as it is.
    progress = {1, 0, -1, 0, 0, 0};
    kx_run_page(ctx, &page, nullptr, kx_identity, &progress);
    // The page scene reads this variable by reference, so the same page now throws an ordinary
    // error, which must reach the caller before any annotation runs.
    code = KX_ERROR_SYNTAX;
    EXPECT_EQ(error_of([&] { kx_run_page(ctx, &page, nullptr, kx_identity, nullptr); }), "stop");
    EXPECT_THAT((std::vector{annots_run, progress.progress_max}), ElementsAre(2, -1));
}

TEST_F(DocumentTest, OneCallFunctionsCoverTheRightSource)
{
    // Four Courier characters of size 10 are 4 * 6 = 24 wide, so "body" ends at 34, just where "!"
    // begins. Extraction therefore joins them into "body!" with no space or line break between.
    TestPage page{[&](kx_device *dev) { show(dev, 10, 10, "body"); }, [&](kx_device *dev) { show(dev, 34, 10, "!"); }};
    const auto text_in = [&](kx_display_list *list) {
        return string_of(kx_new_buffer_from_display_list(ctx, own(list).get(), nullptr));
    };
    EXPECT_EQ(string_of(kx_new_buffer_from_page(ctx, &page, nullptr)), "body\n\n");
    EXPECT_EQ(text_in(kx_new_display_list_from_page(ctx, &page)), "body!\n\n");
    EXPECT_EQ(text_in(kx_new_display_list_from_page_contents(ctx, &page)), "body\n\n");
    EXPECT_EQ(text_in(kx_new_display_list_from_annot(ctx, page.annots)), "!\n\n");

    kx_quad hit;
    fail_each_allocation([&] { EXPECT_EQ(kx_search_page(ctx, &page, "OD", &hit, 1), 1); });
}

TEST_F(DocumentTest, OneCallFunctionsThatRunOutOfMemoryDropTheirDevicesQuietly)
{
    TestPage page{[&](kx_device *dev) { show(dev, 10, 10, "body"); }, [&](kx_device *dev) { fill(dev, {0, 0, 9, 9}); }};
    const auto jobs = [&] {
        kx_drop_pixmap(ctx, kx_new_pixmap_from_page(ctx, &page, kx_identity, kx_device_rgb(ctx), 0));
        kx_drop_pixmap(ctx, kx_new_pixmap_from_page_contents(ctx, &page, kx_identity, kx_device_rgb(ctx), 1));
        kx_drop_display_list(ctx, kx_new_display_list_from_page(ctx, &page));
        kx_drop_stext_page(ctx, kx_new_stext_page_from_page(ctx, &page, nullptr));
    };
    size_t failures = 0;
    // Each round allows one more allocation than the last, so the point of failure moves forward
    // through the four jobs. The loop ends with the first round in which nothing had to fail.
    for (size_t granted = 0;; ++granted) {
        allocator.fail_after(granted);
        const std::string messages = messages_of(jobs);
        if (!allocator.stop_failing())
            break;
        ++failures;
        EXPECT_THAT(messages, Not(HasSubstr("dropping unclosed device"))) << "after " << granted << " allocations";
        // Whatever a failed round left in the store would spare the next round some allocations,
        // and steps could then go untested.
        kx_empty_store(ctx);
    }
    // Guards against a loop that ended early and so proved nothing.
    EXPECT_GT(failures, 10);
    // A device that a host leaves unclosed is still named.
    const auto text = own(kx_new_stext_page(ctx, page_box));
    EXPECT_THAT(messages_of([&] { kx_drop_device(ctx, kx_new_stext_device(ctx, text.get(), nullptr)); }),
                HasSubstr("dropping unclosed device"));
}

TEST_F(DocumentTest, ANullPageOrListGivesWhatItsSiblingsGive)
{
    kx_page *page = nullptr;
    kx_display_list *list = nullptr;
    // Gives -1 for a null pixmap, so that it cannot pass for an empty one, whose size is 0.
    const auto size_of = [&](kx_pixmap *pixmap) {
        const auto owned = own(pixmap);
        return pixmap ? pixmap->w * pixmap->h : -1;
    };
    EXPECT_EQ(size_of(kx_new_pixmap_from_page(ctx, page, kx_identity, kx_device_rgb(ctx), 0)), 0);
    EXPECT_EQ(size_of(kx_new_pixmap_from_page_contents(ctx, page, kx_identity, kx_device_rgb(ctx), 1)), 0);
    EXPECT_EQ(size_of(kx_new_pixmap_from_display_list(ctx, list, kx_identity, kx_device_rgb(ctx), 0)), 0);
    EXPECT_EQ(size_of(kx_new_pixmap_from_display_list(ctx, list, kx_identity, kx_device_rgb(ctx), 1)), 0);

    for (const auto &recorded : {own(kx_new_display_list_from_page(ctx, page)),
                                 own(kx_new_display_list_from_page_contents(ctx, page)), own(list)}) {
        EXPECT_EQ(kx_bound_display_list(ctx, recorded.get()), kx_empty_rect);
        EXPECT_TRUE(kx_display_list_is_empty(ctx, recorded.get()));
        kx_rect drawn = kx_empty_rect;
        run(
            [&](kx_device *dev) {
                kx_run_display_list(ctx, recorded.get(), dev, kx_identity, kx_infinite_rect, nullptr);
            },
            kx_new_bbox_device(ctx, &drawn));
        EXPECT_EQ(drawn, kx_empty_rect);
    }
    EXPECT_EQ(kx_new_stext_page_from_display_list(ctx, list, nullptr), nullptr);
    EXPECT_EQ(kx_search_display_list(ctx, list, "x", nullptr, 0), 0);
    EXPECT_EQ(string_of(kx_new_buffer_from_display_list(ctx, list, nullptr)), "");
    EXPECT_EQ(error_of([&] { kx_new_list_device(ctx, list); }), "no display list to record into");

    // An image of nothing draws as blank.
    const auto image = own(kx_new_image_from_display_list(ctx, 4, 4, list));
    const auto pixels = own(kx_get_pixmap_from_image(ctx, image.get(), nullptr, nullptr, nullptr, nullptr));
    const std::span samples(pixels->samples, pixels->h * pixels->stride);
    // Blank means that all bytes are alike; which value they have is left open.
    EXPECT_THAT(samples, testing::Each(samples[0]));
}

TEST_F(DocumentTest, RendersAPageOnWhiteOrOnTransparency)
{
    TestPage page{[](kx_device *) {}, [&](kx_device *dev) { fill(dev, {10, 0, 11, 1}); }};
    const auto opaque = own(kx_new_pixmap_from_page(ctx, &page, kx_scale(2, 2), kx_device_gray(ctx), 0));
    // The bounds 10 0 50 20 at scale 2 give x = 20, a width of 80 and a height of 40. The
    // annotation from 10 to 11 covers pixels 20 and 21, hence two black samples and then white.
    EXPECT_THAT((std::vector{opaque->x, opaque->w, opaque->h}), ElementsAre(20, 80, 40));
    EXPECT_THAT(std::vector(opaque->samples, opaque->samples + 3), ElementsAre(0, 0, 255));

    const auto clear = own(kx_new_pixmap_from_page_contents(ctx, &page, kx_identity, kx_device_gray(ctx), 1));
    EXPECT_THAT(std::vector(clear->samples, clear->samples + clear->h * clear->stride), testing::Each(0));
}

TEST_F(DocumentTest, DropsALinkListOnlyUpToASharedLink)
{
    auto first = own(kx_new_link(ctx, page_box, nullptr, "#1"));
    first->next = kx_new_link(ctx, page_box, nullptr, "#2");
    first->next->next = kx_new_link(ctx, page_box, nullptr, "#3");
    const auto second = share(ctx, first->next);
    // Dropping "#1" must stop at "#2", which has a second owner. Walking on would free "#3" while
    // "#2" still points to it.
    first.reset();
    EXPECT_STREQ(second->next->uri, "#3");

    for (const char *uri : {"mailto:x", ":x"})
        EXPECT_TRUE(kx_is_external_link(ctx, uri)) << uri;
    // Upper case or a digit before the colon is enough to make a link not count as external.
    for (const char *uri : {"#3", "FTP:x", "a1:x", ""})
        EXPECT_FALSE(kx_is_external_link(ctx, uri)) << uri;
}

TEST_F(DocumentTest, DropsAnOutlineOfAnyDepthExceptWhatIsShared)
{
    auto root = own(kx_new_outline(ctx));
    kx_outline *item = root.get();
    // Each level gets a sibling and a child, and the child becomes the next level. A drop that
    // called itself for each level would nest 200,000 calls deep and could exhaust the stack.
    for (int depth = 0; depth < 200'000; ++depth) {
        item->next = kx_new_outline(ctx);
        item = item->down = kx_new_outline(ctx);
    }
    item->down = kx_new_outline(ctx);
    item->down->title = kx_strdup(ctx, "kept");
    const auto shared = share(ctx, item);
    root.reset();
    EXPECT_STREQ(shared->down->title, "kept");
}

} // namespace
} // namespace kx::test
