// The INI engine against real files: the reading rules as a table, writes
// that must leave every other byte of the file alone, refused names and
// values, and the cache that must never show an old file.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pl/profile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvtest/fifo_call.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir_fixture.h"

namespace {

using qvtest::Hex;

class Profile : public qvtest::TempDirTest {
  protected:
    std::string Ini(const char* name = "Quorvex.ini") { return tmp_.Path(name); }
    std::string Put(std::string_view text, const char* name = "Quorvex.ini") {
        std::string path = Ini(name);
        EXPECT_TRUE(qvtest::WriteFile(path, text));
        return path;
    }
    std::string Content(const char* name = "Quorvex.ini") {
        return qvtest::ReadFile(Ini(name)).value_or("<missing>");
    }
};

// --- reading ---------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::string file;  // empty: no file at all
    const char* section;
    const char* key;
    const char* def;
    pl::DWORD size;
    std::string expect;
    pl::DWORD result;
};

TEST_F(Profile, ReadStringTable) {
    const std::string A_trail = "\x81\x41";        // U+4E04: trail byte 'A'
    const std::string a_trail = "\x81\x61";        // U+4E64: trail byte 'a'
    const std::string bracket_trail = "\x81\x5D";  // U+4E5A: trail byte ']'
    const std::string zhongwen = "\xD6\xD0\xCE\xC4";
    const ReadCase cases[] = {
        {"plain", "[S]\r\nk=v\r\n", "S", "k", "d", 256, "v", 1},
        {"blanks and tabs trimmed", "[ S\t]\r\n \tk \t= v v \t\r\n", "S", "k", "d", 256, "v v", 3},
        {"double quotes removed", "[S]\nk=\"a b\"\n", "S", "k", "d", 256, "a b", 3},
        {"single quotes removed", "[S]\nk='x'\n", "S", "k", "d", 256, "x", 1},
        {"unmatched quote kept", "[S]\nk=\"abc\n", "S", "k", "d", 256, "\"abc", 4},
        {"semicolon line is a comment", "[S]\n;k=1\nk=2\n", "S", "k", "d", 256, "2", 1},
        {"commented key is missing", "[S]\n ;k=1\n", "S", "k", "d", 256, "d", 1},
        {"hash is a key character", "[S]\n#k=1\n", "S", "#k", "d", 256, "1", 1},
        {"inline comment stays in the value", "[S]\nk=1 ; note\n", "S", "k", "d", 256, "1 ; note",
         8},
        {"first duplicate key", "[S]\nk=1\nK=2\n", "S", "k", "d", 256, "1", 1},
        {"first duplicate section", "[S]\nk=1\n[s]\nk=2\nj=3\n", "S", "k", "d", 256, "1", 1},
        {"second duplicate section unseen", "[S]\nk=1\n[S]\nj=3\n", "S", "j", "d", 256, "d", 1},
        {"BOM skipped", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "S", "k", "d", 256, "v", 1},
        {"LF file", "[S]\nk=v\n", "S", "k", "d", 256, "v", 1},
        {"no final line end", "[S]\r\nk=v", "S", "k", "d", 256, "v", 1},
        {"names without regard to case", "[IPCChecParam]\r\nbOemInFraRed=true\r\n", "ipcchecparam",
         "BOEMINFRARED", "d", 256, "true", 4},
        {"GBK key: trail 'A' is not 'a'", "[S]\n" + A_trail + "=1\n", "S", a_trail.c_str(), "d",
         256, "d", 1},
        {"GBK key found as written", "[S]\n" + A_trail + "=1\n", "s", A_trail.c_str(), "d", 256,
         "1", 1},
        {"GBK section with trail ']'", "[" + bracket_trail + "]\nk=v\n", bracket_trail.c_str(), "k",
         "d", 256, "v", 1},
        {"cut at size-1", "[S]\nk=abcdef\n", "S", "k", "d", 4, "abc", 3},
        {"cut never splits GBK", "[S]\nk=a" + zhongwen + "\n", "S", "k", "d", 5, "a\xD6\xD0", 3},
        {"cut before a GBK character", "[S]\nk=a" + zhongwen + "\n", "S", "k", "d", 3, "a", 1},
        {"default loses trailing blanks", "[S]\n", "S", "k", "80 \t ", 256, "80", 2},
        {"default keeps leading blanks", "", "S", "k", " 80", 256, " 80", 3},
        {"null default", "[S]\n", "S", "k", nullptr, 256, "", 0},
        {"missing file", "", "S", "k", "80", 256, "80", 2},
        {"empty value is not missing", "[S]\nk=\n", "S", "k", "d", 256, "", 0},
        {"key without '='", "[S]\nflag\n", "S", "flag", "d", 256, "", 0},
        {"text after ']' ignored", "[S] junk\nk=v\n", "S", "k", "d", 256, "v", 1},
        {"lines before any section", "k=0\n[S]\nk=1\n", "S", "k", "d", 256, "1", 1},
        {"value with '=' inside", "[S]\nurl=a=b\n", "S", "url", "d", 256, "a=b", 3},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row rewrites the file within one timestamp tick, possibly on the
        // same inode with the same size: a change no stat key can see (only
        // writes through the engine itself are tracked), so start afresh.
        pl::test::ClearProfileCache();
        std::string path = Ini();
        ::unlink(path.c_str());
        if (!c.file.empty()) {
            Put(c.file);
        }
        std::vector<char> out(c.size + 8, '#');
        pl::DWORD n =
            pl::GetPrivateProfileString(c.section, c.key, c.def, out.data(), c.size, path.c_str());
        EXPECT_EQ(n, c.result);
        EXPECT_THAT(std::string(out.data()), qvtest::GbkEq(c.expect));
        EXPECT_EQ(out[c.size], '#') << "wrote past the buffer";
        EXPECT_EQ(pl::ProfileString(path, c.section, c.key, c.def ? c.def : "", c.size), c.expect);
    }
}

TEST_F(Profile, ReadIntTable) {
    struct Case {
        const char* value;  // nullptr: key missing
        int expect;
    } const cases[] = {
        {"12abc", 12},  {"abc", 0},  {"", 0},    {"-7", -7},    {"+5", 5},
        {"\"42\"", 42}, {"0x10", 0}, {"- 7", 0}, {nullptr, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(missing)");
        pl::test::ClearProfileCache();  // same-size rewrites within one tick, as above
        std::string file = "[S]\r\n";
        if (c.value != nullptr) {
            file += std::string("n=") + c.value + "\r\n";
        }
        std::string path = Put(file);
        EXPECT_EQ(static_cast<int>(pl::GetPrivateProfileInt("S", "n", 99, path.c_str())), c.expect);
        EXPECT_EQ(pl::ProfileInt(path, "s", "N", 99), c.expect);
    }
}

struct ListCase {
    const char* name;
    std::string file;
    const char* section;  // for key lists and sections
    int what;             // 0 section names, 1 key names, 2 section lines
    pl::DWORD size;
    std::string expect;  // including the NULs
    pl::DWORD result;
};

TEST_F(Profile, ListTable) {
    const std::string zhongwen = "\xD6\xD0\xCE\xC4";
    const std::string file = "; head\r\n[A]\r\na = 1\r\n;c=3\r\nb\r\n\r\n[B]\r\nx=\"y\"\r\n";
    const ListCase cases[] = {
        {"section names", file, nullptr, 0, 64, std::string("A\0B\0\0", 5), 4},
        {"names cut", file, nullptr, 0, 4, std::string("A\0\0\0", 4), 2},
        // Found by fuzzing: a name that fills the buffer but for one byte.
        {"names cut right after a whole name", "[AB]\n[C]\n", nullptr, 0, 4,
         std::string("AB\0\0", 4), 2},
        {"GBK name cut on a character", "[" + zhongwen + "]\n", nullptr, 0, 5,
         std::string("\xD6\xD0\0\0\0", 5), 3},
        {"key names", file, "A", 1, 64, std::string("a\0b\0\0", 5), 4},
        {"keys of a missing section", file, "Z", 1, 64, std::string("\0\0", 2), 0},
        {"section lines", file, "a", 2, 64, std::string("a=1\0b\0\0", 7), 6},
        {"section keeps quotes", file, "B", 2, 64, std::string("x=\"y\"\0\0", 7), 6},
        {"section cut at a line boundary", file, "A", 2, 6, std::string("a=1\0\0\0", 6), 4},
        {"empty section", "[E]\r\n", "E", 2, 8, std::string("\0\0", 2), 0},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        pl::test::ClearProfileCache();  // same-size rewrites within one tick, as above
        std::string path = Put(c.file);
        std::vector<char> out(c.size + 4, '#');
        pl::DWORD n = 0;
        switch (c.what) {
            case 0:
                n = pl::GetPrivateProfileSectionNames(out.data(), c.size, path.c_str());
                EXPECT_EQ(pl::GetPrivateProfileString(nullptr, "k", "d", out.data(), c.size,
                                                      path.c_str()),
                          c.result);
                break;
            case 1:
                n = pl::GetPrivateProfileString(c.section, nullptr, "d", out.data(), c.size,
                                                path.c_str());
                break;
            default:
                n = pl::GetPrivateProfileSection(c.section, out.data(), c.size, path.c_str());
                break;
        }
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(Hex(std::string(out.data(), c.expect.size())), Hex(c.expect));
        EXPECT_EQ(out[c.size], '#') << "wrote past the buffer";
    }
}

TEST_F(Profile, ConvenienceForms) {
    std::string path = Put("[L]\r\nitem1=one\r\nitem2=two\r\nthree\r\n[S]\r\nb=TRUE\r\n");
    EXPECT_EQ(pl::ProfileSectionLines(path, "L"),
              (std::vector<std::string>{"item1=one", "item2=two", "three"}));
    EXPECT_EQ(pl::ProfileSectionLines(path, "L", 21),
              (std::vector<std::string>{"item1=one", "item2=two"}));
    EXPECT_EQ(pl::ProfileSectionNames(path), (std::vector<std::string>{"L", "S"}));
    EXPECT_TRUE(pl::ProfileBoolTrue(pl::ProfileString(path, "S", "b", "false")));
    EXPECT_FALSE(pl::ProfileBoolExact(pl::ProfileString(path, "S", "b", "false")));
    EXPECT_TRUE(pl::ProfileBoolExact("true"));
    EXPECT_FALSE(pl::ProfileBoolTrue("1"));
}

// --- writing ---------------------------------------------------------------------------

TEST_F(Profile, WriteKeepsEveryOtherByte) {
    const std::string before =
        "; station settings\n"
        "orphan=1\r\n"
        "[IPCChecParam]\r\n"
        "BOemInfrared = false\n"
        "  # not a comment=2\r\n"
        ";bOemInFraRed=old\r\n"
        "\r\n"
        "[NewParam]\n"
        "x=1";
    std::string path = Put(before);
    ASSERT_TRUE(
        pl::WritePrivateProfileString("ipcchecparam", "bOemInFraRed", "true", path.c_str()));
    EXPECT_EQ(Content(),
              "; station settings\n"
              "orphan=1\r\n"
              "[IPCChecParam]\r\n"
              "BOemInfrared=true\n"
              "  # not a comment=2\r\n"
              ";bOemInFraRed=old\r\n"
              "\r\n"
              "[NewParam]\n"
              "x=1");

    // A new key goes after the last non-blank line of its section (the
    // comment counts), before the blank line.
    ASSERT_TRUE(pl::WritePrivateProfileString("IPCChecParam", "nTotalNum", "5", path.c_str()));
    // A new key in the last section, whose last line has no line end.
    ASSERT_TRUE(pl::WritePrivateProfileString("NewParam", "y", "2", path.c_str()));
    // A new section at the end, after a blank line.
    ASSERT_TRUE(pl::WritePrivateProfileString("Maker", "001", "\xD6\xD0\xCE\xC4", path.c_str()));
    EXPECT_EQ(Content(),
              "; station settings\n"
              "orphan=1\r\n"
              "[IPCChecParam]\r\n"
              "BOemInfrared=true\n"
              "  # not a comment=2\r\n"
              ";bOemInFraRed=old\r\n"
              "nTotalNum=5\r\n"
              "\r\n"
              "[NewParam]\n"
              "x=1\r\n"
              "y=2\r\n"
              "\r\n"
              "[Maker]\r\n"
              "001=\xD6\xD0\xCE\xC4\r\n");
    EXPECT_EQ(pl::ProfileString(path, "maker", "001", ""), "\xD6\xD0\xCE\xC4");
}

TEST_F(Profile, WriteCreatesTheFileButNotItsFolder) {
    std::string path = Ini("new.ini");
    ASSERT_TRUE(pl::WriteProfileString(path, "S", "k", "v"));
    EXPECT_EQ(Content("new.ini"), "[S]\r\nk=v\r\n");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(qvtest::FileMode(path), static_cast<int>(0666 & ~mask));

    std::string nested = tmp_.Path("missing/dir/x.ini");
    EXPECT_EQ(pl::WritePrivateProfileString("S", "k", "v", nested.c_str()), pl::FALSE);
    // Below a regular file (works even as root, where modes do not stop writes).
    std::string belowFile = path + "/x.ini";
    EXPECT_EQ(pl::WritePrivateProfileString("S", "k", "v", belowFile.c_str()), pl::FALSE);
    EXPECT_EQ(Content("new.ini"), "[S]\r\nk=v\r\n");
}

// A FIFO put where an INI file should be (a chosen model file swapped for
// one, a hand-made test rig) reads as unreadable and is never written: no
// read or write may wait for a writer, above all not a write, which would
// hold the process-wide INI lock and stop every other write with it.
TEST_F(Profile, FifoIsNeitherWaitedForNorWritten) {
    const std::string fifo = Ini("pipe.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    char out[16] = "x";
    pl::DWORD n = 99;
    EXPECT_TRUE(qvtest::ReturnsWithoutAWriter(fifo, [&] {
        n = pl::GetPrivateProfileString("S", "k", "def", out, sizeof out, fifo.c_str());
    })) << "the read waited for a writer";
    EXPECT_EQ(n, 3u);
    EXPECT_STREQ(out, "def");

    pl::BOOL wrote = pl::TRUE;
    EXPECT_TRUE(qvtest::ReturnsWithoutAWriter(fifo, [&] {
        wrote = pl::WritePrivateProfileString("S", "k", "v", fifo.c_str());
    })) << "the write waited for a writer";
    EXPECT_EQ(wrote, pl::FALSE);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced by a file";
    // Other files are written meanwhile.
    EXPECT_TRUE(pl::WriteProfileString(Ini(), "S", "k", "v"));
}

TEST_F(Profile, BomModeAndDeletesAreKept) {
    std::string path = Put("\xEF\xBB\xBF[A]\r\na=1\r\nb=2\r\n\r\n[B]\r\nc=3\r\n");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(pl::WritePrivateProfileString("A", "a", nullptr, path.c_str()));
    EXPECT_EQ(Content(), "\xEF\xBB\xBF[A]\r\nb=2\r\n\r\n[B]\r\nc=3\r\n");
    ASSERT_TRUE(pl::WritePrivateProfileString("A", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(Content(), "\xEF\xBB\xBF[B]\r\nc=3\r\n");
    EXPECT_EQ(qvtest::FileMode(path), 0640);
    // Deleting what is not there changes nothing and creates nothing.
    EXPECT_TRUE(pl::WritePrivateProfileString("Z", "z", nullptr, path.c_str()));
    std::string absent = Ini("absent.ini");
    EXPECT_TRUE(pl::WritePrivateProfileString("Z", nullptr, nullptr, absent.c_str()));
    EXPECT_FALSE(qvtest::ReadFile(absent).has_value());
}

// A file far larger than any station file (here tens of millions of blank
// lines) would cost dozens of bytes of line table per byte of file and
// minutes per write: it reads as empty and is never written, in bounded
// memory. Checked in a child whose address space is limited to 1 GiB.
TEST_F(Profile, HugeFileReadsAsEmptyInBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#else
    const std::string path = Put(std::string(48u << 20, '\n'), "huge.ini");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit limit { 1ul << 30, 1ul << 30 };
        ::setrlimit(RLIMIT_AS, &limit);
        // The child never returns into the test: out of memory ends it too.
        try {
            const bool read = pl::ProfileString(path, "S", "k", "def") == "def";
            const bool refused = !pl::WriteProfileString(path, "S", "k", "v");
            ::_exit(read && refused ? 0 : 1);
        } catch (...) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << " (exit 2: out of memory)";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), std::size_t{48} << 20) << "never written";
#endif
}

// A station file saved as UTF-16 (Notepad's "Unicode", either byte order)
// reads as empty, and a line in the local code page added to it would leave
// a file of two encodings that no editor shows whole: every write to it is
// refused and it keeps its bytes; reads give the defaults.
TEST_F(Profile, Utf16FileIsNeverWritten) {
    const std::string text = "[A]\r\na=1\r\n";
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        std::string utf16 = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : text) {
            utf16 += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        }
        const std::string path = Put(utf16, "unicode.ini");
        EXPECT_EQ(pl::ProfileString(path, "A", "a", "def"), "def");
        EXPECT_FALSE(pl::WriteProfileString(path, "A", "a", "2"));
        EXPECT_EQ(pl::WritePrivateProfileString("A", "a", nullptr, path.c_str()), pl::FALSE);
        EXPECT_EQ(pl::WritePrivateProfileString("A", nullptr, nullptr, path.c_str()), pl::FALSE);
        EXPECT_FALSE(pl::UpdateProfile(path, [](pl::IniDocument& doc) { doc.Set("B", "b", "1"); }));
        EXPECT_EQ(Content("unicode.ini"), utf16);
    }
    // A UTF-8 file with its mark is a text file of ours: written as before.
    const std::string utf8 = Put("\xEF\xBB\xBF[A]\r\na=1\r\n", "utf8.ini");
    EXPECT_TRUE(pl::WriteProfileString(utf8, "A", "a", "2"));
    EXPECT_EQ(Content("utf8.ini"), "\xEF\xBB\xBF[A]\r\na=2\r\n");
}

// A name or value holding a line break (or ']' in a section name, '=' in a
// key) would become new keys or sections in the file: refused, nothing written.
TEST_F(Profile, RefusedNamesAndValuesChangeNothing) {
    struct Case {
        const char* name;
        std::string section, key, value;
    } const cases[] = {
        {"']' in section", "A]B", "k", "v"},
        {"LF in section", "A\nB", "k", "v"},
        // 0x81 would take the closing ']' as its trail byte: no section header.
        {"section ending in a lone lead byte", "A\x81", "k", "v"},
        {"CR in key", "A", "k\r", "v"},
        {"'=' in key", "A", "k=x", "v"},
        {"key starting a comment", "A", " ;k", "v"},
        {"key starting a section", "A", "[k]", "v"},
        {"line break in value", "A", "k", "1\r\n[Evil]\r\nx=1"},
        {"NUL in value", "A", "k", std::string("a\0b", 3)},
        {"NUL in key", "A", std::string("k\0", 2), "v"},
    };
    const std::string before = "[A]\r\nk=old\r\n";
    std::string path = Put(before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(pl::WriteProfileString(path, c.section, c.key, c.value));
        bool viaUpdate = pl::UpdateProfile(
            path, [&](pl::IniDocument& doc) { return doc.Set(c.section, c.key, c.value); });
        EXPECT_FALSE(viaUpdate);
        EXPECT_EQ(Content(), before);
    }
    // The C form sees the text up to the NUL and a trail-byte ']' is fine.
    EXPECT_EQ(pl::WritePrivateProfileString("A\x81]", "k", "v", path.c_str()), pl::TRUE);
    EXPECT_EQ(pl::ProfileString(path, "A\x81]", "k", ""), "v");
}

TEST_F(Profile, UpdateProfileReadsAndWritesOnce) {
    std::string path = Put("[Count]\r\nn=41\r\n");
    EXPECT_TRUE(pl::UpdateProfile(path, [](pl::IniDocument& doc) {
        doc.Set("Count", "n", std::to_string(doc.Int("Count", "n", 0) + 1));
        doc.Set("Count", "last", doc.String("count", "N", ""));
    }));
    EXPECT_EQ(Content(), "[Count]\r\nn=42\r\nlast=42\r\n");
    EXPECT_FALSE(pl::UpdateProfile(path, [](pl::IniDocument& doc) {
        doc.Set("Count", "n", "0");
        return false;  // changed its mind: nothing is written
    }));
    EXPECT_EQ(pl::ProfileInt(path, "Count", "n", 0), 42);
}

// --- the cache -------------------------------------------------------------------------

TEST_F(Profile, HandEditIsSeenAtTheNextRead) {
    std::string path = Put("[S]\r\nk=1\r\n");
    EXPECT_EQ(pl::ProfileString(path, "S", "k", ""), "1");
    Put("[S]\r\nk=22\r\n");  // rewritten in place, same inode
    EXPECT_EQ(pl::ProfileString(path, "S", "k", ""), "22");
    // Same size, but another modification time.
    Put("[S]\r\nk=33\r\n");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(pl::ProfileString(path, "S", "k", ""), "33");
    ::unlink(path.c_str());
    EXPECT_EQ(pl::ProfileString(path, "S", "k", "gone"), "gone");
}

// Two writes of the same size in a row: the second file may get the inode
// the first one freed and the same modification time tick. The cache must
// still show the second value, through every spelling of the path.
TEST_F(Profile, BackToBackWritesOfTheSameSizeAreBothSeen) {
    std::string path = Put("[S]\r\nk=0\r\n");
    const std::string otherSpelling = tmp_.path() + "\\.\\Quorvex.ini";
    for (int i = 1; i <= 20; ++i) {
        const std::string value = std::to_string(i % 10);
        const std::string& writer = i % 3 == 0 ? otherSpelling : path;
        ASSERT_TRUE(pl::WriteProfileString(writer, "S", "k", value));
        EXPECT_EQ(pl::ProfileString(path, "S", "k", ""), value);
        EXPECT_EQ(pl::ProfileString(otherSpelling, "S", "k", ""), value);
    }
}

TEST_F(Profile, ReplacementByAnotherProcessIsSeen) {
    std::string path = Put("[S]\r\nk=1\r\n");
    EXPECT_EQ(pl::ProfileString(path, "S", "k", ""), "1");
    std::string other = Put("[S]\r\nk=2\r\n", "other.ini");
    ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(pl::ProfileString(path, "S", "k", ""), "2");
}

TEST_F(Profile, SymlinkedIniStaysALink) {
    std::string real = Put("[S]\r\nk=1\r\n", "real.ini");
    std::string link = Ini("link.ini");
    ASSERT_EQ(::symlink("real.ini", link.c_str()), 0);
    ASSERT_TRUE(pl::WriteProfileString(link, "S", "k", "2"));
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Content("real.ini"), "[S]\r\nk=2\r\n");
    EXPECT_EQ(pl::ProfileString(real, "S", "k", ""), "2");
    EXPECT_EQ(pl::ProfileString(link, "S", "k", ""), "2");
}

TEST_F(Profile, GbkPathsAndBackslashes) {
    // "中文\配置.ini" in GBK with '\\' separators; on disk the names are UTF-8.
    ASSERT_EQ(::mkdir(tmp_.Path("\xE4\xB8\xAD\xE6\x96\x87").c_str(), 0755), 0);
    std::string path = tmp_.path() + "\\\xD6\xD0\xCE\xC4\\\xC5\xE4\xD6\xC3.ini";
    ASSERT_TRUE(pl::WriteProfileString(path, "S", "k", "v"));
    EXPECT_TRUE(qvtest::ReadFile(tmp_.Path("\xE4\xB8\xAD\xE6\x96\x87/\xE9\x85\x8D\xE7\xBD\xAE.ini"))
                    .has_value());
    EXPECT_EQ(pl::ProfileString(path, "S", "k", ""), "v");
}

}  // namespace
