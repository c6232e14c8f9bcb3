/*
 * Tests opening intact, slightly wrong and badly damaged PDF files. Files are put together as
 * strings, usually from a builder or the shared sample, then altered and opened. What can be read
 * is compared with the expected text, and the collected messages tell whether the reader stayed
 * silent, warned or fell back to a repair. The later tests put limits on recursion, memory and
 * failing allocations, and end with random damage.
 */
#include "file_test.h"

#include <random>

using namespace kx::test;

using PdfReading = PdfFileTest;

TEST_F(PdfReading, EveryKindOfCrossReferenceGivesTheSameDocument)
{
    const std::string classic = sample().build();
    std::string short_rows = classic;
    // A classic row has 20 bytes and ends in a space and a newline. Without the space it has 19,
    // so rows cannot be found by multiplying by 20.
    while (short_rows.find(" \n") != std::string::npos)
        short_rows = replaced(short_rows, " \n", "\n");
    const std::pair<const char *, std::string> forms[] = {
        {"classic", classic},
        {"short rows", short_rows},
        {"streams", rewritten(classic, "--object-streams=generate")},
        {"linearized", rewritten(classic, "--linearize")},
        {"linearized streams", rewritten(classic, "--linearize --object-streams=generate")},
    };
    for (const auto &form : forms) {
        const auto check = [&] { EXPECT_EQ(summary_of(open(form.second).get()), sample_summary) << form.first; };
        // An equal summary is not enough, since a repair could give one too. No message may appear
        // at all.
        EXPECT_THAT(messages_of(check), IsEmpty()) << form.first;
    }
}

TEST_F(PdfReading, OpensFilesThroughTheRegisteredHandler)
{
    const TempFolder folder;
    write_file(folder / "a.pdf", sample().build());
    kx_register_document_handler(ctx, &pdf_document_handler);
    const auto doc = own(kx_open_document(ctx, (folder / "a.pdf").c_str()));
    const auto page = own(kx_load_page(ctx, doc.get(), 2));
    EXPECT_EQ(kx_count_pages(ctx, doc.get()), 3);
    EXPECT_EQ(pdf_page_from_kx_page(ctx, page.get())->doc, pdf_specifics(ctx, doc.get()));
    // A bare kx_document is not a PDF, so the result must be null and not a wrongly cast pointer.
    EXPECT_EQ(pdf_specifics(ctx, own(kx_new_document_of_size(ctx, sizeof(kx_document))).get()), nullptr);
}

TEST_F(PdfReading, AStreamThatCannotSeekIsRefusedAtOnce)
{
    const auto file = buffer_of(sample().build());
    const auto stream = own(kx_open_buffer(ctx, file.get()));
    // The bytes are intact, so the missing seek function is the sole reason for the refusal.
    stream->seek = nullptr;
    const std::string refused = "cannot open a PDF from a stream that cannot seek";
    // Nothing is read, and so nothing is repaired.
    EXPECT_EQ(messages_of([&] { pdf_open_document_with_stream(ctx, stream.get()); }), "error: " + refused + "\n");
    kx_register_document_handler(ctx, &pdf_document_handler);
    for (const char *magic : {"application/pdf", "a.pdf", "unknown"})
        EXPECT_EQ(error_of([&] { kx_drop_document(ctx, kx_open_document_with_stream(ctx, magic, stream.get())); }),
                  refused)
            << magic;
}

TEST_F(PdfReading, TheVersionComesFromTheHeaderOrALaterOneFromTheCatalog)
{
    // The version in the catalog counts when it is later than the header's: 1.7 replaces 1.4, but
    // 1.3 does not.
    const std::array<const char *, 3> cases[] = {
        {"%PDF-2.0", "", "PDF 2.0"}, {"%PDF-1.4", "/Version/1.7", "PDF 1.7"}, {"%PDF-1.4", "/Version/1.3", "PDF 1.4"}};
    PdfBuilder file;
    for (const auto [header, catalog, format] : cases) {
        file.header = header;
        file.catalog_entries = catalog;
        EXPECT_EQ(metadata(open(file).get(), "format"), format);
    }
    // An unknown version is reported, yet the file still opens and its metadata can be read.
    file.header = "%PDF-1.8";
    EXPECT_THAT(messages_of([&] { open(file).reset(); }), HasSubstr("unknown PDF version: 1.8"));
    EXPECT_EQ(metadata(open(file).get(), "encryption"), "None");
    EXPECT_EQ(metadata(open(file).get(), "info:Title"), "(none)");
}

TEST_F(PdfReading, TheNewestEntryWinsEvenWhenItIsFree)
{
    PdfBuilder file;
    for (const char *body : {"(old)", "(deleted)", "(kept)"})
        file.add(body);
    // The builder numbers these bodies 3, 4 and 5. Object 3 is updated twice around an update that
    // frees 4, so a reader that skipped free entries would bring "(deleted)" back.
    const auto doc = open(with_update(with_update(with_update(file.build(), 3, "(newer)"), 4, ""), 3, "(newest)"));
    EXPECT_EQ(print(doc.get(), 3) + print(doc.get(), 4) + print(doc.get(), 5), "(newest)null(kept)");
    EXPECT_FALSE(doc->repaired_once);
}

TEST_F(PdfReading, InAHybridFileTheTableComesBeforeItsStream)
{
    PdfBuilder file;
    const int stream = add_object_stream(file, 10, {"(hidden)", "(overruled)"});
    const std::string plain = file.build();
    // The closing startxref leads back to the plain table, which leaves /XRefStm as the way to the
    // stream. That stream starts where the plain file ended, at plain.size().
    const std::string hybrid = with_members(plain, 10, {stream, stream}) + "startxref " + startxref_of(plain) + "\n";
    const auto doc = open(with_update(hybrid, 11, "(table)", "/XRefStm " + std::to_string(plain.size())));
    // Object 10 is listed in the stream alone. Object 11 is in both places, and the table wins
    // over "(overruled)".
    EXPECT_EQ(print(doc.get(), 10) + print(doc.get(), 11), "(hidden)(table)");
    EXPECT_FALSE(doc->repaired_once);
}

TEST_F(PdfReading, SlightlyWrongTablesAreReadWithAWarning)
{
    const std::string file = sample().build();
    // The first case pulls the first row up onto the line of the subsection header, the second
    // declares fewer objects than the table lists, and the third makes the table its own
    // predecessor.
    const std::pair<std::string, const char *> cases[] = {
        {replaced(file, "\n0000000000 65535", " 0000000000 65535"), "broken xref subsection. proceeding"},
        {replaced(file, "/Size", "/Size 2/Was"), "broken xref subsection, proceeding"},
        {replaced(file, "/Size", "/Prev " + startxref_of(file) + "/Size"), "ignoring xref section recursion"},
    };
    for (const auto &test : cases) {
        const std::string messages =
            messages_of([&] { EXPECT_EQ(summary_of(open(test.first).get()), sample_summary); });
        EXPECT_THAT(messages, HasSubstr(test.second));
        // These faults must be dealt with while reading the table, without falling back to a
        // repair.
        EXPECT_THAT(messages, Not(HasSubstr("repair")));
    }
}

TEST_F(PdfReading, CrossReferenceStreamsWithImpossibleWidthsAreRepaired)
{
    const std::string streams = rewritten(sample().build(), "--object-streams=generate");
    const size_t w = streams.find("/W [");
    ASSERT_NE(w, std::string::npos);
    // Cuts out the whole array, from "/W [" up to and including the bracket that closes it.
    const std::string widths = streams.substr(w, streams.find(']', w) + 1 - w);
    // The widths are too large for an offset, add up to nothing, or are close to the largest
    // 32-bit integer, where adding them up could overflow.
    for (const auto &[spoiled, message] : {std::pair{"/W [ 1 9 1 ]", "offset field is too wide (9)"},
                                           {"/W [ 0 0 0 ]", "rows are empty"},
                                           {"/W [ 1 2147483647 1 ]", "offset field is too wide"}}) {
        const std::string file = replaced(streams, widths, spoiled);
        const std::string messages = messages_of([&] {
            const auto doc = open(file);
            EXPECT_EQ(summary_of(doc.get()), sample_summary) << spoiled;
            EXPECT_TRUE(doc->repaired_once) << spoiled;
        });
        EXPECT_THAT(messages, HasSubstr(message));
    }
}

TEST_F(PdfReading, MembersOfAnObjectStreamMayBeOutOfOrderOrBroken)
{
    PdfBuilder file;
    // The header is 20 characters long, hence /First 20. Offset 8 is "(a)" for object 10, offset 4
    // is "]]]" for 11 and offset 0 is "(c)" for 12. Number 99 is outside the table and is skipped.
    const int stream = file.add_stream("/Type/ObjStm/N 4/First 20", "10 8 99 0 11 4 12 0 (c) ]]] (a)");
    const auto doc = open(with_members(file.build(), 10, {stream, stream, stream, stream}));
    EXPECT_THAT(messages_of([&] { EXPECT_EQ(print(doc.get(), 10), "(a)"); }), HasSubstr("out of range, skipping"));
    EXPECT_EQ(print(doc.get(), 12), "(c)");
    EXPECT_EQ(error_of([&] { print(doc.get(), 11); }), "unknown token in object stream");
    // The table places object 13 in this stream, but the stream's header does not list it.
    EXPECT_EQ(error_of([&] { print(doc.get(), 13); }), "cannot load object stream containing object (13 0 R)");
}

TEST_F(PdfReading, ObjectStreamsThatNeedEachOtherComeToAnEnd)
{
    constexpr int first_member = 1000;
    PdfBuilder file;
    std::vector<int> streams;
    for (int i = 0; i < 500; ++i) {
        // Member 1000 + i lies in stream i, whose own /N, /First and /Filter are held by the next
        // stream. The modulo closes the ring: stream 499 needs member 1000 in stream 0. The lookup
        // has to notice this and give null.
        const std::string next = ref(first_member + (i + 1) % 500);
        streams.push_back(file.add_stream("/Type/ObjStm/N " + next + "/First " + next + "/Filter " + next, "0 0 1"));
    }
    const auto doc = open(with_members(file.build(), first_member, streams));
    EXPECT_THAT(messages_of([&] { EXPECT_TRUE(pdf_is_null(ctx, parse(ref(first_member), doc.get()).get())); }),
                HasSubstr("recursive object stream lookup"));
}

TEST_F(PdfReading, ReferencesAreFollowedNineDeep)
{
    PdfBuilder file;
    // Objects 3 to 11 each refer to the next, and 12 holds 42. From "4 0 R" that makes nine
    // references, and from "3 0 R" ten, which is one too many.
    for (int num = 3; num < 12; ++num)
        file.add(ref(num + 1));
    file.add("42");
    const auto doc = open(file);
    EXPECT_EQ(pdf_to_int(ctx, parse("4 0 R", doc.get()).get()), 42);
    for (const auto &test : {std::pair{"3 0 R", "too many indirections"},
                             {"0 0 R", "invalid indirect reference"},
                             {"13 0 R", "object out of range (13 0 R); xref size 13"}}) {
        EXPECT_THAT(messages_of([&] { EXPECT_TRUE(pdf_is_null(ctx, parse(test.first, doc.get()).get())); }),
                    HasSubstr(test.second));
    }
}

TEST_F(PdfReading, AHugeObjectNumberCostsLittleMemory)
{
    // No single block may exceed 40 MiB, so a very large table in one piece cannot pass.
    allocator.limit_block_size(40 << 20);
    const std::string file = with_update(sample().build(), PDF_XREF_NUM_LIMIT, "(far)");
    // The second form spoils the number after startxref, so the far object has to be found by a
    // repair.
    for (const std::string &bytes : {file, replaced(file, "startxref\n", "startxref\nx")}) {
        const auto doc = open(bytes);
        EXPECT_EQ(print(doc.get(), PDF_XREF_NUM_LIMIT), "(far)");
        EXPECT_LT(allocator.live_blocks(), 2000u);
        // The highest number allowed is taken, which leaves none for a new object.
        EXPECT_EQ(error_of([&] { pdf_create_object(ctx, doc.get()); }), "too many objects stored in pdf");
    }
}

TEST_F(PdfReading, SurvivesRunningOutOfMemory)
{
    const std::string classic = sample().build();
    // The files lead through decryption and object streams, through a repair, and through a stray
    // "0 0 obj" placed where object 3 should begin, which moves the rest by 10 bytes.
    for (const std::string &file :
         {rewritten(classic, "--object-streams=generate --encrypt '' owner 128 --use-aes=y --"),
          replaced(classic, "startxref", "damaged"), replaced(classic, "\n3 0 obj", "\n\n\n0 0 obj 3 0 obj")}) {
        fail_each_allocation([&] {
            const auto doc = open(file);
            // An edit is included so that allocations made for changes fail too, not just those
            // made for reading.
            pdf_dict_put_int(ctx, pdf::catalog(ctx, doc.get()), PDF_NAME(A), 1);
            summary_of(doc.get());
        });
    }
}

TEST_F(PdfReading, SurvivesRandomDamage)
{
    // The default seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 random;
    const std::string classic = sample().build();
    for (const std::string &intact : {classic, rewritten(classic, "--object-streams=generate --compress-streams=n")}) {
        for (int i = 0; i < 500; ++i) {
            std::string file = intact;
            // Bytes are copied from elsewhere in the file, so digits and delimiters turn up in
            // wrong places more often than with arbitrary values. Errors are accepted, and the
            // test is that the process survives.
            for (int hits = 0; hits < 4; ++hits)
                file[random() % file.size()] = file[random() % file.size()];
            error_of([&] { summary_of(open(file).get()); });
        }
    }
}
