// production/resultupload.h - the finished-product result upload: re-send
// the earlier stations' results the camera keeps in its production record,
// describe this station's test as JSON (item verdicts, applied advanced
// parameters, capabilities, MES identity), write that into the camera as its
// finished-test record, and send it to the factory server.
//
// Called on the session's thread. No result is lost: before the request
// leaves, the data row and the kept request are committed together
// (UploadStore::RecordUpload) under UploadStoreLock(), and the serial is
// marked in flight (production/uploadflight.h); the lock is released for
// the send. After the answer, under the lock again, HTTP 200 removes the
// kept row in its own transaction (only while it still holds this request:
// another window testing a camera with the same serial may have kept its
// newer one meanwhile); any other answer leaves it for the failed-upload
// retry; the mark is cleared either way. A record that cannot
// be committed is logged and the request still goes out; when that request
// is not accepted either, it is then kept in the failed store alone (made
// again when its file is gone) for the retry, or the loss is logged.
//
// Results:
//  - UploadFinishedTestResult: 0 accepted; -1 when the re-upload failed
//    (nothing else done) or ServerGet's result otherwise.
//  - ReuploadCameraRecords: 0 done, 4 the camera's record was not read,
//    -1 an upload failed.
//  - RecordSfpTest: 0 accepted, else ServerGet's result.
//  - RecordImageTest: 0 accepted (HTTP 200 and ack "200"), -1 otherwise
//    (a reply without ack counts as not accepted).
// The builders rewrite the description whole; it is never cut.
#pragma once

#include <string>
#include <string_view>

class ProductionSession;

void BuildResultItemList(ProductionSession& s, std::string& description);
void BuildAdvancedParamList(ProductionSession& s, std::string& description);

int UploadFinishedTestResult(ProductionSession& s, std::string_view serial, int result);
// The steps after the re-upload: describe, write the camera's record, keep
// and send the request. Same results as UploadFinishedTestResult.
int SendFinishedTestResult(ProductionSession& s, std::string_view serial, int result);
int ReuploadCameraRecords(ProductionSession& s, std::string_view address, std::string_view serial);
int RecordSfpTest(ProductionSession& s, std::string_view userId, std::string_view stationId,
                  std::string_view serial, int result, std::string_view describe);
int RecordImageTest(ProductionSession& s, std::string_view serial);

// The "SFPTest" member of a production record as ReuploadCameraRecords
// sends it: false when the record has none (or is not JSON).
struct SfpRecord {
    int result = 0;
    std::string describe;  // the printed member, "{}" when absent or empty
    std::string userId;    // "" when absent
    std::string stationId;
};
bool ExtractSfpRecord(std::string_view record, SfpRecord& sfp);
