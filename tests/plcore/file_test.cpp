// File helpers and the CFile stand-in: text mode, errors, share modes,
// wildcards and whole-line appends.
#include "pl/file.h"
#include "pl/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qvtest/fifo_call.h"
#include "qvtest/file_size_limit.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir_fixture.h"

namespace {

using pl::File;
using pl::FileError;
using qvtest::Gbk;

class FileTest : public qvtest::TempDirTest {};

TEST_F(FileTest, TextModeRoundTripKeepsCrLfOnDisk) {
    const std::string path = tmp_.Path("id.txt");
    {
        File f;
        ASSERT_TRUE(f.Open(path, File::modeCreate | File::modeWrite | File::typeText));
        f.WriteString("first\nsecond \xD6\xD0\xCE\xC4\n");
        f.WriteString("no end");
    }
    EXPECT_EQ(qvtest::ReadFile(path).value_or(""), "first\r\nsecond \xD6\xD0\xCE\xC4\r\nno end");

    // One CR is stripped per line; a lone CR elsewhere stays.
    ASSERT_TRUE(qvtest::WriteFile(path, "a\r\nb\nc\r\r\nd\re\n"));
    File f;
    ASSERT_TRUE(f.Open(path, File::modeRead | File::typeText));
    std::vector<std::string> lines;
    std::string line;
    while (f.ReadString(line)) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c\r", "d\re"}));

    // Read in text mode turns CR LF into LF as well.
    f.SeekToBegin();
    char buf[64] = {};
    size_t n = f.Read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), "a\nb\nc\r\nd\re\n");
}

TEST_F(FileTest, ModesCreateTruncateAndAppend) {
    const std::string path = tmp_.Path("data.bin");
    File f;
    FileError err;
    EXPECT_FALSE(f.Open(path, File::modeRead, &err));
    EXPECT_EQ(err.cause, pl::FileError::fileNotFound);

    ASSERT_TRUE(f.Open(path, File::modeCreate | File::modeReadWrite));
    f.Write("hello", 5);
    EXPECT_EQ(f.GetLength(), 5u);
    EXPECT_EQ(f.Seek(1, File::begin), 1u);
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 1u);
    EXPECT_EQ(c, 'e');
    f.Close();

    ASSERT_TRUE(f.Open(path, File::modeCreate | File::modeNoTruncate | File::modeWrite));
    EXPECT_EQ(f.SeekToEnd(), 5u);
    f.Write("!", 1);
    f.Close();
    EXPECT_EQ(qvtest::ReadFile(path).value_or(""), "hello!");

    ASSERT_TRUE(f.Open(path, File::modeCreate | File::modeWrite));
    f.Close();
    EXPECT_EQ(qvtest::ReadFile(path).value_or("?"), "");
}

// modeAppend: a write lands at the end even after a seek back, and after
// another writer grew the file.
TEST_F(FileTest, AppendModeWritesAtTheEnd) {
    const std::string path = tmp_.Path("log.txt");
    File f;
    ASSERT_TRUE(f.Open(path, File::modeCreate | File::modeNoTruncate | File::modeReadWrite |
                                 File::shareDenyNone | File::modeAppend));
    f.Write("one\r\n", 5);
    f.SeekToBegin();
    ASSERT_TRUE(pl::AppendTextLine(path, "other"));
    f.Write("two\r\n", 5);
    char head[3] = {};
    f.SeekToBegin();
    EXPECT_EQ(f.Read(head, 3), 3u);
    f.Close();
    EXPECT_EQ(std::string(head, 3), "one");
    EXPECT_EQ(qvtest::ReadFile(path).value_or(""), "one\r\nother\r\ntwo\r\n");
}

TEST_F(FileTest, ErrorsCarryWindowsWording) {
    // CI runs as root, so "cannot write" comes from a path below a file.
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("plain"), "x"));
    File f;
    FileError err;
    EXPECT_FALSE(f.Open(tmp_.Path("missing/x.txt"), File::modeRead, &err));
    EXPECT_EQ(Gbk(err.CauseText()), Gbk("系统找不到指定的路径。"));
    EXPECT_FALSE(f.Open(tmp_.Path("plain/x.txt"), File::modeCreate | File::modeWrite, &err));
    EXPECT_EQ(err.osError, ENOTDIR);
    EXPECT_EQ(Gbk(err.CauseText()), Gbk("系统找不到指定的路径。"));
    EXPECT_FALSE(f.Open(tmp_.path(), File::modeRead, &err));  // a folder
    EXPECT_EQ(Gbk(err.CauseText()), Gbk("拒绝访问。"));

    struct Case {
        int err;
        const char* text;
    };
    const Case cases[] = {{EACCES, "拒绝访问。"},
                          {ENOSPC, "磁盘空间不足。"},
                          {EROFS, "介质受写入保护。"},
                          {EEXIST, "文件存在。"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Gbk(FileError(FileError::CauseFromErrno(c.err), c.err, "f").CauseText()),
                  Gbk(c.text));
    }
    EXPECT_THROW(f.OpenOrThrow(tmp_.Path("missing/x"), File::modeRead), pl::FileError);
}

TEST_F(FileTest, ShareModesKeepOtherPlUsersOut) {
    const std::string path = tmp_.Path("shared.txt");
    ASSERT_TRUE(qvtest::WriteFile(path, "x"));
    struct Case {
        const char* name;
        pl::UINT first;
        pl::UINT second;
        bool secondOpens;
    };
    const Case cases[] = {
        {"exclusive keeps readers out", File::modeRead | File::shareExclusive, File::modeRead,
         false},
        {"deny-write keeps writers out", File::modeRead | File::shareDenyWrite,
         File::modeWrite | File::shareDenyNone, false},
        {"deny-write lets readers in", File::modeRead | File::shareDenyWrite,
         File::modeRead | File::shareDenyNone, true},
        {"deny-none lets writers in", File::modeWrite | File::shareDenyNone,
         File::modeWrite | File::shareDenyNone, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        File a;
        File b;
        FileError err;
        ASSERT_TRUE(a.Open(path, c.first));
        EXPECT_EQ(b.Open(path, c.second, &err), c.secondOpens);
        if (!c.secondOpens) {
            EXPECT_EQ(err.cause, FileError::sharingViolation);
        }
    }
}

TEST_F(FileTest, FindFilesMatchesWildcardsWithoutCase) {
    for (const char* name :
         {"A.conf", "b.CONF", "c.conf.bak", "dconf", ".hidden.conf", "e.ini", "\xD6\xD0.conf"}) {
        ASSERT_TRUE(qvtest::WriteFile(tmp_.Path(pl::NativePath(name)), "12"));
    }
    ASSERT_EQ(::mkdir(tmp_.Path("sub.conf").c_str(), 0755), 0);
    auto names = [&](const std::string& pattern) {
        std::vector<std::string> out;
        for (const pl::FindData& fd : pl::FindFiles(tmp_.path() + "\\" + pattern)) {
            out.push_back(fd.name + (fd.isDir ? "/" : "") + (fd.isHidden ? "(h)" : ""));
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names("*.conf"),
              (V{".hidden.conf(h)", "A.conf", "b.CONF", "sub.conf/", "\xD6\xD0.conf"}));
    // '?' matches one character, a GBK character being one.
    EXPECT_EQ(names("?.CONF"), (V{"A.conf", "b.CONF", "\xD6\xD0.conf"}));
    EXPECT_EQ(names("?.conf*"), (V{"A.conf", "b.CONF", "c.conf.bak", "\xD6\xD0.conf"}));
    EXPECT_EQ(names("\xD6\xD0.*"), (V{"\xD6\xD0.conf"}));
    EXPECT_EQ(names("??.conf"), (V{}));
    EXPECT_EQ(names("*.*").size(), 8u);  // every name, dotted or not
    EXPECT_EQ(names("none*").size(), 0u);
    EXPECT_TRUE(pl::FindFiles(tmp_.path() + "\\missing\\*.conf").empty());
    EXPECT_EQ(pl::FindFiles(tmp_.path() + "\\e.ini").at(0).size, 2u);
}

// A Linux disk may hold a name with a backslash; joined to its folder it
// would name another file, or one outside the folder.
TEST_F(FileTest, FindFilesNeverListsANameTheSeparatorsWouldSplit) {
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("..\\secret"), "x"));
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("a\\b.txt"), "x"));
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("plain.txt"), "x"));
    std::vector<std::string> names;
    for (const pl::FindData& fd : pl::FindFiles(tmp_.path() + "\\*")) {
        names.push_back(fd.name);
    }
    EXPECT_EQ(names, std::vector<std::string>{"plain.txt"});
}

TEST_F(FileTest, AppendTextLineWritesWholeCrLfLines) {
    const std::string path = tmp_.Path("log.txt");
    EXPECT_TRUE(pl::AppendTextLine(path, "one"));
    EXPECT_TRUE(pl::AppendTextLine(path, "two\nlines\r\n"));
    EXPECT_EQ(qvtest::ReadFile(path).value_or(""), "one\r\ntwo\r\nlines\r\r\n\r\n");
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("plain"), ""));
    EXPECT_FALSE(pl::AppendTextLine(tmp_.Path("plain/x.txt"), "lost"));
}

// A line that a full disk (here the file-size limit) cuts part-way is taken
// back: the next line starts a line of its own instead of running on from
// the torn one.
TEST_F(FileTest, AppendTextLineCutByAFullDiskLeavesNoTornLine) {
    const std::string path = tmp_.Path("ids.txt");
    ASSERT_TRUE(pl::AppendTextLine(path, "one"));
    bool appended = true;
    int err = 0;
    {
        const qvtest::FileSizeLimit full(10);
        appended = pl::AppendTextLine(path, "a line longer than the limit");
        err = errno;
    }
    EXPECT_FALSE(appended);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(qvtest::ReadFile(path).value_or(""), "one\r\n");
    EXPECT_TRUE(pl::AppendTextLine(path, "two"));
    EXPECT_EQ(qvtest::ReadFile(path).value_or(""), "one\r\ntwo\r\n");
}

TEST_F(FileTest, DirectoriesCopyAndMove) {
    const std::string tree = tmp_.path() + "\\a\\b\\c";
    EXPECT_TRUE(pl::CreateDirectoryTree(tree));
    EXPECT_TRUE(pl::CreateDirectoryTree(tree));  // already there
    EXPECT_TRUE(pl::IsDirectory(tree));
    EXPECT_FALSE(pl::CreateDirectory(tree));
    EXPECT_FALSE(pl::CreateDirectory(tmp_.path() + "\\x\\y"));  // one level only

    const std::string from = tmp_.Path("from.txt");
    ASSERT_TRUE(qvtest::WriteFile(from, "data"));
    ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("to.txt"), "old"));
    EXPECT_FALSE(pl::CopyFile(from, tmp_.Path("to.txt"), true));
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path("to.txt")).value_or(""), "old");
    EXPECT_TRUE(pl::CopyFile(from, tmp_.Path("to.txt"), false));
    EXPECT_EQ(qvtest::ReadFile(tmp_.Path("to.txt")).value_or(""), "data");

    EXPECT_FALSE(pl::MoveFile(from, tmp_.Path("to.txt")));  // never replaces
    EXPECT_TRUE(pl::MoveFile(from, tmp_.Path("moved.txt")));
    EXPECT_FALSE(pl::FileExists(from));
    EXPECT_TRUE(pl::DeleteFile(tmp_.Path("moved.txt")));
    EXPECT_FALSE(pl::DeleteFile(tmp_.Path("moved.txt")));
}

// A FIFO among the files to copy (a card tree, a folder copied by Brisko) is
// refused like any other entry that is not a regular file, without waiting
// for a writer; the copy of the folder goes on.
TEST_F(FileTest, CopyRefusesAFifoWithoutWaiting) {
    const std::string fifo = tmp_.Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    bool copied = true;
    int err = 0;
    EXPECT_TRUE(qvtest::ReturnsWithoutAWriter(fifo, [&] {
        copied = pl::CopyFile(fifo, tmp_.Path("copy"), false);
        err = errno;
    })) << "the copy waited for a writer";
    EXPECT_FALSE(copied);
    EXPECT_EQ(err, EACCES);
    EXPECT_FALSE(pl::FileExists(tmp_.Path("copy")));
}

// A whole replacement keeps the file's permissions and never writes through
// a link in the file's place.
TEST_F(FileTest, ReplaceFileWholeKeepsPermissionsAndReplacesALink) {
    const std::string privateFile = tmp_.Path("private.ini");
    ASSERT_TRUE(qvtest::WriteFile(privateFile, "old"));
    ASSERT_EQ(::chmod(pl::NativePath(privateFile).c_str(), 0600), 0);
    EXPECT_TRUE(pl::ReplaceFileWhole(privateFile, "new"));
    EXPECT_EQ(qvtest::ReadFile(privateFile).value_or(""), "new");
    struct stat st {};
    ASSERT_EQ(::stat(pl::NativePath(privateFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string outside = tmp_.Path("outside.txt");
    const std::string linked = tmp_.Path("linked.txt");
    ASSERT_TRUE(qvtest::WriteFile(outside, "keep"));
    ASSERT_EQ(::symlink(pl::NativePath(outside).c_str(), pl::NativePath(linked).c_str()), 0);
    EXPECT_TRUE(pl::ReplaceFileWhole(linked, "written"));
    EXPECT_EQ(qvtest::ReadFile(outside).value_or(""), "keep");
    EXPECT_EQ(qvtest::ReadFile(linked).value_or(""), "written");
}

// The copy's temporary file beside the target is made new: a link planted
// under its name (on a card with a Linux file system, say) is replaced, not
// written through.
TEST_F(FileTest, CopyNeverWritesThroughALinkAtItsTemporaryName) {
    const std::string from = tmp_.Path("from.txt");
    const std::string outside = tmp_.Path("outside.txt");
    ASSERT_TRUE(qvtest::WriteFile(from, "copied"));
    ASSERT_TRUE(qvtest::WriteFile(outside, "keep"));
    const std::string target = tmp_.Path("to.txt");
    const std::string temp = pl::NativePath(target) + ".copy." + std::to_string(::getpid());
    ASSERT_EQ(::symlink(pl::NativePath(outside).c_str(), temp.c_str()), 0);

    EXPECT_TRUE(pl::CopyFile(from, target, false));
    EXPECT_EQ(qvtest::ReadFile(target).value_or(""), "copied");
    EXPECT_EQ(qvtest::ReadFile(outside).value_or(""), "keep");
}

}  // namespace
