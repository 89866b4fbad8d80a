// Label printing and the wireless-MAC burn on a real session (see
// session/labelsession.h).
#include "session/labelsession.h"

#include "common/devmnger.h"
#include "production/labelprint.h"
#include "production/wmacburn.h"
#include "session/devtestsession.h"
#include "session/productionadapter.h"
#include "session/prompts.h"
#include "session/uploadsession.h"

namespace {

// Gives the label and burn operations a copy of the session's values to work on. The constructor
// fills the copy, the operation changes it, and CommitOwn carries the changeable values back. It
// keeps a reference to the session, so it must not outlive it; the functions below create one per
// call.
class LabelAdapter final : public SessionProduction {
  public:
    explicit LabelAdapter(CDevTestSession& s) : SessionProduction(s), s_(s) {
        label.chipSerial = s.m_sChipSerial;
        label.iccid = s.m_sICCID;
        label.imei = s.m_sIMEI;
        label.moduleMaker = s.m_s4GModuleMaker;
        label.odmLink = s.CurODMAPPLink;
        label.test4G = s.m_run.bTest4G != 0;
        label.labelId = s.m_sLabelId;
        label.burned = s.m_BurnedIdentity;
        // GetDeviceAddress fills both an address and a port; the label needs just the address.
        std::string port;
        s.GetDeviceAddress(label.cameraAddress, port);
        label.wmacBatch = s.m_run.WMacBatchNo;
        label.customerId = SessionCustomerId(s);
    }
    // The values the operations change, back into the session.
    void CommitOwn() override {
        s_.m_sLabelId = label.labelId;
        s_.m_sICCID = label.iccid;
        s_.m_sIMEI = label.imei;
        s_.m_s4GModuleMaker = label.moduleMaker;
        // This value comes from the fields of the base class, not from the label, unlike the four
        // above it.
        s_.m_sWirelessMac = fields.wirelessMac;
    }

    std::string AskBrandSerial() override { return ShowBrandSerialEntry(); }
    // Unlike the copied label values, this call and the lock query below go straight to the live
    // session.
    int Read4GModuleInfo(Module4GRecord& record) override { return s_.Read4GModuleInfo(&record); }
    bool HoldsLabelPrintLock() const override { return s_.DevMnger().HoldsLabelPrintLock(); }

  private:
    CDevTestSession& s_;
};

// The default branch turns any further LabelResult into Failed, so a new value needs its own case
// here before callers can tell it apart.
PrintResult ToPrintResult(LabelResult result) {
    switch (result) {
        case LabelResult::kPrinted:
            return PrintResult::Printed;
        case LabelResult::kFailedFinished:
            return PrintResult::FailedFinished;
        default:
            return PrintResult::Failed;
    }
}

}  // namespace

PrintResult PrintSessionLabel(CDevTestSession& s, const std::string& serial, int mode) {
    LabelAdapter adapter(s);
    const LabelResult result = PrintLabel(adapter, serial, mode);
    // Commits whatever the result, so a label ID or module value obtained before a failed print
    // still reaches the session.
    adapter.Commit();
    return ToPrintResult(result);
}

PrintResult PrintSessionLabelForSn(CDevTestSession& s, const std::string& serial, int mode) {
    LabelAdapter adapter(s);
    const LabelResult result = PrintLabelForSn(adapter, serial, mode);
    adapter.Commit();
    return ToPrintResult(result);
}

bool BurnSessionWmac(CDevTestSession& s, std::string& mac, std::string& failure) {
    LabelAdapter adapter(s);
    const bool burned = BurnSeparateWmac(adapter, mac, failure);
    // Committed after a failed burn as well; the caller learns the outcome from the return value
    // and the reason from failure.
    adapter.Commit();
    return burned;
}

// There is no Commit here, so changes made to the adapter's copy are dropped and the address comes
// back through mac. The leading :: is needed because the member of the same name hides the free
// function. The two members below follow the same pattern.
int CDevTestSession::DistributeWmac(std::string& mac, std::string& error) {
    LabelAdapter adapter(*this);
    return ::DistributeWmac(adapter, mac, error);
}

int CDevTestSession::NotifyWmacBurn(const std::string& serial, int result, const std::string& mac,
                                    std::string& error) {
    LabelAdapter adapter(*this);
    return ::NotifyWmacBurn(adapter, serial, result, mac, error);
}

bool CDevTestSession::RecordPrinterLogo(const std::string& burnedSn) {
    LabelAdapter adapter(*this);
    return ::RecordPrinterLogo(adapter, burnedSn);
}
