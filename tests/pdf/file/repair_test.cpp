/*
 * Tests the repair that rebuilds the cross-reference table by scanning a damaged file for objects.
 * Two helpers cause the damage: one misdirects startxref, so that the table is not found, and the
 * other spoils a single offset, so that the fault shows when that object is loaded. The tests then
 * check which definition of an object wins, how stream lengths, the trailer and the free list are
 * restored, and that edits made before a late repair are kept.
 */
#include "file_test.h"

using namespace kx::test;

namespace {

using PdfRepair = PdfFileTest;

std::string without_xref(const std::string &file)
{
    // The 0 becomes the offset that is read, and the old number is left behind it:
    // "startxref\n1234" turns into "startxref\n0 1234".
    return replaced(file, "startxref\n", "startxref\n0 ");
}

/// Makes the table's offset wrong for one object, so that the repair comes only when that is loaded.
std::string with_misplaced(const std::string &file, int num, const std::string &wrong_offset = "0000000009")
{
    // The leading newline keeps object 13 from matching a search for 3, and the 1 added steps over
    // it.
    const std::string offset = std::to_string(file.find("\n" + std::to_string(num) + " 0 obj") + 1);
    // Offsets are padded to ten digits, as 74 to 0000000074. A wrong offset of ten digits keeps
    // the file's length, so the other offsets stay right.
    return replaced(file, std::string(10 - offset.size(), '0') + offset + " 00000 n", wrong_offset + " 00000 n");
}

} // namespace

TEST_F(PdfRepair, DamagedFilesGiveTheSameDocument)
{
    const std::string classic = sample().build();
    const std::string streams = rewritten(classic, "--object-streams=generate");
    const std::pair<const char *, std::string> cases[] = {
        {"no startxref", without_xref(classic)},
        {"no trailer", classic.substr(0, classic.find("xref\n0"))},
        {"junk in front", "junk 1 0 obj (not this) endobj\n" + classic},
        {"junk between", replaced(classic, "\n5 0 obj", "\n) ( " + std::string(200, 'x') + " 5 0 obj")},
        {"one object misplaced", with_misplaced(classic, 3)},
        {"one object at offset 0", with_misplaced(classic, 3, "0000000000")},
        {"object streams", without_xref(streams)},
        {"impossible widths", replaced(streams, "/W [", "/W [9 ")},
    };
    for (const auto &test : cases) {
        // The summary is taken inside the check because a misplaced object may start the repair
        // only when it is loaded.
        const auto check = [&] { EXPECT_EQ(summary_of(open(test.second).get()), sample_summary) << test.first; };
        EXPECT_THAT(messages_of(check), HasSubstr("repairing PDF document")) << test.first;
    }
    EXPECT_EQ(error_of([&] { open("%PDF-1.4\nnothing").reset(); }), "no objects found");
    // Where the first object follows the header at once, offset 0 leads to it as well.
    EXPECT_EQ(summary_of(open(with_misplaced(classic, 1, "0000000000")).get()), sample_summary);
}

TEST_F(PdfRepair, TheDefinitionLaterInTheFileWins)
{
    PdfBuilder file;
    file.set(3, "<</Length 1/Old true>>stream\nold data\nendstream");
    file.set(4, "(plain)");
    file.set(5, "(plain)");
    // The object stream comes after the plain objects 4 and 5 and so replaces both. The update of
    // 5 comes later still and wins over the member, while the update of 3 turns a stream into a
    // string.
    add_object_stream(file, 4, {"(member)", "(member)"});
    const auto doc = open(without_xref(with_update(with_update(file.build(), 5, "(update)"), 3, "(update)")));
    EXPECT_EQ(print(doc.get(), 3) + print(doc.get(), 4) + print(doc.get(), 5), "(update)(member)(update)");
}

TEST_F(PdfRepair, FindsTheMembersOfObjectStreamsPastEveryObjectScanned)
{
    PdfBuilder file;
    file.set(PdfBuilder::catalog, "<</Type/Catalog/Pages 20 0 R>>");
    // With a string in its usual place, the page tree can be found only as member 20 of the object
    // stream.
    file.set(PdfBuilder::page_tree, "(not the page tree)");
    add_object_stream(file, 20,
                      {"<</Type/Pages/Kids[21 0 R]/Count 1>>", "<</Type/Page/Parent 20 0 R/MediaBox[0 0 30 40]>>"});
    const auto doc = open(without_xref(file.build()));
    ASSERT_EQ(pdf_count_pages(ctx, doc.get()), 1);
    EXPECT_EQ(print(pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc.get(), 0), PDF_NAME(MediaBox))), "[0 0 30 40]");
    // The highest number, 21, belongs to a member, so the table had to grow beyond the numbers
    // found by the scan.
    EXPECT_EQ(pdf_dict_get_int(ctx, pdf_trailer(ctx, doc.get()), PDF_NAME(Size)), 22);
}

TEST_F(PdfRepair, WrongLengthsAreMeasured)
{
    // Every position of the keyword across the end of a file stream's block.
    const TempFolder folder;
    for (size_t size = 3900; size < 3990; ++size) {
        // The data ends with the start of the keyword, so the search has to begin again inside
        // "endstreendstream". The keyword itself starts at offset 4045 for the first size and 4134
        // for the last, passing 4096 on the way.
        const std::string data = std::string(size, 'e') + "endstre";
        write_file(folder / "a.pdf", "%PDF-1.4\n" + std::string(100, ' ') + "3 0 obj<</Length 10>>stream\r\n" + data +
                                         "endstream endobj 4 0 obj<<>>stream\nto the end");
        const auto doc = own(pdf_open_document(ctx, (folder / "a.pdf").c_str()));
        pdf_clear_xref(ctx, doc.get());
        EXPECT_EQ(print(doc.get(), 3), "<</Length " + std::to_string(data.size()) + ">>");
        // Object 4 has no endstream, so its length runs to the end of the file: "to the end" has
        // 10 characters.
        EXPECT_EQ(print(doc.get(), 4), "<</Length 10>>");
    }
}

TEST_F(PdfRepair, RebuildsTheTrailerAndTheFreeList)
{
    const auto doc = open("%PDF-1.4 1 0 obj<<>>endobj 3 0 obj<<>>endobj 5 0 obj 1 endobj 300 0 obj<<>>endobj "
                          "<</Root 1 0 R>> <</Root 3 0 R/ID[(a)(b)]>> <</Root 9 0 R>>");
    // Of the roots, 3 wins over 1 because it comes later, and 9 is passed over as no such object
    // exists. The size is the highest number plus one.
    EXPECT_EQ(print(pdf_trailer(ctx, doc.get())), "<</Size 301/Root 3 0 R/ID[(a)(b)]>>");
    // The offset of a free entry is the number of the next free one. The list skips 1, 3 and 5,
    // and 299 closes it by pointing to 0.
    for (const auto &[num, next] : {std::pair{0, 2}, {2, 4}, {4, 6}, {299, 0}})
        EXPECT_EQ(pdf_get_xref_entry(ctx, doc.get(), num)->offset, next);
    EXPECT_EQ(print(doc.get(), 150), "null");
    EXPECT_EQ(pdf_get_xref_entry(ctx, doc.get(), 150)->gen, 1);
    EXPECT_EQ(error_of([&] { pdf_repair_xref(ctx, doc.get()); }), "Repair failed already - not trying again");
}

TEST_F(PdfRepair, EditsSurviveALateRepair)
{
    PdfBuilder file;
    for (const char *body : {"(misplaced)", "<</A 1>>", "(deleted)", "<</Held true>>"})
        file.add(body);
    const int stream = file.add_stream("", "old");
    const int members = add_object_stream(file, 20, {"<</B 1>>"});
    const auto doc = open(with_members(with_misplaced(file.build(), 3), 20, {members}));

    pdf_dict_put_int(ctx, parse("4 0 R", doc.get()).get(), PDF_NAME(A), 2);
    pdf_dict_put_int(ctx, parse("20 0 R", doc.get()).get(), PDF_NAME(B), 2);
    pdf_delete_object(ctx, doc.get(), 5);
    pdf_update_stream(ctx, doc.get(), parse(ref(stream), doc.get()).get(), buffer_of("new").get(), 0);
    const auto info = own(pdf_add_object(ctx, doc.get(), parse("<</Title(Added)>>", doc.get()).get()));
    pdf_dict_put(ctx, pdf_trailer(ctx, doc.get()), PDF_NAME(Info), info.get());
    // This is a borrowed pointer to an object that has been loaded but not changed. The repair
    // must keep this very object in the table.
    pdf_obj *held = pdf_resolve_indirect(ctx, parse("6 0 R", doc.get()).get());
    // The edits above have to come before the repair, or the test would show nothing about keeping
    // them.
    ASSERT_FALSE(doc->repaired_once);

    // Loading object 3 at its wrong offset is what sets off the repair.
    EXPECT_EQ(print(doc.get(), 3), "(misplaced)");
    // The change is made through the old pointer. It shows up below only if the document still
    // uses the same object and the clearing keeps it.
    pdf_dict_put_int(ctx, held, PDF_NAME(C), 3);
    pdf_clear_xref(ctx, doc.get());
    EXPECT_TRUE(doc->repaired_once);
    EXPECT_EQ(print(doc.get(), 4) + print(doc.get(), 20) + print(doc.get(), 5) + print(doc.get(), 6),
              "<</A 2>><</B 2>>null<</Held true/C 3>>");
    EXPECT_EQ(data_of(doc.get(), stream), "new");
    EXPECT_EQ(metadata(doc.get(), "info:Title"), "Added");
}
