// factorysim/server.h - the simulated factory server of the production
// line: a test peer on loopback that answers the station's factory-server
// requests from scripts and from a little state of its own.
//
// Used in-process by tests and by the factorysim program. It shares no code
// with the station; it reuses the camera simulator's listener, request
// parser, replies and request log, not its route matching: camsim compares
// paths without regard to case, and here a spelling is part of the
// interface ("burnNotity", "recordWIFITest").
//
//   factorysim::Server server;
//   server.AddFuselageSerials({"SN0001"});
//   server.Start();                        // 127.0.0.1, an ephemeral port
//   ... server.Port() ... server.Log().WaitForCount(1, 2000) ...
//
// Promises:
//  (1) Routes by method and exact path (case counts). A target with and
//      without its leading "/" reaches the same route; the log keeps the
//      target as received.
//  (2) Every request is logged before it is answered (raw bytes, request
//      line, headers in order, body); DecodeQuery gives its query as a form
//      decoder reads it ("%XX", "+" as a blank).
//  (3) Answer order: a scripted route (its replies in order, the last
//      repeating); then 405 (with "Allow") for an operation whose method
//      the station's flow fixes (distributeWmac and wmacBurnNotify POST;
//      getFuselageMarkSn, recordPrinterLogo, login, getUid, getUidBySn,
//      getProcess, getProductModelBySn and uploadIccidDeviceId GET) asked
//      with another method; then the stateful routes (wireless-MAC pools by
//      batch_num, burn notices, fuselage serials, printer-logo records);
//      then {"ack":"200","data":{}} for any "ProductionApi/" or
//      "OldProductionApi/" path; anything else 404 with an HTML page.
//  (4) Stop() (and the destructor) ends every connection and joins every
//      thread.
// Configure from any thread; requests are served on connection threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "camsim/camera.h"
#include "camsim/form.h"

namespace factorysim {

using QueryPairs = camsim::FormFields;

// One scripted answer.
struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;     // silence before the status line
    bool close = false;  // close without answering
    bool reset = false;  // end with a TCP reset without answering
};

// A record kept by a stateful route: the decoded query (and form body).
struct Record {
    std::string method;
    std::string path;
    QueryPairs values;
    std::string Value(std::string_view name) const;  // "" when absent
};

// The query of a request target, decoded as a form decoder does.
QueryPairs DecodeQuery(std::string_view target);
using camsim::FormDecode;

class Server {
  public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // 0 or an errno value.
    int Start(const std::string& address = "127.0.0.1", uint16_t port = 0);
    void Stop();
    uint16_t Port() const;
    std::string Address() const;

    // `path` without its leading "/" and without a query; `method` empty:
    // any method.
    void Script(const std::string& method, const std::string& path, std::vector<Answer> answers);
    void ClearScripts();
    // Accept connections and read requests, never answer.
    void SetSilent(bool silent);

    // Wireless MACs of a batch, handed out in order (bare hex texts).
    void AddWmacPool(const std::string& batch, std::vector<std::string> macs);
    // Serials handed out by getFuselageMarkSn, in order; {"ack":"530"} once
    // the list is used up.
    void AddFuselageSerials(std::vector<std::string> serials);
    std::vector<Record> BurnNotices() const;
    std::vector<Record> PrinterLogos() const;

    // The employee login (GET "ProductionApi/login"): an accepted pair of
    // user_id and position_id gets {"ack":"200","data":{}}, any other
    // {"ack":"401","msg":"..."}. Every login is kept, with the Host and
    // Authorization lines it carried ("" when absent).
    void AcceptLogin(const std::string& userId, const std::string& positionId);
    struct LoginRecord {
        std::string method;
        std::string userId;
        std::string positionId;
        std::string host;
        std::string authorization;
        bool accepted = false;
    };
    std::vector<LoginRecord> Logins() const;

    camsim::RequestLog& Log() { return camera_.Log(); }

    // --- result records (src/records.cpp) ------------------------------------------------
    // Record mode: the record operations ("ProductionApi/record..." and
    // "ProductionApi/burnNotity") are answered by their call plan and kept
    // per operation and serial. The plan of an operation: an accept pattern
    // used in turn over its calls (default: accept every call), ack "200"
    // for an accepted call, ack "530" for a refused one. A scripted route
    // still comes first.
    void SetRecordMode(bool on);
    void SetAcceptPattern(const std::string& path, std::vector<bool> pattern);
    // Silence before every record answer (to hold requests in flight).
    void SetRecordDelay(int delayMs);
    struct UploadRecord {
        std::string path;    // the operation, without "/" and query
        std::string serial;  // its "sn"
        std::string target;  // the last request's target and body, as received
        std::string body;
        int received = 0;  // requests of this operation and serial
        int accepted = 0;
        int repeats = 0;  // accepted requests identical to an earlier accepted one
    };
    std::vector<UploadRecord> UploadRecords() const;
    // What every logged request carried, in arrival order.
    struct HeaderPresence {
        std::string target;
        bool authorization = false;
        bool contentType = false;
    };
    std::vector<HeaderPresence> Presence();

    // --- production units (src/units.cpp) -----------------------------------------------
    // The serials the line knows, with what the burn after aging asks of
    // them. Once a unit is added, getProductModelBySn, getProcess, getUid and
    // getUidBySn answer from the units ({"ack":"530"} for an unknown serial)
    // and uploadIccidDeviceId is recorded. A scripted route still comes first.
    struct Unit {
        std::string sn;
        std::string productModel;
        std::vector<std::pair<std::string, std::string>> process;  // getProcess "data" members
        std::string uid;                                           // plain "id:imei:password"
        bool uidAsToken = false;  // getUid hands it out signed with the UID key
        std::string mac, wmac;    // 12 hexadecimal digits
        std::string deviceCode;
    };
    void AddUnit(Unit unit);
    // The private RSA key (PEM) that signs UID tokens (PKCS#1 v1.5, no
    // digest, Base64); false when the text holds no private key.
    bool SetUidSigningKey(const std::string& pem);
    std::vector<Record> IccidUploads() const;

  private:
    bool AnswerUnit(const std::string& path, const camsim::Request& request, camsim::Reply& reply);
    std::vector<Unit> units_;
    std::string uidKey_;
    std::vector<Record> iccidUploads_;

  private:
    bool AnswerUploadRecord(const std::string& path, const camsim::Request& request,
                            camsim::Reply& reply);
    bool recordMode_ = false;
    int recordDelayMs_ = 0;
    std::map<std::string, std::vector<bool>> patterns_;
    std::map<std::string, size_t> calls_;
    std::map<std::pair<std::string, std::string>, UploadRecord> records_;
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> acceptedBytes_;

  private:
    struct Script_ {
        std::string method;
        std::vector<Answer> answers;
        size_t next = 0;
    };
    camsim::Reply Answer_(const camsim::Request& request);
    bool AnswerStateful(const std::string& path, const camsim::Request& request,
                        camsim::Reply& reply);

    camsim::Camera camera_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<Script_>> scripts_;  // by path
    std::map<std::string, std::vector<std::string>> pools_;
    std::map<std::string, size_t> poolNext_;
    std::vector<std::string> serials_;
    size_t serialNext_ = 0;
    bool serialsGiven_ = false;
    std::vector<Record> burnNotices_;
    std::vector<Record> printerLogos_;
    std::vector<std::pair<std::string, std::string>> acceptedLogins_;
    std::vector<LoginRecord> logins_;
};

}  // namespace factorysim
