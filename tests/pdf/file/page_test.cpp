/*
 * Checks the page tree and what is read from a page. The first tests find, count, map, insert and
 * delete pages, with trees that have wrong counts, cycles, shared nodes or edits made directly on
 * the objects, and compare the object numbers of the pages in order. The later ones load a single
 * page and look at its box, transition, use of blending and overprint, spot colours and default
 * colour spaces. Page numbers count from 0, and objects added by a test start at 3, since the
 * catalog and the root node take 1 and 2.
 */
#include "file_test.h"

#include <random>

using namespace kx::test;

namespace {

class PdfPages : public PdfFileTest {
protected:
    /// The object numbers of the pages, checking on the way that each page knows its number.
    std::vector<int> page_objects(pdf_document *doc)
    {
        std::vector<int> numbers;
        for (int i = 0; i < pdf_count_pages(ctx, doc); ++i) {
            pdf_obj *page = pdf_lookup_page_obj(ctx, doc, i);
            numbers.push_back(pdf_to_num(ctx, page));
            // The reverse lookup goes from the object to the number, so both directions are
            // checked for a page at once.
            EXPECT_EQ(pdf_lookup_page_number(ctx, doc, page), i);
        }
        return numbers;
    }

    /// The only page of a file with these objects from 3 on.
    kx::Ref<pdf_page> load(const std::string &entries, const std::vector<std::string> &objects = {})
    {
        PdfBuilder file;
        // With no box from the builder, the page has just the boxes given in `entries`.
        file.media_box = "null";
        for (const std::string &body : objects)
            file.add(body);
        file.add_page("", entries);
        // The handle to the document ends with this statement, so a test that uses page->doc
        // relies on the page holding the document.
        return own(pdf_load_page(ctx, open(file).get(), 0));
    }

    /// Objects from 3 on, of which each names the next twice: 2 to the power of `rungs` paths.
    static std::vector<std::string> ladder(int rungs, const std::string &rung)
    {
        std::vector<std::string> objects;
        // Rung i is object i + 3 and names object i + 4. The last rung names the object after the
        // ladder, which the caller has to add: 5003 after 5000 rungs.
        for (int i = 0; i < rungs; ++i)
            objects.push_back(replaced(replaced(rung, "NEXT", ref(i + 4)), "NEXT", ref(i + 4)));
        return objects;
    }
};

} // namespace

TEST_F(PdfPages, AreFoundAndNumberedInANestedTree)
{
    PdfBuilder file;
    file.set(2, "<</Type/Pages/Count 3/Kids[3 0 R 4 0 R 7 0 R]>>");
    file.set(3, "<</Type/Pages/Parent 2 0 R/Count 0/Kids[]>>");
    // Object 6 comes before 5 in Kids, so page order cannot be taken from object numbers. Node 3
    // is empty and must not use up a number.
    file.set(4, "<</Type/Pages/Parent 2 0 R/Count 2/Kids[6 0 R 5 0 R]>>");
    file.set(5, "<</Type/Page/Parent 4 0 R>>");
    file.set(6, "<</Type/Page/Parent 4 0 R>>");
    file.set(7, "<</Type/Page/Parent 2 0 R>>");
    const auto doc = open(file);
    EXPECT_THAT(page_objects(doc.get()), ElementsAre(6, 5, 7));
    // The same answers are expected once the map of the tree has been built.
    pdf_load_page_tree(ctx, doc.get());
    EXPECT_THAT(page_objects(doc.get()), ElementsAre(6, 5, 7));
    // Object 4 is in the tree but is a node, so it has no page number.
    EXPECT_EQ(pdf_lookup_page_number(ctx, doc.get(), parse("4 0 R", doc.get()).get()), -1);
    for (const int number : {-1, 3}) {
        EXPECT_EQ(error_of([&] { pdf_lookup_page_obj(ctx, doc.get(), number); }),
                  "cannot find page " + std::to_string(number) + " in page tree");
    }

    // The map is dropped before the edit, so the answers below come from the edited tree.
    pdf_drop_page_tree(ctx, doc.get());
    pdf_delete_page(ctx, doc.get(), 0);
    EXPECT_THAT(page_objects(doc.get()), ElementsAre(5, 7));
}

TEST_F(PdfPages, KidsWithoutTheRightTypeAreToldApartByTheirEntries)
{
    PdfBuilder file;
    // The kids are inline and the first has no Type: Count and Kids make it a node, and its own
    // kid, having neither, is taken as a page without a message. A kid with a foreign Type is
    // reported but does not throw.
    file.set(2, "<</Type/Pages/Count 2/Kids[<</Count 1/Kids[<</MediaBox[0 0 1 1]>>]>> <</Type/Font>>]>>");
    const auto doc = open(file);
    EXPECT_THAT(
        messages_of([&] { EXPECT_EQ(print(pdf_lookup_page_obj(ctx, doc.get(), 0)), "<</MediaBox[0 0 1 1]>>"); }),
        IsEmpty());
    EXPECT_THAT(messages_of([&] { pdf_lookup_page_obj(ctx, doc.get(), 1); }),
                HasSubstr("non-page object in page tree (Font)"));
}

TEST_F(PdfPages, CyclesAreRefusedBeforeAnythingIsChanged)
{
    PdfBuilder file;
    // The root is its own kid and its own parent, so a walk down and a walk up both go round.
    // Index 2 lies beyond page object 3, which forces the lookup into the repeated root.
    file.set(2, "<</Type/Pages/Count 5/Parent 2 0 R/Kids[3 0 R 2 0 R]>>");
    file.set(3, "<</Type/Page/Parent 2 0 R>>");
    const auto doc = open(file);
    EXPECT_EQ(error_of([&] { pdf_lookup_page_obj(ctx, doc.get(), 2); }), "cycle in page tree");
    EXPECT_EQ(error_of([&] { pdf_load_page_tree(ctx, doc.get()); }), "cycle in page tree");
    // Page 0 itself can be reached; what fails is following its parents.
    EXPECT_EQ(error_of([&] { pdf_load_page(ctx, doc.get(), 0); }), "cycle in page tree (parents)");
    EXPECT_EQ(error_of([&] { pdf_delete_page(ctx, doc.get(), 0); }), "cycle in page tree (parents)");
    // The refused deletion has to fail before its first write, so no incremental section may
    // exist.
    EXPECT_EQ(doc->incremental_count, 0);
}

TEST_F(PdfPages, ARootCountThatCannotBeRightGivesWayToTheLeaves)
{
    // The tree has three leaves by its Kids: object 4 twice under node 3, and object 6. A Count
    // that is missing, not an integer, not positive or too large is replaced by that 3. A Count of
    // 2 is wrong as well, but plausible, and is believed.
    const std::pair<std::string, int> cases[] = {
        {"", 3},         {"/Count 9 0 R", 3},      {"/Count(3)", 3}, {"/Count 2.0", 3}, {"/Count -1", 3},
        {"/Count 0", 3}, {"/Count 4000000000", 3}, {"/Count 11", 3}, {"/Count 2", 2},
    };
    for (const auto &[count, pages] : cases) {
        // Node 3 is met twice and the root once more: each is counted once.
        PdfBuilder file;
        file.set(2, "<</Type/Pages" + count + "/Kids[3 0 R 5 0 R 2 0 R]>>");
        file.set(3, "<</Type/Pages/Count 2/Kids[4 0 R 4 0 R]>>");
        file.set(4, "<</Type/Page/Parent 3 0 R>>");
        file.set(5, "<</Kids[3 0 R 6 0 R]>>");
        file.set(6, "<</Type/Page/Parent 5 0 R>>");
        // This is what the Count of 9 0 R leads to: a reference is followed first, and its target
        // is then refused for being a string.
        file.set(9, "(three)");
        const auto doc = open(file);
        EXPECT_EQ(pdf_count_pages(ctx, doc.get()), pages) << count;
    }
}

TEST_F(PdfPages, PagesUnderANodeWithoutACountAreCountedOneByOne)
{
    // The node's pages come before and after others, in a short Kids array and in one long enough to be indexed.
    for (const int pages_after : {1, 40}) {
        for (const std::string count : {"", "/Count(2)", "/Count 2.0", "/Count 7 0 R"}) {
            PdfBuilder file;
            std::string kids = "3 0 R 4 0 R";
            for (int i = 0; i < pages_after; ++i) {
                // The numbers from 10 up keep clear of the objects 2 to 8 set below.
                kids += " " + ref(10 + i);
                file.set(10 + i, "<</Type/Page/Parent 2 0 R>>");
            }
            file.set(2, "<</Type/Pages/Count " + std::to_string(pages_after + 3) + "/Kids[" + kids + "]>>");
            file.set(3, "<</Type/Page/Parent 2 0 R>>");
            // Its two pages take the numbers 1 and 2. If the unusable Count were read as 0 or 1,
            // object 10 would not come out as page 3.
            file.set(4, "<</Type/Pages/Parent 2 0 R" + count + "/Kids[6 0 R 8 0 R]>>");
            file.set(6, "<</Type/Page/Parent 4 0 R>>");
            file.set(7, "(two)");
            file.set(8, "<</Type/Page/Parent 4 0 R>>");
            const auto doc = open(file);
            const std::vector<int> objects = page_objects(doc.get());
            ASSERT_EQ(objects.size(), static_cast<size_t>(pages_after + 3)) << count;
            EXPECT_THAT(std::vector(objects.begin(), objects.begin() + 4), ElementsAre(3, 6, 8, 10)) << count;
        }
    }
}

TEST_F(PdfPages, PagesCountedOneByOneAreCountedOnceUntilTheTreeChanges)
{
    PdfBuilder file;
    file.set(2, "<</Type/Pages/Kids[3 0 R 4 0 R]>>");
    file.set(3, "<</Type/Page/Parent 2 0 R>>");
    // The root has no Count, so its pages are counted from the leaves, while this node has a Count
    // that goes stale below.
    file.set(4, "<</Type/Pages/Parent 2 0 R/Count 2/Kids[5 0 R 6 0 R]>>");
    file.set(5, "<</Type/Page/Parent 4 0 R>>");
    file.set(6, "<</Type/Page/Parent 4 0 R>>");
    // A second root, outside the tree until the catalog is pointed at it.
    file.set(7, "<</Type/Pages/Kids[3 0 R]>>");
    const auto doc = open(file);
    const auto count_twice = [&] {
        const int pages = pdf_count_pages(ctx, doc.get());
        // The second call has to return the stored number, which shows in its making no allocation
        // at all.
        const size_t requests = allocator.requests();
        EXPECT_EQ(pdf_count_pages(ctx, doc.get()), pages);
        EXPECT_EQ(allocator.requests(), requests);
        return pages;
    };
    EXPECT_EQ(count_twice(), 3);

    // Each edit of an object that the count read is seen, whatever its key or however it is made.
    pdf_obj *node_kids = pdf_dict_get(ctx, parse("4 0 R", doc.get()).get(), PDF_NAME(Kids));
    // The node's Count still says 2, yet the new kid is seen: the leaves 3, 5, 6 and this empty
    // dictionary make 4.
    pdf_array_push_drop(ctx, node_kids, pdf_add_new_dict(ctx, doc.get(), 1));
    EXPECT_EQ(count_twice(), 4);
    // Object 3 turns from a page into an empty node and takes one page away.
    pdf_dict_put(ctx, parse("3 0 R", doc.get()).get(), PDF_NAME(Kids), parse("[]").get());
    pdf_dict_put(ctx, parse("3 0 R", doc.get()).get(), PDF_NAME(Type), PDF_NAME(Pages));
    EXPECT_EQ(count_twice(), 3);
    // Replacing node 4 by a page removes its three leaves and adds itself; with node 3 empty, that
    // leaves 1.
    pdf_update_object(ctx, doc.get(), 4, parse("<</Type/Page>>", doc.get()).get());
    EXPECT_EQ(count_twice(), 1);
    pdf_update_object(ctx, doc.get(), 3, parse("<</MediaBox[0 0 1 1]>>", doc.get()).get());
    EXPECT_EQ(count_twice(), 2);
    // Changing which root the catalog names must be noticed too. Object 7 has one kid, and going
    // back to object 2 gives two pages again.
    pdf_dict_put_drop(ctx, pdf::catalog(ctx, doc.get()), PDF_NAME(Pages), pdf_new_indirect(ctx, doc.get(), 7, 0));
    EXPECT_EQ(count_twice(), 1);
    pdf_dict_put_drop(ctx, pdf::catalog(ctx, doc.get()), PDF_NAME(Pages), pdf_new_indirect(ctx, doc.get(), 2, 0));

    // Adding or taking away a page also sets the root's Count right, which it would otherwise only seem to be.
    const auto page = own(pdf_add_page(ctx, doc.get(), {0, 0, 10, 10}, 0, nullptr, nullptr));
    // The inserted page makes three, and the Count that was missing is written as 3.
    pdf_insert_page(ctx, doc.get(), 1, page.get());
    EXPECT_EQ(pdf_count_pages(ctx, doc.get()), 3);
    EXPECT_THAT(print(doc.get(), 2), HasSubstr("/Count 3"));
    // Without this the deletion would find a good Count; now it has to work it out before it can
    // write 2.
    pdf_dict_del(ctx, parse("2 0 R", doc.get()).get(), PDF_NAME(Count));
    pdf_delete_page(ctx, doc.get(), 0);
    EXPECT_EQ(pdf_count_pages(ctx, doc.get()), 2);
    EXPECT_THAT(print(doc.get(), 2), HasSubstr("/Count 2"));
}

TEST_F(PdfPages, CountsSeeAnEditAtTheEndOfAChainOfReferences)
{
    // The second kid is an object that is only a reference to a page, which becomes a node of two pages once the pages
    // have been counted: by the root, whose Count is missing, and by a Kids array long enough to be indexed. The
    // third is a chain that comes back on itself.
    for (const int pages_after : {0, 40}) {
        PdfBuilder file;
        // Object 9 leads through itself to page 10, and 13 and 14 point at each other. With 0 or
        // 40 more kids the array is tried both short and long.
        std::string kids = "3 0 R 9 0 R 13 0 R";
        for (int i = 0; i < pages_after; ++i) {
            kids += " " + ref(20 + i);
            file.set(20 + i, "<</Type/Page/Parent 2 0 R>>");
        }
        file.set(2, "<</Type/Pages/Kids[" + kids + "]>>");
        file.set(3, "<</Type/Page/Parent 2 0 R>>");
        file.set(9, "10 0 R");
        file.set(10, "<</Type/Page/Parent 2 0 R>>");
        file.set(11, "<</Type/Page/Parent 10 0 R>>");
        file.set(12, "<</Type/Page/Parent 10 0 R>>");
        file.set(13, "14 0 R");
        file.set(14, "13 0 R");
        const auto doc = open(file);
        const auto first_pages = [&] {
            std::vector<int> numbers;
            // The pages at the end and the one for the endless chain, which still counts as a
            // page, are left out: 3 in all gives 2 numbers.
            for (int i = 0, n = pdf_count_pages(ctx, doc.get()) - pages_after - 1; i < n; ++i)
                numbers.push_back(pdf_to_num(ctx, pdf_lookup_page_obj(ctx, doc.get(), i)));
            return numbers;
        };
        // The second page is reported as 9, the reference found in Kids, not as the 10 it leads
        // to.
        EXPECT_THAT(first_pages(), ElementsAre(3, 9));

        // The Kids array and object 9 stay as they were, so watching those two alone would miss
        // this edit. Object 10 now stands for the pages 11 and 12.
        pdf_update_object(ctx, doc.get(), 10,
                          parse("<</Type/Pages/Parent 2 0 R/Count 2/Kids[11 0 R 12 0 R]>>", doc.get()).get());
        EXPECT_THAT(first_pages(), ElementsAre(3, 11, 12)) << pages_after;
    }
}

TEST_F(PdfPages, TheMapEntersSharedNodesOnce)
{
    PdfBuilder file;
    // Each node names the next one twice. Entering a shared node again for each mention would
    // double the work at all 5000 levels.
    for (const std::string &node : ladder(5000, "<</Type/Pages/Count 0/Kids[NEXT NEXT]>>"))
        file.add(node);
    file.add("<</Type/Pages/Count 0/Kids[]>>");
    // The page has no Parent, so its number cannot be found by climbing from it.
    const int page = file.add("<</Type/Page>>");
    // The Count claims two billion pages where there is one, so a map with a slot for each claimed
    // page would be far too big.
    file.set(2, "<</Type/Pages/Count 2000000000/Kids[3 0 R " + ref(page) + "]>>");
    const auto doc = open(file);
    pdf_load_page_tree(ctx, doc.get());
    EXPECT_EQ(pdf_lookup_page_number(ctx, doc.get(), parse(ref(page), doc.get()).get()), 0);
}

TEST_F(PdfPages, LookUpsFollowEveryKindOfEdit)
{
    const auto doc = own(pdf_create_document(ctx));
    std::vector<int> expected;
    // The generator keeps its default seed, so each run makes the same edits and a failure can be
    // repeated.
    std::mt19937 random;
    for (int step = 0; step < 200; ++step) {
        // `at` may equal the number of pages. That is the place after the last page, where there
        // is nothing to delete, so such a step inserts even when its turn is to delete.
        const int at = static_cast<int>(random() % (expected.size() + 1));
        if (step % 4 == 3 && at < std::ssize(expected)) {
            pdf_delete_page(ctx, doc.get(), at);
            expected.erase(expected.begin() + at);
        } else {
            const auto page = own(pdf_add_page(ctx, doc.get(), {0, 0, 10, 10}, 0, nullptr, nullptr));
            // -1 asks for the page to be appended, which tries that form along with plain
            // positions.
            pdf_insert_page(ctx, doc.get(), at == std::ssize(expected) ? -1 : at, page.get());
            expected.insert(expected.begin() + at, pdf_to_num(ctx, page.get()));
        }
        // Comparing after each step means that a stale answer from the lookup before the edit
        // shows up at once.
        ASSERT_EQ(page_objects(doc.get()), expected);
    }

    // Behind the page tree's back: the first page becomes an empty node, and then the second is taken out.
    pdf_obj *root = pdf::catalog(ctx, doc.get(), PDF_NAME(Pages));
    pdf_update_object(ctx, doc.get(), expected[0], parse("<</Type/Pages/Count 0/Kids[]>>", doc.get()).get());
    // The first page has become a node without pages, so the rest move down by one. The root's
    // Count has not been touched and must not mislead the lookup.
    EXPECT_EQ(pdf_to_num(ctx, pdf_lookup_page_obj(ctx, doc.get(), 50)), expected[51]);
    // Index 1 is the old second page, since the emptied node still takes up index 0. With both
    // gone, page 50 is the old 52.
    pdf_array_delete(ctx, pdf_dict_get(ctx, root, PDF_NAME(Kids)), 1);
    EXPECT_EQ(pdf_to_num(ctx, pdf_lookup_page_obj(ctx, doc.get(), 50)), expected[52]);

    // The two edits above bypassed the page functions, so the Count is corrected by hand before
    // one of them works on the tree again.
    pdf_dict_put_int(ctx, root, PDF_NAME(Count), std::ssize(expected) - 2);
    // An end of -1 means up to the last page, so the first one left is all that remains.
    pdf_delete_page_range(ctx, doc.get(), 1, -1);
    EXPECT_THAT(page_objects(doc.get()), ElementsAre(expected[2]));
    // With one page left, 1 is the last position allowed.
    EXPECT_EQ(error_of([&] { pdf_insert_page(ctx, doc.get(), 2, nullptr); }),
              "cannot insert page beyond end of page tree");
}

TEST_F(PdfPages, NewAndFlattenedPagesStandByThemselves)
{
    PdfBuilder file;
    const int page = file.add_page("", "/Rotate 90");
    const auto doc = open(file);
    pdf_flatten_inheritable_page_items(ctx, pdf_lookup_page_obj(ctx, doc.get(), 0));
    // The box is inherited before the call and becomes the page's own, while Rotate, which it had
    // already, is not repeated.
    EXPECT_THAT(print(doc.get(), page), HasSubstr("/Rotate 90/MediaBox[0 0 100 100]>>"));

    const auto added =
        own(pdf_add_page(ctx, doc.get(), {0, 0, 1, 2}, 180, parse("<<>>", doc.get()).get(), buffer_of("q Q").get()));
    // The new page has no Parent, as it is not yet in the tree. The resources and the content
    // given directly have become objects of their own.
    EXPECT_EQ(print(doc.get(), pdf_to_num(ctx, added.get())),
              "<</Type/Page/MediaBox[0 0 1 2]/Rotate 180/Resources 5 0 R/Contents 6 0 R>>");
    EXPECT_EQ(data_of(doc.get(), 6), "q Q");
}

TEST_F(PdfPages, PageSpaceIsTheVisibleBoxUprightFromItsTopLeft)
{
    struct Case {
        const char *entries;
        // Page space runs down from the top left, so the PDF origin normally lands at the bottom
        // left, at y = height.
        std::array<float, 4> size_and_origin; // The page's width and height, and where (0, 0) lands.
    };
    // An empty MediaBox gives way to 612 by 792, and an empty CropBox to the MediaBox. Swapped
    // corners are put in order: 200 300 100 100 is 100 wide and 200 high, with the origin 100 to
    // the left of it. A box narrower than 1 becomes a unit square. Rotation goes to the nearest
    // quarter turn: 45 becomes 90, 540 becomes 180, and -44 becomes 0.
    const Case cases[] = {
        {"", {612, 792, 0, 792}},
        {"/MediaBox[0 0 0 5]/CropBox[200 300 100 100]", {100, 200, -100, 300}},
        {"/MediaBox[0 0 .5 10]/CropBox[0 0 0 0]", {1, 1, 0, 1}},
        {"/MediaBox[0 0 10 20]/UserUnit 2", {20, 40, 0, 40}},
        {"/MediaBox[0 0 10 20]/Rotate 45", {20, 10, 0, 0}},
        {"/MediaBox[0 0 10 20]/Rotate 540", {10, 20, 10, 0}},
        {"/MediaBox[0 0 10 20]/Rotate -90", {20, 10, 20, 10}},
        {"/MediaBox[0 0 10 20]/Rotate -44", {10, 20, 0, 20}},
    };
    for (const auto &[entries, expected] : cases) {
        const auto page = load(entries);
        const kx_rect bounds = kx_bound_page(ctx, page.get());
        kx_matrix ctm;
        pdf_page_transform(ctx, page.get(), nullptr, &ctm);
        // The translation part of the matrix is where (0, 0) lands.
        EXPECT_EQ((std::array{bounds.x1, bounds.y1, ctm.e, ctm.f}), expected) << entries;
    }
}

TEST_F(PdfPages, TransitionsHaveTheStandardDefaults)
{
    kx_transition t{};
    float duration = 0;
    // Without Trans there is no transition to report, but the duration is still delivered.
    EXPECT_FALSE(kx_page_presentation(ctx, load("/Dur 5").get(), &t, &duration));
    EXPECT_EQ(duration, 5);
    ASSERT_TRUE(kx_page_presentation(ctx, load("/Trans<</S/Fly>>").get(), &t, &duration));
    // A transition that gives just its style lasts one second, horizontal and inwards.
    EXPECT_EQ(std::tie(t.type, t.duration, t.vertical, t.outwards), std::tuple(int{KX_TRANSITION_FLY}, 1.0f, 0, 0));
    kx_page_presentation(ctx, load("/Trans<</S/Fade/D 2/Dm/V/M/O/Di 90>>").get(), &t, &duration);
    EXPECT_EQ(std::tie(t.type, t.duration, t.vertical, t.outwards, t.direction),
              std::tuple(int{KX_TRANSITION_FADE}, 2.0f, 1, 1, 90));
}

TEST_F(PdfPages, BlendingAndOverprintAreFoundThroughFormsAndPatterns)
{
    const std::vector<std::string> objects = {
        "<</Resources<</XObject<</Self 3 0 R>>/ExtGState<</G<</BM/Normal/OP true>>>>>>>>",
        "<</Resources<</Pattern<</P<</ExtGState<</BM/Multiply>>>>>>>>>>",
    };
    const std::tuple<const char *, bool, bool> cases[] = {
        {"", false, false},
        {"/Group<</S/Transparency>>", true, false},
        {"/Resources<</XObject<</X<</Group<</S/Transparency>>>>>>>>", true, false},
        {"/Resources<</XObject<</X 3 0 R>>>>", false, true},
        {"/Resources<</Pattern<</P 4 0 R>>>>", true, false},
    };
    for (const auto &[entries, blending, overprint] : cases) {
        const auto page = load(entries, objects);
        // Blending is known as soon as the page is loaded, whereas overprint is asked for by a
        // call.
        EXPECT_EQ(page->uses_blending, blending) << entries;
        EXPECT_EQ(kx_page_uses_overprint(ctx, page.get()), overprint) << entries;
    }
}

TEST_F(PdfPages, SpotColoursAreListedOnceHoweverTangledTheResources)
{
    const std::string tint = "/DeviceGray<</FunctionType 2/Domain[0 1]/N 1>>";
    // The rungs are objects 3 to 1002. The last one names object 1003, which leads back to the
    // first, and their colour space 1004 is an Indexed space based on itself.
    auto objects = ladder(1000, "<</Resources<</XObject<</A NEXT/B NEXT>>/ColorSpace<</C 1004 0 R>>>>>>");
    objects.push_back("<</Resources<</XObject<</Back 3 0 R>>>>>>");
    objects.push_back("[/Indexed 1004 0 R 0()]");
    const auto page = load("/Resources<</XObject<</X 3 0 R>>/ColorSpace<</A[/DeviceN[/Spot]" + tint +
                               "]/B[/Indexed[/Separation/Gold" + tint + "]0(a)]/C[/Separation/Gold" + tint +
                               "]/D[/Separation/Cyan" + tint + "]>>>>",
                           objects);
    const auto list = own(kx_page_separations(ctx, page.get()));
    // Gold is reached through an Indexed space and directly, yet listed once. Cyan is left out,
    // being a process colour.
    ASSERT_EQ(kx_count_separations(ctx, list.get()), 2);
    EXPECT_STREQ(kx_separation_name(ctx, list.get(), 0), "Gold");
    EXPECT_STREQ(kx_separation_name(ctx, list.get(), 1), "Spot");
    // A page without spot colours gives null, not an empty list.
    EXPECT_FALSE(own(kx_page_separations(ctx, load("").get())));
}

TEST_F(PdfPages, ABrokenDefaultColourSpaceLeavesTheOthersInForce)
{
    const auto page =
        load("/Resources<</ColorSpace<</DefaultGray[/Nonsense]/DefaultRGB[/CalRGB<</WhitePoint[1 1 1]>>]>>>>");
    kx::Ref<kx_default_colorspaces> defaults;
    EXPECT_THAT(messages_of([&] { defaults = own(pdf_load_default_colorspaces(ctx, page->doc, page.get())); }),
                HasSubstr("Error while reading DefaultGray: "));
    // The failed entry leaves the device space in place.
    EXPECT_EQ(kx_default_gray(ctx, defaults.get()), kx_device_gray(ctx));
    EXPECT_NE(kx_default_rgb(ctx, defaults.get()), kx_device_rgb(ctx));
    // With no resources to apply there is nothing to change, so the same object comes back instead
    // of a copy.
    EXPECT_EQ(own(pdf_update_default_colorspaces(ctx, defaults.get(), nullptr)).get(), defaults.get());
}
