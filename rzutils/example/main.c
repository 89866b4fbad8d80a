/*
 * A first RzUtils program: everything lives in an arena on the stack.
 * It decodes a Base64 text of "key=value" lines into a string list, prints
 * the list as a console table with the MD5 digest of the decoded text,
 * turns the fields into a JSON document written as a script assignment,
 * and frees every object; the arena's usage is back to zero at the end.
 */
#include <stdio.h>
#include <string.h>

#include "rz/rzutils.h"

int main(void) {
    _Alignas(16) unsigned char memory[8192];
    RZ_Alloc* arena = RZ_Alloc_Create(memory, (int)sizeof memory);
    if (arena == NULL) {
        return 1;
    }

    /* "model=QV-IPC-2210\nfirmware=V5.2.1\nchannels=4\n" */
    const char* encoded = "bW9kZWw9UVYtSVBDLTIyMTAKZmlybXdhcmU9VjUuMi4xCmNoYW5uZWxzPTQK";
    char text[128];
    int length = RZ_Base64_DecodeV2(encoded, text, (int)sizeof text - 1);
    if (length < 0) {
        return 1;
    }
    text[length] = '\0';

    RZ_StrList* fields = RZ_StrList_Create(arena);
    char* state = NULL;
    for (char* line = strtok_r(text, "\n", &state); line != NULL;
         line = strtok_r(NULL, "\n", &state)) {
        char* equals = strchr(line, '=');
        if (equals != NULL) {
            *equals = '\0';
            fields->insert(fields, 1, line, equals + 1, (unsigned)strlen(equals + 1));
        }
    }

    RZ_MD5* md5 = RZ_MD5_Create(arena);
    char digest[33];
    md5->update(md5, encoded, (unsigned)strlen(encoded));
    md5->result(md5, 1, digest, (int)sizeof digest);

    RZ_TermTbl table;
    RZ_TermTbl_BeginDraw(&table, "Camera", 64, 2);
    const char* key = NULL;
    const char* value = NULL;
    for (int i = 0; fields->indexOf(fields, i, &key, &value, NULL, NULL) == 0; ++i) {
        RZ_TermTbl_PutKeyValue(&table, 0, key, "%s", value);
    }
    RZ_TermTbl_PutKeyValue(&table, 1, "md5", "%.24s", digest);
    RZ_TermTbl_EndDraw(&table);

    /* The fields as a JSON document, written for a web page's script. */
    RZ_JSON* camera = RZ_JSON_CreateObject(arena);
    for (int i = 0; fields->indexOf(fields, i, &key, &value, NULL, NULL) == 0; ++i) {
        RZ_JSON_AddStringToObject(camera, key, value);
    }
    RZ_JSON_ApplyPath(camera, "$.ports[1]", RZ_JSON_CreateNumber(arena, 554));
    char script[256];
    if (RZ_JSON_ToJSVar(camera, "camera", script, (int)sizeof script) > 0) {
        printf("%s\n", script);
    }
    RZ_JSON_Free(&camera);

    int count = fields->count(fields);
    RZ_MD5_Free(&md5);
    RZ_StrList_Free(&fields);
    printf("entries: %d, arena usage after free: %d of %d bytes\n", count, arena->usage(arena),
           arena->max(arena));
    int usage = arena->usage(arena);
    RZ_Alloc_Free(&arena, NULL);
    return usage == 0 ? 0 : 1;
}
