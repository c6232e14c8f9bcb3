/*
 * Tests reading a PDF while its bytes are still arriving. A stream over a complete string throws
 * KX_ERROR_NOT_YET at a byte that a predicate calls missing, and the fixture turns that error into
 * an empty optional so that a test can ask again later. Most of the work is done by feeding a file
 * in small pieces and comparing whatever can be read with the same file opened whole. Other tests
 * leave a gap in the bytes to find out which parts a page really needs. The predicate can be
 * swapped after start(), because the stream keeps a pointer to the fixture's Download.
 */
#include "file_test.h"
#include "pdf/file/reader/linearization.h"
#include "runtime/buffer.h"

using namespace kx::test;

namespace {

/// A file of which only some bytes have arrived.
struct Download {
    std::string file;
    std::function<bool(int64_t)> has_byte;

    static int next(kx_context *ctx, kx_stream *stream, size_t)
    {
        const auto &self = *static_cast<Download *>(stream->state);
        // The end of the file is tested before the predicate, so reading past the end gives EOF
        // and not a wait.
        if (stream->pos >= std::ssize(self.file))
            return EOF;
        // The throw comes before pos moves, so the same read can be tried again once the byte is
        // there.
        if (!self.has_byte(stream->pos))
            kx_throw(ctx, KX_ERROR_NOT_YET, "not there yet");
        // The window is one byte wide and is used up on return, so the next read comes back here
        // and each byte is checked by itself.
        stream->rp = kx::as_bytes(self.file).data() + stream->pos++;
        stream->wp = stream->rp + 1;
        return *stream->rp++;
    }

    static void seek(kx_context *, kx_stream *stream, int64_t offset, int whence)
    {
        const int64_t size = std::ssize(static_cast<Download *>(stream->state)->file);
        // SEEK_END counts from the full size, whatever has arrived, and other values of whence
        // take the offset as absolute. The clamp keeps pos from 0 to size.
        stream->pos = std::clamp<int64_t>(whence == SEEK_END ? size + offset : offset, 0, size);
        // Emptying the window makes the next read start from the new position.
        stream->rp = stream->wp;
    }

    static int meta(kx_context *, kx_stream *stream, int key, int, void *)
    {
        // The full length is known from the start. Other keys are answered with 1.
        return key == KX_STREAM_META_LENGTH ? static_cast<int>(static_cast<Download *>(stream->state)->file.size()) : 1;
    }
};

class PdfProgressive : public PdfFileTest {
protected:
    static std::string linearized(const std::string &options = "")
    {
        PdfBuilder file = sample();
        file.catalog_entries = replaced(file.catalog_entries, "/OCProperties", "/Unused");
        return rewritten(file.build(), "--linearize --compress-streams=n " + options);
    }

    static int64_t linearization_entry(const std::string &file, const std::string &key)
    {
        // The key must occur in the file. Its first occurrence counts, and stoi stops at the first
        // character that is no digit, so "/E 1234 /N 3" gives 1234 for "/E ".
        return std::stoi(file.substr(file.find(key) + key.size()));
    }

    /// Runs `step`, opening the document first if need be. None when it has to wait for data.
    std::optional<std::string> once_arrived(kx::FunctionRef<std::string()> step)
    {
        std::string result;
        const std::string error = error_of([&] {
            // If opening has to wait, doc stays empty and the next call opens the document from
            // the beginning.
            if (!doc)
                doc = own(pdf_open_document_with_stream(ctx, stream.get()));
            result = step();
        });
        if (error.empty())
            return result;
        // Waiting is the one error allowed here, and another code fails the test.
        EXPECT_EQ(kx_caught(ctx), KX_ERROR_NOT_YET) << error << " at " << arrived;
        return std::nullopt;
    }

    std::optional<std::string> page(int number)
    {
        return once_arrived([&] { return describe_page(doc.get(), number); });
    }

    void start(const std::string &file)
    {
        // The old document goes first, before the stream and the bytes that it reads from are
        // replaced.
        doc.reset();
        arrived = 0;
        download = {file, [this](int64_t offset) { return offset < arrived; }};
        stream = own(kx_new_stream(ctx, &download, Download::next, nullptr));
        stream->seek = Download::seek;
        stream->meta = Download::meta;
    }

    /// Asks for everything after each piece. Returns how much had arrived when the first page could be read.
    int64_t feed_in_pieces(const std::string &file)
    {
        const auto whole = open(file);
        int64_t first_page_at = INT64_MAX;
        // The pieces are 23 bytes long, so a page complete at byte 1000 is first seen at 1012.
        // start() sets arrived back to 0.
        for (start(file); arrived < std::ssize(file); arrived += 23) {
            // The last page is asked for first, so that a failed attempt at it comes before the
            // first page is read.
            for (const int number : {2, 0, 1}) {
                const auto description = page(number);
                // A page that has to wait is compared with itself and passes, so this checks just
                // the pages that could be read.
                EXPECT_EQ(description.value_or(describe_page(whole.get(), number)), describe_page(whole.get(), number));
                if (description && number == 0)
                    first_page_at = std::min(first_page_at, arrived);
            }
            if (const auto summary = once_arrived([&] { return summary_of(doc.get()); })) {
                EXPECT_EQ(summary, summary_of(whole.get()));
            }
        }
        // The loop ends with arrived at or past the size, so here the summary must be complete.
        EXPECT_EQ(once_arrived([&] { return summary_of(doc.get()); }), summary_of(whole.get()));
        return first_page_at;
    }

    Download download;
    int64_t arrived = 0;
    kx::Ref<kx_stream> stream;
    kx::Ref<pdf_document> doc;
};

} // namespace

TEST_F(PdfProgressive, TheFirstPageComesBeforeTheRest)
{
    for (const char *options : {"", "--encrypt '' owner 128 --use-aes=y --"}) {
        const std::string file = linearized(options);
        // /E is where the first page ends. The margin of 50 leaves room for two pieces of 23
        // bytes.
        EXPECT_LT(feed_in_pieces(file), linearization_entry(file, "/E ") + 50) << options;
        EXPECT_FALSE(doc->repaired_once);
    }
}

TEST_F(PdfProgressive, OtherFilesWaitForWhatTheyNeed)
{
    const std::string file = linearized();
    feed_in_pieces(linearized("--object-streams=generate")); // Its font shares a stream with the page tree.
    feed_in_pieces(sample().build());
    feed_in_pieces(replaced(sample().build(), "startxref", "repaired"));
    feed_in_pieces(rewritten(sample().build(), "--linearize"));
    // The added comment makes the file longer than its linearization dictionary says. The two
    // replacements below keep the length, so that it still agrees there.
    feed_in_pieces(file + "% no longer the length that it declares\n");
    feed_in_pieces(replaced(file, "/N 3", "/N 0"));
    feed_in_pieces(replaced(file, "startxref", "repaired!"));
}

TEST_F(PdfProgressive, HintsLeadToAPageBeyondMissingData)
{
    const std::string file = linearized();
    const int64_t second_page = linearization_entry(file, "/E ");
    start(file);
    // The 21 bytes missing here lie just inside the second page, so that page has to wait while
    // the third can be found through the hints.
    download.has_byte = [=](int64_t offset) { return offset < second_page + 20 || offset > second_page + 40; };
    EXPECT_TRUE(page(0));
    EXPECT_EQ(page(1), std::nullopt);
    EXPECT_EQ(page(2), "BT (three) Tj ET shared");
    EXPECT_EQ(error_of([&] { pdf_progressive_advance(ctx, doc.get(), 3); }), "page load out of range (3 of 3)");
}

TEST_F(PdfProgressive, AHintedPageNeedsNothingBeforeIt)
{
    const std::string file = linearized();
    const int64_t second_page = linearization_entry(file, "/E ");
    const auto gap = [=](int64_t offset) { return offset >= second_page + 20 && offset <= second_page + 40; };
    start(file);
    download.has_byte = [=](int64_t offset) { return !gap(offset); };
    ASSERT_TRUE(page(0));
    ASSERT_EQ(page(2), "BT (three) Tj ET shared");
    const pdf_hints &hints = doc->linearization->hints;
    // Copied as a number, because start() below drops the document that owns the hints.
    const int64_t third_page = hints.offsets[hints.page_objects[2]];
    ASSERT_GT(third_page, second_page + 40);

    start(file);
    // The byte just before the third page is missing as well, so reading must begin exactly at the
    // page's first object.
    download.has_byte = [=](int64_t offset) { return !gap(offset) && offset != third_page - 1; };
    EXPECT_TRUE(page(0));
    EXPECT_EQ(page(2), "BT (three) Tj ET shared");
}

TEST_F(PdfProgressive, BrokenHintsDoNoHarm)
{
    const std::string intact = linearized();
    // The first number of /H is the offset of the hint stream. The search for its keyword starts
    // there, and 7 is the length of "stream\n".
    const size_t hints = intact.find("stream\n", linearization_entry(intact, "/H [ ")) + 7;
    for (size_t offset = hints; offset < intact.find("endstream", hints); ++offset) {
        std::string file = intact;
        file[offset] = '\xC5';
        start(file);
        // A page may have to wait but must not come out wrong. After the loop the whole file is
        // there, and page 1 must be readable.
        for (arrived = 0; arrived < std::ssize(file); arrived += 200)
            EXPECT_EQ(page(2).value_or("BT (three) Tj ET shared"), "BT (three) Tj ET shared") << offset - hints;
        EXPECT_EQ(page(1), "BT (two) Tj ET shared");
    }
}

TEST_F(PdfProgressive, EditsOfAnArrivingFileAreKept)
{
    const std::string file = linearized();
    start(file);
    // The bytes from /T on are still missing when the page is edited, so the edit has to outlast
    // both their arrival and the clearing of the table.
    arrived = linearization_entry(file, "/T ");
    ASSERT_TRUE(page(1));
    pdf_dict_put_int(ctx, own(pdf_load_page(ctx, doc.get(), 1))->obj, PDF_NAME(Rotate), 90);
    arrived = std::ssize(file);
    pdf_clear_xref(ctx, doc.get());
    EXPECT_EQ(pdf_dict_get_int(ctx, own(pdf_load_page(ctx, doc.get(), 1))->obj, PDF_NAME(Rotate)), 90);
    EXPECT_FALSE(doc->is_arriving());
}

TEST_F(PdfProgressive, SavedLinearizedFilesAreReadThroughTheirHints)
{
    PdfBuilder sample_file = sample();
    sample_file.catalog_entries = replaced(sample_file.catalog_entries, "/OCProperties", "/Unused");
    const auto buffer = own(kx_new_buffer(ctx, 0));
    {
        pdf_write_options options;
        pdf_parse_write_options(ctx, &options, "linearize,garbage=2");
        const auto out = own(kx_new_output_with_buffer(ctx, buffer.get()));
        pdf_write_document(ctx, open(sample_file).get(), out.get(), &options);
        // The output must be closed before the buffer is read, so that everything written has
        // reached it.
        kx_close_output(ctx, out.get());
    }
    const std::string file{kx::text_of(buffer.get())};
    // This writer puts no space after the key, unlike the files made by linearized().
    EXPECT_LT(feed_in_pieces(file), linearization_entry(file, "/E") + 50);
    EXPECT_FALSE(doc->repaired_once);

    // The hint stream follows the first page here, and the second page follows it.
    const size_t hints = file.find("/H[") + 3;
    // The end of the hint stream is its offset plus its length: "/H[500 120]" gives 620.
    const int64_t second_page = std::stoll(file.substr(hints)) + std::stoll(file.substr(file.find(' ', hints)));
    start(file);
    download.has_byte = [=](int64_t offset) { return offset < second_page + 20 || offset > second_page + 40; };
    EXPECT_TRUE(page(0));
    EXPECT_EQ(page(1), std::nullopt);
    EXPECT_EQ(page(2), "BT (three) Tj ET shared");
}
