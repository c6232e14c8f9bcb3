// Replacing a file as its owner, the kernel and another user of a shared folder expect.
#include "helpers/child.h"
#include "helpers/files.h"
#include "helpers/fixture.h"
#include "kelvo/output.h"
#include "support/scope.h"

#ifdef __linux__
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using testing::MatchesRegex, testing::StartsWith;

constexpr unsigned other_user = 1234, third_user = 5678;

// Saves files as this process or, in a child, as another user, and looks at what is left in the
// folder. Changing user happens in a child so that the test itself keeps its rights for the next
// case.
class ReplaceTest : public ContextTest {
protected:
    // Answers the error message, which is empty when the save succeeded.
    std::string save(const std::string &name, std::string_view data = "new")
    {
        return error_of([&] { kx_save_buffer(ctx, buffer_of(data).get(), name.c_str()); });
    }

    /// What saving as `name` says in a child that acts as `uid`, in `gid` and `groups`.
    std::string save_as(unsigned uid, unsigned gid, const std::string &name, const std::vector<unsigned> &groups = {})
    {
        // Status 2 means that the user could not be changed, so that case is not mistaken for an
        // answer from the save.
        const ChildResult result = run_in_child([&](auto say) {
            if (!become_user(uid, gid, groups))
                return 2;
            say(save(name));
            return 0;
        });
        // This text matches no expected error and is not empty, so a failed setup fails the
        // comparison in the caller.
        return result.status == 0 ? result.message : "the child could not be set up";
    }

    /// A folder that every user may write, with the sticky bit, as /tmp is.
    std::string shared_folder(const std::string &name)
    {
        fs::create_directory(name);
        // The umask narrows the mode that a folder is created with, but not the mode that chmod
        // sets.
        EXPECT_EQ(chmod(name.c_str(), 01777), 0);
        return name;
    }

    /// What `uid` does in a child: 0 when `body` answers true.
    bool as_user(unsigned uid, FunctionRef<bool()> body, const std::vector<unsigned> &groups = {})
    {
        // False also covers a child that could not change user, so a setup step wrapped in
        // ASSERT_TRUE catches both failures.
        return run_in_child([&](auto) { return become_user(uid, uid, groups) && body() ? 0 : 1; }).status == 0;
    }

    // Sorted, because a directory is listed in no particular order. Comparing the whole list also
    // reveals a temporary file left behind.
    std::vector<std::string> names_in(const std::string &name)
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator{name})
            names.push_back(entry.path().filename());
        std::ranges::sort(names);
        return names;
    }

    /// The file that an output writes beside `name` while it is open.
    std::string sibling_of(const std::string &name)
    {
        const fs::path path{name};
        for (const auto &entry : fs::directory_iterator{path.parent_path()}) {
            // For "file" this looks for a name that starts with ".file.kelvo-"; what follows
            // differs from one output to the next.
            if (entry.path().filename().string().starts_with("." + path.filename().string() + ".kelvo-"))
                return entry.path();
        }
        return "";
    }

    TempFolder folder;
};

// Uses lstat, so a link is described itself and not the file it leads to. The zeroed struct gives
// defined values even when the call fails.
struct stat status_of(const std::string &name)
{
    struct stat info {};
    EXPECT_EQ(lstat(name.c_str(), &info), 0) << name;
    return info;
}

// In a sticky folder that everyone may write, a link is followed only if it belongs to the user
// who follows it or to the folder's owner. Elsewhere its owner does not matter.
TEST_F(ReplaceTest, FollowsALinkInASharedFolderOnlyWhereTheKernelWould)
{
    if (!can_change_user())
        GTEST_SKIP() << "only root can plant links as other users";
    // The children act as other users and have to pass through the temporary folder to reach
    // anything in it.
    fs::permissions(folder / "", fs::perms::all);
    const std::string shared = shared_folder(folder / "shared"), open_folder = folder / "open";
    fs::create_directory(open_folder);
    fs::permissions(open_folder, fs::perms::all);
    const std::string target = folder / "target";
    const struct {
        const char *why;
        std::string link;
        unsigned planter, saver;
        bool followed;
    } cases[] = {
        {"another user's link in a shared folder", shared + "/link", other_user, 0, false},
        {"the saver's own link there", shared + "/link", other_user, other_user, true},
        {"a link of the folder's owner", shared + "/link", 0, other_user, true},
        {"another user's link in a folder without the sticky bit", open_folder + "/link", other_user, 0, true},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.why);
        write_file(target, "old");
        // Anyone may write the target, so a refusal can only come from the link.
        ASSERT_EQ(chmod(target.c_str(), 0666), 0);
        // Three cases use the same link name, and symlink fails on a name that exists.
        fs::remove(test.link);
        // Planted in a child, so that the link belongs to the planter.
        ASSERT_TRUE(as_user(test.planter, [&] { return symlink(target.c_str(), test.link.c_str()) == 0; }));
        // This process is already root, so only the other savers need a child.
        const std::string error = test.saver == 0 ? save(test.link) : save_as(test.saver, test.saver, test.link);
        EXPECT_EQ(error, test.followed ? "" : "cannot open file '" + test.link + "': Permission denied");
        EXPECT_EQ(read_file(target), test.followed ? "new" : "old");
        // A save that follows the link replaces the target and leaves the link in place.
        EXPECT_TRUE(fs::is_symlink(test.link));
    }
    // Nor does a chain of links pass through such a link, nor does an update.
    write_file(target, "old");
    fs::remove(shared + "/link");
    ASSERT_TRUE(as_user(other_user, [&] { return symlink(target.c_str(), (shared + "/link").c_str()) == 0; }));
    // The first link is this process's own and lies outside the shared folder, so only the second
    // one, planted by the other user, can be the reason to refuse.
    fs::create_symlink(shared + "/link", folder / "chain");
    // The message names the path that the caller gave, not the link in the chain that was refused.
    EXPECT_EQ(save(folder / "chain"), "cannot open file '" + folder / "chain" + "': Permission denied");
    // The last argument asks for an update of the existing file. An output that opened against
    // expectation is dropped, not leaked.
    EXPECT_EQ(error_of([&] { kx_drop_output(ctx, kx_new_output_with_path(ctx, (shared + "/link").c_str(), 1)); }),
              "cannot open file '" + shared + "/link': Permission denied");
    EXPECT_EQ(read_file(target), "old");
    EXPECT_THAT(names_in(shared), ElementsAre("link"));
}

// Whoever leaves a file under a name that others will save to could read or change what is written
// there. So the save has to fail even where the mode lets anyone write, and has to leave the file
// exactly as it was.
TEST_F(ReplaceTest, RefusesAFileOrPipeThatAnotherUserLeftInASharedFolder)
{
    if (!can_change_user())
        GTEST_SKIP() << "only root can leave files as other users";
    fs::permissions(folder / "", fs::perms::all);
    const std::string shared = shared_folder(folder / "shared"), name = shared + "/out.pdf";
    const std::string third_file = folder / "third";
    // Runs inside as_user, so the file belongs to the user of that child. The chmod undoes what
    // the umask took from the mode.
    const auto leave_file = [&] {
        write_file(name, "left");
        return chmod(name.c_str(), 0666) == 0;
    };
    enum class Left { file, pipe, hard_link };
    const struct {
        const char *why;
        Left left;
        unsigned saver;
        bool update;
    } cases[] = {
        {"a file that anyone may write, saved by root", Left::file, 0, false},
        {"the same saved by a third user", Left::file, third_user, false},
        {"the same updated where it is", Left::file, 0, true},
        {"a pipe, which would be written directly", Left::pipe, 0, false},
        // The link is the third user's file: only its owner or the folder's may be trusted with it.
        {"another user's link to a third user's file", Left::hard_link, 0, false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.why);
        fs::remove(name);
        // Written afresh for each case, since the hard link case shares this file's inode with the
        // name being saved.
        write_file(third_file, "left");
        ASSERT_EQ(chown(third_file.c_str(), third_user, third_user), 0);
        // Where the kernel protects hard links, a user may link to another's file only if they may
        // read and write it.
        ASSERT_EQ(chmod(third_file.c_str(), 0666), 0);
        ASSERT_TRUE(as_user(other_user, [&] {
            switch (test.left) {
            case Left::file:
                return leave_file();
            case Left::pipe:
                return mkfifo(name.c_str(), 0666) == 0 && chmod(name.c_str(), 0666) == 0;
            case Left::hard_link:
                return link(third_file.c_str(), name.c_str()) == 0;
            }
            return false;
        }));
        // Whoever left a pipe reads it: without a reader, a save that wrongly opened it would wait for one.
        const int reader = test.left == Left::pipe ? open(name.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        // Declared inside the loop, so each case closes its own reader, also when an assertion
        // leaves the test early.
        const Defer close_reader{[&] {
            if (reader >= 0)
                close(reader);
        }};
        // Taken before the save: the same inode, owner and mode afterwards show that the file was
        // neither replaced nor adjusted.
        const struct stat before = status_of(name);
        std::string error;
        if (test.update)
            error = error_of([&] { kx_drop_output(ctx, kx_new_output_with_path(ctx, name.c_str(), 1)); });
        else
            error = test.saver == 0 ? save(name) : save_as(test.saver, test.saver, name);
        EXPECT_EQ(error, "cannot open file '" + name + "': Permission denied");
        const struct stat after = status_of(name);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (test.left == Left::pipe) {
            char got[8];
            // Zero is the end of file: no bytes were written and no writer has the pipe open. With
            // a writer still there, the read would fail with EAGAIN instead.
            EXPECT_EQ(read(reader, got, sizeof got), 0);
        } else {
            EXPECT_EQ(read_file(name), "left");
        }
        EXPECT_THAT(names_in(shared), ElementsAre("out.pdf"));
    }
    // The saver's own file there is replaced as anywhere else, root's too where root owns the folder.
    fs::remove(name);
    // Here the saver and the file's owner are the same user, so the file passes although the
    // folder is shared.
    ASSERT_TRUE(as_user(other_user, leave_file));
    EXPECT_EQ(save_as(other_user, other_user, name), "");
    EXPECT_EQ(read_file(name), "new");
    fs::remove(name);
    // Written by this process, so the file belongs to root, as the shared folder does.
    write_file(name, "left");
    EXPECT_EQ(save(name), "");
    EXPECT_EQ(read_file(name), "new");
    EXPECT_THAT(names_in(shared), ElementsAre("out.pdf"));
}

// A check made on the name alone would be out of date by the time of the open. The preloaded
// library puts another user's file there in between, so the file that was really opened has to be
// checked as well.
TEST_F(ReplaceTest, ChecksAgainAFileThatTakesTheNameBetweenTheLookAndTheOpen)
{
    if (!can_change_user())
        GTEST_SKIP() << "only root can leave files as other users";
    // The first run only starts this test again with the library loaded and passes on its result.
    // The second run finds itself preloaded and goes on below.
    if (!in_preloaded_run()) {
        const ChildResult run = run_test_with_preload(KELVO_SWAP_NAME);
        EXPECT_EQ(run.status, 0) << run.message;
        return;
    }
    fs::permissions(folder / "", fs::perms::all);
    const std::string shared = shared_folder(folder / "shared"), name = shared + "/out.pdf", stash = folder / "stash";
    // These name the file to move and the place it goes to. They are set after the shared folder
    // is made and removed again however the test ends.
    setenv("KX_SWAP_FROM", stash.c_str(), 1);
    setenv("KX_SWAP_INTO", name.c_str(), 1);
    const Defer unset{[] {
        unsetenv("KX_SWAP_FROM");
        unsetenv("KX_SWAP_INTO");
    }};
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "an update" : "a save");
        // The first round leaves the swapped file under this name, and each round has to start
        // with the name free.
        fs::remove(name);
        // Made by the other user, since a file keeps its owner when it is moved.
        ASSERT_TRUE(as_user(other_user, [&] {
            write_file(stash, "left");
            return chmod(stash.c_str(), 0666) == 0;
        }));
        // The name is free when it is looked at, and another user's file when it is opened.
        const std::string error =
            update ? error_of([&] { kx_drop_output(ctx, kx_new_output_with_path(ctx, name.c_str(), 1)); }) : save(name);
        EXPECT_EQ(error, "cannot open file '" + name + "': Permission denied");
        // The missing stash shows that the swap did take place, so the refusal was of the swapped
        // file.
        EXPECT_FALSE(fs::exists(stash));
        EXPECT_EQ(status_of(name).st_uid, other_user);
        EXPECT_EQ(read_file(name), "left");
        EXPECT_THAT(names_in(shared), ElementsAre("out.pdf"));
    }
}

// An output writes to a sibling file and renames it when closed. Until then the sibling already
// holds the new content, so it must not be readable by anyone whom the old file kept out.
TEST_F(ReplaceTest, TheNewFileIsNeverWiderThanTheOldOneWhileItIsWritten)
{
    fs::permissions(folder / "", fs::perms::all);
    const std::string name = folder / "file";
    // These cover a private file, one with group access, one without write permission and one that
    // others may read but the group may not.
    for (const unsigned mode : {0600u, 0640u, 0444u, 0604u}) {
        SCOPED_TRACE(mode);
        write_file(name, "old");
        ASSERT_EQ(chmod(name.c_str(), mode), 0);
        if (mode == 0444u && !can_change_user())
            continue; // Only root may write it.
        const auto out = own(kx_new_output_with_path(ctx, name.c_str(), 0));
        kx_write_string(ctx, out.get(), "secret");
        // Flushed but not closed, so the content is in the sibling while the old file still has
        // the name.
        kx_flush_output(ctx, out.get());
        const std::string sibling = sibling_of(name);
        ASSERT_NE(sibling, "");
        const unsigned made_mode = status_of(sibling).st_mode & 07777;
        // The bits left over are those that the old file lacks. For 0444, a sibling made with 0600
        // would leave 0200 and fail.
        EXPECT_EQ(made_mode & ~mode, 0u) << std::oct << made_mode;
        // Stricter than the line above: even for 0604, where others may read the old file, the
        // group and others get nothing until the close.
        EXPECT_EQ(made_mode & 077, 0u) << std::oct << made_mode;
        if (can_change_user()) {
            EXPECT_FALSE(as_user(other_user, [&] { return open(sibling.c_str(), O_RDONLY) >= 0; }));
        }
        kx_close_output(ctx, out.get());
        // Closing gives the file its old mode back, so the narrow mode lasts only as long as the
        // writing.
        EXPECT_EQ(status_of(name).st_mode & 07777, mode);
        EXPECT_EQ(read_file(name), "secret");
    }
}

// A save that renames a new file into place makes a new inode, which has neither the ACL nor the
// attributes unless they are copied to it.
TEST_F(ReplaceTest, KeepsTheAclAndTheExtendedAttributesOfTheFile)
{
    const std::string name = folder / "file";
    write_file(name, "old");
    ASSERT_EQ(chmod(name.c_str(), 0600), 0);
    // Four bytes without the terminating zero; the zeroed buffer further down supplies one for the
    // string comparison.
    if (setxattr(name.c_str(), "user.kelvo-note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "this file system has no extended attributes for users";
    // Prints ids as numbers, so the listing does not depend on the users known to the system.
    const auto acl = [&] { return folder.run("getfacl -n file"); };
    if (folder.run("setfacl -m u:" + std::to_string(other_user) + ":r file").status != 0)
        GTEST_SKIP() << "setfacl, of the acl package, cannot set an ACL here";
    const CommandResult before = acl();
    ASSERT_EQ(before.status, 0);
    // The mask is worked out from the new entry: the group has nothing and the user r, so it
    // becomes r.
    ASSERT_THAT(before.output, HasSubstr("mask::r--"));

    EXPECT_EQ(save(name), "");
    EXPECT_EQ(acl().output, before.output);
    char value[16] = {};
    EXPECT_EQ(getxattr(name.c_str(), "user.kelvo-note", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
    // The mask is the group's permission in the mode, but the group itself may read nothing.
    EXPECT_EQ(status_of(name).st_mode & 07777, 0640u);
    if (can_change_user()) {
        fs::permissions(folder / "", fs::perms::all);
        const auto can_read = [&](unsigned uid) {
            // Both users are put in the file's group, so the group's own entry is tested too.
            return as_user(uid, [&] { return open(name.c_str(), O_RDONLY) >= 0; }, {status_of(name).st_gid});
        };
        EXPECT_TRUE(can_read(other_user));
        // The group's entry is empty, though the mode 0640 looks as if it let the group read. A
        // save that copied only the mode would let this user in.
        EXPECT_FALSE(can_read(third_user));
    }
}

// In a sticky folder a file can be renamed over only by its owner, the folder's owner or root. The
// save then has to write into the existing file, which keeps its inode and its owner.
TEST_F(ReplaceTest, WritesOverAnotherUsersFileInAStickyFolder)
{
    if (!can_change_user())
        GTEST_SKIP() << "only root can act as the users of a shared folder";
    fs::permissions(folder / "", fs::perms::all);
    constexpr unsigned group = 4321;
    // The saver may not rename over the file, but may write it: the file of the folder's owner in a folder that
    // everyone may write, and the file of another member of the one group that may write the folder.
    const struct {
        const char *why;
        mode_t folder_mode;
        unsigned owner;
    } cases[] = {
        {"the folder's owner's file", 01777, 0},
        {"another member's file in a folder of their group", 01770, other_user},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.why);
        const std::string shared = folder / "shared", name = shared + "/file";
        // Each case starts with a new folder, so no owner or mode carries over.
        fs::remove_all(shared);
        fs::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), 0, group), 0);
        ASSERT_EQ(chmod(shared.c_str(), test.folder_mode), 0);
        write_file(name, "old");
        ASSERT_EQ(chown(name.c_str(), test.owner, group), 0);
        ASSERT_EQ(chmod(name.c_str(), 0666), 0);
        EXPECT_EQ(save_as(third_user, third_user, name, {group}), "");
        EXPECT_EQ(read_file(name), "new");
        // A renamed file would belong to the third user; the old owner shows that it was written
        // in place.
        EXPECT_EQ(status_of(name).st_uid, test.owner);
        EXPECT_THAT(names_in(shared), ElementsAre("file"));
    }
}

// Both ways of saving are run out of space. Either way the old content has to survive and no
// partial file may stay beside it.
TEST_F(ReplaceTest, AFullDiskFailsTheSaveWithTheOriginalWhole)
{
    const std::string disk = folder / "disk";
    fs::create_directory(disk);
    // Mounting needs privileges that an ordinary run lacks, so the test is skipped without them.
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=320k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    // Runs before the fixture removes the temporary folder. MNT_DETACH takes the mount out of the
    // tree even if something still uses it.
    const Defer unmount{[&] { umount2(disk.c_str(), MNT_DETACH); }};
    const std::string name = disk + "/file", original(128 * 1024, 'o');
    const struct {
        const char *route;
        size_t size;
        bool other_link;
    } cases[] = {
        {"renaming a new file, which does not fit beside the old one", 256 * 1024, false},
        // The new file fits, but then the old one has no room to grow.
        {"writing over a file with another link", 176 * 1024, true},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.route);
        write_file(name, original);
        if (test.other_link)
            fs::create_hard_link(name, disk + "/other");
        EXPECT_EQ(save(name, std::string(test.size, 'n')), "cannot write file '" + name + "': No space left on device");
        // Compared as a bool, so a failure does not print 128k of text.
        EXPECT_TRUE(read_file(name) == original);
        EXPECT_EQ(names_in(disk).size(), test.other_link ? 2u : 1u);
        // Removing a name that does not exist is no error, so this serves the case without a
        // second link too.
        fs::remove(disk + "/other");
    }
}

// A file with another link is written over in place, so a write that fails halfway damages it. The
// new content must then stay in its temporary file, and the message has to say where.
TEST_F(ReplaceTest, AFailedCopyNamesTheCompleteOutputThatItKeeps)
{
    const std::string name = folder / "file";
    write_file(name, "old");
    fs::create_hard_link(name, folder / "other");
    // The refusal stays in force for the process that asks for it, so it is confined to a child
    // and this process can still read the result.
    const ChildResult result = run_in_child([&](auto say) {
        if (!refuse_system_calls({{SYS_pwrite64, EIO}}))
            return 2;
        say(save(name));
        return 0;
    });
    ASSERT_EQ(result.status, 0);
    // The group captures the path of the kept file: the saved name between a dot and ".kelvo-",
    // then six word characters.
    const std::regex error{"cannot write file '" + name +
                           "': Input/output error; it is damaged, and the complete "
                           "output is in '(" +
                           folder / "\\.file\\.kelvo-\\w{6})'"};
    std::smatch kept;
    ASSERT_TRUE(std::regex_match(result.message, kept, error)) << result.message;
    // Follows the path taken from the message, so the file has to exist under exactly the name
    // that the user is told.
    EXPECT_EQ(read_file(kept[1].str()), "new");
}

// After a failed sync the system may have discarded the data, and a later sync can succeed without
// writing it. So the first failure has to be final for the output.
TEST_F(ReplaceTest, AFailedSyncFailsTheOutputForGood)
{
    if (!in_preloaded_run()) {
        const ChildResult run = run_test_with_preload(KELVO_FAIL_FSYNC);
        EXPECT_EQ(run.status, 0) << run.message;
        return;
    }
    const std::string name = folder / "file";
    write_file(name, "old");
    // Makes only the first sync fail, so a second close that tried again would succeed and be
    // noticed.
    setenv("KX_FAIL_FSYNC", "once", 1);
    const auto out = own(kx_new_output_with_path(ctx, name.c_str(), 0));
    kx_write_string(ctx, out.get(), "new");
    EXPECT_EQ(error_of([&] { kx_close_output(ctx, out.get()); }),
              "cannot write file '" + name + "': Input/output error");
    // The next sync would succeed, but what the first lost stays lost.
    EXPECT_EQ(error_of([&] { kx_close_output(ctx, out.get()); }), "cannot close an output that failed to write");
    EXPECT_EQ(read_file(name), "old");
    // The temporary file is already gone while the failed output is still held.
    EXPECT_THAT(names_in(folder / ""), ElementsAre("file"));

    // A folder that cannot be synced after the rename holds the new file all the same.
    setenv("KX_FAIL_FSYNC", "folders", 1);
    // An empty string means success, so the start value has to be something else to show that the
    // save ran.
    std::string error = "not run";
    EXPECT_EQ(messages_of([&] { error = save(name); }),
              "warning: file '" + name +
                  "' is in place, but its folder may not be on the disk yet: Input/output error\n");
    EXPECT_EQ(error, "");
    EXPECT_EQ(read_file(name), "new");
    unsetenv("KX_FAIL_FSYNC");
}

// Such a name stands for something already open, which cannot be replaced by a rename and must not
// be truncated. The output goes on from where the descriptor is.
TEST_F(ReplaceTest, WritesANameOfAnOpenDescriptorAtItsPositionWithoutCuttingIt)
{
    const std::string log = folder / "log";
    // A link to such a name has to be recognised as well, not replaced by a regular file.
    fs::create_symlink("/dev/stdout", folder / "link");
    for (const std::string &name :
         {std::string{"/dev/stdout"}, std::string{"/dev/fd/1"}, std::string{"/proc/self/fd/1"}, folder / "link"}) {
        SCOPED_TRACE(name);
        write_file(log, "before\n");
        // In a child, because descriptor 1 is redirected there and the test's own output must not
        // go to the log.
        const ChildResult result = run_in_child([&](auto say) {
            // As `>> log` leaves it.
            const int appending = open(log.c_str(), O_WRONLY | O_APPEND);
            if (appending < 0 || dup2(appending, 1) != 1)
                return 2;
            const std::string first = save(name);
            // The second save shows that the first neither closed descriptor 1 nor moved it back:
            // "+" has to land after "new".
            say(first + save(name, "+"));
            return 0;
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.message, "");
        EXPECT_EQ(read_file(log), "before\nnew+");
    }
    // Such an output has no position of its own to seek to.
    const auto out = own(kx_new_output_with_path(ctx, "/dev/stderr", 0));
    EXPECT_EQ(out->seek, nullptr);
    kx_close_output(ctx, out.get());
}

} // namespace
} // namespace kx::test
#endif
