// custom/oemjson.h - the JSON rules of the customisation steps, over cJSON.
//
// cJSON_GetObjectItem ignores the case of member names, as the stations'
// parser does. To set a member replaces it when present and adds it
// otherwise; Replace alone never adds. Every document printed for a camera
// is the formatted print (tab-indented).
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace custom {

struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// The reply as a JSON object; nullptr when it is no JSON or not an object
// (a top-level array or text counts as no JSON).
JsonPtr ParseObject(std::string_view text);
// The object member `name` of `parent`, added empty when missing (or when
// it is not an object: then it is replaced). nullptr when none can be made.
cJSON* ObjectMember(cJSON* parent, const char* name);
// Set: replace when present, add otherwise. The item is consumed. false
// when it could not be made or placed.
bool SetMember(cJSON* object, const char* name, cJSON* item);
bool SetNumber(cJSON* object, const char* name, double value);
bool SetBool(cJSON* object, const char* name, bool value);
bool SetText(cJSON* object, const char* name, std::string_view value);
// The text of a string member ("" when missing or not a string).
std::string MemberText(const cJSON* object, const char* name);
// A camera answer's "statusCode" member as a code: 0 only for the number 0
// itself; -1 when the member is missing, not a number, or a fraction that
// would read as 0 (a refusal must never pass for an acceptance); else its
// integer value.
int StatusCode(const cJSON* status);
// The code of a write's answer that refuses the write itself, whatever its
// HTTP status: its numeric "statusCode" as StatusCode reads it; 0 when it
// carries none (no JSON object, no such member, not a number).
int AnswerStatus(std::string_view answer);
// The formatted print ("" when it cannot be printed).
std::string PrintFormatted(const cJSON* item);
std::string PrintUnformatted(const cJSON* item);
// The same, printed straight into a buffer of `expectedSize` bytes (large
// documents skip the print buffer's regrowth and the copy out of it); a
// bigger document still prints whole.
std::string PrintUnformatted(const cJSON* item, std::size_t expectedSize);

}  // namespace custom
