// The JSON, byte-writer and INI exports as a program sees them through the
// shared library: every name is there under RZUTILS_1, the internal
// utilities are not, and the functions work across the library border.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rz/rzutils.h"

namespace {

// Plain strings, looked up at run time, so a function removed or renamed in the library fails the
// test and not the build. The reverse is not noticed: a new export has to be added here by hand.
const char* const kExports[] = {
    "RZ_BufIO_Reset",
    "RZ_BufIO_PutByte",
    "RZ_BufIO_PutBytes",
    "RZ_BufIO_PutString",
    "RZ_BufIO_PutLE16",
    "RZ_BufIO_PutBE16",
    "RZ_BufIO_PutLE24",
    "RZ_BufIO_PutBE24",
    "RZ_BufIO_PutLE32",
    "RZ_BufIO_PutBE32",
    "RZ_BufIO_PutLE64",
    "RZ_BufIO_PutBE64",
    "RZ_BufIO_Size",
    "RZ_BufIO_Endof",
    "RZ_BufIO_Dump",
    "RZ_JSON_Parse",
    "RZ_JSON_Duplicate",
    "RZ_JSON_Free",
    "RZ_JSON_Allocator",
    "RZ_JSON_TypeOf",
    "RZ_JSON_KeyOf",
    "RZ_JSON_GetBoolean",
    "RZ_JSON_GetNumber",
    "RZ_JSON_GetString",
    "RZ_JSON_ArraySize",
    "RZ_JSON_ArrayOf",
    "RZ_JSON_IndexOfName",
    "RZ_JSON_IndexOfCaseName",
    "RZ_JSON_Parent",
    "RZ_JSON_NextItem",
    "RZ_JSON_CreateNull",
    "RZ_JSON_CreateBoolean",
    "RZ_JSON_CreateNumber",
    "RZ_JSON_CreateString",
    "RZ_JSON_CreateArray",
    "RZ_JSON_CreateObject",
    "RZ_JSON_CreateIntArray",
    "RZ_JSON_CreateFloatArray",
    "RZ_JSON_CreateDFloatArray",
    "RZ_JSON_CreateStringArray",
    "RZ_JSON_AddItemToArray",
    "RZ_JSON_AddItemToObject",
    "RZ_JSON_AddNullToObject",
    "RZ_JSON_AddBooleanToObject",
    "RZ_JSON_AddNumberToObject",
    "RZ_JSON_AddStringToObject",
    "RZ_JSON_DetachItemFromArray",
    "RZ_JSON_DropItemFromArray",
    "RZ_JSON_DetachItemFromObject",
    "RZ_JSON_DropItemFromObject",
    "RZ_JSON_SetItemInArray",
    "RZ_JSON_SetItemInObject",
    "RZ_JSON_SetItem",
    "RZ_JSON_ForceType",
    "RZ_JSON_Stringify",
    "RZ_JSON_StringifyV2",
    "RZ_JSON_ToText",
    "RZ_JSON_ToJSVar",
    "RZ_JSON_Vacuum",
    "RZ_JSON_QueryPath",
    "RZ_JSON_ApplyPath",
    "RZ_JSON_DropPath",
    "RZ_JSON_QueryCollection",
    "RZ_JSON_MergePatch",
    "RZ_JSON_CreatePatch",
    "RZ_PlainINI_Create",
    "RZ_PlainINI_Parse",
    "RZ_PlainINI_Free",
};

// Names that must stay hidden. The patch tests call some of these directly, such as
// JSONUtils_compare, so they cannot take them from the shared library.
const char* const kInternal[] = {
    "JSONUtils_mergePatch",  "JSONUtils_generateMergePatch",
    "JSONUtils_compare",     "JSONUtils_sortList",
    "JSONUtils_compareKeys", "JSON_parse",
    "JSONPath_next",         "PlainINI_store",
    "RZ_PlainPChar_write",   "RZ_PlainPChar_read",
    "RZ_Plain_comment",      "RZ_Plain_toText",
};

TEST(RzUtilsJsonExports, NamesAreExportedAndInternalsAreNot) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process. The test thus
    // looks at the very copy this program runs with, and fails instead of loading another.
    void* handle = dlopen(RZUTILS_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name : kExports) {
        // The lookup names the version, so a symbol exported without RZUTILS_1 counts as missing.
        EXPECT_NE(dlvsym(handle, name, "RZUTILS_1"), nullptr) << name;
    }
    for (const char* name : kInternal) {
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
    }
    // Gives back only the reference that dlopen took; the library itself stays loaded.
    dlclose(handle);
}

TEST(RzUtilsJsonExports, UsableAcrossTheLibraryBorder) {
    alignas(16) static unsigned char memory[16384];
    RZ_Alloc* a = RZ_Alloc_Create(memory, sizeof memory);
    RZ_JSON* cfg = RZ_JSON_Parse(a, R"({"net":{"ip":"10.0.0.1"},"ports":[80,554]})");
    ASSERT_NE(cfg, nullptr);
    EXPECT_STREQ(RZ_JSON_GetString(RZ_JSON_QueryPath(cfg, "$.net.ip"), ""), "10.0.0.1");
    RZ_JSON* patch = RZ_JSON_Parse(a, R"({"net":{"ip":null,"dhcp":true}})");
    // The patch removes "ip" through its null and adds "dhcp". The patched member "net" moves
    // behind "ports", which the text below shows. The result goes back into cfg, which is freed at
    // the end.
    cfg = RZ_JSON_MergePatch(cfg, patch);
    EXPECT_STREQ(RZ_JSON_Stringify(cfg, 0), R"({"ports":[80,554],"net":{"dhcp":true}})");
    char script[64];
    // The length leaves out the NUL, so the 64 bytes suffice with room to spare.
    EXPECT_EQ(RZ_JSON_ToJSVar(cfg, "cfg", script, sizeof script), 41);
    EXPECT_STREQ(script, "var cfg={ports:[80,554],net:{dhcp:true}};");

    RZ_PlainINI* ini = RZ_PlainINI_Parse(a, "[net]\r\nip = 10.0.0.1\r\n");
    ASSERT_NE(ini, nullptr);
    // Called through a function pointer stored in the object, so this path into the library does
    // not depend on an exported name.
    EXPECT_EQ(ini->writeInt(ini, "net", "port", 80), 0);
    char text[64];
    int size = sizeof text;
    EXPECT_EQ(ini->toText(ini, text, &size), 0);
    EXPECT_STREQ(text, "[net]\r\nip=10.0.0.1\r\nport=80\r");

    unsigned char bytes[4];
    RZ_BufIO io;
    RZ_BufIO_Reset(bytes, sizeof bytes, &io);
    EXPECT_EQ(RZ_BufIO_PutBE32(&io, 0xC0A80001u), 0);
    // The most significant byte of 0xC0A80001 comes first; the little-endian writer would put 0x01
    // here.
    EXPECT_EQ(bytes[0], 0xC0);

    RZ_PlainINI_Free(&ini);
    RZ_JSON_Free(&patch);
    RZ_JSON_Free(&cfg);
    // The INI object and both trees share one arena, so a single reading covers them together.
    EXPECT_EQ(a->usage(a), 0);
}

}  // namespace
