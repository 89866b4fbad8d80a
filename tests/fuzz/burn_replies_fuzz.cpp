// The reply readers of the identity burn after aging: the UID allocation
// (its flags from the first byte), the stock-process reply, the aging and
// Tuya replies with their masked log form, the recheck's identity record (an
// earlier UID stays unless the reply is read) and the recheck's UID comparer
// (camera and server UIDs split at the first NUL). No crash, no leak; results
// in their documented sets, stored values within their limits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "production/aging.h"
#include "production/burnrecheck.h"
#include "production/iccid.h"
#include "production/nullproductionsession.h"
#include "production/secretmask.h"
#include "production/snquery.h"
#include "production/uidfetch.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned flags = data[0];
    const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);

    UidRequestFlags request;
    request.mac = flags & 1;
    request.wmac = (flags >> 1) & 1;
    request.deviceCode = (flags >> 2) & 1;
    UidAllocation ids;
    std::string problem;
    const int allocated = ReadUidAllocation(reply, request, ids, problem);
    Check(allocated == 1 || allocated == -1);
    Check(ids.uid.size() <= UidAllocation::kUidMax && ids.mac.size() <= UidAllocation::kMacMax &&
          ids.wmac.size() <= UidAllocation::kMacMax &&
          ids.deviceCode.size() <= UidAllocation::kDeviceCodeMax);
    Check(allocated == 1 || !problem.empty());
    // An allocated MAC is always six colon-separated pairs.
    Check(allocated != 1 || request.mac == 0 || ids.mac.size() == 17);
    Check(allocated != 1 || request.wmac == 0 || ids.wmac.size() == 17);

    NullProductionSession session;
    const int process = ParseProcessReply(session, reply);
    Check(process == kProcessClear || process == kProcessDuplicate || process == kProcessInStock ||
          process == kProcessOutOfStock || process == -1);

    int status = 0, minutes = 0;
    const int aging = ReadAgingReply(reply, status, minutes);
    Check(aging == 0 || aging == -1);

    SnServerRecord record;
    record.uid = "earlier";
    std::vector<std::string> problems;
    const int recorded = ReadSnServerRecord(reply, record, problems);
    Check(recorded == 200 || recorded == -1);
    Check(problems.size() <= (recorded == 200 ? 4u : 1u));
    Check(record.uid.size() <= SnServerRecord::kUidMax &&
          record.mac.size() <= SnServerRecord::kMacMax &&
          record.wMac.size() <= SnServerRecord::kMacMax &&
          record.deviceCode.size() <= SnServerRecord::kDeviceCodeMax);
    Check(recorded == 200 || record.uid == "earlier");

    std::string link, rtmp;
    const int tuya = ReadTuyaReply(reply, link, rtmp);
    Check(tuya >= 0 && tuya <= 3);
    // The logged form of the reply: masking keeps its length for a reply read
    // as plain text.
    const std::string masked = MaskJsonMember(reply, "userKey");
    Check(tuya != 1 || masked.size() == reply.size());

    std::string_view server = reply;
    const std::string_view camera = fuzz::TakePart(server);
    const int compared = CompareBurnedUid((flags & 8) != 0, camera, server, "86001", problem);
    Check(compared == 0 || compared == 18);
    return 0;
}
