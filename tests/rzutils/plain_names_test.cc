// The plain export names of RzUtils (output, gen_tabs, aes_*, cezxml_*)
// bind inside the library: this program defines its own output and
// gen_tabs, and neither side takes the other's over.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rz/aes.h"
#include "rz/xml.h"
#include "test_support.h"

static int g_program_output_calls = 0;
static int g_program_gen_tabs_calls = 0;

// The program's own functions of the same names.
extern "C" void output(const char*) {
    ++g_program_output_calls;
}
extern "C" void gen_tabs(void) {
    ++g_program_gen_tabs_calls;
}

namespace {

TEST(PlainNames, ProgramAndLibraryKeepTheirOwnOutputAndGenTabs) {
    alignas(16) unsigned char memory[4096];
    RZ_Alloc* a = RZ_Alloc_Create(memory, sizeof memory);
    const unsigned char key[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
    const unsigned char plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    RZ_AES* aes = RZ_AES_Create(a, key, 16);
    ASSERT_NE(aes, nullptr);
    unsigned char cipher[16];
    ASSERT_EQ(aes->encrypt(aes, plain, 16, cipher), 16);
    // FIPS-197 C.1: the library built its tables with its own gen_tabs.
    const unsigned char expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                        0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    EXPECT_EQ(std::memcmp(cipher, expected, 16), 0);
    EXPECT_EQ(g_program_gen_tabs_calls, 0);
    RZ_AES_Free(&aes);

    output("x");
    EXPECT_EQ(g_program_output_calls, 1);
    void* handle = dlopen(RZUTILS_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto library_output = reinterpret_cast<void (*)(const char*)>(dlsym(handle, "output"));
    ASSERT_NE(library_output, nullptr);
    EXPECT_NE(reinterpret_cast<void*>(library_output), reinterpret_cast<void*>(&output));
    std::string printed = rztest::Captured([&] { library_output("AB"); });
    EXPECT_EQ(printed, " 0x41  0x42  ");
    EXPECT_EQ(g_program_output_calls, 1);
    for (const char* name : {"cezxml_parse_str", "cezxml_toxml_r", "aes_set_key", "aes_encrypt",
                             "aes_decrypt", "gen_tabs", "RZ_XML_Parse", "RZ_HTTPUtils_ParseURL"}) {
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    }
    EXPECT_EQ(dlsym(handle, "cezxml_nil_"), nullptr);
    EXPECT_EQ(dlsym(handle, "cezxml_decode_"), nullptr);
    dlclose(handle);
}

}  // namespace
