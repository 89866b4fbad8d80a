// The PlainINI document: reading values, the three line-break styles
// round-tripped, comments, the typed reads, and the text form that must
// never pass either its own render buffer or the caller's.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "rz/plainini.h"
#include "test_support.h"

namespace {

using rztest::ArenaBuffer;
using rztest::Captured;
using rztest::ExpectLine;
using rztest::LogLine;
using rztest::LogStateGuard;
using rztest::MaskLineNumbers;

// Exercises the PlainINI document through its function table: text is parsed or entries are
// written, values are read back, and the rendered text is compared. Documents come from an
// allocator over a fresh arena, and TearDown expects its usage to be back at 0, so a document left
// unfreed fails its test. ToText wraps the two-call use of toText, first for the length and then
// for the text, and is the usual way to see the whole state of a document.
class PlainIni : public testing::Test {
  protected:
    ArenaBuffer buffer{1 << 20};
    // Must stay below buffer: members are initialised in the order they are declared, and the
    // allocator is built on the arena's memory.
    RZ_Alloc* a = RZ_Alloc_Create(buffer.data(), buffer.len());
    LogStateGuard guard;

    void TearDown() override { EXPECT_EQ(a->usage(a), 0); }

    // The text toText gives with a roomy buffer; the length it stores goes
    // to *length.
    static std::string ToText(RZ_PlainINI* ini, int* length = nullptr) {
        char probe = '#';
        int size = 0;  // too small: gives the length
        // With capacity 0 the call fails, stores the length it needs, and must leave the probe
        // byte alone.
        EXPECT_EQ(ini->toText(ini, &probe, &size), -1);
        EXPECT_EQ(probe, '#');
        // At least one byte, so that the second call has room for a terminator even if the
        // reported length is 0.
        std::string text(static_cast<size_t>(size > 0 ? size : 1), '\0');
        size = static_cast<int>(text.size());
        EXPECT_EQ(ini->toText(ini, &text[0], &size), 0);
        if (length != nullptr) {
            *length = size;
        }
        // The stored length counts the terminator; resizing to strlen drops it, so that results
        // compare equal to plain literals.
        text.resize(std::strlen(text.c_str()));
        return text;
    }
};

TEST_F(PlainIni, ReadsValues) {
    // Covers entries before a section, comments after a value with and without a space, quoted
    // values, empty values, lines without an equals sign or a key, padded section names and two
    // sections that differ only in case.
    RZ_PlainINI* ini = RZ_PlainINI_Parse(a,
                                         "top = before any section\n"
                                         "[net]\n"
                                         "ip = 10.0.0.1 ; fixed\n"
                                         "  mask=255.255.255.0#comment\n"
                                         "; a comment line\n"
                                         "# another\n"
                                         "name = \"front door\" ; kept with its quotes\n"
                                         "alias = 'gate' trailing\n"
                                         "empty =\n"
                                         "semi=;x\n"
                                         "no equals sign\n"
                                         "=no key\n"
                                         "[ Cam A ]\n"
                                         "port=0x1F\n"
                                         "[Net]\n"
                                         "ip=other");
    ASSERT_NE(ini, nullptr);
    struct Case {
        const char* section;
        const char* key;
        const char* value;  // null: the default comes back
    } cases[] = {
        {"", "top", "before any section"},
        {"net", "ip", "10.0.0.1"},
        {"net", "mask", "255.255.255.0"},
        {"net", "name", "\"front door\""},
        {"net", "alias", "'gate'"},
        {"net", "empty", ""},
        {"net", "semi", ""},
        {"net", "no equals sign", nullptr},
        {"Cam A", "port", "0x1F"},
        {"Net", "ip", "other"},  // sections are case-sensitive
        {"NET", "ip", nullptr},
        {"net", "IP", nullptr},
        {"net", "missing", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // The default is a text that occurs nowhere in the document, so an empty value ("empty",
        // "semi") can be told from a missing one.
        const char* value = ini->read(ini, c.section, c.key, "(default)");
        EXPECT_STREQ(value, c.value != nullptr ? c.value : "(default)");
    }
    EXPECT_EQ(ini->readInt(ini, "net", "missing", 7), 7);
    EXPECT_EQ(ini->readInt(ini, "net", "name", 7), 0);  // a quoted value reads 0
    EXPECT_EQ(ini->readInt(ini, "Cam A", "port", 7), 31);
    // Rendering normalises the text: spaces around names and values go, and so do comments and
    // lines that held no entry. The entry before the first section can be read under "" but is not
    // rendered.
    EXPECT_EQ(ToText(ini),
              "[net]\nip=10.0.0.1\nmask=255.255.255.0\nname=\"front door\"\nalias='gate'\n"
              "empty=\nsemi=\n[Cam A]\nport=0x1F\n[Net]\nip=other");
    RZ_PlainINI_Free(&ini);
    EXPECT_EQ(ini, nullptr);
}

TEST_F(PlainIni, TypedReadsAndWrites) {
    RZ_PlainINI* ini = RZ_PlainINI_Create(a);
    // The integer read follows the prefix (0x1F is 31, 010 is octal 8) and stops at the int
    // limits, while the floating read takes 010 as 10.
    struct Case {
        const char* text;
        int integer;
        double real;
    } cases[] = {
        {"0x1F", 31, 31},  // atof reads hexadecimal too
        {"010", 8, 10},
        {"4294967296", INT_MAX, 4294967296.0},
        {"-4294967296", INT_MIN, -4294967296.0},
        {"-12", -12, -12},
        {"2.75", 2, 2.75},
        {"\"5\"", 0, 0},
        {"abc", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(ini->write(ini, "v", "k", c.text), 0);
        // The default 99 is not among the expected results: a value that is present but not a
        // number gives 0, not the default.
        EXPECT_EQ(ini->readInt(ini, "v", "k", 99), c.integer);
        EXPECT_EQ(ini->readFloat(ini, "v", "k", 99), c.real);
    }
    EXPECT_EQ(ini->readFloat(ini, "v", "none", 1.5), 1.5);
    EXPECT_EQ(ini->writeInt(ini, "v", "i", -42), 0);
    EXPECT_STREQ(ini->read(ini, "v", "i", nullptr), "-42");
    EXPECT_EQ(ini->writeFloat(ini, "v", "f", 1.5), 0);
    EXPECT_STREQ(ini->read(ini, "v", "f", nullptr), "1.500000");
    EXPECT_EQ(ini->writeFloat(ini, "v", "f", 1.7e308), 0);
    // Floats are stored with six decimals and never shortened: 1.7e308 has 309 digits before the
    // point, and 309 + 1 + 6 = 316.
    EXPECT_EQ(std::strlen(ini->read(ini, "v", "f", "")), 316u);
    RZ_PlainINI_Free(&ini);
}

TEST_F(PlainIni, LineBreakStylesRoundTrip) {
    // The break style of the input is kept for the whole output, and a single CR LF among bare LFs
    // turns every break into CR LF. One break follows the last entry and then loses its final
    // byte, so LF and CR texts end without one and CR LF texts end in a bare CR.
    struct Case {
        const char* name;
        const char* text;
        const char* rendered;  // toText: the last byte of the text dropped
    } cases[] = {
        {"LF", "[a]\nk = v\n[b]\nx=1\n", "[a]\nk=v\n[b]\nx=1"},
        {"CR LF", "[a]\r\nk = v\r\n[b]\r\nx=1\r\n", "[a]\r\nk=v\r\n[b]\r\nx=1\r"},
        {"CR", "[a]\rk = v\r[b]\rx=1\r", "[a]\rk=v\r[b]\rx=1"},
        {"no final break", "[a]\nk=v\n[b]\nx=1", "[a]\nk=v\n[b]\nx=1"},
        {"mixed ends take CR LF", "[a]\nk=v\r\n[b]\nx=1", "[a]\r\nk=v\r\n[b]\r\nx=1\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RZ_PlainINI* ini = RZ_PlainINI_Parse(a, c.text);
        ASSERT_NE(ini, nullptr);
        int length = 0;
        std::string rendered = ToText(ini, &length);
        EXPECT_EQ(rendered, c.rendered);
        // One more than the visible text, for the terminator.
        EXPECT_EQ(length, static_cast<int>(rendered.size()) + 1);
        // The rendered text reads back the same values, even with the bare
        // CR that the dropped LF leaves at the end of a CR LF text.
        RZ_PlainINI* again = RZ_PlainINI_Parse(a, rendered.c_str());
        EXPECT_STREQ(again->read(again, "a", "k", nullptr), "v");
        EXPECT_STREQ(again->read(again, "b", "x", nullptr), "1");
        // Rendering is stable: parsing the rendered text picks the same break style again and
        // gives the same bytes.
        EXPECT_EQ(ToText(again), rendered);
        RZ_PlainINI_Free(&again);
        RZ_PlainINI_Free(&ini);
    }
}

TEST_F(PlainIni, CommentsBecomeSemicolonLines) {
    // A backslash inside a comment splits it into two lines. The first ends in " \", and both
    // start with a semicolon, so they are comments again when the text is read.
    struct Case {
        const char* text;
        const char* rendered;
    } cases[] = {
        {"[s]\nk=v\n", "[s]\n;first \\\n;second\nk=v"},
        {"[s]\r\nk=v\r\n", "[s]\r\n;first \\\r\r\n;second\r\nk=v\r"},
        {"[s]\rk=v\r", "[s]\r;first \\\r;second\rk=v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RZ_PlainINI* ini = RZ_PlainINI_Parse(a, c.text);
        EXPECT_EQ(ini->comment(ini, "s", "k", "first\\second"), 0);
        EXPECT_EQ(ToText(ini), c.rendered);
        RZ_PlainINI_Free(&ini);
    }
    RZ_PlainINI* ini = RZ_PlainINI_Create(a);
    ini->write(ini, "s", "k", "v");
    ini->comment(ini, "s", "k", "old");
    // A second comment on the same key replaces the first.
    ini->comment(ini, "s", "k", "new one");
    ini->comment(ini, "s", "other", "no entry, never shown");
    EXPECT_EQ(ToText(ini), "[s]\n;new one\nk=v");
    // An empty comment removes the existing one.
    ini->comment(ini, "s", "k", "");
    EXPECT_EQ(ToText(ini), "[s]\nk=v");
    RZ_PlainINI_Free(&ini);
}

// A line break inside a name, a value or a comment would start a line of
// its own in the text (a section or key of the caller's choosing): refused.
TEST_F(PlainIni, LineBreaksCannotAddLines) {
    RZ_PlainINI* ini = RZ_PlainINI_Parse(a, "[s]\nk=v\n");
    // Both LF and CR are tried, and the section, the key, the value and the comment each carry a
    // break at least once. The last field chooses between comment and write.
    struct Case {
        const char* section;
        const char* key;
        const char* text;
        bool comment;
    } cases[] = {
        {"s", "k", "v\n[admin]\npassword=x", false},
        {"s", "k", "v\rx=1", false},
        {"s", "k\nx", "v", false},
        {"s]\n[t", "k", "v", false},
        {"s", "k", "note\nx=1", true},
        {"s", "k", "note\r[t]", true},
    };
    // Taken before the refused calls, so that the comparison in the loop also catches a call that
    // fails but has already changed something.
    const std::string before = ToText(ini);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string log = Captured([&] {
            EXPECT_EQ(c.comment ? ini->comment(ini, c.section, c.key, c.text)
                                : ini->write(ini, c.section, c.key, c.text),
                      -1);
        });
        EXPECT_EQ(log, LogLine(RZ_LOG_ERROR, "INI: Line Break Not Allowed."));
        EXPECT_EQ(ToText(ini), before);
    }
    EXPECT_STREQ(ini->read(ini, "s", "k", ""), "v");
    RZ_PlainINI_Free(&ini);
}

TEST_F(PlainIni, RewritingKeepsOneEntry) {
    RZ_PlainINI* ini = RZ_PlainINI_Create(a);
    EXPECT_EQ(ToText(ini), "");  // no entry: nothing at all
    EXPECT_EQ(ini->write(ini, "s", "k", "ab"), 0);
    // The value grows and then shrinks under the same key; either way the old text must be gone
    // and the entry must stay single.
    EXPECT_EQ(ini->write(ini, "s", "k", "a much longer value than before"), 0);
    EXPECT_EQ(ini->write(ini, "s", "k", "short"), 0);
    EXPECT_EQ(ini->write(ini, "t", "k", "other"), 0);
    EXPECT_EQ(ini->write(ini, "s", "j", "2"), 0);
    // Sections and keys keep the order in which they were first written. "j" came after section
    // "t" was opened, but is still listed under "s".
    EXPECT_EQ(ToText(ini), "[s]\nk=short\nj=2\n[t]\nk=other");
    int length = 0;
    ToText(ini, &length);
    // 4 + 8 + 4 + 4 + 7 = 27 characters and the terminator.
    EXPECT_EQ(length, 28);
    // A value written from the tail of the value it replaces (stripping a
    // leading character) overlaps the stored copy it goes into.
    ASSERT_EQ(ini->write(ini, "s", "q", "\"quoted value\""), 0);
    // The source pointer lies inside the stored value, one byte in. A write that released or
    // overwrote the old value before copying would damage its own input.
    EXPECT_EQ(ini->write(ini, "s", "q", ini->read(ini, "s", "q", "") + 1), 0);
    EXPECT_STREQ(ini->read(ini, "s", "q", ""), "quoted value\"");
    RZ_PlainINI_Free(&ini);
}

// toText renders into a buffer that grows with the document, and writes the
// caller's buffer only when the whole text fits it.
TEST_F(PlainIni, TextNeverPassesEitherBuffer) {
    RZ_PlainINI* ini = RZ_PlainINI_Create(a);
    ini->write(ini, "net", "ip", "10.0.0.1");
    // Works both ways: the capacity goes in, the length including the terminator comes out. Here
    // that is 6 for "[net]" with its break, 11 for the entry and 1 for the terminator, 18 in all.
    int size = 256;
    char text[256];
    ASSERT_EQ(ini->toText(ini, text, &size), 0);
    EXPECT_EQ(size, 18);
    EXPECT_STREQ(text, "[net]\nip=10.0.0.1");

    // A document far larger than the first render.
    std::string longValue(3000, 'x');
    // Twenty values of 3000 characters make more than 60000 bytes, so the internal buffer has to
    // grow.
    for (int i = 0; i < 20; ++i) {
        ini->write(ini, "big", ("k" + std::to_string(i)).c_str(), longValue.c_str());
    }
    const std::string full = ToText(ini);
    const int length = static_cast<int>(full.size()) + 1;
    // 18 was enough for the small document above, length - 1 lacks only room for the terminator,
    // and length is the first capacity that works.
    for (int capacity : {0, 1, 18, length - 1, length}) {
        SCOPED_TRACE(capacity);
        // Allocated at exactly the given capacity, so a byte written too far lands outside the
        // block, where a memory checker can see it.
        std::unique_ptr<char[]> exact(new char[capacity > 0 ? capacity : 1]);
        std::memset(exact.get(), '#', capacity > 0 ? capacity : 1);
        int io = capacity;
        int result = ini->toText(ini, exact.get(), &io);
        EXPECT_EQ(io, length);
        if (capacity < length) {
            EXPECT_EQ(result, -1);
            // A refused call leaves an empty string in a buffer that has room for one, and touches
            // nothing when the capacity is 0.
            EXPECT_EQ(exact[0], capacity > 0 ? '\0' : '#');
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(std::string(exact.get()), full);
        }
    }
    RZ_PlainINI_Free(&ini);
}

TEST_F(PlainIni, EntryNameLimit) {
    RZ_PlainINI* ini = RZ_PlainINI_Create(a);
    const std::string section(100, 's');
    const std::string key(154, 'k');  // 100 + "[" + 154 = 255
    EXPECT_EQ(ini->write(ini, section.c_str(), key.c_str(), "fits"), 0);
    EXPECT_STREQ(ini->read(ini, section.c_str(), key.c_str(), nullptr), "fits");
    // One character more makes the joined name 256, which is over the limit.
    const std::string longer = key + "k";
    std::string out = Captured([&] {
        EXPECT_EQ(ini->write(ini, section.c_str(), longer.c_str(), "too long"), -1);
        // Reading with such a name logs the same line as writing does, but still hands back the
        // default.
        EXPECT_STREQ(ini->read(ini, section.c_str(), longer.c_str(), "def"), "def");
        EXPECT_EQ(ini->comment(ini, section.c_str(), longer.c_str(), "c"), -1);
    });
    EXPECT_EQ(out, LogLine(RZ_LOG_ERROR, "INI: Entry Name Too Long.") +
                       LogLine(RZ_LOG_ERROR, "INI: Entry Name Too Long.") +
                       LogLine(RZ_LOG_ERROR, "INI: Entry Name Too Long."));
    // A line with such an entry is skipped; the rest of the text is read.
    std::string text = "[" + section + "]\n" + longer + "=x\nok=1\n";
    RZ_PlainINI* parsed = nullptr;
    Captured([&] { parsed = RZ_PlainINI_Parse(a, text.c_str()); });
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->readInt(parsed, section.c_str(), "ok", 0), 1);
    RZ_PlainINI_Free(&parsed);
    // Lines over 1024 characters are skipped whole.
    std::string overlong = "[s]\nk=" + std::string(1023, 'v') + "\nj=" + std::string(1021, 'w');
    parsed = RZ_PlainINI_Parse(a, overlong.c_str());
    EXPECT_STREQ(parsed->read(parsed, "s", "k", "none"), "none");
    EXPECT_EQ(std::strlen(parsed->read(parsed, "s", "j", "")), 1021u);
    RZ_PlainINI_Free(&parsed);
    RZ_PlainINI_Free(&ini);
}

TEST_F(PlainIni, ArgumentChecks) {
    RZ_PlainINI* ini = RZ_PlainINI_Create(a);
    char text[8];
    int size = sizeof text;
    // Pairs a call with the log line it must produce. writeInt and readInt report the names of the
    // text functions, because the check sits there. On a null argument read returns null and not
    // its default, while readInt still returns the default given to it.
    struct Case {
        std::function<void()> call;
        std::string line;
    } cases[] = {
        {[&] { EXPECT_EQ(ini->write(ini, nullptr, "k", "v"), -1); },
         ExpectLine("RZ_PlainPChar_write", "(((void *)0)) != section")},
        {[&] { EXPECT_EQ(ini->writeInt(ini, "s", nullptr, 1), -1); },
         ExpectLine("RZ_PlainPChar_write", "(((void *)0)) != key")},
        {[&] { EXPECT_EQ(ini->write(ini, "s", "k", nullptr), -1); },
         ExpectLine("RZ_PlainPChar_write", "(((void *)0)) != value")},
        {[&] { EXPECT_EQ(ini->read(ini, nullptr, "k", "d"), nullptr); },
         ExpectLine("RZ_PlainPChar_read", "(((void *)0)) != section")},
        {[&] { EXPECT_EQ(ini->readInt(ini, "s", nullptr, 4), 4); },
         ExpectLine("RZ_PlainPChar_read", "(((void *)0)) != key")},
        {[&] { EXPECT_EQ(ini->comment(ini, nullptr, "k", "c"), -1); },
         ExpectLine("RZ_Plain_comment", "(((void *)0)) != section")},
        {[&] { EXPECT_EQ(ini->toText(ini, nullptr, &size), -1); },
         ExpectLine("RZ_Plain_toText", "(((void *)0)) != text")},
        {[&] { EXPECT_EQ(ini->toText(ini, text, nullptr), -1); },
         ExpectLine("RZ_Plain_toText", "(((void *)0)) != text_len")},
        {[&] { EXPECT_EQ(RZ_PlainINI_Create(nullptr), nullptr); },
         ExpectLine("RZ_PlainINI_Create", "(((void *)0)) != Alloctr")},
        {[&] { EXPECT_EQ(RZ_PlainINI_Parse(a, nullptr), nullptr); },
         ExpectLine("RZ_PlainINI_Parse", "(((void *)0)) != text")},
        {[&] { RZ_PlainINI_Free(nullptr); },
         ExpectLine("RZ_PlainINI_Free", "(((void *)0)) != INI_r")},
        {[&] {
             // A valid pointer to a null document passes the first check and fails the second,
             // which the log shows as INI_r[0].
             RZ_PlainINI* none = nullptr;
             RZ_PlainINI_Free(&none);
         },
         ExpectLine("RZ_PlainINI_Free", "(((void *)0)) != INI_r[0]")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The line number depends on where the check stands in the library source, so it is masked
        // before the comparison.
        EXPECT_EQ(MaskLineNumbers(Captured(c.call)), c.line);
    }
    EXPECT_STREQ(ini->typeName(ini), "PlainINI");
    EXPECT_EQ(ini->threadsafe(ini), 0);
    // Frees through the document's own method this time; TearDown then confirms that nothing is
    // left.
    ini->free(ini);
}

TEST_F(PlainIni, OutOfMemoryFailsWithoutLeaks) {
    alignas(16) static unsigned char memory[4096];
    // TearDown watches only the fixture's allocator, so this test checks the usage of the small
    // one itself.
    RZ_Alloc* small = RZ_Alloc_Create(memory, sizeof memory);
    std::string text = "[s]\n";
    // A hundred entries are more than 4096 bytes can hold, so parsing fails partway, with entries
    // already stored that have to be given back.
    for (int i = 0; i < 100; ++i) {
        text += "key" + std::to_string(i) + "=value\n";
    }
    std::string out = Captured([&] { EXPECT_EQ(RZ_PlainINI_Parse(small, text.c_str()), nullptr); });
    EXPECT_NE(out.find(LogLine(RZ_LOG_ERROR, "INI: Out of Memory.")), std::string::npos) << out;
    EXPECT_EQ(small->usage(small), 0);

    RZ_PlainINI* ini = RZ_PlainINI_Parse(small, "[s]\nk=v\n");
    ASSERT_NE(ini, nullptr);
    std::string big(3000, 'x');
    out = Captured([&] {
        // At most one value of 3000 bytes fits into 4096, so a later write is sure to run out of
        // memory.
        for (int i = 0; i < 3; ++i) {
            ini->write(ini, "s", ("big" + std::to_string(i)).c_str(), big.c_str());
        }
    });
    EXPECT_NE(out.find(LogLine(RZ_LOG_ERROR, "INI: Out of Memory.")), std::string::npos) << out;
    RZ_PlainINI_Free(&ini);
    // Holds only if the failed writes gave back what they had taken, since freeing the document
    // releases just what it still owns.
    EXPECT_EQ(small->usage(small), 0);
}

TEST_F(PlainIni, DumpShowsTheTextBetweenBanners) {
    RZ_PlainINI* ini = RZ_PlainINI_Parse(a, "[a]\r\nk=v\r\n");
    const std::string banner =
        "===================================\033[32mINI FILE\033[0m"
        "===================================\n";
    // Unlike toText, dump prints the final line break in full, and the same banner stands before
    // and after the text.
    EXPECT_EQ(Captured([&] { ini->dump(ini); }), banner + "[a]\r\nk=v\r\n" + banner);
    RZ_PlainINI_Free(&ini);
}

}  // namespace
