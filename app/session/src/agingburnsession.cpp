// The identity burn after aging on a real session (see
// session/agingburnsession.h).
#include "session/agingburnsession.h"

#include <map>

#include "common/devmnger.h"
#include "common/previewcell.h"
#include "pl/sync.h"
#include "pl/usermessage.h"
#include "production/aging.h"
#include "production/burnrecheck.h"
#include "production/chipwrite.h"
#include "production/iccid.h"
#include "production/snquery.h"
#include "production/uidfetch.h"
#include "session/devtestsession.h"
#include "session/productionadapter.h"
#include "session/prompts.h"
#include "session/uploadsession.h"

namespace {

// What the finished result of an older device reports about the last burn.
struct UploadMarks {
    uint8_t snWritten = 0, snUsed = 0, deviceBurned = 0;
};

// Burn results kept outside the session object, keyed by its address. One lock guards both maps,
// since sessions on different threads may store and read at the same time.
struct Marks {
    pl::CriticalSection lock;
    std::map<const CDevTestSession*, AgingBurnState> state;  // lock
    std::map<const CDevTestSession*, UploadMarks> upload;    // lock
};

// The static is built on the first call, and the language makes that safe when several threads
// arrive together.
Marks& TheMarks() {
    static Marks marks;
    return marks;
}

// Presents one session to the burn code in two roles, as the data it works on and as the host that
// asks the operator and shows results. The operations change the adapter's own copies; the session
// sees the changes when they are written back.
class AgingBurnAdapter final : public SessionProduction, public AgingBurnHost {
  public:
    explicit AgingBurnAdapter(CDevTestSession& s) : SessionProduction(s), s_(s) {
        FillUploadFields(s, upload);
        label.imei = s.m_sIMEI;
        label.iccid = s.m_sICCID;
        label.burned = s.m_BurnedIdentity;
        state.wkb = s.bWKB != 0;
        state.oldDevice = s.m_run.bOldDevice != 0;
    }
    // What the operations changed, back into the session.
    void CommitOwn() override {
        // The session's fields are written before the lock is taken; it covers only the shared
        // maps. Both map entries are replaced whole, so marks of 1, 1, 1 from one burn become 0,
        // 0, 0 if the next one sets none.
        s_.m_BurnedIdentity = label.burned;
        s_.m_sDevSerial = fields.serialNumber;
        s_.m_sWirelessMac = fields.wirelessMac;
        s_.m_nServerCheckCode = state.errorA;
        s_.m_nServerCheckCode2 = state.errorB;
        s_.m_nAgingResult = upload.items.agingVerdict;
        Marks& m = TheMarks();
        pl::Lock<pl::CriticalSection> hold(m.lock);
        m.state[&s_] = state;
        m.upload[&s_] = UploadMarks{upload.snWritten, upload.snUsed, upload.deviceBurned};
    }

    void LockAgingBurn() override { s_.DevMnger().LockAgingBurn(); }
    void UnlockAgingBurn() override { s_.DevMnger().UnlockAgingBurn(); }
    std::string AskSn() override { return ShowSerialEntry(s_); }
    bool AskContinue(std::string_view caption, std::string_view text) override {
        // This has to return before the box is shown, so the question waits for it.
        s_.DevMnger().WaitFullScreenCancel(s_.m_nWndIndex);
        TipsBoxArgs args{std::string(text), std::string(caption), "继续", "终止"};
        // Only IDOK continues; every other answer counts as a stop.
        return ShowTipsBox(s_, args) == pl::IDOK;
    }
    void AddOverlayResult(std::string_view text, int code) override {
        // Without a preview cell the text is dropped and the burn goes on.
        if (IPreviewCell* cell = s_.Cell()) {
            cell->AddOverlayResult(text, code);
        }
    }
    // The link is judged by the running flag, so a test that has ended also reads as a lost link.
    bool LinkUp() override { return s_.m_bTestRunning.load() != 0; }

  private:
    CDevTestSession& s_;
};

}  // namespace

std::string SessionBurnAndVerifyAfterAging(CDevTestSession& s) {
    AgingBurnAdapter adapter(s);
    // The same object is passed for both roles, so data and host share one state.
    const std::string sn = BurnAndVerifyAfterAging(adapter, adapter);
    // Runs whatever the serial number is, even an empty one, and must come before the adapter goes
    // out of scope with its copies.
    adapter.Commit();
    return sn;
}

AgingBurnState SessionAgingBurnState(const CDevTestSession& s) {
    Marks& m = TheMarks();
    pl::Lock<pl::CriticalSection> hold(m.lock);
    const auto found = m.state.find(&s);
    // Returns a copy, usable after the lock is released; a session without a stored burn gets a
    // default state.
    return found != m.state.end() ? found->second : AgingBurnState{};
}

void FillBurnUploadMarks(const CDevTestSession& s, UploadFields& upload) {
    Marks& m = TheMarks();
    pl::Lock<pl::CriticalSection> hold(m.lock);
    const auto found = m.upload.find(&s);
    // With no stored burn all three marks are written as 0, replacing what the upload record held.
    const UploadMarks marks = found != m.upload.end() ? found->second : UploadMarks{};
    upload.snWritten = marks.snWritten;
    upload.snUsed = marks.snUsed;
    upload.deviceBurned = marks.deviceBurned;
}

// --- the session's forwarders -----------------------------------------------------------------
// clang-format off
int CDevTestSession::CheckAging() { AgingBurnAdapter a(*this); const int r = ::CheckAging(a); m_nAgingResult = a.upload.items.agingVerdict; return r; }
// The leading :: picks the free function; without it the name would find this member instead. The
// same holds for the forwarders below, each with a fresh adapter where it needs session data.
int CDevTestSession::GetAgingStatus(int& status, int& minutes) { AgingBurnAdapter a(*this); return ::GetAgingStatus(a, status, minutes); }
int CDevTestSession::GetUidFromServer(const std::string& sn, UidAllocation& out, BurnFlags flags) { AgingBurnAdapter a(*this); return ::GetUidFromServer(a, sn, out, flags); }
void CDevTestSession::SetEncryptionChip(const std::string& ip, const std::string& port, std::uint32_t word, const std::string& sn, const std::string& uid, int& result, const std::string& mac, const std::string& key) { AgingBurnAdapter a(*this); ::SetEncryptionChip(a, ip, port, word, sn, uid, result, mac, key); }
int CDevTestSession::RecheckUidBySn(const std::string& sn, SnServerRecord& record) { AgingBurnAdapter a(*this); return ::RecheckUidBySn(a, sn, record); }
int CDevTestSession::GetStockProcess(const std::string& sn) { AgingBurnAdapter a(*this); return ::GetStockProcess(a, sn); }
int CDevTestSession::ParseProcessReply(const std::string& reply) { AgingBurnAdapter a(*this); return ::ParseProcessReply(a, reply); }
// Needs no adapter, because the result depends on the JSON item and the kind alone.
int CDevTestSession::ParseBurnTestResult(const cJSON* item, int kind) { return ::ParseBurnTestResult(item, kind); }
bool CDevTestSession::CheckSnModel(const std::string& sn) { AgingBurnAdapter a(*this); return ::CheckSnModel(a, sn); }
// The result is held in r so that the identity and wireless MAC can be copied back after the check
// and before the adapter is destroyed.
int CDevTestSession::RecheckBurnedIds(const SnServerRecord& record, const BurnFlags& flags) { AgingBurnAdapter a(*this); const int r = ::RecheckBurnedIds(a, record, flags); m_BurnedIdentity = a.label.burned; m_sWirelessMac = a.fields.wirelessMac; return r; }
bool CDevTestSession::UploadIccidImei(const std::string& id, const std::string& iccid, const std::string& imei) { AgingBurnAdapter a(*this); return ::UploadIccidImei(a, id, iccid, imei); }
bool CDevTestSession::GetTUYAIpcSN(std::string& qrLink, std::string& rtmpSn) { AgingBurnAdapter a(*this); return ::GetTUYAIpcSN(a, qrLink, rtmpSn); }
// clang-format on
