// The shared library as a program sees it: what it exports, that glibc's
// functions keep their own behaviour for a program linked with RzUtils,
// and that the library's plain helpers are still reachable by version.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "rz/rzutils.h"
#include "rz_exports_check.h"

namespace {

// Checks the shared library from two sides. As an ordinary linked program, the plain names below
// must resolve to glibc, and the exported symbols must be just the public interface plus these
// names under their own version node. Through dlvsym, the PlainByVersion fixture then fetches the
// library's own forms of the same names and pins down where they differ from glibc. The last test
// runs an arena, a list and an MD5 object through their function tables and expects the arena to
// end up empty.
const char* const kGlibcNames[] = {"snprintf", "vsnprintf",  "strtok_r",
                                   "strndup",  "strcasestr", "rawmemchr"};

using rztest::RunCommand;

// These calls bind at link time without naming a version, so they show which definition an
// ordinary caller gets. The strcasestr line is the telling one: the other helpers give the same
// answers in both libraries for these inputs.
TEST(RzUtilsShared, ProgramKeepsGlibcBehaviour) {
    // glibc's strcasestr answers the text for an empty needle in an empty
    // text; the library's own form answers null.
    const char* empty = "";
    EXPECT_EQ(strcasestr(empty, ""), empty);
    char* copy = strndup("camera", 3);
    EXPECT_STREQ(copy, "cam");
    std::free(copy);
    char text[] = "a,b";
    char* state = nullptr;
    EXPECT_STREQ(strtok_r(text, ",", &state), "a");
    char buf[16];
    EXPECT_EQ(snprintf(buf, sizeof buf, "%d", 12345), 5);
    EXPECT_EQ(RZ_Utils_LibraryRevision(), 29);
}

TEST(RzUtilsShared, DynamicSymbolsAreOnlyTheInterface) {
    rztest::ExportRules rules;
    rules.node = "RZUTILS_1";
    rules.plainNode = "RZUTILS_PLAIN_1";
    rules.plainNames = {std::begin(kGlibcNames), std::end(kGlibcNames)};
    // rfind(prefix, 0) can match only at position 0, so it is a starts-with test. memseek,
    // gen_tabs and output must match as whole names.
    rules.interfaceName = [](const std::string& name) {
        return name.rfind("RZ_", 0) == 0 || name == "memseek" || name.rfind("cezxml_", 0) == 0 ||
               name == "gen_tabs" || name.rfind("aes_", 0) == 0 || name == "output";
    };
    std::set<std::string> exported;
    // A fatal failure inside a helper returns only from that helper. This wrapper stops the test
    // too, before the soname check.
    ASSERT_NO_FATAL_FAILURE(rztest::CheckDynamicSymbols(RZUTILS_LIBRARY_PATH, rules, &exported));
    std::string dynamic = RunCommand("readelf -d " RZUTILS_LIBRARY_PATH);
    EXPECT_NE(dynamic.find("Library soname: [libRzUtils.so.1]"), std::string::npos) << dynamic;
}

class PlainByVersion : public testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOLOAD gives a handle only if the library is already in the process, so the tests
        // look at the copy the program is linked with. It still takes a reference, which TearDown
        // gives back.
        handle_ = dlopen(RZUTILS_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp failed, so the handle may be null here.
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    // Looks a helper up by name and version node. It uses EXPECT because gtest's ASSERT macros
    // need a function returning void; the caller must therefore check the pointer before calling
    // it.
    template <typename Fn>
    Fn Get(const char* name) {
        void* symbol = dlvsym(handle_, name, RZ_PLAIN_VERSION);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<Fn>(symbol);
    }
    void* handle_ = nullptr;
};

TEST_F(PlainByVersion, HelpersBehaveAsTheLibraryDefinesThem) {
    auto rzStrcasestr = Get<char* (*)(const char*, const char*)>("strcasestr");
    auto rzStrtok = Get<char* (*)(char*, const char*, char**)>("strtok_r");
    auto rzStrndup = Get<char* (*)(const char*, size_t)>("strndup");
    auto rzRawmemchr = Get<void* (*)(const void*, int)>("rawmemchr");
    auto rzSnprintf = Get<int (*)(char*, size_t, const char*, ...)>("snprintf");
    auto rzVsnprintf = Get<int (*)(char*, size_t, const char*, va_list)>("vsnprintf");
    ASSERT_TRUE(rzStrcasestr && rzStrtok && rzStrndup && rzRawmemchr && rzSnprintf && rzVsnprintf);
    // Had the version lookup fallen back to the default symbol, the checks below would be testing
    // glibc.
    EXPECT_NE(reinterpret_cast<void*>(rzStrcasestr), dlsym(RTLD_DEFAULT, "strcasestr"));

    const char* header = "Content-Length: 5";
    EXPECT_EQ(rzStrcasestr(header, "content-length"), header);
    EXPECT_STREQ(rzStrcasestr("abc", ""), "abc");
    EXPECT_EQ(rzStrcasestr("", ""), nullptr);

    char text[] = "a,,b";
    char* state = nullptr;
    EXPECT_STREQ(rzStrtok(text, ",", &state), "a");
    EXPECT_STREQ(rzStrtok(nullptr, ",", &state), "b");
    // The empty field between the two commas is skipped, so "a,,b" gives two tokens and then null.
    EXPECT_EQ(rzStrtok(nullptr, ",", &state), nullptr);

    char* copy = rzStrndup("camera", 3);
    EXPECT_STREQ(copy, "cam");
    std::free(copy);

    const char bytes[] = "xyz";
    // rawmemchr takes no length, so the byte searched for must be present.
    EXPECT_EQ(rzRawmemchr(bytes, 'z'), bytes + 2);

    char buf[8];
    // The full text "abcdef42" has 8 characters, and that is the result. The buffer holds 7 of
    // them and the terminator, so the final 2 is cut.
    EXPECT_EQ(rzSnprintf(buf, sizeof buf, "%s%d", "abcdef", 42), 8);
    EXPECT_STREQ(buf, "abcdef4");

    const char range[] = "abc";
    EXPECT_EQ(memseek(range, 3, "abc", 3), range);
    // A needle of 3 bytes cannot fit into a range of 2, although the bytes behind the range would
    // complete the match.
    EXPECT_EQ(memseek(range, 2, "abc", 3), nullptr);
    EXPECT_EQ(dlsym(handle_, "TrimSpaces"), nullptr);
    EXPECT_EQ(dlsym(handle_, "JSON_parse"), nullptr);
}

TEST(RzUtilsShared, ObjectsWorkThroughTheInterface) {
    alignas(16) unsigned char memory[4096];
    RZ_Alloc* a = RZ_Alloc_Create(memory, sizeof memory);
    ASSERT_NE(a, nullptr);
    RZ_StrList* list = RZ_StrList_Create(a);
    ASSERT_EQ(list->insert(list, 0, "k", "v", 1), 0);
    RZ_StrList_Free(&list);
    RZ_MD5* md5 = RZ_MD5_Create(a);
    // 32 hex digits and the terminator.
    char hex[33];
    md5->update(md5, "abc", 3);
    EXPECT_STREQ(static_cast<char*>(md5->result(md5, 1, hex, sizeof hex)),
                 "900150983cd24fb0d6963f7d28e17f72");
    RZ_MD5_Free(&md5);
    // Both objects must have returned their blocks before the arena itself is freed, which answers
    // the size of the buffer it was given.
    EXPECT_EQ(a->usage(a), 0);
    EXPECT_EQ(RZ_Alloc_Free(&a, nullptr), 4096);
}

}  // namespace
