/*
 * Checks how a document is navigated: actions and destinations become URI strings, URIs resolve
 * back to a page and a point, and name trees and outlines are loaded. The fixture prepares three
 * pages with both an old destination dictionary and a name tree; tests may add to `file` or
 * replace its catalog entries, but only before open. Page indices in the API count from 0, while
 * the numbers in URI fragments count from 1, so object 7 is index 2 and "#3".
 */
#include "file_test.h"

using namespace kx::test;

namespace {

class PdfNavigation : public PdfFileTest {
protected:
    /// The pages are the objects 3, 5 and 7.
    PdfNavigation()
    {
        for (int i = 0; i < 3; ++i)
            file.add_page();
        // Loop names itself. The second leaf has its names in the order z, y, m: a binary search
        // for m would look at y, go left to z and miss it, yet m has to be found.
        file.catalog_entries = "/Dests<</Old[5 0 R/Fit]/Loop/Loop>>/Names<</Dests<</Kids["
                               "<</Limits[(a)(c)]/Names[(a)[3 0 R/Fit](c)<</D[7 0 R/XYZ 10 30 0]>>]>>"
                               "<</Limits[(m)(z)]/Names[(z)[3 0 R/Fit](y)[3 0 R/Fit](m)[5 0 R/Fit]]>>]>>>>";
    }

    std::string target(pdf_document *doc, const std::string &action, int page = 1)
    {
        // `page` is the index the action starts from, which matters to named actions such as
        // NextPage.
        const auto uri = kx::own(ctx, pdf_parse_link_action(ctx, doc, parse("<<" + action + ">>", doc).get(), page));
        return uri ? uri.get() : "(none)";
    }

    static std::string describe(const kx_outline *item)
    {
        // An item reads "title:page ", followed by its children in braces, with "open" before them
        // if it is unfolded.
        std::string text;
        for (; item; item = item->next) {
            text += item->title + (":" + std::to_string(item->page)) + " ";
            if (item->down)
                text += (item->is_open ? "open{" : "{") + describe(item->down) + "} ";
        }
        return text;
    }

    PdfBuilder file;
};

} // namespace

TEST_F(PdfNavigation, ActionsBecomeUris)
{
    // An integer page is an index that is not checked against the file, so 5 gives #6 with three
    // pages. FitR keeps left and top, 1 and 4 of 1 2 3 4. The colon in a/b:c.html follows a slash,
    // so it ends no scheme.
    const std::pair<const char *, const char *> cases[] = {
        {"/S/GoTo/D[7 0 R/XYZ 100 700.4 0]", "#3,100,700"},
        {"/S/GoTo/D[7 0 R/XYZ null null 0]", "#3"},
        {"/S/GoTo/D[5/FitH 400]", "#6,0,400"},
        {"/S/GoTo/D[3 0 R/FitR 1 2 3 4]", "#1,1,4"},
        {"/S/GoTo/D[3 0 R/FitBV 9]", "#1,9,0"},
        {"/S/GoTo/D[1 0 R/Fit]", "(none)"},
        {"/S/GoTo/D/Old", "#2"},
        {"/S/GoTo/D(Old)", "#2"},
        {"/S/GoTo/D(c)", "#3,10,30"},
        {"/S/GoTo/D(m)", "#2"},
        {"/S/GoTo/D(b)", "(none)"},
        {"/S/GoTo/D/Loop", "(none)"},
        {"/S/URI/URI(HTTP://example.org)", "HTTP://example.org"},
        {"/S/URI/URI(x-my+app.2:go)", "x-my+app.2:go"},
        {"/S/URI/URI(a/b:c.html)", "file://a/b:c.html"},
        {"/S/Launch/F<</F(old)/UF<FEFF00E9>>>", "file://é"},
        {"/S/Launch/F 1", "(none)"},
        {"/S/GoToR/F(doc.pdf)/D[2/Fit]", "file://doc.pdf#page=3"},
        {"/S/GoToR/F(doc.pdf)/D(there)", "file://doc.pdf#there"},
        {"/S/Named/N/LastPage", "#3"},
        {"/S/Named/N/PrevPage", "#1"},
        {"/S/JavaScript", "(none)"},
    };
    const auto doc = open(file);
    for (const auto &[action, uri] : cases)
        EXPECT_EQ(target(doc.get(), action), uri) << action;
    // On the last page NextPage stays there; without a current page, -1, it leads nowhere.
    EXPECT_EQ(target(doc.get(), "/S/Named/N/NextPage", 2), "#3");
    EXPECT_EQ(target(doc.get(), "/S/Named/N/NextPage", -1), "(none)");

    file.catalog_entries = "/URI<</Base(http://example.org/)>>";
    EXPECT_EQ(target(open(file).get(), "/S/URI/URI(page.html)"), "http://example.org/page.html");
}

TEST_F(PdfNavigation, LinksAndTargetsAreInPageSpace)
{
    const auto doc = open(file);
    // The annotation without a Rect and the missing object 99 give no link; an action under AA
    // does.
    const auto annots = parse("[<</Subtype/Link/Rect[10 20 30 40]/Dest(c)>> <</Subtype/Link/Dest(c)>> 99 0 R"
                              "<</Subtype/Link/Rect[0 0 1 1]/AA<</D<</S/URI/URI(a:b)>>>>>>]",
                              doc.get());
    const auto links = own(pdf_load_link_annots(ctx, doc.get(), annots.get(), 0, {1, 0, 0, -1, 0, 100}));
    ASSERT_TRUE(links && links->next && !links->next->next);
    // The matrix maps y to 100 - y, so the top edge at 40 becomes y0 = 60.
    EXPECT_EQ(links->rect.y0, 60);
    EXPECT_STREQ(links->next->uri, "a:b");

    float x = 0, y = 0;
    EXPECT_EQ(kx_resolve_link(ctx, doc.get(), links->uri, &x, &y), 2);
    // The target (10, 30) is measured from the bottom of a page 100 high, hence 70 from the top.
    EXPECT_EQ(std::pair(x, y), std::pair(10.0f, 70.0f));
    EXPECT_EQ(pdf_resolve_link(ctx, doc.get(), "a:b", &x, &y), -1);
    // A bare number is a page counted from 1 and may exceed the page count; y may be null.
    for (const auto &[anchor, page] : {std::pair{"c", 2}, {"page=2", 1}, {"7", 6}})
        EXPECT_EQ(pdf_lookup_anchor(ctx, doc.get(), anchor, &x, nullptr), page);
}

TEST_F(PdfNavigation, ANameTreeFlattensIntoADictionary)
{
    const auto doc = open(file);
    // Entries keep the order of the tree, z before y before m, and c keeps its whole dictionary.
    EXPECT_THAT(print(own(pdf_load_name_tree(ctx, doc.get(), PDF_NAME(Dests))).get()),
                testing::MatchesRegex("<</a.*/c<<.*/z.*/y.*/m.*"));
    EXPECT_EQ(pdf_load_name_tree(ctx, doc.get(), PDF_NAME(JavaScript)), nullptr);
}

TEST_F(PdfNavigation, TheOutlineEndsWhereItRepeatsItself)
{
    file.set(10, "<</Title(One)/Dest(a)/Next 11 0 R/First 12 0 R/Count 1>>");
    file.set(11, "<</Title(Web)/A<</S/URI/URI(HTTP://a)>>/Next 10 0 R/First 12 0 R>>");
    file.set(12, "<</Title<FEFF00C9>/A<</S/GoTo/D(c)>>/First 10 0 R>>");
    // Appending keeps the destinations that (a) and (c) are looked up in.
    file.catalog_entries += "/Outlines<</First 10 0 R>>";
    const auto doc = open(file);
    const auto outline = own(kx_load_outline(ctx, doc.get()));
    // Items 10, 11 and 12 point at each other. An item met again is dropped with what it would
    // lead to: 10 under É, 12 under Web, and 10 after Web. A web target has page -1.
    EXPECT_EQ(describe(outline.get()), "One:0 open{É:2 } Web:-1 ");
    EXPECT_EQ(outline->down->y, 70);
    fail_each_allocation([&] { own(kx_load_outline(ctx, doc.get())).reset(); });
}

TEST_F(PdfNavigation, AnOutlineItemAimedAtAMissingPageCostsOnlyItself)
{
    file.set(10, "<</Title(Far)/Dest[99/XYZ 10 10 0]/Next 11 0 R/First 13 0 R/Count 1>>");
    // Index 3 is the first one past three pages.
    file.set(11, "<</Title(Past)/Dest[3/Fit]/Next 12 0 R>>");
    file.set(12, "<</Title(Last)/Dest[2/Fit]>>");
    file.set(13, "<</Title(Child)/Dest[5 0 R/XYZ 0 40 0]>>");
    file.catalog_entries += "/Outlines<</First 10 0 R>>";
    const auto doc = open(file);
    kx::Ref<kx_outline> outline;
    EXPECT_THAT(messages_of([&] { outline = own(kx_load_outline(ctx, doc.get())); }),
                HasSubstr("outline item 'Far' names a missing page"));
    // Items with a missing page keep their title, children and successors and get page -1.
    EXPECT_EQ(describe(outline.get()), "Far:-1 open{Child:1 } Past:-1 Last:2 ");
}

TEST_F(PdfNavigation, DeepTreesOfSharedNodesAreCutShort)
{
    for (int num = 10; num < 3000; ++num) {
        const std::string next = ref(num + 1);
        // Each node leads twice to the next, so unbounded walks would double at every level. The
        // Limits hold (k), which leaves the lookup no reason to skip a kid.
        file.set(num,
                 "<</Title(x)/First " + next + "/Next " + next + "/Limits[(a)(z)]/Kids[" + next + " " + next + "]>>");
    }
    file.catalog_entries = "/Outlines<</First 10 0 R>>/Names<</Dests 10 0 R/EmbeddedFiles 10 0 R>>";
    const auto doc = open(file);
    EXPECT_TRUE(own(pdf_load_outline(ctx, doc.get())));
    EXPECT_EQ(print(own(pdf_load_name_tree(ctx, doc.get(), PDF_NAME(Dests))).get()), "<<>>");
    EXPECT_EQ(pdf_lookup_dest(ctx, doc.get(), parse("(k)").get()), nullptr);
    // Counting reports the excessive depth as an error, where the loads and the lookup above
    // return what they have.
    EXPECT_EQ(error_of([&] { pdf_count_portfolio_entries(ctx, doc.get()); }), "Recursive name tree!");
}
