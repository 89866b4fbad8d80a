// The ownership record-file parser and the upload's array on any file text:
// no crash, no leak, and the result in its documented set: either every
// record kept (each with "_" and at least 35 characters, the array a JSON
// text of as many strings), or the first bad line named, or an empty file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/idbelongfile.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qvplatform::RecordFileResult r = qvplatform::ParseIdBelongRecords(text);
    switch (r.check) {
        case qvplatform::RecordFileCheck::Ok: {
            Check(!r.records.empty());
            for (const std::string& record : r.records) {
                Check(record.size() >= qvplatform::kIdBelongRecordMin);
                Check(record.find('_') != std::string::npos);
                Check(record.find('\n') == std::string::npos);
            }
            const std::string array = qvplatform::MakeIdArray(r.records);
            Check(array.size() >= 2 && array.front() == '[' && array.back() == ']');
            const std::string body = qvplatform::MakeUploadBody(array, "0123456789abcdefg");
            Check(body.find('\n') == std::string::npos && body.find(' ') == std::string::npos);
            break;
        }
        case qvplatform::RecordFileCheck::BadLine:
            Check(r.badLine >= 1 && r.records.empty() && !r.badData.empty());
            break;
        case qvplatform::RecordFileCheck::Empty:
            Check(r.records.empty());
            break;
    }
    return 0;
}
