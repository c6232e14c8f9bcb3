// What a host that is fed strangers' files relies on: failing memory, many threads, small stacks and aborts.
#include "helpers/pdf_builder.h"
#include "helpers/processor_time.h"
#include "helpers/small_stack.h"
#include "helpers/strings.h"
#include "helpers/threads.h"
#include "jbig2/encoder.h"
#include "kelvo/convenience.h"
#include "kelvo/draw.h"
#include "kelvo/pdf/annot.h"
#include "kelvo/pdf/form.h"
#include "kelvo/pdf/javascript.h"
#include "kelvo/pdf/save.h"
#include "kelvo/store.h"
#include "kelvo/svg.h"
#include "pdf/edit/script/bridge.h"
#include "pdf/file/document.h"

#include <pthread.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace kx::test {
namespace {

/// A page that draws text, a shading, an image of each kind of coding, a group with a blend mode, a clip and a dash;
/// with an annotation, a form field with a script, an outline and a link.
std::string everything_file(kx_context *ctx)
{
    PdfBuilder file;
    const int font = file.add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    const int function = file.add("<</FunctionType 2/Domain[0 1]/C0[1 0 0]/C1[0 0 1]/N 1>>");
    const int shading = file.add("<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 100 0]/Extend[true true]/Function " +
                                 ref(function) + ">>");
    const int hex_image =
        file.add_stream("/Type/XObject/Subtype/Image/Width 2/Height 2/BitsPerComponent 8/ColorSpace/DeviceRGB"
                        "/Filter/ASCIIHexDecode/Interpolate true",
                        "ff0000 00ff00 0000ff ffffff>");
    // The bit is set where x / 4 and y / 4 differ in parity, which gives a chequerboard of 4 x 4
    // squares: clear at (0, 0), set at (4, 0), clear again at (4, 4).
    const auto picture = Picture::of(16, 16, [](int x, int y) { return (x ^ y) & 4; });
    const int jbig2_image = file.add_stream("/Type/XObject/Subtype/Image/Width 16/Height 16/BitsPerComponent 1"
                                            "/ImageMask true/Filter/JBIG2Decode",
                                            page_segment(16, 16) + generic_segment(1, picture));
    // The profile is borrowed from the device colour space, so nothing here drops it.
    const kx_buffer *srgb = kx_icc_data_from_icc_colorspace(ctx, kx_device_rgb(ctx));
    const int profile = file.add_stream("/N 3", {reinterpret_cast<const char *>(srgb->data), srgb->len});
    // The squares span 10 to 70 and 40 to 90, so they overlap from 40 to 70. There the multiply
    // blending and half opacity set by /G have something to work on, in colours from two different
    // kinds of space.
    const int form = file.add_stream("/Type/XObject/Subtype/Form/BBox[0 0 100 100]"
                                     "/Group<</S/Transparency/CS/DeviceRGB/I true>>"
                                     "/Resources<</ColorSpace<</L[/Lab<</WhitePoint[0.95 1 1.09]>>]"
                                     "/I[/ICCBased " +
                                         ref(profile) + "]>>/ExtGState<</G<</BM/Multiply/ca 0.5>>>>>>",
                                     "/G gs /L cs 50 20 -30 sc 10 10 60 60 re f /I cs 0 1 0 sc 40 40 50 50 re f");
    const std::string resources = "/Resources<</Font<</F " + ref(font) + ">>/Shading<</S " + ref(shading) +
                                  ">>/XObject<</H " + ref(hex_image) + "/J " + ref(jbig2_image) + "/X " + ref(form) +
                                  ">>>>";
    // The field starts at 1 and its calculation script sets it to 42, so a viewer that runs
    // scripts has to make a new appearance for it.
    const int field = file.add("<</FT/Tx/T(total)/V(1)/Rect[0 80 50 100]/Subtype/Widget"
                               "/AA<</C<</S/JavaScript/JS(event.value = 6 * 7)>>>>>>");
    const int note = file.add("<</Type/Annot/Subtype/Square/Rect[10 10 40 40]/C[1 0 0]/Contents(a note)>>");
    const int link = file.add("<</Type/Annot/Subtype/Link/Rect[0 0 20 20]/A<</S/URI/URI(https://example.com/)>>>>");
    // The number is taken before the page is added, because the outline item further down has to
    // name the page.
    const int page = file.next_number();
    file.add_page("q 0 0 50 50 re W n /S sh Q "
                  "q 20 0 0 20 50 50 cm /H Do Q q 0 0 1 rg 30 0 0 30 5 60 cm /J Do Q /X Do "
                  "q [3 2] 0 d 2 w 1 0 0 RG 5 5 90 90 re S Q "
                  "BT /F 12 Tf 10 40 Td (Hello, hostile world) Tj 0 -14 Td 3 Tr (invisible) Tj ET",
                  resources + "/Annots[" + ref(note) + " " + ref(link) + " " + ref(field) + "]");
    // The outline and its item refer to each other, so the outline goes in first to get a number.
    // Its dictionary is replaced once the item has one too.
    const int outline = file.add("<</Type/Outlines/First 0 R/Last 0 R/Count 1>>");
    const int item = file.add("<</Title(First)/Parent " + ref(outline) + "/Dest[" + ref(page) + " /Fit]>>");
    file.set(outline, "<</Type/Outlines/First " + ref(item) + "/Last " + ref(item) + "/Count 1>>");
    // A calculation script runs through the /CO list, so the field is named there as well as in
    // /Fields.
    file.catalog_entries =
        "/Outlines " + ref(outline) + "/AcroForm<</Fields[" + ref(field) + "]/CO[" + ref(field) + "]>>";
    return file.build();
}

const std::string drawing_file = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">
  <g opacity="0.5" transform="rotate(10)"><rect width="40" height="40" fill="#c08"/><circle cx="20" cy="20" r="9"/></g>
  <path d="M 2 2 Q 20 40 38 2" stroke="green" stroke-dasharray="3 1" fill="none"/>
  <text x="4" y="30" font-size="8">Hi</text>
</svg>)svg";

// The pixels contain zero bytes, so their length of 2 * 2 * 3 = 12 is given; without it the string
// would end at the first zero.
const std::string picture_file = "P6\n2 2\n255\n" + std::string("\377\0\0\0\377\0\0\0\377\377\377\377", 12);

Ref<kx_document> open_document(kx_context *ctx, const char *magic, std::string_view bytes)
{
    const Ref buffer{ctx,
                     kx_new_buffer_with_copy(ctx, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size())};
    const Ref stream{ctx, kx_open_buffer(ctx, buffer.get())};
    // The local references to the buffer and the stream go on return, so the document lives on
    // those it took itself. The bytes were copied, so the caller's may go too.
    return {ctx, kx_open_document_with_stream(ctx, magic, stream.get())};
}

/// What a viewer does with the first page: draws it and its annotations, and extracts and searches its text.
void view(kx_context *ctx, kx_document *doc)
{
    const Ref page{ctx, kx_load_page(ctx, doc, 0)};
    // Wrapping a result in a Ref and resetting it drops it at once; what matters is the work of
    // making it, not the result.
    Ref{ctx, kx_new_pixmap_from_page(ctx, page.get(), kx_identity, kx_device_rgb(ctx), 1)}.reset();
    Ref{ctx, kx_new_buffer_from_page(ctx, page.get(), nullptr)}.reset();
    kx_quad hit;
    // There is room for one hit, and the search is told so. The word stands in the text that
    // everything_file shows.
    kx_search_page(ctx, page.get(), "hostile", &hit, 1);
    Ref{ctx, kx_load_links(ctx, page.get())}.reset();
    Ref{ctx, kx_load_outline(ctx, doc)}.reset();
}

void annotate(kx_context *ctx, pdf_document *doc)
{
    const Ref page{ctx, pdf_load_page(ctx, doc, 0)};
    pdf_annot *square = pdf_create_annot(ctx, page.get(), PDF_ANNOT_SQUARE);
    pdf_set_annot_rect(ctx, square, {50, 50, 90, 90});
    pdf_set_annot_contents(ctx, square, "added");
    // The drawing comes after the changes, so that it includes the new square.
    Ref{ctx, kx_new_pixmap_from_page(ctx, page.get(), kx_identity, kx_device_gray(ctx), 0)}.reset();
}

void run_scripts(kx_context *ctx, pdf_document *doc)
{
    pdf_enable_js(ctx, doc);
    // doc->js is read after scripts have been enabled, so these two lines cannot change places.
    pdf_js_execute(ctx, doc->js, "var f = this.getField('total'); f.value = 3; app.alert(f.value + 1);");
}

/// Saves with compression and renumbering, and opens and views what it saved.
void save(kx_context *ctx, pdf_document *doc)
{
    const Ref saved{ctx, kx_new_buffer(ctx, 0)};
    const Ref out{ctx, kx_new_output_with_buffer(ctx, saved.get())};
    pdf_write_options options{.compress = 1, .garbage = 3};
    pdf_write_document(ctx, doc, out.get(), &options);
    // The output is closed before the buffer is read, so that nothing it still holds back is
    // missing from the file opened next.
    kx_close_output(ctx, out.get());
    const Ref again{ctx, kx_open_document_with_stream(ctx, "pdf", Ref{ctx, kx_open_buffer(ctx, saved.get())}.get())};
    view(ctx, again.get());
}

/// A fixture whose context opens PDF files and SVG drawings by name.
class HostTest : public ContextTest {
protected:
    explicit HostTest(size_t max_store = KX_STORE_UNLIMITED) : ContextTest{max_store}
    {
        // Documents are opened by a type name, which finds a handler only after it has been
        // registered with this context.
        kx_register_document_handler(ctx, &pdf_document_handler);
        kx_register_document_handler(ctx, &svg_document_handler);
    }
};

/// What a host does with a picture file.
void decode(kx_context *ctx, std::string_view bytes)
{
    const Ref buffer{ctx,
                     kx_new_buffer_with_copy(ctx, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size())};
    const Ref image{ctx, kx_new_image_from_buffer(ctx, buffer.get())};
    Ref{ctx, kx_get_pixmap_from_image(ctx, image.get(), nullptr, nullptr, nullptr, nullptr)}.reset();
}

// Runs typical work on a document while the allocator refuses one allocation after another. The
// work has to end in an error or succeed, and then succeed once memory is plentiful again. sweep
// opens the document anew for each attempt, so that opening is covered as well and no half-changed
// document is carried into the next round.
class FailingMemory : public HostTest {
protected:
    /// Opens the document and does `work` with it, with each allocation failing in turn, and then once more in full.
    void sweep(const char *magic, std::string_view bytes, void (*work)(kx_context *, kx_document *))
    {
        const auto open_and_work = [&] { work(ctx, open_document(ctx, magic, bytes).get()); };
        fail_each_allocation(open_and_work);
        // The last run shows that the refusals left the context usable and that the work itself
        // raises no error.
        EXPECT_EQ(error_of(open_and_work), "");
    }

    // It is built as the fixture is made, before the allocator starts to refuse anything.
    const std::string file_ = everything_file(ctx);
};

TEST_F(FailingMemory, ViewingAFileOrADrawing)
{
    sweep("pdf", file_, view);
    sweep("image/svg+xml", drawing_file, view);
}

/// The first page's pixels and text, as a viewer shows them.
std::string looks_of(kx_context *ctx, kx_document *doc)
{
    const Ref page{ctx, kx_load_page(ctx, doc, 0)};
    const Ref pixmap{ctx, kx_new_pixmap_from_page(ctx, page.get(), kx_identity, kx_device_rgb(ctx), 0)};
    const unsigned char *samples = kx_pixmap_samples(ctx, pixmap.get());
    // The height is multiplied as a size_t, so the product is not limited to the range of an int.
    std::string looks{reinterpret_cast<const char *>(samples),
                      size_t(kx_pixmap_stride(ctx, pixmap.get())) * kx_pixmap_height(ctx, pixmap.get())};
    // The text belongs to the temporary buffer, which lives to the end of this statement; the
    // addition has copied it by then.
    return looks + kx_string_from_buffer(ctx, Ref{ctx, kx_new_buffer_from_page(ctx, page.get(), nullptr)}.get());
}

/// A refused allocation never turns into a warning and a page with parts missing: the object cache, fonts, ToUnicode
/// maps, content stream parts, images, colour spaces and the interpreter pass it on.
TEST_F(FailingMemory, GivesTheWholePageOrAMemoryError)
{
    PdfBuilder file;
    // The map turns codes 41 to 5A into letters from 0061 on. The page shows HOSTILE, so finding
    // "hostile" in its text proves that the map was read, and a map lost to a refused allocation
    // would show.
    const int to_unicode = file.add_stream("", "1 begincodespacerange <00> <ff> endcodespacerange "
                                               "1 beginbfrange <41> <5a> <0061> endbfrange");
    const int font = file.add("<</Type/Font/Subtype/Type1/BaseFont/Times-Roman/ToUnicode " + ref(to_unicode) + ">>");
    const int lab = file.add("[/Lab<</WhitePoint[0.95 1 1.09]>>]");
    const int image = file.add_stream("/Type/XObject/Subtype/Image/Width 2/Height 2/BitsPerComponent 8"
                                      "/ColorSpace/DeviceGray/Filter/ASCIIHexDecode",
                                      "00ff ff00>");
    const int first = file.add_stream("", "BT /F 24 Tf 10 60 Td (HOSTILE) Tj ET");
    const int second = file.add_stream("", "/L cs 50 80 -60 sc 10 10 30 30 re f q 40 0 0 40 50 10 cm /I Do Q");
    // The page that add_page made is replaced by one whose contents come in two parts, with the
    // text in one and the colour and image in the other.
    file.set(file.add_page(), "<</Type/Page/Parent " + ref(PdfBuilder::page_tree) + "/Contents[" + ref(first) + " " +
                                  ref(second) + "]/Resources<</Font<</F " + ref(font) + ">>/ColorSpace<</L " +
                                  ref(lab) + ">>/XObject<</I " + ref(image) + ">>>>>>");
    const std::string bytes = file.build();
    const std::string wanted = looks_of(ctx, open_document(ctx, "pdf", bytes).get());
    // If the text were missing even with all memory granted, the comparisons below would prove
    // nothing about the map.
    ASSERT_THAT(wanted, HasSubstr("hostile"));

    // granted is the number of allocations that succeed before one is refused. It grows by one a
    // round, until a round finishes without needing the refused one.
    for (size_t granted = 0;; ++granted) {
        allocator.fail_after(granted);
        std::string looks, error;
        int code = KX_ERROR_NONE;
        messages_of([&] {
            error = error_of([&] { looks = looks_of(ctx, open_document(ctx, "pdf", bytes).get()); });
            // The code is read right after the attempt, before another call on the context can
            // replace it.
            code = kx_caught(ctx);
        });
        // The answer tells whether the limit was reached, and turning it off lets the clean-up and
        // the checks allocate again.
        const bool ran_out = allocator.stop_failing();
        // What the round left in the store would spare the next round some allocations, and the
        // same count would then stop it at another place.
        kx_empty_store(ctx);
        // Either outcome is checked. Whole looks are compared inside EXPECT_TRUE, so a mismatch
        // does not print thousands of pixel bytes.
        if (!error.empty())
            EXPECT_EQ(code, KX_ERROR_MEMORY) << "after " << granted << " allocations: " << error;
        else
            EXPECT_TRUE(looks == wanted) << "after " << granted << " allocations";
        // A round that never ran out has drawn the page in full and has been compared like the
        // others, so the sweep is complete.
        if (!ran_out)
            break;
    }
}

TEST_F(FailingMemory, DecodingAPicture)
{
    fail_each_allocation([&] { decode(ctx, picture_file); });
}

TEST_F(FailingMemory, Annotating)
{
    // sweep takes a plain function pointer, which a lambda can become as long as it captures
    // nothing; the context therefore comes in as a parameter.
    sweep("pdf", file_, [](kx_context *context, kx_document *doc) { annotate(context, pdf_specifics(context, doc)); });
}

TEST_F(FailingMemory, RunningScripts)
{
    sweep("pdf", file_,
          [](kx_context *context, kx_document *doc) { run_scripts(context, pdf_specifics(context, doc)); });
}

TEST_F(FailingMemory, SavingAndOpeningAgain)
{
    sweep("pdf", file_, [](kx_context *context, kx_document *doc) { save(context, pdf_specifics(context, doc)); });
}

/// Eight contexts that share a small store, under locks that check their order.
class ThreadsTest : public HostTest {
protected:
    static constexpr int thread_count = 8;

    // The store has room for 65,536 bytes, so the threads keep pushing out what others have just
    // put there.
    ThreadsTest() : HostTest{64 << 10} {}

    /// The samples of a page drawn from a list.
    static std::vector<unsigned char> pixels_of(kx_context *context, kx_display_list *list)
    {
        const Ref pixmap{context,
                         kx_new_pixmap_from_display_list(context, list, kx_scale(2, 2), kx_device_rgb(context), 0)};
        const unsigned char *samples = kx_pixmap_samples(context, pixmap.get());
        // The samples are copied out here, before the pixmap is dropped on return.
        return {samples,
                samples + size_t(kx_pixmap_stride(context, pixmap.get())) * kx_pixmap_height(context, pixmap.get())};
    }

    static std::vector<unsigned char> pixels_of(kx_context *context, kx_document *doc)
    {
        const Ref list{context, kx_new_display_list_from_page_number(context, doc, 0)};
        return pixels_of(context, list.get());
    }

    /// Runs `work` on eight clones at once, each with its own index, and drops them.
    void on_clones(const std::function<void(kx_context *, int)> &work, bool drop_original_first = false)
    {
        // The clones are made on this thread before another one starts, so making them never
        // overlaps with work on them.
        std::vector<kx_context *> clones;
        for (int i = 0; i < thread_count; ++i)
            clones.push_back(kx_clone_context(ctx));
        // The fixture still needs a context afterwards, so the last clone takes the place of the
        // original and gets no thread. Eight clones then make seven threads.
        if (drop_original_first) {
            kx_drop_context(ctx);
            ctx = clones.back();
            clones.pop_back();
        }
        {
            // The threads are destroyed at the end of this block, ahead of the loop that drops
            // their contexts.
            std::vector<Thread> threads;
            for (size_t i = 0; i < clones.size(); ++i) {
                // The index is copied because the loop goes on while the thread runs. The rest is
                // captured by reference and outlives the threads.
                threads.emplace_back([&, i] {
                    // An error must not leave the thread's function, so attempt catches it on this
                    // clone and the test reports it.
                    if (const auto error = attempt(clones[i], [&] { work(clones[i], int(i)); }))
                        ADD_FAILURE() << error.message();
                    // A lock still held when the work ends would block the other threads sooner or
                    // later, after an error as well as after success.
                    EXPECT_FALSE(Locks::any_held_by_this_thread());
                });
            }
        }
        for (kx_context *clone : clones)
            kx_drop_context(clone);
    }

    const std::string file_ = everything_file(ctx);
};

TEST_F(ThreadsTest, PlayTheSameDisplayListsAsOneThreadDoes)
{
    const auto doc = open_document(ctx, "pdf", file_);
    const auto page = own(kx_new_display_list_from_page_number(ctx, doc.get(), 0));
    const auto drawing =
        own(kx_new_display_list_from_page_number(ctx, open_document(ctx, "image/svg+xml", drawing_file).get(), 0));
    const auto expected_page = pixels_of(ctx, page.get());
    const auto expected_drawing = pixels_of(ctx, drawing.get());
    // Drawing the expected pixels filled the store. Emptied, it makes the threads meet over
    // entries that have yet to be made.
    kx_empty_store(ctx);

    // The elements are int because those of a std::vector<bool> share bytes, and threads that
    // wrote neighbouring ones would race. Thread i writes only 2 * i and 2 * i + 1.
    std::vector<int> same(thread_count * 2, false);
    on_clones([&](kx_context *clone, int i) {
        for (int round = 0; round < 3; ++round) {
            same[2 * i] = pixels_of(clone, page.get()) == expected_page;
            same[2 * i + 1] = pixels_of(clone, drawing.get()) == expected_drawing;
        }
    });
    EXPECT_THAT(same, testing::Each(1));
}

TEST_F(ThreadsTest, DrawSeparateDocumentsAsOneThreadDoes)
{
    const auto expected = pixels_of(ctx, open_document(ctx, "pdf", file_).get());
    std::vector<int> same(thread_count, false);
    on_clones([&](kx_context *clone, int i) {
        // Each clone opens a document of its own from the same bytes, which belong to the fixture
        // and so outlive all the threads. What the threads share is the store and what it holds.
        const Ref doc{clone, kx_open_document_with_stream(
                                 clone, "pdf",
                                 Ref{clone, kx_open_memory(clone, reinterpret_cast<const unsigned char *>(file_.data()),
                                                           file_.size())}
                                     .get())};
        same[i] = pixels_of(clone, doc.get()) == expected;
        // Text extraction runs beside the drawing of other threads, so the two kinds of work meet
        // in the shared state as well.
        Ref{clone, kx_new_buffer_from_page_number(clone, doc.get(), 0, nullptr)}.reset();
    });
    EXPECT_THAT(same, testing::Each(1));
}

TEST_F(ThreadsTest, OutliveTheContextTheyWereClonedFrom)
{
    // The list and what it holds were made by the first context, which goes before its clones start.
    kx_display_list *list = kx_new_display_list_from_page_number(ctx, open_document(ctx, "pdf", file_).get(), 0);
    const auto expected = pixels_of(ctx, list);
    kx_empty_store(ctx);

    // One of the eight clones becomes the fixture's context, which leaves seven threads to answer.
    std::vector<int> same(thread_count - 1, false);
    on_clones([&](kx_context *clone, int i) { same[i] = pixels_of(clone, list) == expected; }, true);
    // The list was not put in a Ref, because its context would be the first one, which is gone by
    // now. ctx is the surviving clone here.
    kx_drop_display_list(ctx, list);
    EXPECT_THAT(same, testing::Each(1));
}

class SmallStack : public HostTest {};

TEST_F(SmallStack, HoldsTheDeepestNestingOfEachKind)
{
    // Nesting written in a single object or content goes 20,000 deep. Chains that take an object
    // for each level are shorter: 200 forms or functions, 2,000 page tree or outline nodes.
    constexpr int deep = 20000;
    const auto form_chain = [](bool loops) {
        PdfBuilder file;
        const int first = file.next_number();
        for (int i = 0; i < deep / 100; ++i) {
            // With loops, the last of the 200 forms names the first again. Otherwise it names the
            // number after the chain, which belongs to the page and not to a form.
            const int next = loops && i + 1 == deep / 100 ? first : first + i + 1;
            file.add_stream("/Subtype/Form/BBox[0 0 100 100]/Group<</S/Transparency>>/Resources<</XObject<</N " +
                                ref(next) + ">>>>",
                            "q 0 0 99 99 re W n 0.5 0 0 0.5 1 1 cm /N Do Q");
        }
        file.add_page("/N Do", "/Resources<</XObject<</N " + ref(first) + ">>>>");
        return file.build();
    };
    const auto stitched = [] {
        PdfBuilder file;
        // Objects get consecutive numbers, so each link can name its successor before that exists.
        // The object added after the loop ends the chain.
        const int first = file.next_number();
        for (int i = 0; i < deep / 100; ++i)
            file.add("<</FunctionType 3/Domain[0 1]/Bounds[]/Encode[0 1]/Functions[" + ref(first + i + 1) + "]>>");
        file.add("<</FunctionType 2/Domain[0 1]/C0[0]/C1[1]/N 1>>");
        file.add_page("/S sh", "/Resources<</Shading<</S<</ShadingType 2/ColorSpace/DeviceGray/Coords[0 0 100 0]"
                               "/Function " +
                                   ref(first) + ">>>>>>");
        return file.build();
    };
    const auto page_tree = [] {
        PdfBuilder file;
        const int first = file.next_number();
        for (int i = 0; i < deep / 10; ++i)
            file.add("<</Type/Pages/Count 1/Kids[" + ref(first + i + 1) + "]>>");
        file.add("<</Type/Page/MediaBox[0 0 10 10]>>");
        // The builder's own page tree is replaced, so that the chain is the only way to the page.
        file.set(PdfBuilder::page_tree, "<</Type/Pages/Count 1/Kids[" + ref(first) + "]>>");
        return file.build();
    };
    const auto outline = [] {
        PdfBuilder file;
        const int first = file.next_number();
        for (int i = 0; i < deep / 10; ++i)
            file.add("<</Title(x)/First " + ref(first + i + 1) + "/Last " + ref(first + i + 1) + ">>");
        file.add("<</Title(y)>>");
        file.catalog_entries = "/Outlines<</First " + ref(first) + "/Last " + ref(first) + ">>";
        file.add_page();
        return file.build();
    };
    const auto content = [](const std::string &operators) {
        PdfBuilder file;
        file.add_page(operators);
        return file.build();
    };
    const auto with_object = [](const std::string &object) {
        PdfBuilder file;
        file.add_page("", "/Nested " + object);
        return file.build();
    };
    const std::pair<const char *, std::string> cases[] = {
        {"arrays", with_object(repeated("[", deep))},
        {"dictionaries", with_object(repeated("<</A ", deep))},
        {"saved states", content(repeated("q 0 0 99 99 re W n ", deep))},
        {"groups of marked content", content(repeated("/P BMC ", deep) + repeated("EMC ", deep))},
        {"arrays in content", content(repeated("[", deep) + " TJ")},
        {"text objects", content(repeated("BT ", deep))},
        {"forms", form_chain(false)},
        {"forms that loop", form_chain(true)},
        {"stitching functions", stitched()},
        {"page trees", page_tree()},
        {"outlines", outline()},
        {"filters",
         [&] {
             PdfBuilder file;
             file.add_page();
             file.add_stream("/Filter[" + repeated("/AHx ", deep) + "]", "00>");
             return file.build();
         }()},
    };
    const std::pair<const char *, std::string> drawings[] = {
        {"svg groups", R"(<svg xmlns="http://www.w3.org/2000/svg">)" + repeated("<g opacity='0.9'>", deep) +
                           "<rect width='9' height='9'/>" + repeated("</g>", deep) + "</svg>"},
        {"svg uses", R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)" +
                         repeated("<svg>", deep) + "<use id='u' xlink:href='#u'/>" + repeated("</svg>", deep) +
                         "</svg>"},
    };
    on_a_one_megabyte_stack([&] {
        for (const auto &[kind, bytes] : cases) {
            // The result is ignored on purpose: such a file may be drawn or refused. What counts
            // is that the stack suffices and that no lock stays held.
            error_of([&] {
                const auto doc = open_document(ctx, "pdf", bytes);
                // Viewing reaches only what the page refers to, so every object is loaded by
                // number as well. Each has its own attempt, so one refusal does not hide the rest.
                for (int num = 1; num < pdf_xref_len(ctx, pdf_specifics(ctx, doc.get())); ++num)
                    static_cast<void>(attempt(ctx, [&] {
                        Ref{ctx, pdf_load_object(ctx, pdf_specifics(ctx, doc.get()), num)}.reset();
                    }));
                view(ctx, doc.get());
            });
            EXPECT_FALSE(Locks::any_held_by_this_thread()) << kind;
        }
        for (const auto &[kind, bytes] : drawings) {
            error_of([&] { view(ctx, open_document(ctx, "image/svg+xml", bytes).get()); });
            EXPECT_FALSE(Locks::any_held_by_this_thread()) << kind;
        }
        // After all the refusals the same context must still draw an ordinary file without an
        // error.
        EXPECT_EQ(error_of([&] { view(ctx, open_document(ctx, "image/svg+xml", drawing_file).get()); }), "");
    });
}

TEST_F(HostTest, ScriptsThatLoopOrAllocateForEverEndInErrors)
{
    const auto script = [](const std::string &source) { return "<</S/JavaScript/JS(" + source + ")>>"; };
    const std::string forever = script("for (;;) {}");
    const std::string hungry = script("var a = []; for (;;) a.push(Array(1000).join('x') + a.length)");
    PdfBuilder file;
    // Three of the field's events get a script that does not end: formatting and calculation loop,
    // and validation keeps allocating.
    const int field = file.add("<</FT/Tx/T(total)/V(1)/Rect[0 80 50 100]/Subtype/Widget/AA<</F " + forever + "/V " +
                               hungry + "/C " + forever + ">>>>");
    file.add_page("0 0 1 rg 0 0 50 50 re f", "/Annots[" + ref(field) + "]");
    // The first document script catches whatever is thrown into its inner loop and starts again,
    // so the limit on steps must end a script that handles errors itself.
    file.catalog_entries = "/Names<</JavaScript<</Names[(a)" + script("for (;;) try { for (;;) {} } catch (e) {}") +
                           "(b)" + hungry + "]>>>>/AcroForm<</Fields[" + ref(field) + "]/CO[" + ref(field) + "]>>";

    // Without the budgets, the scripts would never end. Under Wine, which runs the Windows build's tests, its heap
    // takes 10 to 16 s of processor time over these allocations when laid out one way and about 1 s another; Linux
    // under 1 s.
#ifdef _WIN32
    constexpr double most_seconds = 60;
#else
    constexpr double most_seconds = 10;
#endif
    // Processor time is measured instead of the clock, so that other work on a busy machine does
    // not count against the limit.
    const double start = processor_seconds();
    const std::string messages = messages_of([&] {
        const auto doc = open_document(ctx, "pdf", file.build());
        pdf_document *pdf = pdf_specifics(ctx, doc.get());
        pdf_enable_js(ctx, pdf);
        pdf_form_store_value(
            ctx, pdf, pdf_array_get(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/AcroForm/Fields"), 0), "2");
        view(ctx, doc.get());
        save(ctx, pdf);
    });
    EXPECT_LT(processor_seconds() - start, most_seconds);
    EXPECT_THAT(messages, HasSubstr("warning: script took too many steps"));
    EXPECT_THAT(messages, HasSubstr("warning: out of memory"));
    // The scripts' failures have to come out as warnings, with the document still viewed and
    // saved.
    EXPECT_THAT(messages, Not(HasSubstr("error")));
}

/// A text page keeps a record of 64 bytes for each character, which hosts read in place, and a text object holds
/// 16 bytes for each glyph until the device has taken it in; anything more than a few bytes beyond that is waste.
TEST_F(HostTest, ExtractingTextHoldsLittleMoreThanTheRecordOfEachCharacter)
{
    constexpr int count = 1'200'000;
    const auto text_of = [](int length) {
        std::string letters;
        while (letters.size() < static_cast<size_t>(length))
            letters += "quick brown fox ";
        // The phrase is 16 characters long and is added until there is enough; the surplus is cut
        // off here.
        letters.resize(length);
        return letters;
    };
    const std::string letters = text_of(count);
    // Cuts the letters into pieces and wraps each one: with a length of 10 the first piece reads
    // (quick brow)Tj. A shorter last piece would be taken as it is.
    const auto each_piece = [&](size_t length, std::string_view before, std::string_view after) {
        std::string content;
        for (size_t at = 0; at < letters.size(); at += length)
            content.append(before).append(letters, at, length).append(after);
        return content;
    };
    std::string font_changes;
    bool is_second_font = false;
    // Each letter becomes a string of its own with a font change before it, alternating between /F
    // and /G. A tenth of the letters is enough, as this costs far more a letter.
    for (const char letter : text_of(count / 10)) {
        font_changes += (is_second_font ? "/G 1 Tf(" : "/F 1 Tf(") + std::string(1, letter) + ")Tj\n";
        is_second_font = !is_second_font;
    }

    struct Case {
        const char *name;
        std::string shown;
        int characters;
        double most_bytes_a_character;
    };
    // The 64 and 16 bytes add up to 80, so 84 leaves 4 to spare; for 1,200,000 characters that is
    // 100,800,000 bytes. Changing the font at each glyph is allowed 200, or 24,000,000 bytes for
    // its 120,000.
    const Case cases[] = {
        {"one string", "(" + letters + ")Tj", count, 84},
        {"strings of ten", each_piece(10, "(", ")Tj\n"), count, 84},
        {"a spacing after each glyph", "[" + each_piece(1, "(", ")-20") + "]TJ", count, 84},
        {"another font at each glyph", font_changes, count / 10, 200},
    };
    for (const Case &test : cases) {
        PdfBuilder file;
        const int helvetica = file.add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
        const int times = file.add("<</Type/Font/Subtype/Type1/BaseFont/Times-Roman>>");
        file.add_page("BT /F 1 Tf 0 50 Td " + test.shown + " ET",
                      "/Resources<</Font<</F " + ref(helvetica) + "/G " + ref(times) + ">>>>");
        const auto doc = open_document(ctx, "pdf", file.build());
        const Ref page{ctx, kx_load_page(ctx, doc.get(), 0)};
        // The page is loaded by now, so the peak that follows belongs to the extraction alone.
        // Live bytes are read next and subtracted as the starting level.
        allocator.reset_peak();
        const size_t before = allocator.live_bytes();
        const Ref text{ctx, kx_new_stext_page_from_page(ctx, page.get(), nullptr)};
        const double taken = static_cast<double>(allocator.peak_bytes() - before);

        int characters = 0;
        // Counting the records shows that no character was dropped or merged, which would make the
        // use of memory look better than it is.
        for (const kx_stext_block *block = text->first_block; block; block = block->next) {
            for (const kx_stext_line *line = block->u.text.first_line; line; line = line->next) {
                for (const kx_stext_char *ch = line->first_char; ch; ch = ch->next)
                    ++characters;
            }
        }
        EXPECT_EQ(characters, test.characters) << test.name;
        EXPECT_LE(taken / test.characters, test.most_bytes_a_character) << test.name;
    }
}

class Aborts : public HostTest {
protected:
    /// A page that would take minutes to draw at this size.
    static constexpr int fills = 200000;
    std::string heavy_file() const
    {
        PdfBuilder file;
        // One repetition holds two fills, a grey one over the whole page and a white one within
        // it, so half as many repetitions are needed.
        file.add_page(repeated("0.5 g 0 0 100 100 re f 1 g 10 10 80 80 re f ", fills / 2));
        return file.build();
    }

    /// Runs `run` and sets the abort flag from another thread once it is under way.
    static void abort_while(kx_progress &progress, FunctionRef<void()> run)
    {
        std::atomic<bool> done = false;
        Thread watcher{[&] {
            // The running thread writes the count while this one reads it, hence the atomic access
            // to a plain member. done ends the wait if the run finishes before it reaches 1000.
            while (!done && std::atomic_ref{progress.progress}.load() < 1000)
                yield();
            std::atomic_ref{progress.abort}.store(1);
        }};
        run();
        // The watcher is declared after done and is therefore destroyed first, so the flag it
        // reads is still there when it stops.
        done = true;
    }

    /// Of `side` pixels square, with the page of 100 points filling it.
    kx_device *big_draw_device(kx_context *context, int side = 3000)
    {
        // The device draws into this pixmap, so the fixture holds on to it after the call. The
        // next call replaces it, and the former device has to be closed by then.
        pixmap_ = own(kx_new_pixmap(context, kx_device_rgb(context), side, side, nullptr, 0));
        return kx_new_draw_device(context, kx_scale(side / 100.0f, side / 100.0f), pixmap_.get());
    }

    Ref<kx_pixmap> pixmap_;
};

/// `megabytes` of spaces, deflated twice into a few kilobytes. After the first megabyte, a block of spaces refers only
/// to the spaces before it, so it can follow itself any number of times; only the checksum depends on the count.
std::string spaces_deflated_twice(int megabytes)
{
    const std::string megabyte(size_t{1} << 20, ' ');
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const auto deflate_more = [&](std::string_view data, int flush) {
        // The bound covers the compressed data; the extra bytes leave room for what a flush adds,
        // so that one call to deflate is enough.
        std::string out(compressBound(data.size()) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        // What was not written is cut off: the string's size less the room that is left is the
        // length of the output.
        out.resize(out.size() - z.avail_out);
        return out;
    };
    // A sync flush ends on a byte boundary, so blocks can be joined as strings. This first one
    // also carries the zlib header.
    std::string inner = deflate_more(megabyte, Z_SYNC_FLUSH);
    // The second megabyte finds its spaces in the window left by the first, so this is the block
    // that can be repeated.
    const std::string block = deflate_more(megabyte, Z_SYNC_FLUSH);
    // This holds the final empty block and the checksum, which is so far that of the two megabytes
    // deflated here.
    std::string end = deflate_more("", Z_FINISH);
    deflateEnd(&z);
    // The loop starts at 1 because the first megabyte is already there: 4096 megabytes take 4095
    // copies of the block.
    for (int i = 1; i < megabytes; ++i)
        inner += block;
    const uLong one = adler32(1, reinterpret_cast<const Bytef *>(megabyte.data()), megabyte.size());
    // The checksum of a joined text follows from those of its halves and the length of the second,
    // so the gigabytes themselves are never produced.
    uLong all = one;
    for (int i = 1; i < megabytes; ++i)
        all = adler32_combine(all, one, static_cast<z_off_t>(megabyte.size()));
    // The last four bytes of a zlib stream are its checksum, high byte first. They are replaced by
    // the one for the full length.
    end.resize(end.size() - 4);
    for (const int shift : {24, 16, 8, 0})
        end += static_cast<char>(all >> shift);
    inner += end;

    // The inner stream is one block thousands of times over, so a second compression shrinks it
    // again. compress2 takes the room in size and leaves the length there.
    uLongf size = compressBound(inner.size());
    std::string outer(size, '\0');
    compress2(reinterpret_cast<Bytef *>(outer.data()), &size, reinterpret_cast<const Bytef *>(inner.data()),
              inner.size(), Z_BEST_COMPRESSION);
    outer.resize(size);
    return outer;
}

TEST_F(Aborts, FromAnotherThreadStopAnOperatorOrAnImageThatReadsALongStream)
{
    // Four gigabytes of spaces: as content they are one long stretch between two operators, and as an image they are
    // 65536 rows of 65536 samples.
    const std::string spaces = spaces_deflated_twice(4096);
    const std::string filters = "/Filter[/FlateDecode/FlateDecode]";
    PdfBuilder as_content;
    // The page's content stream has the number after the page, and here it is replaced by the
    // filtered spaces.
    as_content.set_stream(as_content.add_page() + 1, filters, spaces);
    PdfBuilder as_image;
    const int image = as_image.add_stream(
        "/Subtype/Image/Width 65536/Height 65536/BitsPerComponent 8/ColorSpace/DeviceGray" + filters, spaces);
    as_image.add_page("100 0 0 100 0 0 cm /I Do", "/Resources<</XObject<</I " + ref(image) + ">>>>");

    for (const auto &file : {as_content, as_image}) {
        const auto doc = open_document(ctx, "pdf", file.build());
        const auto page = own(kx_load_page(ctx, doc.get(), 0));
        kx_progress progress{};
        std::atomic<bool> done = false;
        const auto start = std::chrono::steady_clock::now();
        // This watcher goes by the clock. The work is a single long stretch, so a count of
        // finished steps would give it nothing to wait for.
        Thread watcher{[&] {
            while (!done && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100))
                yield();
            std::atomic_ref{progress.abort}.store(1);
        }};
        const auto dev = own(big_draw_device(ctx));
        // An aborted run is not an error: it returns early and reports nothing.
        EXPECT_EQ(error_of([&] { kx_run_page(ctx, page.get(), dev.get(), kx_identity, &progress); }), "");
        kx_close_device(ctx, dev.get());
        done = true;
        // Reading it all takes ten seconds or more.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

TEST_F(Aborts, FromAnotherThreadStopAHeavyPageAndALongPlayback)
{
    const auto doc = open_document(ctx, "pdf", heavy_file());
    const auto page = own(kx_load_page(ctx, doc.get(), 0));

    kx_progress drawing{};
    abort_while(drawing, [&] {
        const auto dev = own(big_draw_device(ctx));
        kx_run_page(ctx, page.get(), dev.get(), kx_identity, &drawing);
        kx_close_device(ctx, dev.get());
    });
    // A repetition in the file has 16 tokens, so the whole page has 1,600,000. A count below
    // 200,000 means that the run stopped within the first eighth.
    EXPECT_LT(drawing.progress, fills);

    // The list is recorded in full, without a progress record and after the aborted run, so
    // playing it starts from the complete page.
    const auto list = own(kx_new_display_list_from_page(ctx, page.get()));
    kx_progress playing{};
    abort_while(playing, [&] {
        const auto dev = own(big_draw_device(ctx));
        kx_run_display_list(ctx, list.get(), dev.get(), kx_identity, kx_infinite_rect, &playing);
        kx_close_device(ctx, dev.get());
    });
    // Playback must have begun and not reached its end; either check alone would also accept a run
    // that did nothing or one that did everything.
    EXPECT_GT(playing.progress, 0);
    EXPECT_LT(playing.progress, playing.progress_max);
}

/// Work that one page run reaches, each of which takes many seconds to draw whole.
struct DeepWork {
    const char *where;
    std::string file;
    /// The tokens of the page's own content that are read before the work begins.
    int tokens_before;
};

std::string full_page_fills(int count)
{
    // Two fills a repetition, so an odd count loses one. The first covers the 100 x 100 page and
    // the second the square from 10 to 90.
    return repeated("0.5 g 0 0 100 100 re f 1 g 10 10 80 80 re f ", count / 2);
}

/// A form whose content is `content`, and a page that draws it through `page`, the form being named /X there.
DeepWork in_form(const char *where, const char *page, const std::string &form_entries, const std::string &content)
{
    PdfBuilder file;
    const int form = file.add_stream("/Type/XObject/Subtype/Form/BBox[0 0 100 100]" + form_entries, content);
    file.add_page(page, "/Resources<</XObject<</X " + ref(form) + ">>>>");
    // The name /X is the one token before Do, which starts the work.
    return {where, file.build(), 1};
}

DeepWork in_appearance(const std::string &content)
{
    PdfBuilder file;
    const int form = file.add_stream("/Type/XObject/Subtype/Form/BBox[0 0 100 100]", content);
    const int annot = file.add("<</Type/Annot/Subtype/Square/Rect[0 0 100 100]/AP<</N " + ref(form) + ">>>>");
    // The page's own content is empty, so no token comes before the appearance.
    file.add_page("", "/Annots[" + ref(annot) + "]");
    return {"an appearance", file.build(), 0};
}

/// A highlight whose appearance, made from its quads, fills each of them.
DeepWork highlight_of(int quads)
{
    PdfBuilder file;
    // Eight numbers make a quad, here the four corners of the page, so each of them fills all of
    // it.
    const int annot = file.add("<</Type/Annot/Subtype/Highlight/Rect[0 0 100 100]/C[1 1 0]/QuadPoints[" +
                               repeated("0 100 100 100 0 0 100 0 ", quads) + "]>>");
    file.add_page("", "/Annots[" + ref(annot) + "]");
    return {"the appearance of 100,000 highlight quads", file.build(), 0};
}

DeepWork in_pattern(const std::string &content)
{
    PdfBuilder file;
    // The cell and its steps are as large as the page, so a single cell covers it and its content
    // is where the time goes.
    const int pattern = file.add_stream(
        "/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 100 100]/XStep 100/YStep 100/Resources<<>>", content);
    file.add_page("/Pattern cs /P scn 0 0 100 100 re f", "/Resources<</Pattern<</P " + ref(pattern) + ">>>>");
    // The content has 10 tokens, and the last of them, f, is what paints the pattern.
    return {"a pattern", file.build(), 9};
}

DeepWork in_type3_glyph(const std::string &content)
{
    PdfBuilder file;
    // A size of 100 and a font matrix of 0.01 cancel out, so the glyph's content is in points of
    // the page and its fills cover it.
    const int glyph = file.add_stream("", "100 0 d0 " + content);
    const int font = file.add("<</Type/Font/Subtype/Type3/FontBBox[0 0 100 100]/FontMatrix[0.01 0 0 0.01 0 0]"
                              "/CharProcs<</a " +
                              ref(glyph) +
                              ">>/Encoding<</Type/Encoding/Differences[97/a]>>/FirstChar 97/LastChar 97/Widths[100]"
                              "/Resources<<>>>>");
    file.add_page("BT /T 100 Tf (a) Tj ET", "/Resources<</Font<</T " + ref(font) + ">>>>");
    // BT, /T, 100, Tf and (a) come before Tj, which draws the glyph.
    return {"a Type 3 glyph", file.build(), 5};
}

DeepWork in_soft_mask(const std::string &content)
{
    PdfBuilder file;
    const int form =
        file.add_stream("/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Group<</S/Transparency/CS/DeviceGray>>", content);
    // The mask is set by gs but takes effect on the fill after it, whose brightness-based
    // transparency needs the form to be drawn.
    file.add_page("/M gs 0 0 100 100 re f",
                  "/Resources<</ExtGState<</M<</SMask<</S/Luminosity/G " + ref(form) + ">>>>>>>>");
    return {"a soft mask", file.build(), 1};
}

/// A patch mesh whose patches each cover the page, in fields of a byte.
DeepWork mesh_of(int patches)
{
    const std::string boundary = {0,
                                  0,
                                  0,
                                  85,
                                  0,
                                  static_cast<char>(170),
                                  0,
                                  static_cast<char>(255),
                                  85,
                                  static_cast<char>(255),
                                  static_cast<char>(170),
                                  static_cast<char>(255),
                                  static_cast<char>(255),
                                  static_cast<char>(255),
                                  static_cast<char>(255),
                                  static_cast<char>(170),
                                  static_cast<char>(255),
                                  85,
                                  static_cast<char>(255),
                                  0,
                                  static_cast<char>(170),
                                  0,
                                  85,
                                  0};
    const std::string colours = {static_cast<char>(255),
                                 0,
                                 0,
                                 0,
                                 static_cast<char>(255),
                                 0,
                                 0,
                                 0,
                                 static_cast<char>(255),
                                 static_cast<char>(255),
                                 static_cast<char>(255),
                                 0};
    PdfBuilder file;
    // A patch is 1 + 24 + 12 = 37 bytes: a flag, twelve points of two coordinates and four colours
    // of three parts. The flag is built as a string of one zero byte, since a literal would come
    // out empty.
    const int shading =
        file.add_stream("/ShadingType 6/ColorSpace/DeviceRGB/BitsPerCoordinate 8/BitsPerComponent 8/BitsPerFlag 8"
                        "/Decode[0 100 0 100 0 1 0 1 0 1]",
                        repeated(std::string(1, '\0') + boundary + colours, patches));
    file.add_page("/S sh", "/Resources<</Shading<</S " + ref(shading) + ">>>>");
    return {"a mesh of 200,000 patches", file.build(), 1};
}

/// Pairs of curves that each flatten into 256 lines, `painting` them at once.
DeepWork path_of(const char *where, int pairs, const std::string &painting)
{
    PdfBuilder file;
    file.add_page("0 0 m " + repeated("100 0 0 100 100 100 c 0 100 100 0 0 0 c ", pairs) + painting);
    // The opening move has 3 tokens, and a pair has two curves of 7 tokens each. The painting
    // operators come after that.
    return {where, file.build(), 3 + pairs * 14};
}

/// A shading whose colour comes from a calculator function of two million instructions.
DeepWork long_function()
{
    PdfBuilder file;
    // Pushing 1 and popping it leaves the input as it was, so the two million instructions change
    // nothing. The final dup dup turns the one input into the three outputs that /Range asks for.
    const int function = file.add_stream("/FunctionType 4/Domain[0 1]/Range[0 1 0 1 0 1]",
                                         "{ " + repeated("1 pop ", 1000000) + "dup dup }");
    const int shading =
        file.add("<</ShadingType 2/ColorSpace/DeviceRGB/Coords[0 0 100 0]/Function " + ref(function) + ">>");
    file.add_page("/S sh", "/Resources<</Shading<</S " + ref(shading) + ">>>>");
    return {"a function of two million instructions", file.build(), 1};
}

TEST_F(Aborts, FromAnotherThreadAreSeenWhereverThePagesWorkLies)
{
    constexpr int segments = 2000000;
    // 2,000,000 / 512 gives 3906 pairs, so a path has 1,999,872 lines. Its 54,687 tokens are read
    // before the painting operator, and the watcher waits them out so that the abort falls into
    // the painting.
    const std::vector<DeepWork> cases = {
        in_form("a form", "/X Do", "", full_page_fills(100000)),
        in_form("a transparency group", "/X Do", "/Group<</S/Transparency>>", full_page_fills(100000)),
        in_appearance(full_page_fills(100000)),
        highlight_of(100000),
        in_pattern(full_page_fills(100000)),
        in_type3_glyph(full_page_fills(200000)),
        in_soft_mask(full_page_fills(100000)),
        mesh_of(200000),
        path_of("a fill of 2 million segments", segments / 512, "f"),
        path_of("a stroke of 2 million segments", segments / 512, "20 w S"),
        path_of("a dashed stroke of 2 million segments", segments / 512, "[1 1] 0 d 20 w S"),
        long_function(),
    };
    // Well past the tenth of a second that a run takes at most on an idle machine, for a busy one or a sanitizer. The
    // groups that the abort leaves open are still put on the page, which takes time in proportion to its pixels, so
    // the page is kept small: its work is what takes long.
    constexpr auto bound = std::chrono::seconds(2);
    for (const DeepWork &work : cases) {
        SCOPED_TRACE(work.where);
        const auto doc = open_document(ctx, "pdf", work.file);
        const auto page = own(kx_load_page(ctx, doc.get(), 0));
        kx_progress progress{};
        std::atomic<bool> done = false;
        // Tells a run that was cut short from one that finished first, which done alone cannot.
        std::atomic<bool> aborted = false;
        std::chrono::steady_clock::time_point flag_set;
        Thread watcher{[&] {
            // The wait ends once the count has gone past the tokens before the work, which means
            // that the operator that starts it has been read.
            while (!done && std::atomic_ref{progress.progress}.load() <= work.tokens_before)
                yield();
            // The operator has just been read at this point; the pause lets the run get well into
            // the work behind it.
            sleep_for(std::chrono::milliseconds(100));
            // The run is over, so an abort would prove nothing. aborted stays false and the check
            // below fails.
            if (done)
                return;
            // The time is taken before the flag is set, so the delay measured can come out too
            // long but not too short.
            flag_set = std::chrono::steady_clock::now();
            aborted = true;
            std::atomic_ref{progress.abort}.store(1);
        }};
        const auto dev = own(big_draw_device(ctx, 1000));
        EXPECT_EQ(error_of([&] { kx_run_page(ctx, page.get(), dev.get(), kx_identity, &progress); }), "");
        // The end is taken before the device is closed, so closing it does not count as a delay.
        const auto end = std::chrono::steady_clock::now();
        kx_close_device(ctx, dev.get());
        done = true;
        // flag_set is a plain variable of the other thread's, so it is read only after the join.
        watcher.join();
        ASSERT_TRUE(aborted) << "drawn whole before the abort";
        EXPECT_LT(end - flag_set, bound);
    }
}

TEST_F(Aborts, FromAnotherThreadLeaveNoTileCutShortForTheNextRun)
{
    // Four cells of a pattern, each a long way of black to a red square in its corner.
    PdfBuilder file;
    // A cell measures 50 x 50, so the 100 x 100 page shows four. The red square comes after 20,000
    // black fills, and a tile cut short lacks it.
    const int pattern =
        file.add_stream("/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 50 50]/XStep 50/YStep 50/Resources<<>>",
                        repeated("0 g 0 0 50 50 re f ", 20000) + "1 0 0 rg 0 0 25 25 re f");
    file.add_page("/Pattern cs /P scn 0 0 100 100 re f", "/Resources<</Pattern<</P " + ref(pattern) + ">>>>");
    const auto doc = open_document(ctx, "pdf", file.build());
    const auto page = own(kx_load_page(ctx, doc.get(), 0));
    const auto draw = [&](kx_progress *progress) {
        auto pixmap = own(kx_new_pixmap(ctx, kx_device_rgb(ctx), 100, 100, nullptr, 0));
        // The pixmap starts out white, so neither black nor red can be left over from anything but
        // the drawing.
        kx_clear_pixmap_with_value(ctx, pixmap.get(), 255);
        const auto dev = own(kx_new_draw_device(ctx, kx_identity, pixmap.get()));
        kx_run_page(ctx, page.get(), dev.get(), kx_identity, progress);
        kx_close_device(ctx, dev.get());
        return pixmap;
    };

    kx_progress progress{};
    std::atomic<bool> done = false;
    Thread watcher{[&] {
        while (!done && std::atomic_ref{progress.progress}.load() < 1000)
            yield();
        std::atomic_ref{progress.abort}.store(1);
    }};
    const auto aborted = draw(&progress);
    done = true;
    // After the join nobody else writes to the progress record, so the next line can read it
    // plainly.
    watcher.join();
    // A black fill takes 8 tokens, so the cell has more than 160,000. Staying under 140,000 shows
    // that the run was stopped before the red square.
    EXPECT_LT(progress.progress, 20000 * 7);

    // This run uses the same context and store, so it would pick up a tile that the aborted run
    // had left there. It has no progress record and cannot be aborted.
    const auto whole = draw(nullptr);
    // Row 90 from the top is 10 points from the bottom, and column 10 is 10 from the left, which
    // is inside the red square of the lower left cell.
    const unsigned char *corner = whole->samples + 90 * whole->stride + 10 * whole->n;
    EXPECT_EQ(std::vector<int>(corner, corner + 3), (std::vector<int>{255, 0, 0}));
}

} // namespace
} // namespace kx::test
