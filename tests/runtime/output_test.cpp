/*
 * Exercises outputs from single values in memory up to files saved under difficult conditions. The
 * fixture collects what is written in a buffer, in a list of write calls or in a temporary folder.
 * The file tests share one expectation: a save either puts the complete contents under the name or
 * reports an error, and leaves no temporary file behind. Cases that need another user or failing
 * system calls run the save in a child process.
 */
#include "runtime/io/output.h"

#include "helpers/child.h"
#include "helpers/threads.h"
#include "kelvo/deflate.h"
#include "kelvo/separation.h"
#include "runtime/memory.h"
#include "runtime/os/files.h"
#include "stream_fixture.h"

#ifndef _WIN32
#include <climits>
#include <sys/stat.h>
#include <sys/syscall.h>
#endif

namespace kx::test {
namespace {

using testing::StartsWith;

class OutputTest : public StreamFixture {
protected:
    // The output is dropped at the end of its statement, before the buffer is read, and the text
    // is copied while the buffer still lives.
    std::string written(FunctionRef<void(kx_output *)> body)
    {
        const auto buffer = buffer_of("");
        body(own(kx_new_output_with_buffer(ctx, buffer.get())).get());
        return std::string{text_of(buffer.get())};
    }

    // The encoder is closed explicitly, since dropping an unclosed one warns and may lose data.
    std::string encoded(kx_output *(*new_encoder)(kx_context *, kx_output *), std::string_view data)
    {
        return written([&](kx_output *out) {
            const auto encoder = own(new_encoder(ctx, out));
            write(ctx, encoder.get(), data);
            kx_close_output(ctx, encoder.get());
        });
    }

    /// A host's output that notes each call of its write slot in `writes`.
    kx_output *new_recorder(size_t buffer_size)
    {
        // The lambda captures nothing and so fits a function pointer; it finds the list through
        // the state pointer. One element per call keeps the boundaries between writes visible.
        const auto record = [](kx_context *, void *state, const void *data, size_t n) {
            static_cast<std::vector<std::string> *>(state)->emplace_back(static_cast<const char *>(data), n);
        };
        return kx_new_output(ctx, buffer_size, &writes, record, nullptr, nullptr);
    }

    /// What saving "new" as `name` says in a child process that `prepare` has set up: the error, or "" for none.
    std::string save_in_child(const std::string &name, FunctionRef<bool()> prepare)
    {
        // Whatever prepare changes, such as the user, ends with the child. A failed preparation
        // exits with 2 and gives a text that no test expects, so it cannot pass for a successful
        // save.
        const ChildResult result = run_in_child([&](auto say) {
            if (!prepare())
                return 2;
            say(error_of([&] { kx_save_buffer(ctx, buffer_of("new").get(), name.c_str()); }));
            return 0;
        });
        return result.status == 0 ? result.message : "the child could not be set up";
    }

    // Filled by the outputs of new_recorder, one element for each call.
    std::vector<std::string> writes;
    TempFolder folder;
};

TEST_F(OutputTest, WritesEveryKindOfValue)
{
    const std::string text = written([&](kx_output *out) {
        // Only the low 16 bits are written: 0x14142 gives 0x4142, "AB".
        kx_write_int16_be(ctx, out, 0x14142);
        kx_write_int16_le(ctx, out, 0x4443);
        kx_write_int32_be(ctx, out, 0x45464748);
        kx_write_int32_le(ctx, out, 0x4C4B4A49);
        kx_write_byte(ctx, out, 'M');
        kx_write_rune(ctx, out, 0xE9);
        kx_write_printf(ctx, out, " %g", 0.5);
        // 2 + 2 + 4 + 4 bytes for the integers, 1 for 'M', 2 for the rune in UTF-8 and 3 for "
        // .5".
        EXPECT_EQ(kx_tell_output(ctx, out), 18);
        EXPECT_THAT(error_of([&] { kx_seek_output(ctx, out, 0, SEEK_SET); }),
                    HasSubstr("cannot seek in a buffer output"));
    });
    EXPECT_EQ(text, "ABCDEFGHIJKLM\xC3\xA9 .5");
}

TEST_F(OutputTest, WritesBase64InLines)
{
    const auto base64 = [&](const std::string &data, int newline) {
        return written([&](kx_output *out) { kx_write_base64_buffer(ctx, out, buffer_of(data).get(), newline); });
    };
    const std::string line = "\n" + std::string(64, 'A');
    EXPECT_EQ(base64("ManMa", 0), "TWFuTWE=");
    // A line of 64 characters holds 48 bytes, so 96 zeros make two lines. The newline comes before
    // each full line, and the rest follows without one.
    EXPECT_EQ(base64(std::string(96, '\0') + "M", 1), line + line + "TQ==");
}

TEST_F(OutputTest, BuffersSmallWritesAndNeverWritesNothing)
{
    const auto out = own(new_recorder(4));
    // "de" fills the four bytes and sends "abcd", leaving "e". "fghij" is larger than the buffer,
    // so "e" goes first and then the text in one piece. The empty string causes no call.
    for (const char *text : {"abc", "de", "", "fghij", "kl", "mn"})
        kx_write_string(ctx, out.get(), text);
    kx_write_byte(ctx, out.get(), 'o');
    kx_close_output(ctx, out.get());
    // The second close has nothing left to write and does not repeat the "o".
    kx_close_output(ctx, out.get());
    EXPECT_THAT(writes, ElementsAre("abcd", "e", "fghij", "klmn", "o"));
    EXPECT_THAT(error_of([&] { kx_tell_output(ctx, out.get()); }), HasSubstr("untellable"));
}

TEST_F(OutputTest, WarnsWhenDroppingLosesData)
{
    // The byte is still in the buffer when the temporary owner drops the output.
    EXPECT_THAT(messages_of([&] { kx_write_byte(ctx, own(new_recorder(4)).get(), 'a'); }), HasSubstr("unclosed"));
    EXPECT_THAT(messages_of([&] { kx_drop_output(ctx, kx_new_rle_output(ctx, nullptr)); }), HasSubstr("unclosed"));
}

TEST_F(OutputTest, FlushesAStandardOutputWhenItIsReplaced)
{
    // The buffer is far larger than the text, so the recorder sees the text only if replacing the
    // output flushes it.
    kx_set_stdout(ctx, new_recorder(100));
    kx_write_string(ctx, kx_stdout(ctx), "text");
    kx_set_stdout(ctx, nullptr);
    EXPECT_THAT(writes, ElementsAre("text"));
    EXPECT_EQ(messages_of([&] { kx_write_string(ctx, kx_stderr(ctx), "text"); }), "text");
}

TEST_F(OutputTest, ReplacingAFileLeavesItsReadersTheOldBytes)
{
    const std::string name = folder / "file";
    kx_save_buffer(ctx, buffer_of("old").get(), name.c_str());
    // The reader is opened before the second save and read after it. It keeps the old bytes
    // because the new contents arrive as another file that takes over the name.
    const auto reader = own(kx_open_file(ctx, name.c_str()));
    kx_save_buffer(ctx, buffer_of("newer").get(), name.c_str());
    EXPECT_EQ(read_all(reader), "old");
    EXPECT_EQ(read_file(name), "newer");
}

TEST_F(OutputTest, PutsANewFileInPlaceOnlyWhenItsOutputCloses)
{
    namespace fs = std::filesystem;
    const std::string name = folder / "file";
    // Counts the entries of the folder; 1 means that no temporary file is left beside the target.
    const auto files = [&] { return std::distance(fs::directory_iterator{fs::path{name}.parent_path()}, {}); };
    write_file(name, "old");
    const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(name, kept);

    const auto write_and_drop = [&](size_t limit) {
        // The text waits in the buffer, so the limit set afterwards strikes when the output
        // closes. The limit is declared last and is therefore lifted before the output is dropped.
        // Dropping happens outside error_of, and its warnings reach the caller's messages_of.
        const auto out = own(kx_new_output_with_path(ctx, name.c_str(), 0));
        kx_write_string(ctx, out.get(), "newer");
        const FileSizeLimit full_disk{limit};
        return error_of([&] { kx_close_output(ctx, out.get()); });
    };
    // The failed write is all that is said of it: the output that it leaves is not also reported as unclosed.
    std::string error;
    EXPECT_THAT(messages_of([&] { error = write_and_drop(2); }), Not(HasSubstr("unclosed")));
    EXPECT_THAT(error, StartsWith("cannot write file '" + name + "': "));
    // Closing after that must not put the incomplete file in place.
    EXPECT_THAT(messages_of([&] {
                    const auto out = own(kx_new_output_with_path(ctx, name.c_str(), 0));
                    kx_write_string(ctx, out.get(), "newer");
                    {
                        // The limit ends with this block, so the close after it is refused because
                        // of the earlier failure and not because the disk is still full.
                        const FileSizeLimit full_disk{2};
                        EXPECT_THAT(error_of([&] { kx_flush_output(ctx, out.get()); }), HasSubstr("cannot write"));
                    }
                    EXPECT_EQ(error_of([&] { kx_close_output(ctx, out.get()); }),
                              "cannot close an output that failed to write");
                }),
                Not(HasSubstr("unclosed")));
    EXPECT_THAT(messages_of([&] {
                    const auto out = own(kx_new_output_with_path(ctx, name.c_str(), 0));
                    kx_write_string(ctx, out.get(), "newer");
                    // Even flushed data must not show under the name until the output is closed.
                    kx_flush_output(ctx, out.get());
                    EXPECT_EQ(read_file(name), "old");
                }),
                HasSubstr("unclosed"));
    // All three attempts above ended without a successful close, so the old contents and a single
    // file must remain.
    EXPECT_EQ(read_file(name), "old");
    EXPECT_EQ(files(), 1);

    // Room for the error's message, which goes to a file while the test runs, but not for the data.
    const std::string messages = messages_of([&] {
        const FileSizeLimit full_disk{500};
        error = error_of([&] { kx_save_buffer(ctx, buffer_of(std::string(1000, 'x')).get(), name.c_str()); });
    });
    EXPECT_EQ(messages, "error: " + error + "\n");
    EXPECT_THAT(error, StartsWith("cannot write file '" + name + "': "));
    EXPECT_EQ(read_file(name), "old");
    EXPECT_EQ(files(), 1);

    // The five bytes fit this time. The new file takes over the permissions of the one that it
    // replaces.
    EXPECT_EQ(write_and_drop(100), "");
    EXPECT_EQ(read_file(name), "newer");
    EXPECT_EQ(fs::status(name).permissions(), kept);
    EXPECT_EQ(files(), 1);
}

TEST_F(OutputTest, AFileThatCouldNotBePutInPlaceIsPutThereByClosingAgain)
{
    namespace fs = std::filesystem;
    const std::string name = folder / "file";
    // The output is opened while the name is still free; the obstacle appears only afterwards.
    const auto out = own(kx_new_output_with_path(ctx, name.c_str(), 0));
    kx_write_string(ctx, out.get(), "new");
    // A folder that has taken the name meanwhile cannot be replaced.
    fs::create_directory(name);
    write_file(name + "/inside", "");
    // A second attempt fails in the same way, which shows that the first one did not give up the
    // finished file.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THAT(error_of([&] { kx_close_output(ctx, out.get()); }), HasSubstr("cannot replace file")) << attempt;
    // The contents are already complete and closed, so only putting the file in place can be
    // repeated, not seeking.
    EXPECT_EQ(error_of([&] { kx_seek_output(ctx, out.get(), 0, SEEK_SET); }), "file of output is closed already");
    fs::remove_all(name);
    EXPECT_EQ(error_of([&] { kx_close_output(ctx, out.get()); }), "");
    EXPECT_EQ(read_file(name), "new");
}

TEST_F(OutputTest, KeepsEveryHardLinkOfTheFile)
{
    namespace fs = std::filesystem;
    const std::string name = folder / "file", other = folder / "other";
    write_file(name, "old");
    fs::create_hard_link(path_from_utf8(name), path_from_utf8(other));
    // Both names must go on sharing one file, so the contents are written into it. The second text
    // is shorter: without truncation "the new contents" would turn into "cut new contents".
    for (const std::string contents : {"the new contents", "cut"}) {
        kx_save_buffer(ctx, buffer_of(contents).get(), name.c_str());
        EXPECT_EQ(read_file(other), contents);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator{path_from_utf8(folder / "")}, {}), 2);
}

TEST_F(OutputTest, FilesNamedBeyondLatin1KeepEveryByte)
{
    // Omega, a CJK ideograph and a character outside the BMP: no Windows code page has all three. The bytes are those
    // that text mode would change: CR LF, and Ctrl-Z, which ends a text file there.
    const std::string name = folder / "\xCE\xA9\xE6\x97\xA5\xF0\x9F\x93\x84.pdf", bytes = "a\r\nb\x1A\nc\r";
    // The first save creates the file and the second replaces it, so both ways have to cope with
    // the name.
    kx_save_buffer(ctx, buffer_of("old").get(), name.c_str());
    kx_save_buffer(ctx, buffer_of(bytes).get(), name.c_str());
    EXPECT_EQ(read_all(own(kx_open_file(ctx, name.c_str()))), bytes);
    EXPECT_EQ(read_file(name), bytes);

    EXPECT_EQ(kx_remove_utf8(name.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path_from_utf8(name)));
}

TEST_F(OutputTest, UpdatesAFileAndReadsItBack)
{
    write_file(folder / "file", "abcdef");
    // With 1 as the last argument the file is kept and writing starts at its beginning: "X"
    // replaces the 'a'.
    const auto out = own(kx_new_output_with_path(ctx, (folder / "file").c_str(), 1));
    kx_write_string(ctx, out.get(), "X");
    kx_seek_output(ctx, out.get(), 0, SEEK_END);
    kx_write_string(ctx, out.get(), "Y");
    EXPECT_EQ(kx_tell_output(ctx, out.get()), 7);
    const auto stream = own(kx_stream_from_output(ctx, out.get()));
    // The stream starts at the output's position, 7, so going back by 7 reaches the start. The
    // buffered "Y" has to be visible to it as well.
    kx_seek(ctx, stream.get(), -7, SEEK_CUR);
    EXPECT_EQ(read_all(stream), "XbcdefY");
}

TEST_F(OutputTest, WritesThroughDevicesAndRemovesNoDirectory)
{
    const auto save = [&](const std::string &name) {
        return error_of([&] { kx_save_buffer(ctx, buffer_of("data").get(), name.c_str()); });
    };
    // On Linux every write to /dev/full fails for lack of space. The save must reach the device
    // through the link and not put a regular file in its place.
    std::filesystem::create_symlink("/dev/full", folder / "device");
    std::filesystem::create_directory(folder / "directory");
    EXPECT_EQ(save(folder / "device"), "cannot write file '" + folder / "device" + "': No space left on device");
    EXPECT_THAT(save(folder / "directory"), HasSubstr("cannot open file"));
    // This name stands for the null device on any platform: the save succeeds and no file of that
    // name appears.
    EXPECT_EQ(save("NUL:"), "");
    EXPECT_FALSE(std::filesystem::exists("NUL:"));
}

TEST_F(OutputTest, EncodersWriteTheExpectedText)
{
    // 33 bytes make 66 digits, with a line break after 64. From position 60 that leaves four
    // digits, the break and the last byte.
    EXPECT_EQ(encoded(kx_new_asciihex_output, std::string(33, '\xFA')).substr(60), "FAFA\nFA>");
    // Four zero bytes shorten to "z", and the three bytes at the end give four characters. The s
    // suffix keeps the zero bytes in the literal.
    EXPECT_EQ(encoded(kx_new_ascii85_output, "Man \0\0\0\0Man"s), "9jqo^z9jqo~>");
    // An incomplete group of zeros is not shortened: two bytes give three characters.
    EXPECT_EQ(encoded(kx_new_ascii85_output, "\0\0"s), "!!!~>");
    EXPECT_EQ(encoded(kx_new_ascii85_output, random_bytes(60)).find('\n'), 70u);
    EXPECT_EQ(to_hex(encoded(kx_new_rle_output, "abcxxx")), "02616263fe7880");
    // A run is stored as 257 minus its length, at most 128 at a time: 300 = 128 + 128 + 44 gives
    // 81, 81 and d5. 80 marks the end.
    EXPECT_EQ(to_hex(encoded(kx_new_rle_output, std::string(300, '\0'))), "81008100d50080");
}

TEST_F(OutputTest, DeflatesInMemory)
{
    const std::string data = random_bytes(100'000, 4);
    size_t size = 0;
    const auto packed = kx::own(ctx, kx_new_deflated_data_from_buffer(ctx, &size, buffer_of(data).get(), 6));
    // Read back before the calls below, which use the same memory as their target.
    EXPECT_EQ(read_all(filter(kx_open_flated, source(as_text({packed.get(), size})), 15)), data);

    const auto deflate = [&](size_t room, int level) {
        return error_of([&] { kx_deflate(ctx, packed.get(), &room, as_bytes(data).data(), data.size(), level); });
    };
    // In zlib -5 means that the target has no room left and -2 that a parameter is invalid, here
    // the level 99. The room is passed by value, so size keeps its value for the second call.
    EXPECT_EQ(deflate(10, 6), "Zlib failure: -5");
    EXPECT_EQ(deflate(size, 99), "zlib compression failed: -2");
    EXPECT_EQ(messages_of([&] { kx_new_deflate_output(ctx, nullptr, 99, 0); }),
              "error: zlib deflateInit2 failed: -2\n");
}

TEST_F(OutputTest, BandWriterEndsEachPageOnce)
{
    const std::string log = written([&](kx_output *out) {
        const auto writer = own(kx_new_band_writer_of_size(ctx, sizeof(kx_band_writer), out));
        writer->header = [](kx_context *ctx, kx_band_writer *w, kx_colorspace *) { kx_write_byte(ctx, w->out, '['); };
        writer->trailer = [](kx_context *ctx, kx_band_writer *w) { kx_write_byte(ctx, w->out, ']'); };
        writer->band = [](kx_context *ctx, kx_band_writer *w, int, int start, int rows, const unsigned char *) {
            kx_write_printf(ctx, w->out, "%d+%d;", start, rows);
        };
        // Both pages use the same writer, and each header starts the row count again. Bands are
        // always offered with 4 rows, so the last one of the page with 10 rows is cut to 2.
        for (const int height : {10, 4}) {
            kx_separations *seps = kx_new_separations(ctx, 0);
            kx_write_header(ctx, writer.get(), 1, height, 1, 0, 72, 72, 0, nullptr, seps);
            kx_drop_separations(ctx, seps);
            for (int line = 0; line < height; line += 4)
                kx_write_band(ctx, writer.get(), 1, 4, nullptr);
        }
        // The trailer was written with the last row, so a further band is an error and must not
        // add a second "]".
        EXPECT_EQ(error_of([&] { kx_write_band(ctx, writer.get(), 1, 4, nullptr); }), "Too much band data!");
    });
    EXPECT_EQ(log, "[0+4;4+4;8+2;][0+4;]");
}

#ifndef _WIN32

/// The entries of a folder, sorted: temporary files that stay behind show up here.
std::vector<std::string> names_in(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator{folder})
        names.push_back(entry.path().filename());
    // The order in which a directory is listed is unspecified.
    std::ranges::sort(names);
    return names;
}

/// Folders of tests that act as other users must let them in.
void open_to_all(const std::string &folder)
{
    std::filesystem::permissions(folder, std::filesystem::perms::all);
}

TEST_F(OutputTest, AReplacedFileKeepsItsOwnerAndGroup)
{
    if (!can_change_user())
        GTEST_SKIP() << "only root can act as the users who own these files";
    open_to_all(folder / "");
    const std::string name = folder / "file";
    const struct {
        const char *saver;
        unsigned uid, gid;
        std::vector<unsigned> groups;
        unsigned owner, group, mode;             // Of the file before.
        unsigned new_owner, new_group, new_mode; // After.
    } cases[] = {
        {"root", 0, 0, {}, 1234, 1234, 06750, 1234, 1234, 06750},
        {"the owner, in the file's group", 1234, 1234, {2000}, 1234, 2000, 0660, 1234, 2000, 0660},
        // A new file could not go back to its owner, so the output is written over the old one, which the system
        // then takes the set-user and set-group bits from.
        {"another member of the group", 5678, 5678, {2000}, 1234, 2000, 06770, 1234, 2000, 0770},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.saver);
        write_file(name, "old");
        ASSERT_EQ(chown(name.c_str(), test.owner, test.group), 0);
        // The mode is set after the owner, because changing the owner can clear the set-user and
        // set-group bits.
        ASSERT_EQ(chmod(name.c_str(), test.mode), 0);
        EXPECT_EQ(save_in_child(name, [&] { return become_user(test.uid, test.gid, test.groups); }), "");
        struct stat info {};
        ASSERT_EQ(stat(name.c_str(), &info), 0);
        EXPECT_EQ(read_file(name), "new");
        EXPECT_EQ(info.st_uid, test.new_owner);
        EXPECT_EQ(info.st_gid, test.new_group);
        // The mask removes the file type and keeps the permissions with the set-user, set-group
        // and sticky bits.
        EXPECT_EQ(info.st_mode & 07777, test.new_mode);
    }
}

TEST_F(OutputTest, RefusesToReplaceAFileThatTheCallerMayNotWrite)
{
    if (!can_change_user())
        GTEST_SKIP() << "root may write every file";
    open_to_all(folder / "");
    const std::string name = folder / "file";
    write_file(name, "old");
    ASSERT_EQ(chown(name.c_str(), 1234, 1234), 0);
    // The user owns the file and may write the folder, so replacing it by renaming would be
    // possible. The save must respect the file's own read-only mode all the same.
    ASSERT_EQ(chmod(name.c_str(), 0444), 0);
    EXPECT_EQ(save_in_child(name, [] { return become_user(1234, 1234); }),
              "cannot open file '" + name + "': Permission denied");
    EXPECT_EQ(read_file(name), "old");
    EXPECT_THAT(names_in(folder / ""), ElementsAre("file"));
}

TEST_F(OutputTest, SavesThroughSymbolicLinksToWhatTheyLeadTo)
{
    namespace fs = std::filesystem;
    fs::create_directory(folder / "real");
    write_file(folder / "real/file", "old");
    // The target is relative to the folder of the link, not to the working directory. The chain
    // leads there through a second link, and the dangling link names a file that does not exist
    // yet.
    fs::create_symlink("real/file", folder / "link");
    fs::create_symlink(folder / "link", folder / "chain");
    fs::create_symlink("real/new", folder / "dangling");
    for (const char *name : {"link", "chain", "dangling"}) {
        kx_save_buffer(ctx, buffer_of(name).get(), (folder / name).c_str());
        EXPECT_TRUE(fs::is_symlink(folder / name)) << name;
    }
    // An update goes the same way.
    const auto out = own(kx_new_output_with_path(ctx, (folder / "link").c_str(), 1));
    kx_seek_output(ctx, out.get(), 0, SEEK_END);
    kx_write_string(ctx, out.get(), "+");
    kx_close_output(ctx, out.get());

    // "link" and "chain" wrote to the same file, so the later text remains, followed by the "+" of
    // the update.
    EXPECT_EQ(read_file(folder / "real/file"), "chain+");
    EXPECT_EQ(read_file(folder / "real/new"), "dangling");
    EXPECT_THAT(names_in(folder / ""), ElementsAre("chain", "dangling", "link", "real"));
    EXPECT_THAT(names_in(folder / "real"), ElementsAre("file", "new"));
}

TEST_F(OutputTest, ANewFileIsOnTheDiskBeforeItTakesTheOldOnesName)
{
    if (!has_child_processes)
        GTEST_SKIP() << "no child processes in which writing to the disk can fail";
    const std::string name = folder / "file";
    write_file(name, "old");
    EXPECT_EQ(save_in_child(name,
                            [] {
                                // With fsync failing, the new file cannot be confirmed to be on
                                // the disk, so the save must fail before renaming and clean up
                                // after itself.
                                return refuse_system_calls({{SYS_fsync, EIO}});
                            }),
              "cannot write file '" + name + "': Input/output error");
    EXPECT_EQ(read_file(name), "old");
    EXPECT_THAT(names_in(folder / ""), ElementsAre("file"));
}

TEST_F(OutputTest, WritesOverTheFileWhereNoNewOneCanTakeItsPlace)
{
    if (!has_child_processes)
        GTEST_SKIP() << "no child processes in which renaming can fail";
    open_to_all(folder / "");
    std::filesystem::create_directory(folder / "locked");
    // The name is within the system's limit, but only eight more bytes would fit.
    const std::string long_name = folder / std::string(NAME_MAX - 8, 'n'), locked = folder / "locked/file";
    const struct {
        const char *why;
        std::string name;
        std::vector<std::pair<long, int>> refused;
        bool as_another_user = false;
    } cases[] = {
        {"a name that leaves no room for the temporary file's", long_name, {}},
        {"a folder that the user may not write", locked, {}, true},
        {"a file mounted on its own",
         folder / "mounted",
         {{SYS_rename, EBUSY}, {SYS_renameat, EBUSY}, {SYS_renameat2, EBUSY}}},
        {"a file of another file system",
         folder / "elsewhere",
         {{SYS_rename, EXDEV}, {SYS_renameat, EXDEV}, {SYS_renameat2, EXDEV}}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.why);
        if (test.as_another_user && !can_change_user())
            continue;
        write_file(test.name, "the old contents");
        // Writable for everyone, so that another user can still write the file itself where its
        // folder is locked.
        ASSERT_EQ(chmod(test.name.c_str(), 0666), 0);
        EXPECT_EQ(save_in_child(test.name,
                                [&] {
                                    return (test.refused.empty() || refuse_system_calls(test.refused)) &&
                                           (!test.as_another_user || become_user(1234, 1234));
                                }),
                  "");
        // The old contents are longer than the new ones, so writing over the file must also
        // shorten it.
        EXPECT_EQ(read_file(test.name), "new");
    }
    // A new file of a name that long needs no temporary file either.
    std::filesystem::remove(long_name);
    kx_save_buffer(ctx, buffer_of("made").get(), long_name.c_str());
    EXPECT_EQ(read_file(long_name), "made");
    EXPECT_THAT(names_in(folder / ""), ElementsAre("elsewhere", "locked", "mounted", std::string(NAME_MAX - 8, 'n')));
    EXPECT_THAT(names_in(folder / "locked"), ElementsAre("file"));
}

TEST_F(OutputTest, CountsWhatGoesIntoAPipeThatAThreadReads)
{
    const std::string name = folder / "pipe";
    ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
    std::string received;
    {
        // Opening a pipe for writing waits for a reader, so the thread has to be started first.
        const Thread reader{[&] { received = read_file(name); }};
        const auto out = own(kx_new_output_with_path(ctx, name.c_str(), 0));
        kx_write_string(ctx, out.get(), "abc");
        // A pipe has no position of its own; the count comes from what has been written.
        EXPECT_EQ(kx_tell_output(ctx, out.get()), 3);
        EXPECT_THAT(error_of([&] { kx_seek_output(ctx, out.get(), 0, SEEK_SET); }), HasSubstr("unseekable"));
        kx_close_output(ctx, out.get());
    }
    EXPECT_EQ(received, "abc");
    // The pipe was written through and not replaced by a regular file.
    EXPECT_THAT(names_in(folder / ""), ElementsAre("pipe"));
}

#endif

} // namespace
} // namespace kx::test
