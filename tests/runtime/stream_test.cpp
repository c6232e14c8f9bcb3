/*
 * Checks how streams behave when they are read, moved and cut short, by comparing them with data
 * known beforehand. The bytes come from memory, from temporary files or from host callbacks that
 * deliver them in small steps. Within a test, reads mostly share one stream and start where the
 * last one ended, so the order of the statements matters.
 */
#include "stream_fixture.h"

#include "kelvo/os.h"
#include "runtime/os/files.h"

namespace kx::test {
namespace {

using StreamTest = StreamFixture;

TEST_F(StreamTest, AReadErrorEndsTheDataWithAWarning)
{
    const auto stream = trickle("abcdef", 2, 4, KX_ERROR_SYNTAX);
    int truncated = 0;
    const std::string messages =
        messages_of([&] { EXPECT_EQ(text_of(own(kx_read_best(ctx, stream.get(), 0, &truncated)).get()), "abcd"); });
    EXPECT_THAT(messages, HasSubstr("read error; treating as end of file"));
    EXPECT_TRUE(truncated && stream->error);
    // The source throws once and would now deliver "ef", so the end of data here shows that the
    // stream keeps its error and asks no more.
    EXPECT_EQ(kx_stream_read_byte(ctx, stream.get()), EOF);
}

TEST_F(StreamTest, DataThatIsNotThereYetCanBeAskedForAgain)
{
    // The same stall at position 4, but with KX_ERROR_NOT_YET, which even `kx_read_best` has to
    // pass on. The stream is not marked as failed, so the next read goes on with "ef".
    const auto stream = trickle("abcdef", 2, 4);
    int truncated;
    EXPECT_EQ(error_of([&] { kx_read_best(ctx, stream.get(), 0, &truncated); }), "stalled");
    EXPECT_EQ(read_all(stream), "ef");
}

TEST_F(StreamTest, StopsACompressionBomb)
{
    // Delivers zeros on each call and reports no end, so it takes a limit inside `kx_read_all` to
    // stop the loop.
    const auto endless = [](kx_context *, kx_stream *stream, size_t) {
        static constexpr std::array<uint8_t, 65536> zeros{};
        return deliver(stream, zeros);
    };
    const auto stream = own(kx_new_stream(ctx, nullptr, endless, nullptr));
    EXPECT_EQ(error_of([&] { kx_read_all(ctx, stream.get(), 0); }), "compression bomb detected");
}

TEST_F(StreamTest, ReadsAPlainFileOfAnySize)
{
    const TempFolder folder;
    write_file(folder / "big", "");
    std::filesystem::resize_file(folder / "big", 101 << 20);
    EXPECT_EQ(own(kx_read_file(ctx, (folder / "big").c_str()))->len, 101u << 20);
}

TEST_F(StreamTest, ReadsLinesAndStrings)
{
    const auto stream = trickle("a\r\nb\r\nlonger\r\rc\0de"s, 1);
    char line[5];
    // `line` holds four characters and the terminator, so "longer" comes in two parts. The first
    // of the two "\r" ends "er", the second an empty line.
    for (const char *expected : {"a", "b", "long", "er", ""})
        EXPECT_STREQ(kx_read_line(ctx, stream.get(), line, sizeof line), expected);
    // "c" and its zero byte just fit into 2. After it come "d" and "e" without a zero byte, so
    // room for 1 overruns, and room for 5 meets the end of the data.
    kx_read_string(ctx, stream.get(), line, 2);
    EXPECT_STREQ(line, "c");
    EXPECT_THAT(error_of([&] { kx_read_string(ctx, stream.get(), line, 1); }), HasSubstr("Buffer overrun"));
    EXPECT_THAT(error_of([&] { kx_read_string(ctx, stream.get(), line, 5); }), HasSubstr("EOF reading"));
    EXPECT_EQ(kx_read_line(ctx, stream.get(), line, sizeof line), nullptr);
}

TEST_F(StreamTest, ReadsIntegersInBothByteOrders)
{
    // Steps of 3 make values straddle deliveries: the first is ff fe 01, so the first 24-bit value
    // begins in it and ends in the next.
    const auto stream = trickle(from_hex("fffe 010203 010203 feffffff 0102030405060708 0102"), 3);
    EXPECT_EQ(kx_read_int16(ctx, stream.get()), -2);
    EXPECT_EQ(kx_read_uint24(ctx, stream.get()), 0x010203u);
    EXPECT_EQ(kx_read_uint24_le(ctx, stream.get()), 0x030201u);
    EXPECT_EQ(kx_read_int32_le(ctx, stream.get()), -2);
    EXPECT_EQ(kx_read_uint64(ctx, stream.get()), 0x0102030405060708u);
    EXPECT_EQ(error_of([&] { kx_read_uint24(ctx, stream.get()); }), "premature end of file in int24");
}

TEST_F(StreamTest, ReadsBitsFromEitherEnd)
{
    const std::string data = from_hex("abcd 12345678");
    const auto high = source(data), low = source(data);
    EXPECT_EQ(kx_stream_read_bits(ctx, high.get(), 12), 0xABCu);
    EXPECT_EQ(kx_stream_read_bits(ctx, high.get(), 32), 0xD1234567u);
    // From the low end, ab fills bits 0 to 7 and the low half of cd goes above it: 0xDAB. The high
    // half, c, becomes the lowest digit of the next value.
    EXPECT_EQ(kx_stream_read_rbits(ctx, low.get(), 12), 0xDABu);
    EXPECT_EQ(kx_stream_read_rbits(ctx, low.get(), 32), 0x8563412Cu);

    EXPECT_FALSE(kx_stream_bits_at_end(ctx, high.get()));
    // Four of the 48 bits are left and six are asked for. Ones fill the gap: after 1000 from the
    // high end, above 0111 from the low end.
    EXPECT_EQ(kx_stream_read_bits(ctx, high.get(), 6), 0b100011u);
    EXPECT_EQ(kx_stream_read_rbits(ctx, low.get(), 6), 0b110111u);
    EXPECT_TRUE(kx_stream_bits_at_end(ctx, high.get()) && kx_stream_bits_at_end(ctx, low.get()));
}

TEST_F(StreamTest, FilesAndMemorySeekAlike)
{
    const TempFolder folder;
    const std::string data = random_bytes(10000), name = folder / "\xC3\xA9";
    write_file(name, data);
    const os::MallocString<wchar_t> wide_name{kx_wchar_from_utf8(name.c_str())};

    // Offset, origin and expected position. Relative moves count from the end of the last read:
    // 5010 - 7 is 5003, and the read at 9996 stops at 10000, so -2 leads to 9998.
    const std::tuple<int, int, int> moves[] = {{5000, SEEK_SET, 5000}, {-7, SEEK_CUR, 5003},  {4999, SEEK_SET, 4999},
                                               {-4, SEEK_END, 9996},   {-2, SEEK_CUR, 9998},  {0, SEEK_SET, 0},
                                               {4090, SEEK_SET, 4090}, {4095, SEEK_SET, 4095}};
    for (const auto &stream : {source(data), own(kx_open_file_w(ctx, wide_name.get()))}) {
        for (const auto &[offset, whence, position] : moves) {
            kx_seek(ctx, stream.get(), offset, whence);
            EXPECT_EQ(kx_tell(ctx, stream.get()), position);
            EXPECT_EQ(read(stream, 10), data.substr(position, 10));
        }
    }
}

TEST_F(StreamTest, AFileReadBackAndForthOverManyBlocksReadsAsMemoryDoes)
{
    // Jumps between more blocks than a file keeps, to offsets on either side of their edges and to the end, by every
    // form of seek, and reads that run across edges and off the end.
    const TempFolder folder;
    const std::string data = random_bytes(15 * 4096 + 100, 256, 7), name = folder / "blocks";
    write_file(name, data);
    const auto file = own(kx_open_file(ctx, name.c_str()));
    const auto memory = source(data);
    const auto size = static_cast<int64_t>(data.size());
    uint32_t state = 12345;
    // The product wraps at 32 bits, and the shift drops the low bits, which repeat soonest in such
    // a generator.
    const auto below = [&](int64_t end) { return ((state = state * 1103515245 + 12345) >> 8) % end; };
    for (int move = 0; move < 3000; ++move) {
        const int64_t at = kx_tell(ctx, memory.get());
        const int whence = move % 7 == 0 ? SEEK_END : move % 5 == 0 ? SEEK_CUR : SEEK_SET;
        const int64_t offset = whence == SEEK_END   ? -below(5000)
                               : whence == SEEK_CUR ? below(size + 1) - at
                               : move % 11 == 0     ? below(16) * 4096 - below(3)
                                                    : below(size + 1);
        const auto length = static_cast<size_t>(move % 3 == 0 ? below(9000) : below(40));
        // An offset just before the edge of block 0 is -1 or -2, which a file refuses, so it is
        // raised to 0.
        for (const auto *stream : {&file, &memory})
            kx_seek(ctx, stream->get(), std::max<int64_t>(offset, whence == SEEK_SET ? 0 : -at), whence);
        // Stops at the first mismatch, since later relative offsets are worked out from the
        // position in memory and suit the file just while both agree.
        ASSERT_EQ(kx_tell(ctx, file.get()), kx_tell(ctx, memory.get())) << "move " << move;
        ASSERT_EQ(read(file, length), read(memory, length)) << "move " << move;
    }
}

TEST_F(StreamTest, AFileThatCannotSeekStaysWhereItWas)
{
    const TempFolder folder;
    const std::string data = random_bytes(10000), name = folder / "file";
    write_file(name, data);
    const auto stream = own(kx_open_file(ctx, name.c_str()));
    EXPECT_EQ(read(stream, 10), data.substr(0, 10));
    EXPECT_THAT(error_of([&] { kx_seek(ctx, stream.get(), -1, SEEK_SET); }), HasSubstr("cannot seek"));
    EXPECT_EQ(kx_tell(ctx, stream.get()), 10);
    EXPECT_EQ(read(stream, 10), data.substr(10, 10));
}

TEST_F(StreamTest, SeekingInMemoryIsClamped)
{
    const auto stream = source("abc");
    // The size plus INT64_MAX does not fit 64 bits, yet the result has to be 3.
    kx_seek(ctx, stream.get(), INT64_MAX, SEEK_END);
    EXPECT_EQ(kx_tell(ctx, stream.get()), 3);
    kx_seek(ctx, stream.get(), -9, SEEK_CUR);
    EXPECT_EQ(read_all(stream), "abc");
}

TEST_F(StreamTest, AStreamWithoutASeekSlotOnlyMovesForwards)
{
    const auto stream = trickle("abcdef", 2);
    // Moves forwards by reading and dropping "abc". The two refused moves leave the position
    // alone, so "d" comes next, while 7 lies beyond the six bytes.
    kx_seek(ctx, stream.get(), 3, SEEK_SET);
    EXPECT_THAT(messages_of([&] { kx_seek(ctx, stream.get(), -1, SEEK_CUR); }), HasSubstr("cannot seek backwards"));
    EXPECT_EQ(messages_of([&] { kx_seek(ctx, stream.get(), 0, SEEK_END); }), "warning: cannot seek\n");
    EXPECT_EQ(read(stream, 1), "d");
    EXPECT_THAT(messages_of([&] { kx_seek(ctx, stream.get(), 7, SEEK_SET); }), HasSubstr("seek failed"));
}

TEST_F(StreamTest, ReportsFilesThatCannotBeOpened)
{
    EXPECT_FALSE(kx_file_exists(ctx, "/no/such"));
    EXPECT_THAT(error_of([&] { kx_open_file(ctx, "/no/such"); }), HasSubstr("cannot open /no/such: No such"));
    EXPECT_THAT(error_of([&] { kx_open_file_w(ctx, L"/no/é"); }), HasSubstr("cannot open file /no/\xC3\xA9: No"));
    // At once, and not with an error for each read that would follow.
    EXPECT_EQ(messages_of([&] { error_of([&] { kx_open_file(ctx, "."); }); }),
              "error: cannot open .: it is a folder\n");
}

} // namespace
} // namespace kx::test
