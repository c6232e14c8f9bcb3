/*
 * Tests how the schema, entries and field values of a PDF portfolio are read and edited. The
 * fixture opens a small document whose schema has a tie in its order and whose name tree has an
 * empty branch. Its helpers flatten the state of that document into one string, so a test edits by
 * index and then compares the whole order. Indexes shift with each insertion or removal, so the
 * steps of a test depend on their order.
 */
#include "file_test.h"
#include "runtime/buffer.h"

using namespace kx::test;

namespace {

class PdfPortfolio : public PdfFileTest {
protected:
    PdfPortfolio()
    {
        PdfBuilder file;
        // Fields 1 and f share /O 2, so their order in the dictionary settles the tie. A missing
        // /V counts as visible and a missing /E as not editable.
        file.catalog_entries = "/Collection<</Schema<</Type/CollectionSchema/1<</O 2/N(Who)/Subtype/Number/E true>>"
                               "/s<</O 0/N(Size)/Subtype/Size>>/f<</O 2/N(File)/Subtype/F/V false>>>>>>"
                               "/Names<</EmbeddedFiles<</Kids[<</Limits[(b)(d)]/Kids[<</Limits[(b)(d)]/Names[(b)<</"
                               "F(b.txt)/CI<</1(Ann)>>>>"
                               "(d)<<>>]>>]>> <</Kids[<<>>]>> <</Limits[(m)(m)]/Names[(m)<<>>]>>]>>>>";
        doc = open(file);
    }

    std::string fields()
    {
        std::string text;
        for (int i = 0; i < pdf_count_portfolio_schema(ctx, doc.get()); ++i) {
            pdf_portfolio_schema info;
            pdf_portfolio_schema_info(ctx, doc.get(), i, &info);
            text +=
                print(info.name) + std::to_string(info.type) + (info.visible ? "v" : "") + (info.editable ? "e" : "");
        }
        return text;
    }

    std::string names()
    {
        std::string text;
        for (int i = 0; i < pdf_count_portfolio_entries(ctx, doc.get()); ++i)
            text += pdf::string_of(ctx, pdf_portfolio_entry_name(ctx, doc.get(), i));
        return text;
    }

    int add(const char *name)
    {
        // The 1 after the name is its length, so callers must pass names of one character.
        return pdf_add_portfolio_entry(ctx, doc.get(), name, 1, "about", 5, "f", 1, "uf", 2, buffer_of("data").get());
    }

    kx::Ref<pdf_document> doc;
};

} // namespace

TEST_F(PdfPortfolio, EditsOfTheSchemaReachTheDocument)
{
    EXPECT_EQ(fields(), "(Size)1v(Who)8ve(File)7");
    // Position 5 is past the end and means last, giving Who, File, Size. Index 1 is then File, the
    // new field goes in before it, and deleting index 0 removes Who.
    pdf_reorder_portfolio_schema(ctx, doc.get(), 0, 5);
    pdf_rename_portfolio_schema(ctx, doc.get(), 1, "Name", 4);
    const pdf_portfolio_schema added{PDF_FIELD_KIND_D, 1, 0, parse("(When)").release()};
    pdf_add_portfolio_schema(ctx, doc.get(), 1, &added);
    pdf_delete_portfolio_schema(ctx, doc.get(), 0);
    EXPECT_EQ(fields(), "(When)3v(Name)7(Size)1v");
    // Without the list, the fields have to be read from the document again, so equal text shows
    // that the edits were written there.
    pdf_drop_portfolio_schema_list(ctx, doc.get());
    EXPECT_EQ(fields(), "(When)3v(Name)7(Size)1v");
    EXPECT_TRUE(pdf_dict_getp(ctx, pdf::catalog(ctx, doc.get()), "Collection/Schema/2"));
    // Entry 2 is b, whose value (Ann) went away with the deleted field.
    EXPECT_EQ(print(pdf_portfolio_entry_obj(ctx, doc.get(), 2)), "<</F(b.txt)/CI<<>>>>");
    EXPECT_EQ(error_of([&] { pdf_delete_portfolio_schema(ctx, doc.get(), 3); }),
              "entry out of range in pdf_delete_portfolio_schema");
}

TEST_F(PdfPortfolio, NewEntriesGoInOrderAndCanBeFoundByName)
{
    EXPECT_EQ(names(), "mdb");
    // The tree began with three kids. The middle one holds no names and is gone once the entries
    // have been listed.
    EXPECT_EQ(pdf_array_len(ctx, pdf_dict_getp(ctx, pdf::catalog(ctx, doc.get()), "Names/EmbeddedFiles/Kids")), 2);
    // These names fall before the first leaf, inside it, after the last and between the two.
    for (const char *name : {"a", "c", "z", "e"}) {
        const int entry = add(name);
        pdf_obj *file_spec = pdf_lookup_name(ctx, doc.get(), PDF_NAME(EmbeddedFiles), pdf::new_string(ctx, name).get());
        ASSERT_TRUE(file_spec) << name;
        EXPECT_EQ(pdf_portfolio_entry_obj(ctx, doc.get(), entry), file_spec);
    }
    EXPECT_EQ(names(), "zmedcba");
    EXPECT_EQ(kx::text_of(own(pdf_portfolio_entry(ctx, doc.get(), 0)).get()), "data");
    EXPECT_EQ(pdf_portfolio_entry_obj(ctx, doc.get(), 7), nullptr);
}

TEST_F(PdfPortfolio, ValuesLiveWhereTheTypeOfTheirFieldSays)
{
    const auto value = [&](int entry, int field) {
        return print(pdf_portfolio_entry_info(ctx, doc.get(), entry, field));
    };
    const auto set = [&](int entry, int field) {
        pdf_set_portfolio_entry_info(ctx, doc.get(), entry, field, parse("(new)").get());
    };
    add("z");
    // Entry 0 is the new z and entry 3 is b. The size is that of the data, /UF is preferred to /F,
    // and b has just /F to offer.
    EXPECT_EQ(value(0, 0) + value(0, 2) + value(3, 1) + value(3, 2), "4(uf)(Ann)(b.txt)");
    set(1, 1);
    set(1, 2);
    EXPECT_EQ(print(pdf_portfolio_entry_obj(ctx, doc.get(), 1)), "<</CI<</1(new)>>/UF(new)/F(new)>>");
    EXPECT_EQ(error_of([&] { set(0, 0); }), "Can't set size!");
    EXPECT_EQ(error_of([&] { set(0, 3); }), "schema_entry out of range");
    EXPECT_EQ(error_of([&] { set(4, 1); }), "Can't set info on non existent portfolio entry");
}

TEST_F(PdfPortfolio, AnyDocumentCanTakeEntriesButOnlyOneWithASchemaFields)
{
    doc = own(pdf_create_document(ctx));
    EXPECT_EQ(add("a"), 0);
    EXPECT_EQ(names(), "a");
    const pdf_portfolio_schema added{PDF_FIELD_KIND_S, 1, 0, parse("(Name)").release()};
    EXPECT_EQ(error_of([&] { pdf_add_portfolio_schema(ctx, doc.get(), 0, &added); }), "not a dict (null)");
    EXPECT_EQ(fields(), "");
}
