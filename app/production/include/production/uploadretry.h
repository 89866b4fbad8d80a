// production/uploadretry.h - keeping factory-server requests that were not
// accepted, and sending them again once the server answers a ping.
//
// SaveFailedUpload runs inside a batch its caller opened on the failed store
// (OpenDb(1) ... CloseDb(1)). RetryFailedUploads is a long-running loop for a
// worker thread of the session: whoever starts it sets
// s.upload.retryRunning and clears it to stop; the loop sets
// s.upload.retryEnded when it has finished. It waits on the clock only
// (pl::Sleep, one second at a time), so it leaves a pause within a second of
// the flag being cleared.
//
// A pass: one graded ping (CIcmpPing, 500 ms echo time-out) of the factory
// host's address (resolved at the start, and again before each pass while it
// has not resolved); any grade but 1, or no address, logs "Ping服务器失败" and
// touches no store.
// Grade 1: under UploadStoreLock() the kept requests are loaded in table
// order and each is re-sent byte for byte (they were encoded when stored)
// with ServerGet, skipping serials in flight (production/uploadflight.h).
// An accepted request's row (that request's text only, not other rows of
// its serial) is removed and committed at once, so a kill in the pass never
// re-sends a request whose removal was committed.
//
// Results:
//  - SaveFailedUpload: true when the request is kept (one row per serial;
//    an existing row takes the new path); false when the update or the
//    insert failed (logged "修改上传失败数据错误！" / status "插入数据库失败！" and
//    log "插入上传失败数据错误！").
//  - RetryFailedUploads: 0.
//  - RunRetryPass: the number of requests the server accepted in this pass,
//    -1 when the ping failed, -2 when the store could not be opened or read.
//  - ResolveServerAddress: the dotted IPv4 text of the last address the
//    name resolves to; "" when it resolves to none.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class CIcmpPing;
class IEchoSender;
class ProductionSession;

bool SaveFailedUpload(ProductionSession& s, const std::string& serial, const std::string& path);

// `sender` nullptr: the system's echo sender.
int RetryFailedUploads(ProductionSession& s, std::shared_ptr<IEchoSender> sender = nullptr);
int RunRetryPass(ProductionSession& s, CIcmpPing& ping, const std::string& address);

std::string ResolveServerAddress(std::string_view host);
// The host part of [FactoryServer] Host ("" when not configured).
std::string FactoryServerHostName();
