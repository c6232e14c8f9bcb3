// Ranges, concatenation, the ASCII and run-length filters, ciphers and flate; and what holds for every filter.
#include "../stream_fixture.h"
#include "kelvo/crypt.h"
#include "runtime/io/output.h"
#include "support/adler32.h"

#include <zlib.h>

namespace kx::test {
namespace {

using FilterTest = StreamFixture;

// The eleven bytes not listed are zero. AES takes all sixteen as a 128-bit key, while the ARC4
// encoder and decoder further down both use the first five, and those two lengths have to stay
// equal.
const uint8_t key[16] = {1, 2, 3, 4, 5};

TEST_F(FilterTest, RangesShareOneSource)
{
    const auto letters = source("abcdefghij");
    // Each pair is an offset and a length, so these give "gh", nothing, "bcd" and "ij": the last
    // range is cut where the ten letters end. For `kx_open_null` the length comes first, so 2, 4
    // is "ef".
    const kx_range ranges[] = {{6, 2}, {0, 0}, {1, 3}, {8, 100}};
    const auto first = filter(kx_open_null_n, letters, ranges, 4), second = filter(kx_open_null, letters, 2, 4);
    // This stops inside the third range, after "b". Reading `second` then moves the shared source,
    // so `first` has to go back to its own offset before it can deliver "cd".
    EXPECT_EQ(read(first, 3), "ghb");
    EXPECT_EQ(read_all(second), "ef");
    EXPECT_EQ(read_all(first), "cdij");
    EXPECT_EQ(read_all(filter(kx_open_null, letters, 5, INT64_MAX)), "");
    EXPECT_EQ(read_all(filter(kx_open_null, letters, -1, 0)), "");
}

TEST_F(FilterTest, APdfStreamRunsOnToItsKeyword)
{
    const auto contents = [&](const std::string &file, int length) {
        return read_all(filter(kx_open_pdf_stream, source(file), length, 0));
    };
    EXPECT_EQ(contents("abcdef\nendstream\nendobj\n", 6), "abcdef");
    // Ten bytes reach into the first keyword, "abcdef\nend". The search starts only after the
    // declared length, so that keyword counts as data and the stream ends at "endobj", without the
    // newline before it.
    EXPECT_EQ(contents("abcdef\nendstream\nendobj\n", 10), "abcdef\nendstream");
    EXPECT_EQ(contents("abcdeendstream", 2), "abcde");
    EXPECT_EQ(contents("abcdefghijklmnopqrstuvwxyz", 2), "abcdefghijklmnopqrstuvwxyz");

    // The keyword falls across every boundary between the first scans.
    for (size_t size = 0; size < 200; ++size) {
        // Each "e" could begin a keyword, which keeps partial matches coming. Only one line end
        // belongs to the keyword, so of "\r\r\n" the first "\r" has to stay in the data.
        const std::string data = std::string(size, 'e') + "\r";
        EXPECT_EQ(contents(data + "\r\nendstream", 0), data);
    }
    EXPECT_EQ(contents(random_bytes(20000) + "endobj", 5), random_bytes(20000));
}

TEST_F(FilterTest, ConcatenatesSources)
{
    const auto shared = buffer_of("ab");
    for (const int pad : {0, 1}) {
        const auto concat = own(kx_open_concat(ctx, 2, pad));
        const auto push = [&] { kx_concat_push_drop(ctx, concat.get(), kx_open_buffer(ctx, shared.get())); };
        push();
        push();
        // The capacity of two is fixed on opening. The refused third push must leave the two
        // sources already there readable.
        EXPECT_EQ(error_of(push), "Concat filter size exceeded");
        // Padding follows every source, the last one too, so two sources of "ab" end in a space.
        EXPECT_EQ(read_all(concat), pad ? "ab ab " : "abab");
    }
}

TEST_F(FilterTest, ConcatenationGoesOnPastAFailedSource)
{
    const auto concat = own(kx_open_concat(ctx, 2, 1));
    // Two bytes arrive and then the source fails. Its padding is still written and the next source
    // read, hence "ab ef ", with the failure remembered in `error`. `release` gives up the
    // reference because the push takes it over.
    kx_concat_push_drop(ctx, concat.get(), trickle("abcd", 2, 2, KX_ERROR_GENERIC).release());
    kx_concat_push_drop(ctx, concat.get(), source("ef").release());
    EXPECT_EQ(read_with_messages(concat).data, "ab ef ");
    EXPECT_TRUE(concat->error);
}

TEST_F(FilterTest, DecodesTextAndRunsUpToAnyDamage)
{
    struct Case {
        kx_stream *(*open)(kx_context *, kx_stream *);
        std::string input, output, message;
    };
    // In hex, white space is skipped and a lone last digit is taken as the high one: "6>" is 0x60,
    // a backquote. In ASCII85, "z" is four zero bytes and a final group of n characters gives n -
    // 1 bytes. In run lengths, a count of 2 copies three bytes, 254 repeats the next one 257 - 254
    // = 3 times and 128 ends the data; a count of 5 wants six bytes, of which only "b" is there.
    const Case cases[] = {
        {kx_open_ahxd, "6 1\n6>zz", "a`"},
        {kx_open_ahxd, "616", "a"},
        {kx_open_ahxd, "616g", "a", "bad data in ahxd: 'g'"},
        {kx_open_a85d, "9jq o^z9jqo~>{", "Man \0\0\0\0Man"s},
        {kx_open_a85d, "9`~>", "M"},
        {kx_open_a85d, "9jqo^9~>", "Man ", "partial final byte in a85d"},
        {kx_open_a85d, "9jqo^~x", "Man ", "bad eod marker in a85d"},
        {kx_open_a85d, "9jqo^9z", "Man ", "bad data in a85d: 'z'"},
        {kx_open_rld, "\002abc\376x\200\001", "abcxxx"},
        {kx_open_rld, "\000a\005b"s, "ab", "premature end of data in run length decode"},
    };
    for (const Case &c : cases) {
        const auto [data, messages] = read_with_messages(filter(c.open, source(c.input)));
        EXPECT_EQ(data, c.output) << c.input;
        EXPECT_THAT(messages, HasSubstr(c.message));
        // An empty message is a substring of any text, so the check above cannot notice a warning
        // that nobody expected; this one does.
        EXPECT_EQ(messages.empty(), c.message.empty()) << messages;
    }
}

TEST_F(FilterTest, DecryptsAesAndChecksItsEnd)
{
    // Encrypts `plain` in place, hence by value, and puts the vector in front as the filter
    // expects. CBC works on whole blocks, so callers add the padding themselves and `plain` must
    // be a multiple of 16 long; `extra` follows unencrypted. Pieces of 7 bytes make the vector and
    // every block span several reads.
    const auto decrypt = [&](std::string plain, const std::string &extra = "") {
        const std::string iv(16, 'v');
        // The cipher gets a writable copy, since the original vector has to go out unchanged
        // before the data.
        std::string chained = iv;
        kx_aes aes;
        kx_aes_setkey_enc(&aes, key, 128);
        auto *bytes = reinterpret_cast<uint8_t *>(plain.data());
        kx_aes_crypt_cbc(&aes, KX_AES_ENCRYPT, plain.size(), reinterpret_cast<uint8_t *>(chained.data()), bytes, bytes);
        return read_with_messages(filter(kx_open_aesd, trickle(iv + plain + extra, 7), key, 16));
    };
    using testing::FieldsAre;
    const std::string data = random_bytes(65536);
    EXPECT_THAT(decrypt(""), FieldsAre("", ""));
    // Three bytes and thirteen of padding fill one block, and each padding byte holds the count,
    // 13. Data that already ends on a block gets a whole block of 16s, as in the next case.
    EXPECT_THAT(decrypt(data + "abc" + std::string(13, 13)), FieldsAre(data + "abc", ""));
    EXPECT_THAT(decrypt(data + std::string(16, 16)), FieldsAre(data, ""));
    // No block can hold 17 bytes of padding. The whole last block is dropped with a warning, and
    // everything before it is still delivered.
    EXPECT_THAT(decrypt(data + std::string(16, 17)), FieldsAre(data, HasSubstr("aes padding out of range: 17")));
    EXPECT_THAT(decrypt(data, "abc"), FieldsAre(data, HasSubstr("partial block")));
    EXPECT_EQ(error_of([&] { kx_open_aesd(ctx, source("").get(), key, 5); }), "AES key init failed (keylen=40)");
}

TEST_F(FilterTest, InflatesAsMuchAsItCan)
{
    const std::string data = random_bytes(100'000, 4);
    std::string packed(data.size(), '\0');
    uLongf size = packed.size();
    compress(reinterpret_cast<Bytef *>(packed.data()), &size, as_bytes(data).data(), data.size());
    packed.resize(size);
    const auto inflate = [&](const std::string &input) {
        return read_with_messages(filter(kx_open_flated, source(input), 15));
    };
    using testing::FieldsAre;
    // The last four bytes of a zlib stream are its Adler-32 checksum. By then all data is out, so
    // a wrong or missing checksum costs a warning but no data.
    EXPECT_THAT(inflate(packed.substr(0, size - 4) + "wrong"), FieldsAre(data, HasSubstr("incorrect data check")));
    EXPECT_THAT(inflate(packed.substr(0, size - 4)), FieldsAre(data, HasSubstr("premature end of data")));
    // A stored block of two bytes, and then a block of a type that does not exist.
    EXPECT_THAT(inflate(from_hex("7801 000200fdff6162 07 0000")), FieldsAre("ab", HasSubstr("error: zlib error")));

    // The checksum may arrive a byte at a time, apart from the data.
    EXPECT_THAT(read_with_messages(filter(kx_open_flated, trickle(packed, 1), 15)), FieldsAre(data, ""));
    EXPECT_THAT(read_with_messages(filter(kx_open_flated, trickle(packed.substr(0, size - 1) + "x", 3), 15)),
                FieldsAre(data, HasSubstr("incorrect data check")));

    const auto copy = buffer_of("");
    const auto chain = source(packed + " EI");
    // The leecher copies what the decoder takes from the chain. The decoder must take exactly the
    // packed bytes, checksum included, so that the copy equals `packed` and " EI" is left for
    // whoever reads the chain next.
    EXPECT_EQ(read_all(filter(kx_open_flated, filter(kx_open_leecher, chain, copy.get()), 15)), data);
    EXPECT_EQ(text_of(copy.get()), packed);
    EXPECT_EQ(read_all(chain), " EI");
}

TEST(Adler32, AgreesWithZlibWhereverTheBytesAreSplit)
{
    // Bytes of FF make both sums grow fastest, so a modulo put off for too long would overflow in
    // these 12,000.
    const std::string bytes = random_bytes(20'000) + std::string(12'000, '\xFF');
    const auto span = as_bytes(bytes);
    for (const size_t split :
         {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{5552}, size_t{13'001}}) {
        // The second part is empty, 31 bytes long or all the rest.
        for (const size_t end : {split, split + 31, span.size()}) {
            const uint32_t expected =
                static_cast<uint32_t>(adler32(adler32(1, span.data(), static_cast<uInt>(split)), span.data() + split,
                                              static_cast<uInt>(end - split)));
            const uint32_t found =
                update_adler32(update_adler32(adler32_start, span.first(split)), span.subspan(split, end - split));
            EXPECT_EQ(found, expected) << split << " to " << end;
        }
    }
}

/// Every encoder and its decoder, one on top of the other.
class FilterStackTest : public StreamFixture {
protected:
    // Each encoder writes into the one made before it, so data passes through run lengths,
    // deflate, ARC4 and ASCII85 to hex, and then into the buffer.
    Ref<kx_buffer> encode(std::string_view data)
    {
        auto buffer = buffer_of("");
        const auto out = own(kx_new_output_with_buffer(ctx, buffer.get()));
        const auto hex = own(kx_new_asciihex_output(ctx, out.get()));
        const auto ascii85 = own(kx_new_ascii85_output(ctx, hex.get()));
        const auto cipher = own(kx_new_arc4_output(ctx, ascii85.get(), key, 5));
        const auto flate = own(kx_new_deflate_output(ctx, cipher.get(), 6, 1));
        const auto runs = own(kx_new_rle_output(ctx, flate.get()));
        write(ctx, runs.get(), data);
        // Closing writes out what an encoder still holds into the next one, so the order must
        // follow the data. If `hex` were closed first, the tail of the others would come after its
        // end.
        for (kx_output *encoder : {runs.get(), flate.get(), cipher.get(), ascii85.get(), hex.get()})
            kx_close_output(ctx, encoder);
        return buffer;
    }

    Ref<kx_stream> decoder(const Ref<kx_stream> &chain)
    {
        const auto cipher = filter(kx_open_arc4, filter(kx_open_a85d, filter(kx_open_ahxd, chain)), key, 5);
        // Negative window bits tell zlib to expect raw deflate data without header or checksum,
        // which is what the encoder above writes with its last argument of 1.
        return filter(kx_open_rld, filter(kx_open_flated, cipher, -15));
    }
};

TEST_F(FilterStackTest, RoundTripsInBlocksAndByteByByte)
{
    for (const std::string &data :
         {""s, "a"s, random_bytes(150'001), random_bytes(150'002, 2), std::string(999, 'x')}) {
        const std::string packed{text_of(encode(data).get())};
        EXPECT_EQ(read_all(decoder(source(packed))), data);
        EXPECT_EQ(read_bytewise(decoder(trickle(packed, 5))), data);
    }
}

TEST_F(FilterStackTest, GoesOnWhenMoreDataHasArrived)
{
    const std::string data = random_bytes(300, 3), packed{text_of(encode(data).get())};
    messages_of([&] {
        // The source stalls after every possible number of packed bytes, so the decoders are
        // interrupted at many points within their codes. Reading on must neither lose nor repeat a
        // byte.
        for (size_t stall = 0; stall < packed.size(); ++stall)
            EXPECT_EQ(read_bytewise(decoder(trickle(packed, 1, stall))), data);
    });
}

TEST_F(FilterStackTest, SurvivesTheFailureOfEachAllocation)
{
    const std::string data = random_bytes(3000);
    fail_each_allocation([&] {
        const auto packed = encode(data);
        const auto concat = own(kx_open_concat(ctx, 1, 0));
        kx_concat_push_drop(ctx, concat.get(), kx_open_buffer(ctx, packed.get()));
        // The declared length of 10 is far too short, so the stream runs on in search of a
        // keyword, which hex digits cannot contain, and reaches the end. The result is not
        // compared; the point is how each layer gives way when an allocation fails.
        read_all(filter(kx_open_predict, decoder(filter(kx_open_pdf_stream, concat, 10, 0)), 2, 10, 3, 8));
    });
}

TEST_F(FilterTest, RefusesAnEndlessChain)
{
    auto stream = source("data");
    for (int i = 0; i < 256; ++i)
        stream = filter(kx_open_null, stream, 4, 0);
    // All 256 null filters open without complaint; the error comes from opening one more, before
    // anything is read.
    EXPECT_EQ(error_of([&] { kx_open_rld(ctx, stream.get()); }), "too many chained filters");
}

TEST_F(FilterTest, EveryDecoderSurvivesNoise)
{
    messages_of([&] {
        for (int seed = 0; seed < 300; ++seed) {
            // A function rather than a stream, so that each decoder starts on fresh noise. Every
            // third seed draws on fewer byte values.
            const auto noise = [&] { return source(random_bytes(400, seed % 3 ? 256 : 8, seed)); };
            // All parameters derive from the seed, so a failure can be repeated. Seed 73, for
            // example, gives width 3, `a` 1 and `b` 0, and the predictor gets 2, 3, 3 and 1 << 3 =
            // 8. Zero widths and other useless values are meant to occur; the decoders only have
            // to come to an end.
            const int width = seed % 70, a = seed & 1, b = seed >> 1 & 1;
            read_all(filter(kx_open_lzwd, noise(), a, seed % 15 - 1, b, seed >> 2 & 1));
            read_all(filter(kx_open_faxd, noise(), seed % 7 - 3, a, b, width * (seed % 40), 0, 1, 0));
            read_all(filter(kx_open_predict, noise(), a ? 2 : 15, width, seed % 7, 1 << seed % 5));
            for (const auto open : {kx_open_sgilog16, kx_open_sgilog24, kx_open_sgilog32, kx_open_thunder})
                read_all(filter(open, noise(), width));
        }
    });
}

} // namespace
} // namespace kx::test
