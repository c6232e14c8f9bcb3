/*
 * Edits documents in memory and checks which section of the cross-reference table holds each
 * object afterwards. Several tests set `base_section` to 1 for a while, which hides the newest
 * section and shows the state beneath it. The rest covers what may be dropped from the cache, who
 * owns signers and table entries, and how objects are copied between documents. Object numbers are
 * written out, counting on the builder to use 1 and 2 itself and to give 3 to the first added
 * object.
 */
#include "file_test.h"

using namespace kx::test;

namespace {

using PdfEditing = PdfFileTest;

// Counts the references that the library takes and returns. Dropping never deletes, since the
// signer lives on the test's stack.
struct CountedSigner : pdf_digest_signer {
    CountedSigner() : pdf_digest_signer{keep_signer, drop_signer} {}

    static pdf_digest_signer *keep_signer(pdf_digest_signer *signer)
    {
        ++static_cast<CountedSigner *>(signer)->refs;
        return signer;
    }

    static void drop_signer(pdf_digest_signer *signer) { --static_cast<CountedSigner *>(signer)->refs; }

    // Starts at 0, not 1: the test's own hold is not counted, so 0 means that the library has let
    // go.
    int refs = 0;
};

} // namespace

TEST_F(PdfEditing, ANewDocumentHasACatalogAndNoPages)
{
    const auto doc = own(pdf_create_document(ctx));
    EXPECT_EQ(print(pdf_trailer(ctx, doc.get())), "<</Size 3/Root 1 0 R>>");
    EXPECT_EQ(print(doc.get(), 1) + print(doc.get(), 2), "<</Type/Catalog/Pages 2 0 R>><</Type/Pages/Count 0/Kids[]>>");
    EXPECT_EQ(pdf_count_objects(ctx, doc.get()), 3);
    // Entry 3 is one past the last object. Its lookup comes before the length check, which expects
    // 4 entries where 3 objects were counted.
    EXPECT_EQ(pdf_get_xref_entry(ctx, doc.get(), 3)->type, PDF_XREF_UNSET);
    EXPECT_EQ(pdf_xref_len(ctx, doc.get()), 4);
    EXPECT_EQ(error_of([&] { pdf_get_xref_entry(ctx, doc.get(), -1); }), "Negative object number requested");
    EXPECT_EQ(error_of([&] { pdf_get_xref_entry(ctx, doc.get(), 1 << 30); }),
              "object number out of range (1073741824)");
}

TEST_F(PdfEditing, AnEditAnywhereInsideAnObjectMovesItToTheIncrementalSection)
{
    PdfBuilder file;
    file.set(3, "<</A[<<>>]>>");
    const auto doc = open(file);
    // The inner dictionary is two levels down in object 3 and has no number of its own, so the
    // edit has to find the object around it.
    pdf_obj *inner = pdf_array_get(ctx, pdf_dict_get(ctx, parse("3 0 R", doc.get()).get(), PDF_NAME(A)), 0);
    pdf_dict_put_int(ctx, inner, PDF_NAME(B), 1);
    pdf_finish_edit(doc.get()); // The edit is in place already, and stays where it is.
    EXPECT_TRUE(pdf_xref_is_incremental(ctx, doc.get(), 3));
    EXPECT_FALSE(pdf_xref_is_incremental(ctx, doc.get(), 1));

    // Without the newest section the old value must reappear without /B, which shows that the edit
    // did not reach into the original.
    const kx::ScopedValue older_state{doc->base_section, 1};
    EXPECT_EQ(print(doc.get(), 3), "<</A[<<>>]>>");
}

TEST_F(PdfEditing, UpdatingAndDeletingKeepTrackOfTheGeneration)
{
    PdfBuilder file;
    file.set(3, "(a)");
    file.set(4, "(b)");
    // Each call changes the last matching row: first that of object 4, to 65535, then that of
    // object 3, to 7.
    const auto doc = open(replaced(replaced(file.build(), "00000 n", "65535 n"), "00000 n", "00007 n"));
    pdf_update_object(ctx, doc.get(), 3, parse("(new)").get());
    // Stores the object that is already there, which must not be freed before it is kept.
    pdf_update_object(ctx, doc.get(), 3, pdf_cache_object(ctx, doc.get(), 3)->obj);
    pdf_update_object(ctx, doc.get(), 4, nullptr);
    EXPECT_EQ(print(doc.get(), 3) + print(doc.get(), 4), "(new)null");
    EXPECT_EQ(pdf_get_xref_entry(ctx, doc.get(), 3)->gen, 7);
    // Deleting raises the generation, and 65535 is the highest there is, so it ends at 0.
    EXPECT_EQ(pdf_get_xref_entry(ctx, doc.get(), 4)->gen, 0);
    EXPECT_THAT(messages_of([&] { pdf_delete_object(ctx, doc.get(), 5); }), HasSubstr("object out of range (5 0 R)"));
}

TEST_F(PdfEditing, ClearingTheCacheDropsOnlyWhatCanBeReadAgain)
{
    PdfBuilder file;
    // These become objects 3 to 6: one cached before the mark, one after it, one held by the test
    // and one edited.
    for (int i = 0; i < 4; ++i)
        file.add("[1]");
    for (const std::string &bytes : {file.build(), replaced(file.build(), "startxref", "repaired")}) {
        const auto doc = open(bytes);
        const auto is_cached = [&](int num) { return pdf_get_xref_entry(ctx, doc.get(), num)->obj != nullptr; };
        pdf_clear_xref(ctx, doc.get());
        pdf_cache_object(ctx, doc.get(), 3);
        pdf_mark_xref(ctx, doc.get());
        pdf_cache_object(ctx, doc.get(), 4);
        const auto held = own(pdf_load_object(ctx, doc.get(), 5));
        // Objects 6 and `added` now differ from the file or are not in it, so dropping them would
        // lose data. Both must survive the two clearings.
        pdf_array_push_int(ctx, parse("6 0 R", doc.get()).get(), 2);
        const auto added = own(pdf_add_new_array(ctx, doc.get(), 0));

        // Object 3 was cached before the mark and stays, 4 came after it and goes, and 5 stays
        // because `held` still refers to it.
        pdf_clear_xref_to_mark(ctx, doc.get());
        EXPECT_THAT((std::array{is_cached(3), is_cached(4), is_cached(5)}), ElementsAre(true, false, true));
        pdf_clear_xref(ctx, doc.get());
        EXPECT_FALSE(is_cached(3));
        EXPECT_EQ(print(doc.get(), 6) + print(doc.get(), pdf_to_num(ctx, added.get())), "[1 2][]");
    }
}

TEST_F(PdfEditing, ASectionAwaitingItsSignatureIsNotChangedByLaterEdits)
{
    // Declared outside the block so that it outlives the document, which gives back its reference
    // only when it is dropped.
    CountedSigner signer;
    {
        const auto doc = open(PdfBuilder{});
        const auto stream = own(pdf_add_stream(ctx, doc.get(), buffer_of("signed").get(), nullptr, 0));
        const int num = pdf_to_num(ctx, stream.get());
        pdf_xref_store_unsaved_signature(ctx, doc.get(), stream.get(), &signer);
        // The signature's section is closed to changes, so this update has to open a second one.
        pdf_update_stream(ctx, doc.get(), stream.get(), buffer_of("afterwards").get(), 0);
        EXPECT_TRUE(pdf_xref_obj_is_unsaved_signature(doc.get(), stream.get()));
        EXPECT_EQ(doc->incremental_count, 2);
        EXPECT_EQ(print(doc.get(), num) + data_of(doc.get(), num), "<</Length 10>>afterwards");

        // Hiding the newest section shows the one awaiting its signature, with both its dictionary
        // and its data unchanged.
        const kx::ScopedValue older_state{doc->base_section, 1};
        EXPECT_EQ(print(doc.get(), num) + data_of(doc.get(), num), "<</Length 6>>signed");
        EXPECT_EQ(signer.refs, 1);
    }
    EXPECT_EQ(signer.refs, 0);
}

TEST_F(PdfEditing, AReplacedCrossReferenceKeepsTheTrailerAndItsObjects)
{
    const auto doc = open(sample());
    auto *entries = kx::allocate_zeroed<pdf_xref_entry>(ctx, 2);
    entries[1] = *pdf_cache_object(ctx, doc.get(), 3);
    // Copying the entry copies the pointer without counting it, and the old table still holds its
    // own reference.
    pdf_keep_obj(ctx, entries[1].obj);
    pdf_replace_xref(ctx, doc.get(), entries, 2);
    pdf_clear_xref(ctx, doc.get());
    EXPECT_EQ(pdf_count_objects(ctx, doc.get()), 2);
    // The trailer still names object 1 as its root, and entry 1 is now the font that was object 3,
    // so the catalog lookup finds a font.
    EXPECT_STREQ(pdf_dict_get_name(ctx, pdf::catalog(ctx, doc.get()), PDF_NAME(BaseFont)), "Courier");
}

TEST_F(PdfEditing, GraftingCopiesEachObjectOnceInTheOrderMet)
{
    PdfBuilder file;
    file.set(3, "<</A[5 0 R 4 0 R]/Self 3 0 R>>");
    file.set_stream(4, "/Filter/ASCIIHexDecode", "6869>");
    file.set(5, "[6 0 R 4 0 R]");
    file.set(6, "(leaf)");
    const auto source = open(file);
    const auto doc = own(pdf_create_document(ctx));
    const auto map = own(pdf_new_graft_map(ctx, doc.get()));
    // Parsing against `from` ties the references in the text to that document, and the shared map
    // remembers what was copied by earlier calls.
    const auto graft = [&](const char *text, pdf_document *from) {
        return print(own(pdf_graft_mapped_object(ctx, map.get(), parse(text, from).get())).get());
    };

    EXPECT_EQ(graft("3 0 R", source.get()), "3 0 R");
    EXPECT_EQ(graft("[6 0 R 1]", source.get()), "[5 0 R 1]");
    // Objects are numbered depth first from 3: source 3, 5, 6 and 4 become 3, 4, 5 and 6. The
    // reference of object 3 to itself ends because it is mapped before its contents are copied.
    EXPECT_EQ(print(doc.get(), 3) + print(doc.get(), 4), "<</A[4 0 R 6 0 R]/Self 3 0 R>>[5 0 R 6 0 R]");
    // The stream is copied still encoded, five bytes with its filter, and decodes to "hi".
    EXPECT_EQ(print(doc.get(), 6) + data_of(doc.get(), 6), "<</Length 5/Filter/ASCIIHexDecode>>hi");
    EXPECT_EQ(pdf_count_objects(ctx, doc.get()), 7);
    // The second document comes from the same bytes, but the map belongs to the document it was
    // first used with.
    EXPECT_EQ(error_of([&] { graft("1 0 R", open(file).get()); }),
              "grafted objects must all belong to the same source document");

    // A failed graft must not leave the catalog mapped to an object that was never filled.
    EXPECT_EQ(error_of([&] { graft("[1 0 R 99 0 R]", source.get()); }), "source object number out of range");
    EXPECT_THAT(print(doc.get(), std::stoi(graft("1 0 R", source.get()))), HasSubstr("Catalog"));
}

TEST_F(PdfEditing, GraftingFollowsLongChainsAndSurvivesRunningOutOfMemory)
{
    PdfBuilder file;
    // Objects 3 to 50002 each point to the next and 50003 is null. A copy that called itself for
    // each link would go 50000 calls deep.
    for (int i = 0; i < 50000; ++i)
        file.add("<</Next " + ref(file.next_number() + 1) + ">>");
    file.add("null");
    const auto chain = open(file);
    const auto doc = own(pdf_create_document(ctx));
    own(pdf_graft_object(ctx, doc.get(), parse("3 0 R", chain.get()).get())).reset();
    // Three entries of the new document plus 50001 copies.
    EXPECT_EQ(pdf_count_objects(ctx, doc.get()), 50004);

    const auto source = open(sample());
    // The target is created anew in each run, while the source is shared and must stay usable
    // after a failed one.
    fail_each_allocation([&] {
        own(pdf_graft_object(ctx, own(pdf_create_document(ctx)).get(), pdf::catalog(ctx, source.get()))).reset();
    });
}
