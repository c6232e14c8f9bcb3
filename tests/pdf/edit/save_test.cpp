/*
 * Checks that a PDF document written to memory, to a file or through a pipe opens again with its
 * content kept, and that a refused or failed save leaves its target as it was. A test builds a
 * small PDF, opens it, changes it where needed, saves it with an option string, and judges the
 * bytes by reopening them or running qpdf on them. PdfSave writes to a buffer, while PdfSaveFile
 * adds a temporary folder whose file is both the document's source and the usual target. An
 * incremental save of an unchanged document writes nothing, so tests of appending change an object
 * or the catalog first. TestSigner records the digest it makes, so that it can be compared with
 * one taken from the saved file.
 */
#include "../file/file_test.h"
#include "helpers/child.h"
#include "helpers/threads.h"
#include "runtime/buffer.h"

#include <cstring>
#include <sstream>
#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace kx::test;

namespace {

// Saves to memory and asks qpdf for a second opinion, so that a mistake shared by this library's
// writer and reader does not go unseen.
class PdfSave : public PdfFileTest {
protected:
    // Returns the written file as a string. An error thrown by the write passes through to the
    // caller, which is how tests use this with error_of.
    std::string saved(pdf_document *doc, const char *options)
    {
        pdf_write_options opts;
        pdf_parse_write_options(ctx, &opts, options);
        const auto buffer = own(kx_new_buffer(ctx, 0));
        const auto out = own(kx_new_output_with_buffer(ctx, buffer.get()));
        pdf_write_document(ctx, doc, out.get(), &opts);
        // The output is closed before the buffer is read, so that whatever closing still writes is
        // part of the result.
        kx_close_output(ctx, out.get());
        return std::string{kx::text_of(buffer.get())};
    }

    /// What qpdf finds wrong with a file; empty when it finds nothing.
    static std::string qpdf_check(const std::string &file, bool allow_warnings = false)
    {
        // Each check gets a folder of its own, so the fixed name saved.pdf cannot clash with
        // another check's.
        const TempFolder folder;
        write_file(folder / "saved.pdf", file);
        const CommandResult result = folder.run("qpdf --check saved.pdf");
        // qpdf exits with 3 when it has warnings but no errors. By default that counts as a
        // failure too, so its output is returned and shows up in the failed expectation.
        return result.status == 0 || (allow_warnings && result.status == 3) ? "" : result.output;
    }
};

} // namespace

// Runs three kinds of source file through six option strings, 18 saves in all, and compares the
// summary of the reopened result with that of the sample.
TEST_F(PdfSave, EveryKindOfSaveKeepsWhatCanBeSeen)
{
    // The sources differ in how objects are stored and encrypted: plain, in object streams with
    // 128-bit AES, and in object streams with a 40-bit key, which qpdf writes only when told to
    // allow weak encryption. The user password is empty, so they open without one.
    const std::string files[] = {
        sample().build(),
        rewritten(sample().build(), "--object-streams=generate --encrypt '' owner 128 --use-aes=y --"),
        rewritten(sample().build(), "--allow-weak-crypto --object-streams=generate --encrypt '' owner 40 --"),
    };
    for (const std::string &original : files) {
        for (const char *options : {"", "garbage=4,compress", "decompress,pretty", "garbage=2,linearize",
                                    "ascii,compress", "garbage=3,linearize,ascii,compress"}) {
            SCOPED_TRACE(options);
            // The original is opened anew for each option string, so nothing that one save does to
            // its document can carry over to the next.
            const std::string file = saved(open(original).get(), options);
            EXPECT_EQ(qpdf_check(file), "");
            EXPECT_EQ(summary_of(open(file).get()), sample_summary);
        }
    }
}

// Three files are built to put objects in different parts of a linearized file: one that opens
// with its outline, one with objects private to a page, shared or reached in odd ways, and one
// with a nested page tree.
TEST_F(PdfSave, LinearizedFilesHaveHintTablesThatAgreeWithThem)
{
    // qpdf works the hint tables out from the file again, and warns of every difference.
    PdfBuilder shown_outline = sample();
    // With this page mode a viewer shows the outline on opening, and a linearized file then keeps
    // the outline's objects with those of the first page instead of in the later parts.
    shown_outline.catalog_entries += "/PageMode/UseOutlines";

    PdfBuilder parts;
    // Pages two and three use this font and page one does not, so it belongs among the shared
    // objects; the next font is used by page one alone.
    const int shared_font = parts.add("<</Type/Font/Subtype/Type1/BaseFont/Courier>>");
    const int own_font = parts.add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    const int thumbnail = parts.add_stream("/Width 1/Height 1/ColorSpace/DeviceGray/BitsPerComponent 8", "\x80");
    // The widget is reached both from the first page's annotations and from the form fields of the
    // catalog, so two paths compete for where it is placed.
    const int widget = parts.add("<</Type/Annot/Subtype/Widget/FT/Tx/T(name)/Rect[0 0 10 10]>>");
    // It has the type of a page but hangs from a page's properties and is missing from the page
    // tree, so going by the type alone would count four pages where there are three.
    const int not_a_page = parts.add("<</Type/Page>>");
    parts.add_page("BT /F 9 Tf (one) Tj ET", "/Annots[" + ref(widget) + "]/Thumb " + ref(thumbnail) +
                                                 "/Resources<</Font<</F " + ref(own_font) + ">>/Properties<</P " +
                                                 ref(not_a_page) + ">>>>");
    for (const char *word : {"two", "three"})
        parts.add_page("BT /F 9 Tf (" + std::string{word} + ") Tj ET",
                       "/Resources<</Font<</F " + ref(shared_font) + ">>>>");
    parts.catalog_entries = "/AcroForm<</Fields[" + ref(widget) + "]>>";
    // An identifier is normally an array of two strings. A number here checks that the writer
    // copes with a value of the wrong type.
    parts.trailer_entries = "/ID 7";

    // The first page leads to a node of the page tree, whose parent it then reaches too, other than as its child.
    PdfBuilder nested;
    // The numbers are written out by hand and depend on the order of the calls: the node is object
    // 3, its pages are 4 and 6 with contents 5 and 7, and the page added after the loop is 8.
    // Adding an object earlier would break these references.
    const int node = nested.add("<</Type/Pages/Parent 2 0 R/Count 2/Kids[4 0 R 6 0 R]>>");
    for (const char *entries : {"/Extra 3 0 R", ""}) {
        // The page itself takes the next number, so its contents, added right after it, take the
        // one following: page 4 refers to stream 5.
        nested.add(std::string{"<</Type/Page/Parent 3 0 R/Contents "} + ref(nested.next_number() + 1) + entries + ">>");
        nested.add_stream("", "0 0 9 9 re f");
    }
    nested.add_page();
    // Replaces the root of the tree that the builder would have made. Its count of 3 is the two
    // pages under the node plus page 8.
    nested.set(PdfBuilder::page_tree, "<</Type/Pages/Count 3/Kids[" + ref(node) + " 8 0 R]/MediaBox[0 0 9 9]>>");

    for (const PdfBuilder *file : {&shown_outline, &parts, &nested}) {
        const std::string linearized = saved(open(*file).get(), "linearize");
        EXPECT_EQ(qpdf_check(linearized), "");
        EXPECT_EQ(pdf_count_pages(ctx, open(linearized).get()), 3);
    }
}

// A page's own resources replace inherited ones and are not merged with them. If linearizing
// pushed the tree's resources down to the pages without regard for this, the first page would gain
// a font it never had.
TEST_F(PdfSave, LinearizingKeepsThePagesOwnResourcesWhole)
{
    PdfBuilder file;
    const int font = file.add("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>");
    const int own_resources = file.add_page("BT /F 9 Tf (one) Tj ET", "/Resources<</ProcSet[/PDF]>>");
    const int inheriting = file.add_page("BT /F 9 Tf (two) Tj ET");
    // The font is given on the root of the tree, so the second page, which has no resources of its
    // own, inherits it, while the first does not.
    file.set(PdfBuilder::page_tree, "<</Type/Pages/Count 2/Kids[" + ref(own_resources) + " " + ref(inheriting) +
                                        "]/MediaBox[0 0 9 9]/Resources<</Font<</F " + ref(font) + ">>>>>>");
    const auto copy = open(saved(open(file).get(), "linearize"));
    std::vector<std::string> resources;
    for (int number = 0; number < 2; ++number) {
        const auto page = own(pdf_load_page(ctx, copy.get(), number));
        resources.push_back(print(pdf_page_resources(ctx, page.get())));
    }
    // The first page must match exactly, since any added entry is a fault. The second is searched
    // for the font only, as its reference may have a new number after the save.
    EXPECT_THAT(resources, ElementsAre("<</ProcSet[/PDF]>>", HasSubstr("/Font<</F")));
}

TEST_F(PdfSave, AFailedIncrementalWriteLeavesTheBufferAsItWas)
{
    const std::string original = sample().build();
    // The body runs again for each failure, so it opens the document and fills the buffer afresh
    // every time; state kept from an earlier run would spoil the comparison.
    fail_each_allocation([&] {
        const auto doc = open(original);
        pdf_dict_put_text_string(ctx, pdf::catalog(ctx, doc.get()), PDF_NAME(T), "new");
        // An incremental write appends to what the output already holds, so the buffer starts as a
        // copy of the file that the document was read from.
        const auto buffer = buffer_of(original);
        const auto out = own(kx_new_output_with_buffer(ctx, buffer.get()));
        pdf_write_options opts;
        pdf_parse_write_options(ctx, &opts, "incremental");
        // The error is caught just long enough to compare the buffer and is then thrown on, so
        // that the surrounding helper still learns that this run failed.
        if (const auto error = kx::attempt(ctx, [&] { pdf_write_document(ctx, doc.get(), out.get(), &opts); })) {
            EXPECT_EQ(kx::text_of(buffer.get()), original);
            error.rethrow();
        }
        // Reached when the write succeeds: the update must have made the buffer longer, or the
        // test would pass without anything being appended.
        EXPECT_GT(buffer->len, original.size());
    });
}

TEST_F(PdfSave, DecompressingWritesImagesDecodedUnlessTheyAreToBeCompressed)
{
    PdfBuilder file;
    // The filter is hexadecimal text: 41 and 42 are the codes of A and B, and the closing > ends
    // the data. Decoded, the stream is the two bytes AB.
    const int image = file.add_stream("/Type/XObject/Subtype/Image/Width 1/Height 1/Filter/AHx", "41 42>");
    // With decompress alone the image loses its filter and is stored as AB. Adding compress-images
    // keeps both the filter and the data, 41 42>, as they were.
    for (const auto &[options, written_filter, written_data] :
         {std::tuple{"decompress", "", "AB"}, std::tuple{"decompress,compress-images", "/AHx", "41 42>"}}) {
        SCOPED_TRACE(options);
        const auto copy = open(saved(open(file).get(), options));
        const std::string dict = print(copy.get(), image);
        // An empty expected filter means that the entry must be gone. This line is what checks
        // that case, because the search below finds an empty string in any text.
        EXPECT_EQ(dict.find("/Filter") == std::string::npos, *written_filter == 0);
        EXPECT_THAT(dict, HasSubstr(written_filter));
        // The raw stream is read, without undoing filters, since the question is which bytes were
        // stored and not what they decode to.
        EXPECT_EQ(std::string{kx::text_of(own(pdf_load_raw_stream_number(ctx, copy.get(), image)).get())},
                  written_data);
    }
}

TEST_F(PdfSave, DecompressingKeepsTheDataOfAStreamThatUsesAnImageFilterButIsNoImage)
{
    PdfBuilder file;
    // The stream names the JPEG filter but has no image subtype, and its data is no JPEG. Decoding
    // it could only fail or lose data, so both the filter and the bytes must come through
    // untouched.
    const int stream = file.add_stream("/Filter/DCTDecode", "not for the reader");
    const auto copy = open(saved(open(file).get(), "decompress"));
    EXPECT_THAT(print(copy.get(), stream), HasSubstr("/Filter/DCTDecode"));
    EXPECT_EQ(std::string{kx::text_of(own(pdf_load_raw_stream_number(ctx, copy.get(), stream)).get())},
              "not for the reader");
}

TEST_F(PdfSave, CleaningStopsAtThePagesThatTheTreeHolds)
{
    PdfBuilder file;
    file.add_page("BT (one) Tj ET");
    // The tree claims nine pages but holds one. Both texts have the same length, so the offsets in
    // the cross-reference table stay right and the file is opened without repair on their account.
    const auto doc = open(replaced(file.build(), "/Count 1", "/Count 9"));
    const auto copy = open(saved(doc.get(), "sanitize"));
    const auto page = own(pdf_load_page(ctx, copy.get(), 0));
    // The text must survive sanitizing, which shows that the one real page was cleaned and saved
    // and that the walk did not fail on the eight that do not exist.
    EXPECT_THAT(data_of(copy.get(), pdf_to_num(ctx, pdf_page_contents(ctx, page.get()))), HasSubstr("(one) Tj"));
}

namespace {

// Works on a real file, which matters where saving replaces, appends to or compares the file that
// the open document still reads from.
class PdfSaveFile : public PdfSave {
protected:
    // Members are initialised before the body runs, so the path is already set here. Every test
    // starts with the sample in place and may overwrite it.
    PdfSaveFile() { write_file(path, sample().build()); }

    /// The text under key T of the shared font, object 3.
    std::string title_of(pdf_document *doc)
    {
        const auto font = own(pdf_load_object(ctx, doc, 3));
        // The text is copied into the returned string before the font is released at the end of
        // the function. A font without the key gives an empty string or whatever the library
        // returns for a missing one.
        return pdf_to_text_string(ctx, pdf_dict_get(ctx, font.get(), PDF_NAME(T)));
    }

    // Replaces object 3 as a whole, repeating its other entries so that the summary of the sample
    // still matches. The title goes into a literal string unescaped, so it must not hold
    // unbalanced parentheses or backslashes.
    void retitle(pdf_document *doc, const char *title)
    {
        const auto value =
            parse(std::string{"<</Type/Font/Subtype/Type1/BaseFont/Courier/Note(shared)/T("} + title + ")>>", doc);
        pdf_update_object(ctx, doc, 3, value.get());
    }

    // The target is the same path that most documents here are opened from, so this is a save of a
    // file over itself. Errors are thrown on to the caller.
    void save(pdf_document *doc, const char *options)
    {
        pdf_write_options opts;
        pdf_parse_write_options(ctx, &opts, options);
        pdf_save_document(ctx, doc, path.c_str(), &opts);
    }

    // The folder must be declared before the path, because members are initialised in the order of
    // their declaration and the path is made from it.
    const TempFolder folder;
    const std::string path = folder / "file.pdf";
};

/// Signs with the SHA-256 of what it is given, and remembers it.
struct TestSigner : pdf_digest_signer {
    kx_context *ctx;
    // Starts at 1 for the test's own reference. Once the document has let go of the signer, the
    // count must be back at 1.
    int refs = 1;
    std::string digest;

    // The functions are plain pointers without captures, so each casts the signer it is passed
    // back to this type to reach its members. The context is set after the base, which is fine
    // because it is read only when a digest is asked for.
    explicit TestSigner(kx_context *context)
        : pdf_digest_signer{[](pdf_digest_signer *signer) {
                                // Keeping and dropping only count. Nothing is deleted at zero,
                                // because the signer is a local variable of the test that owns it.
                                ++static_cast<TestSigner *>(signer)->refs;
                                return signer;
                            },
                            [](pdf_digest_signer *signer) { --static_cast<TestSigner *>(signer)->refs; },
                            {},
                            [](pdf_digest_signer *signer, kx_stream *data, unsigned char *digest, size_t *size) {
                                kx_sha256 sha;
                                kx_sha256_init(&sha);
                                // The data is read in pieces of up to 1000 bytes until a read
                                // returns 0, so the signed range may be of any length.
                                unsigned char block[1000];
                                while (const size_t length =
                                           kx_read(static_cast<TestSigner *>(signer)->ctx, data, block, sizeof block))
                                    kx_sha256_update(&sha, block, length);
                                kx_sha256_final(&sha, digest);
                                *size = 32;
                                // The parameter hides the member of the same name, so the member
                                // is reached through the cast. The constructor takes the length,
                                // 32, because a digest may contain zero bytes.
                                static_cast<TestSigner *>(signer)->digest.assign(reinterpret_cast<char *>(digest), 32);
                                return 1;
                            }},
          ctx{context}
    {
    }
};

} // namespace

// Saves two updates onto each of three sources and checks that every earlier revision is still
// there, byte for byte, as the start of the later file and can be opened by itself.
TEST_F(PdfSaveFile, IncrementalSavesOnlyAppend)
{
    PdfBuilder with_streams = sample();
    // The object stream takes the next free number and its one member the number after it, which
    // is why the member is passed as this number plus one.
    const int object_stream = with_streams.next_number();
    add_object_stream(with_streams, object_stream + 1, {"<</Unused true>>"});
    const std::string cases[] = {
        sample().build(),
        with_members(with_streams.build(), object_stream + 1, {object_stream}),
        rewritten(sample().build(), "--object-streams=generate --encrypt '' owner 128 --use-aes=y --"),
    };
    for (const std::string &original : cases) {
        write_file(path, original);
        const auto doc = own(pdf_open_document(ctx, path.c_str()));
        std::vector<std::string> revisions{original};
        for (const char *title : {"first", "second"}) {
            // The document stays open over both rounds, so the second update has to follow the
            // bytes that the first one appended, not the end of the file as it was opened.
            pdf_dict_put_text_string(ctx, pdf::catalog(ctx, doc.get()), PDF_NAME(T), title);
            save(doc.get(), "incremental");
            const std::string file = read_file(path);
            // Cutting the new file to the length of the last revision must give that revision
            // back.
            EXPECT_EQ(file.substr(0, revisions.back().size()), revisions.back());
            EXPECT_EQ(qpdf_check(file), "");
            revisions.push_back(file);
        }
        // One title for each revision: the original has none in its catalog, which reads as an
        // empty string.
        const std::string titles[] = {"", "first", "second"};
        for (size_t i = 0; i < revisions.size(); ++i) {
            const auto revision = open(revisions[i]);
            // A file with a wrong offset might still open after a repair, so the flag is checked
            // to show that the appended table was right as written.
            EXPECT_FALSE(revision->repaired_once) << i;
            EXPECT_EQ(pdf_to_text_string(ctx, pdf::catalog(ctx, revision.get(), PDF_NAME(T))), titles[i]);
            // The summary is compared with the original's own and not with the sample's constant,
            // since the second source has an object stream added.
            EXPECT_EQ(summary_of(revision.get()), summary_of(open(original).get()));
        }
    }
}

TEST_F(PdfSaveFile, SavesOverItsOwnFileAndSurvivesAFailedWrite)
{
    // The document is opened from the path that it is then saved to, so the save must not destroy
    // what it is still reading.
    const auto doc = own(pdf_open_document(ctx, path.c_str()));
    retitle(doc.get(), "new");
    save(doc.get(), "garbage=4,compress");
    EXPECT_EQ(title_of(open(read_file(path)).get()), "new");

#ifndef _WIN32 // Windows has no device that refuses every write.
    pdf_write_options opts{};
    // Writing to this device fails with the error for a full disk, which makes the failure certain
    // without filling one.
    EXPECT_THAT(error_of([&] { pdf_save_document(ctx, doc.get(), "/dev/full", &opts); }), HasSubstr("No space"));
#endif
    // After one save over its own file and one failed save the document must still be able to
    // supply all its objects, both to a writer and to a reader.
    EXPECT_EQ(summary_of(open(saved(doc.get(), "")).get()), sample_summary);
    EXPECT_EQ(summary_of(doc.get()), sample_summary);
}

TEST_F(PdfSaveFile, ASaveThatFailsHalfwayLeavesTheFileAsItWas)
{
    const std::string original = read_file(path);
    const auto doc = own(pdf_open_document(ctx, path.c_str()));
    retitle(doc.get(), "new");
    // Half the original's size stops the full save midway. For the incremental one the limit is 80
    // bytes past the original, so the old content fits but the update does not, and anything
    // already appended must be taken back.
    for (const auto &[options, limit] : {std::pair{"", original.size() / 2}, {"incremental", original.size() + 80}}) {
        SCOPED_TRACE(options);
        const FileSizeLimit full_disk{limit};
        // The error is all that is said: the output that the save gives up is not also reported as unclosed.
        std::string error;
        const std::string messages = messages_of([&] { error = error_of([&] { save(doc.get(), options); }); });
        EXPECT_EQ(messages, "error: " + error + "\n");
        EXPECT_THAT(error, testing::StartsWith("cannot write file '" + path + "': "));
        EXPECT_EQ(read_file(path), original);
        // Counts the entries of the folder: just the file itself may be left, with no temporary
        // file beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator{std::filesystem::path{path}.parent_path()}, {}), 1);
    }
    // The limit ended with the loop, so this save can succeed. It shows that two failures cost the
    // document neither its change nor its ability to append.
    save(doc.get(), "incremental");
    const std::string file = read_file(path);
    EXPECT_EQ(file.substr(0, original.size()), original);
    EXPECT_EQ(qpdf_check(file), "");
    EXPECT_EQ(title_of(open(file).get()), "new");
}

#ifndef _WIN32
#ifdef __linux__
TEST_F(PdfSaveFile, RefusesAFileThatAnotherUserLeftInASharedFolder)
{
    if (!can_change_user())
        GTEST_SKIP() << "only root can leave files as another user";
    // Joining an empty name gives the folder itself. It is opened to everyone so that the other
    // user can get through it to the shared folder inside.
    std::filesystem::permissions(folder / "", std::filesystem::perms::all);
    const std::string shared = folder / "shared", name = shared + "/out.pdf";
    std::filesystem::create_directory(shared);
    // Mode 01777 is that of a typical shared folder: anyone may create files, but the sticky bit
    // lets only a file's owner, the folder's owner or root remove or rename them.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    // A change of user holds for the whole process, so it is done in a child and the test itself
    // remains root.
    ASSERT_EQ(run_in_child([&](auto) {
                  if (!become_user(1234, 1234))
                      return 1;
                  write_file(name, "left");
                  // The file's own mode lets everybody write to it, so the refusal expected below
                  // cannot be put down to its permission bits.
                  return chmod(name.c_str(), 0666) == 0 ? 0 : 1;
              }).status,
              0);
    const auto doc = own(pdf_open_document(ctx, path.c_str()));
    retitle(doc.get(), "new");
    for (const char *options : {"incremental", "garbage=4,compress"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(error_of([&] {
                      pdf_write_options opts;
                      pdf_save_document(ctx, doc.get(), name.c_str(), pdf_parse_write_options(ctx, &opts, options));
                  }),
                  "cannot open file '" + name + "': Permission denied");
        // The content must be unchanged whichever way was tried, appending in place or replacing
        // the file.
        EXPECT_EQ(read_file(name), "left");
    }
    // Once the file is the saver's, it is saved over.
    ASSERT_EQ(chown(name.c_str(), 0, 0), 0);
    pdf_write_options opts;
    pdf_save_document(ctx, doc.get(), name.c_str(), pdf_parse_write_options(ctx, &opts, ""));
    EXPECT_EQ(title_of(open(read_file(name)).get()), "new");
    // The save that succeeded must leave out.pdf as the one entry of the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator{shared}, {}), 1);
}
#endif

TEST_F(PdfSaveFile, SavesInFullToAThreadThroughAPipeButNeverAppendsToOne)
{
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const auto doc = own(pdf_open_document(ctx, path.c_str()));
    for (const char *options : {"garbage=4,compress", "linearize"}) {
        SCOPED_TRACE(options);
        std::string received;
        {
            // Opening a pipe for writing waits until someone opens it for reading, so the reader
            // needs a thread of its own. The text is looked at after the inner scope has ended,
            // once the reader is finished.
            const Thread reader{[&] { received = read_file(pipe); }};
            pdf_write_options opts;
            pdf_save_document(ctx, doc.get(), pipe.c_str(), pdf_parse_write_options(ctx, &opts, options));
        }
        EXPECT_EQ(qpdf_check(received), "");
        EXPECT_EQ(summary_of(open(received).get()), sample_summary);
    }
    const auto changed = own(pdf_open_document(ctx, path.c_str()));
    // The document is changed first because an incremental save without changes would have nothing
    // to write. No thread reads the pipe now, so the test also relies on the refusal coming
    // without a wait for a reader.
    retitle(changed.get(), "new");
    pdf_write_options opts;
    EXPECT_EQ(error_of([&] {
                  pdf_save_document(ctx, changed.get(), pipe.c_str(),
                                    pdf_parse_write_options(ctx, &opts, "incremental"));
              }),
              "cannot save incrementally to an output that cannot seek");
}
#endif

TEST_F(PdfSaveFile, SignaturesDigestTheirByteRange)
{
    const auto doc = own(pdf_open_document(ctx, path.c_str()));
    // The byte range is left empty for the save to fill in, and the 200 zeros reserve room for the
    // signature. A digest of 32 bytes needs 64 of those digits.
    const auto field =
        parse("<</FT/Sig/V<</Type/Sig/ByteRange[]/Contents<" + std::string(200, '0') + ">/Filter/Adobe.PPKLite>>>>",
              doc.get());
    const auto field_ref = own(pdf_add_object(ctx, doc.get(), field.get()));
    TestSigner signer{ctx};
    pdf_xref_store_unsaved_signature(ctx, doc.get(), field_ref.get(), &signer);
    save(doc.get(), "incremental,pretty");
    EXPECT_FALSE(pdf_has_unsaved_sigs(ctx, doc.get()));
    // The document took a reference when the signature was stored and must have given it up once
    // the file was signed.
    EXPECT_EQ(signer.refs, 1);

    const std::string file = read_file(path);
    // Searches from the end, as the signature is in the appended part, and then reads the four
    // numbers after the bracket: offset and length of the first range, then of the second.
    const size_t at = file.rfind("/ByteRange");
    std::istringstream numbers{file.substr(file.find('[', at) + 1)};
    int64_t ranges[4];
    for (int64_t &number : ranges)
        numbers >> number;
    EXPECT_EQ(ranges[0], 0);
    // The two ranges together must reach from the first byte to the last, leaving out nothing but
    // the gap between them.
    EXPECT_EQ(ranges[2] + ranges[3], std::ssize(file));
    // The first range starts at 0, so its length is also the offset of the gap. The gap must begin
    // with < and end with >, which makes it the signature's hexadecimal string, brackets included.
    EXPECT_EQ(file[ranges[1]], '<');
    EXPECT_EQ(file[ranges[2] - 1], '>');

    kx_sha256 sha;
    kx_sha256_init(&sha);
    // Steps over the pairs: i is 0 for the first range and 2 for the second, and both go into one
    // digest in the order of the file.
    for (int i = 0; i < 4; i += 2)
        kx_sha256_update(&sha, reinterpret_cast<const unsigned char *>(file.data()) + ranges[i], ranges[i + 1]);
    unsigned char digest[32];
    kx_sha256_final(&sha, digest);
    const std::string expected = to_hex({reinterpret_cast<char *>(digest), 32});
    EXPECT_EQ(signer.digest, std::string(reinterpret_cast<char *>(digest), 32));
    // The digits start one past the opening bracket. Only the first 64 are compared, since the
    // rest of the 200 is unused room.
    EXPECT_EQ(file.substr(ranges[1] + 1, 64), expected);
    EXPECT_EQ(qpdf_check(file), "");
}

TEST_F(PdfSaveFile, ASaveFailsBeforeWritingWhenItsSourceChangedSinceItWasOpened)
{
    const std::string original = read_file(path);
    const std::string elsewhere = folder / "elsewhere.pdf";
    // Another program cuts the file short, rewrites it at its length, or appends to it.
    std::string same_length = original;
    // Both texts are five characters long, so the size of the file alone cannot give the change
    // away.
    same_length.replace(same_length.find("(one)"), 5, "(ONE)");
    // Three changes, four option strings and two targets make 24 cases. Saving elsewhere is
    // included because a full save copies objects from the source, which would mix old and new
    // bytes.
    for (const std::string &changed : {original.substr(0, original.size() / 2), same_length, original + "% more\n"}) {
        for (const char *options : {"", "garbage=4,compress", "linearize", "incremental"}) {
            for (const std::string &target : {path, elsewhere}) {
                SCOPED_TRACE(std::to_string(changed.size()) + " " + options + " " + target);
                // Both files are put back before every case, since the one before has left a
                // changed source behind.
                write_file(path, original);
                write_file(elsewhere, original);
                const auto doc = own(pdf_open_document(ctx, path.c_str()));
                retitle(doc.get(), "new");
                const auto opened_at = std::filesystem::last_write_time(path);
                write_file(path, changed);
                // File systems give two writes within one tick of their clock the same time.
                std::filesystem::last_write_time(path, opened_at + std::chrono::seconds{2});
                pdf_write_options opts;
                pdf_parse_write_options(ctx, &opts, options);
                // The second attempt must fail like the first: a refusal may not make the document
                // accept the changed file as its own.
                for (int attempt = 0; attempt < 2; ++attempt) {
                    EXPECT_EQ(error_of([&] { pdf_save_document(ctx, doc.get(), target.c_str(), &opts); }),
                              "'" + path + "' changed since it was opened");
                }
                // The files are compared inside EXPECT_TRUE, which keeps their whole contents out
                // of the message when they differ.
                EXPECT_TRUE(read_file(path) == changed);
                EXPECT_TRUE(read_file(elsewhere) == original);
                // Writing to memory reads the same source and must be refused too. The comparison
                // is made as a string view because two char pointers would compare addresses.
                if (options == std::string_view{""}) {
                    EXPECT_EQ(error_of([&] { saved(doc.get(), options); }),
                              "'" + path + "' changed since it was opened");
                }
            }
        }
    }
}

TEST_F(PdfSaveFile, AFileRewrittenWithItsOldTimePutBackIsStillSeenToHaveChanged)
{
    // Rewritten at the same length with its old time put back, the file looks untouched but for its bytes, which lie
    // in the middle of a stream too long for the document to have kept them while it was opened, and for the time of
    // the change of its state, which no program can set. The digest that an incremental save compares is taken only
    // once the file is found unchanged, so it would take the new bytes for the document's.
    PdfBuilder file = sample();
    file.add_stream("", std::string(1 << 16, 'x'));
    const std::string original = file.build();
    write_file(path, original);
    std::string rewritten_file = original;
    // The run of 65536 x is far longer than the rest of the file, so the middle byte falls inside
    // it. Changing it leaves every object, offset and length as it was.
    rewritten_file[original.size() / 2] = 'y';
    // The time is set the same way both times, since systems keep it with less precision than they may be given it.
    const auto some_time = std::filesystem::last_write_time(path) - std::chrono::hours{1};
    std::filesystem::last_write_time(path, some_time);
    const auto doc = own(pdf_open_document(ctx, path.c_str()));
    write_file(path, rewritten_file);
    std::filesystem::last_write_time(path, some_time);
    retitle(doc.get(), "new");
    for (const char *options : {"incremental", "garbage=4,compress"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(error_of([&] { save(doc.get(), options); }), "'" + path + "' changed since it was opened");
        EXPECT_EQ(read_file(path), rewritten_file);
    }
}

TEST_F(PdfSaveFile, AFullSaveOverItsOwnFileLeavesTheDocumentReadingWhatItHeld)
{
    // A name with no room for a sibling's is written over in place, as is a file with a second link. Windows does not
    // take such long paths at all.
    const std::string linked = folder / "linked.pdf";
#ifdef _WIN32
    const std::string long_name = folder / "short.pdf";
#else
    // The name has 245 + 4 = 249 characters. Where the usual limit of 255 holds, six are left, too
    // few for a temporary name that adds more than that to it.
    const std::string long_name = folder / (std::string(245, 'n') + ".pdf");
#endif
    // The file is too long for the document to keep all that it read of it.
    PdfBuilder file = sample();
    file.add_stream("", std::string(1 << 16, 'x'));
    for (const std::string &name : {path, long_name, linked}) {
        SCOPED_TRACE(name);
        write_file(name, file.build());
        // With a second link, putting a new file in its place would leave the other name pointing
        // at the old content, so this case has to be written in place.
        if (name == linked)
            std::filesystem::create_hard_link(linked, folder / "other-link.pdf");
        const auto doc = own(pdf_open_document(ctx, name.c_str()));
        retitle(doc.get(), "new");
        pdf_write_options opts{};
        // The second round saves a document whose source the first has already overwritten, so it
        // depends on the old bytes having been kept somewhere else.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(error_of([&] { pdf_save_document(ctx, doc.get(), name.c_str(), &opts); }), "");
            const std::string saved_file = read_file(name);
            EXPECT_EQ(qpdf_check(saved_file), "");
            EXPECT_EQ(summary_of(open(saved_file).get()), sample_summary);
            EXPECT_EQ(title_of(open(saved_file).get()), "new");
            EXPECT_EQ(summary_of(doc.get()), sample_summary);
        }
        // The document no longer reads the file, so another program may write it.
        write_file(name, "%PDF-1.7\n");
        EXPECT_EQ(summary_of(open(saved(doc.get(), "garbage=4,compress")).get()), sample_summary);
        // Makes room for the next name and takes away one of the two links in the last round.
        std::filesystem::remove(name);
    }
}

TEST_F(PdfSaveFile, WhereNoTemporaryFileHasRoomForACopyTheDocumentKeepsItsBytesInMemory)
{
    PdfBuilder file = sample();
    file.add_stream("", std::string(1 << 16, 'x'));
    write_file(path, file.build());
    const auto doc = own(pdf_open_document(ctx, path.c_str()));
    {
        // The source holds more than 65536 bytes, so the limit is over 16384. The compressed
        // output fits below it, while a temporary copy of the source does not. The limit is lifted
        // with the scope, before the files are written again.
        const FileSizeLimit no_room{file.build().size() / 4}; // Compressed, the output is far shorter.
        save(doc.get(), "garbage,compress");
    }
    EXPECT_EQ(summary_of(open(read_file(path)).get()), sample_summary);
    // With its former file overwritten, the document can give the right summary only from bytes it
    // holds itself.
    write_file(path, "%PDF-1.7\n");
    EXPECT_EQ(summary_of(doc.get()), sample_summary);
    EXPECT_EQ(summary_of(open(saved(doc.get(), "")).get()), sample_summary);
}

TEST_F(PdfSave, OptionStringsSetTheFieldsTheyName)
{
    const auto parsed = [&](const char *args) {
        pdf_write_options opts;
        // Filling the options with set bits first shows that parsing sets every field: one it
        // skipped would come out as -1 and not as the expected 0.
        std::memset(&opts, 0xFF, sizeof opts);
        pdf_parse_write_options(ctx, &opts, args);
        EXPECT_EQ(opts.errors, nullptr);
        // The order of this list is what the expectations below go by; garbage is at index 7.
        return std::vector<int>{opts.incremental,     opts.pretty,         opts.ascii,      opts.compress,
                                opts.compress_images, opts.compress_fonts, opts.decompress, opts.garbage,
                                opts.linearize,       opts.clean,          opts.sanitize,   opts.continue_on_error};
    };
    EXPECT_THAT(parsed(""), ElementsAre(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    // The word deduplicate stands for level 3 and compact, below, for level 2. An option with the
    // value no is the same as one left out.
    EXPECT_THAT(parsed("garbage=deduplicate,pretty,compress=no"), ElementsAre(0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0));
    EXPECT_THAT(parsed("incremental,ascii,compress-images,compress-fonts=yes,decompress,linearize=no,clean,sanitize,"
                       "continue-on-error,garbage=compact"),
                ElementsAre(1, 0, 1, 0, 1, 1, 1, 2, 0, 1, 1, 1));
    // Without a value or with yes the level is 1, a digit is taken as it is, and text that is no
    // level gives 0.
    for (const auto &[args, level] : {std::pair{"garbage", 1}, {"garbage=yes", 1}, {"garbage=4", 4}, {"garbage=x", 0}})
        EXPECT_EQ(parsed(args)[7], level) << args;
}

TEST_F(PdfSave, OptionItemsThatDoNotParseAreNamedAndSetWhatTheyAlwaysSet)
{
    // Each case gives the options, the exact warnings and the values of three fields, so that both
    // the message and what is set in spite of it are pinned down.
    const struct {
        const char *args, *warnings;
        int incremental, garbage, compress;
    } cases[] = {
        {"incremental=no,garbage=no,compress", "", 0, 0, 1},
        {"incremental=1", "warning: option 'incremental' takes yes or no, not '1'\n", 0, 0, 0},
        {"garbage=abc,compress=1",
         "warning: option 'garbage' takes yes, compact, deduplicate or a level from 0 to 4, not 'abc'\n"
         "warning: option 'compress' takes yes or no, not '1'\n",
         0, 0, 0},
        {"garbage=9", "warning: option 'garbage' takes yes, compact, deduplicate or a level from 0 to 4, not '9'\n", 0,
         9, 0},
        {"bogus,linearise,incremental", "warning: unknown option 'bogus'\nwarning: unknown option 'linearise'\n", 1, 0,
         0},
    };
    for (const auto &test : cases) {
        pdf_write_options opts;
        // A level of 9 draws a warning and is still stored as 9, while a bad yes or no leaves 0.
        // An unknown name is reported and passed over, and the options after it still count.
        EXPECT_EQ(messages_of([&] { pdf_parse_write_options(ctx, &opts, test.args); }), test.warnings) << test.args;
        EXPECT_THAT((std::vector{opts.incremental, opts.garbage, opts.compress}),
                    ElementsAre(test.incremental, test.garbage, test.compress))
            << test.args;
    }
}

TEST_F(PdfSaveFile, RefusesWhatCannotBeAppended)
{
    const auto doc = own(pdf_open_document(ctx, path.c_str()));
    const auto created = own(pdf_create_document(ctx));
    // Spoiling the keyword that leads to the cross-reference table forces the document to be
    // repaired on opening, so its table no longer describes the bytes of the file.
    const auto repaired = open(replaced(sample().build(), "startxref", "startxre"));
    const std::string elsewhere = folder / "never.pdf";
    const auto error_saving = [&](pdf_document *target, const char *options) {
        return error_of([&] {
            pdf_write_options opts;
            pdf_parse_write_options(ctx, &opts, options);
            pdf_save_document(ctx, target, elsewhere.c_str(), &opts);
        });
    };
    EXPECT_EQ(error_saving(created.get(), "incremental"), "Can't do incremental writes on a new document");
    EXPECT_EQ(error_of([&] { saved(created.get(), "incremental"); }), "Can't do incremental writes on a new document");
    EXPECT_EQ(error_saving(repaired.get(), "incremental"), "Can't do incremental writes on a repaired file");
    EXPECT_EQ(error_saving(doc.get(), "incremental,garbage"), "Can't do incremental writes with garbage collection");
    EXPECT_EQ(error_saving(doc.get(), "incremental,linearize"), "Can't do incremental writes with linearisation");
    EXPECT_EQ(error_saving(doc.get(), "incremental"), "");
    // The last call above succeeded although it had an allowed combination of options and a new
    // name: with no change to append it did not even create the file.
    EXPECT_FALSE(std::filesystem::exists(elsewhere)); // Nothing had changed.
}

TEST_F(PdfSaveFile, AppendsOnlyToTheBytesThatTheDocumentWasReadFromOrLastAppended)
{
    const std::string original = read_file(path);
    const std::string copy = folder / "copy.pdf";
    const std::string other = folder / "other.pdf";
    PdfBuilder different;
    different.add_page("BT (other) Tj ET");
    write_file(other, different.build());
    const auto doc = own(pdf_open_document(ctx, path.c_str()));
    // Returns the message of the error, or an empty string when the save succeeds.
    const auto save_to = [&](const std::string &name, const char *options) {
        return error_of([&] {
            pdf_write_options opts;
            pdf_parse_write_options(ctx, &opts, options);
            pdf_save_document(ctx, doc.get(), name.c_str(), &opts);
        });
    };
    const auto refusal = [](const std::string &name) {
        return "cannot append to '" + name +
               "': it does not hold the bytes that the document was read from or last saved";
    };

    // A change is made before each group of incremental saves, because without one they would
    // succeed without comparing anything.
    retitle(doc.get(), "new");
    EXPECT_EQ(save_to(other, "incremental"), refusal(other));
    // A refusal must come before the first byte is written, so the other file is still whole.
    EXPECT_EQ(read_file(other), different.build());
    EXPECT_EQ(error_of([&] { saved(doc.get(), "incremental"); }),
              "cannot append to the output: it does not hold the bytes that the document was read from or last saved");

    // A full save to another file leaves the document's own as the one to append to.
    EXPECT_EQ(save_to(copy, ""), "");
    retitle(doc.get(), "newer");
    EXPECT_EQ(save_to(copy, "incremental"), refusal(copy));
    // The title newer is saved to the original path although the refusal came just before, so a
    // refused target does not disturb the document's link to its own file.
    EXPECT_EQ(save_to(path, "incremental"), "");
    const std::string appended = read_file(path);
    EXPECT_EQ(appended.substr(0, original.size()), original);
    EXPECT_EQ(qpdf_check(appended), "");
    EXPECT_EQ(title_of(open(appended).get()), "newer");

    // Once appended to, the file as it was is no longer the document's.
    write_file(copy, original);
    retitle(doc.get(), "newest");
    EXPECT_EQ(save_to(copy, "incremental"), refusal(copy));
    EXPECT_EQ(read_file(copy), original);

    // Nor is a file that a full save has replaced.
    EXPECT_EQ(save_to(path, ""), "");
    const std::string replaced = read_file(path);
    retitle(doc.get(), "last");
    // The path is the same but its bytes are those of the full save, laid out anew, so offsets
    // that the document knows from the old file would not fit them.
    EXPECT_EQ(save_to(path, "incremental"), refusal(path));
    EXPECT_EQ(read_file(path), replaced);
    EXPECT_EQ(qpdf_check(replaced), "");
}

TEST_F(PdfSave, SelectingPagesKeepsWhatTheKeptPagesNeedOfTheCatalog)
{
    PdfBuilder file;
    const int links = file.next_number();
    // A page takes two numbers, itself and its contents, so the first page follows the links
    // directly and the second is two further on.
    const int kept = links + 1;
    const int dropped = kept + 2;
    // The links cover the ways to name a destination: directly, through an action, and as a
    // string. The fourth leads to the page that will be dropped.
    file.add("[<</Subtype/Link/Rect[0 0 1 1]/Dest/Here>> <</Subtype/Link/Rect[0 0 1 1]/A<</S/GoTo/D/Boxed>>>>"
             " <</Subtype/Link/Rect[0 0 1 1]/Dest(Here)>> <</Subtype/Link/Rect[0 0 1 1]/Dest/Gone>>]");
    file.add_page("", "/Annots " + ref(links));
    file.add_page();
    file.catalog_entries = "/Dests<</Here[" + ref(kept) + "/Fit]/Boxed<</D[" + ref(kept) + "/XYZ 0 0 0]>>/Gone[" +
                           ref(dropped) + "/Fit]>>/OutputIntents[<</S/GTS_PDFX/Info(press)>>]";

    const auto doc = open(file);
    const char *const pages[] = {"1"};
    pdf_clean_keep_pages(ctx, doc.get(), 1, pages);
    const auto copy = open(saved(doc.get(), "garbage"));
    ASSERT_EQ(pdf_count_pages(ctx, copy.get()), 1);
    std::vector<std::string> targets;
    for (pdf_obj *link :
         pdf::items(ctx, pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, copy.get(), 0), PDF_NAME(Annots)))) {
        // A link holds its destination either itself or in its action, so the second place is
        // tried when the first is empty.
        pdf_obj *name = pdf_dict_get(ctx, link, PDF_NAME(Dest));
        if (!name)
            name = pdf_dict_getp(ctx, link, "A/D");
        pdf_obj *dest = pdf_lookup_dest(ctx, copy.get(), name);
        targets.push_back(print(name) + " " + (dest ? print(dest) : "none"));
    }
    // The page is looked up in the copy, so the check does not depend on the object keeping its
    // old number.
    const std::string page = ref(pdf_to_num(ctx, pdf_lookup_page_obj(ctx, copy.get(), 0)));
    // Three entries for four links: the one to the dropped page is gone from the page, and its
    // name is gone from the catalog, as the count of 2 below confirms.
    EXPECT_THAT(targets, ElementsAre("/Here [" + page + "/Fit]", "/Boxed <</D[" + page + "/XYZ 0 0 0]>>",
                                     "(Here) [" + page + "/Fit]"));
    EXPECT_EQ(pdf_dict_len(ctx, pdf::catalog(ctx, copy.get(), PDF_NAME(Dests))), 2);
    EXPECT_EQ(print(pdf::catalog(ctx, copy.get(), PDF_NAME(OutputIntents))), "[<</S/GTS_PDFX/Info(press)>>]");
}

TEST_F(PdfSave, AnObjectThatCannotBeLoadedFailsTheSaveUnlessToGoOn)
{
    PdfBuilder file;
    // The brackets close in the wrong order, so parsing this object fails. The page refers to it,
    // which keeps it from being dropped as garbage before it is loaded.
    const int broken = file.add("<</A[1 2>>]");
    file.add_page("0 0 9 9 re f", "/Rotate " + ref(broken));
    for (const char *options : {"", "garbage", "garbage=4,compress", "linearize"}) {
        SCOPED_TRACE(options);
        const auto doc = open(file);
        // Loading the object directly gives the message to expect, so that the test does not fix
        // its wording; the save must pass on the same one.
        const std::string error = error_of([&] { pdf_load_object(ctx, doc.get(), broken); });
        ASSERT_NE(error, "");
        EXPECT_EQ(error_of([&] { saved(doc.get(), options); }), error);

        int errors = 0;
        pdf_write_options opts;
        pdf_parse_write_options(ctx, &opts, options);
        opts.continue_on_error = 1;
        opts.errors = &errors;
        const auto buffer = own(kx_new_buffer(ctx, 0));
        const auto out = own(kx_new_output_with_buffer(ctx, buffer.get()));
        // The messages are caught only to keep them out of the test's output. What counts is that
        // the write returns normally and that the one broken object is counted once.
        messages_of([&] { pdf_write_document(ctx, doc.get(), out.get(), &opts); });
        kx_close_output(ctx, out.get());
        EXPECT_EQ(errors, 1);
        const auto copy = open(std::string{kx::text_of(buffer.get())});
        EXPECT_EQ(qpdf_check(std::string{kx::text_of(buffer.get())}), "");
        EXPECT_EQ(pdf_count_pages(ctx, copy.get()), 1);
    }
}

TEST_F(PdfSave, AReferenceToAnObjectThatTheTableDoesNotHoldSavesAsNull)
{
    // The updates free one object and add object 600, so that 500 has no row, and 5000 is past the table.
    PdfBuilder file;
    const int freed = file.add("(freed)");
    const int kept = file.add("(kept)");
    file.add_page("0 0 9 9 re f",
                  "/Refs[" + ref(500) + " " + ref(5000) + " " + ref(freed) + " " + ref(kept) + "]/Gap " + ref(500));
    // The inner update frees an object by giving it empty text, and the outer one adds 600.
    // Numbers between the old end and 600 get no entry, among them 500.
    const std::string bytes = with_update(with_update(file.build(), freed, ""), 600, "(late)");
    for (const char *options : {"", "garbage", "garbage=4,compress", "linearize", "decompress"}) {
        for (const bool continue_on_error : {false, true}) {
            SCOPED_TRACE(std::string{options} + (continue_on_error ? " continue-on-error" : ""));
            const auto doc = open(bytes);
            int errors = 0;
            pdf_write_options opts;
            pdf_parse_write_options(ctx, &opts, options);
            opts.continue_on_error = continue_on_error;
            opts.errors = &errors;
            const auto buffer = own(kx_new_buffer(ctx, 0));
            const auto out = own(kx_new_output_with_buffer(ctx, buffer.get()));
            // Unlike an object that cannot be parsed, a missing one is no error: nothing is
            // reported or counted, whether or not the save is told to go on.
            EXPECT_EQ(messages_of([&] { pdf_write_document(ctx, doc.get(), out.get(), &opts); }), "");
            kx_close_output(ctx, out.get());
            EXPECT_EQ(errors, 0);

            const std::string saved_file{kx::text_of(buffer.get())};
            EXPECT_EQ(qpdf_check(saved_file), "");
            const auto copy = open(saved_file);
            pdf_obj *page = pdf_lookup_page_obj(ctx, copy.get(), 0);
            pdf_obj *refs = pdf_dict_gets(ctx, page, "Refs");
            // The array must keep its four places. Dropping the dead references instead would move
            // the last one to the front, and its reader would find it at the wrong index.
            ASSERT_EQ(pdf_array_len(ctx, refs), 4);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(pdf_resolve_indirect(ctx, pdf_array_get(ctx, refs, i)), nullptr) << i;
            EXPECT_STREQ(pdf_to_text_string(ctx, pdf_array_get(ctx, refs, 3)), "kept");
            EXPECT_EQ(pdf_resolve_indirect(ctx, pdf_dict_gets(ctx, page, "Gap")), nullptr);
        }
    }
}

TEST_F(PdfSaveFile, AFullSaveWarnsThatSignaturesNoLongerCoverTheFile)
{
    PdfBuilder file = sample();
    const int field =
        file.add("<</FT/Sig/T(signed)/V<</Type/Sig/Filter/Adobe.PPKLite/ByteRange[0 10 20 30]/Contents<00>>>"
                 ">>");
    // The field is listed twice, and the expected text holds the warning once, so the same
    // signature may not be reported again.
    file.catalog_entries += "/AcroForm<</Fields[" + ref(field) + " " + ref(field) + "]>>";
    const std::string warning =
        "warning: the document's signatures will no longer cover the file: save incrementally to keep them\n";
    // The warning is due for a full save of a signed file. An incremental save keeps the signed
    // bytes, and the plain sample has no signature, so both stay silent.
    for (const auto &[bytes, options, expected] : {std::tuple{file.build(), "", warning},
                                                   {file.build(), "garbage=4,compress", warning},
                                                   {file.build(), "incremental", ""},
                                                   {sample().build(), "", ""}}) {
        SCOPED_TRACE(options);
        write_file(path, bytes);
        const auto doc = own(pdf_open_document(ctx, path.c_str()));
        retitle(doc.get(), "new");
        EXPECT_EQ(messages_of([&] { save(doc.get(), options); }), expected);
    }
}
