/*
 * Checks optional content: which layers are on after a configuration is applied, how the list
 * offered to the user changes them, and when content tagged with a group or a membership
 * dictionary is shown. The tests open a small built file and read results as short strings, one
 * digit for a group's state and one word for a row of the list. The state lives in the open
 * document, so calls within a test build on each other until open_with replaces it.
 */
#include "file_test.h"
#include "pdf/file/layers/layers.h"

using namespace kx::test;

namespace {

class PdfLayers : public PdfFileTest {
protected:
    /// The groups are the objects 3, 4 and 5; the first two have the same name. More objects follow from 6.
    void open_with(const std::string &properties, const std::vector<std::string> &objects = {})
    {
        PdfBuilder file;
        for (const char *name : {"(A)", "(A)", "<FEFF00C9>"})
            file.add("<</Type/OCG/Name" + std::string{name} + ">>");
        for (const std::string &body : objects)
            file.add(body);
        file.catalog_entries = "/OCProperties<</OCGs[3 0 R 4 0 R 5 0 R]" + properties + ">>";
        doc = open(file);
    }

    bool is_shown(const std::string &oc, const char *usage = "View")
    {
        // `oc` may be a reference, an inline dictionary or a name; a name is looked up in these
        // resources, where /Named leads to object 3.
        const auto resources = parse("<</Properties<</Named 3 0 R>>>>", doc.get());
        return !pdf_oc_is_hidden(ctx, doc->oc, resources.get(), usage, parse(oc, doc.get()).get());
    }

    std::string states()
    {
        // The digits are read after this call, so the states have to outlast it.
        pdf_clear_xref(ctx, doc.get());
        std::string text;
        for (const int num : {3, 4, 5})
            text += is_shown(ref(num)) ? '1' : '0';
        return text;
    }

    std::string ui()
    {
        // Rows go by entry type and columns by the selected flag: a label has no box, and a
        // locked, checked box at depth 1 reads ">[x]É! ".
        constexpr const char *boxes[][2] = {{"", ""}, {"[ ]", "[x]"}, {"( )", "(x)"}};
        std::string text;
        for (int i = 0; i < pdf_count_layer_config_ui(ctx, doc.get()); ++i) {
            pdf_layer_config_ui entry;
            pdf_layer_config_ui_info(ctx, doc.get(), i, &entry);
            text += std::string(entry.depth, '>') + boxes[entry.type][entry.selected] + entry.text +
                    (entry.locked ? "! " : " ");
        }
        return text;
    }

    kx::Ref<pdf_document> doc;
};

} // namespace

TEST_F(PdfLayers, OpeningAppliesTheDefaultAndOtherConfigurationsCanBeSelected)
{
    open_with("/D<</BaseState/OFF/ON[4 0 R 5 0 R]/OFF[5 0 R]>>"
              "/Configs[<</Name<FEFF00C9>/Creator(Me)/BaseState/Unchanged/ON[3 0 R]>><<>>]");
    // BaseState turns all off, ON gives 011, and OFF, applied last, takes object 5 back.
    EXPECT_EQ(states(), "010");
    EXPECT_FALSE(is_shown("/Named"));
    pdf_select_layer_config(ctx, doc.get(), 0);
    // Unchanged starts from the 010 in force; the empty configuration below starts from all on.
    EXPECT_EQ(states(), "110");
    pdf_select_layer_config(ctx, doc.get(), 1);
    EXPECT_EQ(states(), "111");

    pdf_layer_config info;
    pdf_layer_config_info(ctx, doc.get(), 0, &info);
    EXPECT_EQ(std::string{info.name} + info.creator, "ÉMe");
    EXPECT_EQ(pdf_count_layer_configs(ctx, doc.get()), 2);
    EXPECT_EQ(error_of([&] { pdf_select_layer_config(ctx, doc.get(), 2); }), "Illegal Layer config");
    EXPECT_EQ(error_of([&] { pdf_layer_config_info(ctx, doc.get(), 2, &info); }), "Invalid layer config number");
    EXPECT_THAT(messages_of([&] { open_with("/Configs 1"); }), HasSubstr("Ignoring Broken Optional Content"));
}

TEST_F(PdfLayers, TheListSwitchesLayersWithinItsRules)
{
    open_with("/D<</OFF[4 0 R]/Order[(Label) 3 0 R 1 0 R [4 0 R 5 0 R]]/RBGroups[[3 0 R 4 0 R]]/Locked[5 0 R]>>");
    // 1 0 R is not among the OCGs and gets no row. Objects 3 and 4 share a radio group, so their
    // boxes are round.
    EXPECT_EQ(ui(), "Label! (x)A >( )A >[x]É! ");
    for (const int entry : {0, 2, 3})
        pdf_toggle_layer_config_ui(ctx, doc.get(), entry);
    // Toggling the label and the locked row does nothing; turning on object 4 turns off object 3,
    // its radio partner.
    EXPECT_EQ(states(), "011");
    pdf_select_layer_config_ui(ctx, doc.get(), 1);
    EXPECT_EQ(states(), "101");
    pdf_deselect_layer_config_ui(ctx, doc.get(), 1);
    EXPECT_EQ(error_of([&] { pdf_toggle_layer_config_ui(ctx, doc.get(), 4); }), "Out of range UI entry toggled");

    pdf_set_layer_config_as_default(ctx, doc.get());
    // The list keeps its label, nesting and locks, although the dictionary printed below has lost
    // them.
    EXPECT_EQ(ui(), "Label! ( )A >( )A >[x]É! ");
    pdf_obj *config = pdf::catalog(ctx, doc.get(), PDF_NAME(OCProperties), PDF_NAME(D));
    pdf_sort_dict(ctx, config);
    EXPECT_EQ(print(config), "<</BaseState/OFF/Intent/View/ON[5 0 R]/Order[3 0 R 4 0 R 5 0 R]>>");
}

TEST_F(PdfLayers, VisibilityFollowsPoliciesUsageAndIntent)
{
    open_with("/D<</OFF[4 0 R 5 0 R]>>");
    // Object 3 is on, 4 and 5 are off. A missing P means AnyOn, no groups means shown, and VE wins
    // over OCGs.
    const std::pair<const char *, bool> cases[] = {
        {"/Type/OCMD/OCGs[3 0 R 4 0 R]", true},
        {"/Type/OCMD/OCGs 4 0 R/P/AnyOn", false},
        {"/Type/OCMD/OCGs[3 0 R 4 0 R]/P/AllOn", false},
        {"/Type/OCMD/OCGs[3 0 R 4 0 R]/P/AnyOff", true},
        {"/Type/OCMD/OCGs[3 0 R 4 0 R]/P/AllOff", false},
        {"/Type/OCMD/OCGs[4 0 R 5 0 R]/P/AllOff", true},
        {"/Type/OCMD/OCGs[]", true},
        {"/Type/OCMD/P/AllOff", true},
        {"/Type/OCMD/OCGs 4 0 R/VE[]", true},
        {"/Type/OCG/Usage<</View<</ViewState/OFF>>>>", false},
        {"/Type/OCG/Usage<</Print<</PrintState/OFF>>>>", true},
        {"/Type/OCG/Intent/Design", false},
        {"/Type/OCG/Intent[/Design/View]", true},
    };
    for (const auto &[entries, shown] : cases)
        EXPECT_EQ(is_shown("<<" + std::string{entries} + ">>"), shown) << entries;

    open_with("/D<</Intent[/Design]>>");
    EXPECT_TRUE(is_shown("<</Type/OCG/Intent/Design>>"));
    // Groups without an Intent count as View, which this configuration does not cover.
    EXPECT_EQ(states(), "000");
}

TEST_F(PdfLayers, DeepSharedAndCircularStructuresAreWalkedOnce)
{
    std::vector<std::string> memberships, orders;
    for (int i = 0; i < 1000; ++i) {
        // Each object names its successor twice and the last wraps round to object 6, so following
        // every path would take about 2 to the power of 1000 steps.
        const std::string next_twice = ref(6 + (i + 1) % 1000) + " " + ref(6 + (i + 1) % 1000);
        memberships.push_back("<</Type/OCMD/OCGs[" + next_twice + " 6 0 R]>>");
        orders.push_back("[3 0 R " + next_twice + " 6 0 R]");
    }
    open_with("/D<<>>", memberships);
    EXPECT_TRUE(is_shown("6 0 R"));
    open_with("/D<</Order 6 0 R>>", orders);
    // All 1000 arrays offer group 3, so 256 rows mean that the walk is cut short.
    EXPECT_EQ(pdf_count_layer_config_ui(ctx, doc.get()), 256);
}
