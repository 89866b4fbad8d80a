// The main dialog under Qt's offscreen platform with fake adapters, sockets
// and echo check on the manual clock: each AdvanceTime(3000) is one pass of
// the discovery thread (one search, one receive).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brisko/ui/briskodlg.h"
#include "brisko_res.h"
#include "fakes.h"
#include "pl/dataprotect.h"
#include "pl/test/uitest.h"
#include "qvtest/files.h"
#include "qvtest/gbk.h"
#include "qvtest/temp_dir.h"

namespace briskotest {

// The station's own address in the dialog tests.
inline constexpr char kLocal[] = "10.1.0.2";

using namespace brisko::res;
using pl::ui::Hwnd;

// Builds a search answer: status line and headers, a blank line, then the JSON description. Values
// go in without escaping and the port without quotes, so port has to be a JSON number; ip may be a
// bad address, which is how tests check its refusal.
inline std::string RouterReply(const std::string& model, const std::string& ip,
                               const std::string& port, const std::string& cloudId = "TAVI-R1") {
    return "HDS/1.1 200 OK\r\nCSeq:1\r\nContent-Type:application/json\r\n\r\n"
           "{\"Tavi-ID\":\"" +
           cloudId + "\",\"Device-ID\":\"DEV-R1\",\"Device-Model\":\"" + model +
           "\",\"Wired\":[{\"IP\":\"" + ip +
           "\",\"Netmask\":\"255.255.255.0\"}],\"Capabilities\":{\"Http-Port\":" + port +
           "},\"Wireless\":[{\"ApMode\":{\"Essid\":\"QV_TEST_AP\",\"Psk\":\"ap-pass-1\"}}]}";
}

// The fakes are shared with the dialog, so a test can queue answers or change the pinger while the
// discovery thread runs.
class BriskoDialogTest : public pl::test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        pl::SetDataKeyPath(tmp_.Path("datakey"));
        net_ = std::make_shared<FakeNet>();
        pinger_ = std::make_shared<FakePinger>();
    }
    void TearDown() override {
        // Ends a dialog the test left open, so that its thread stops before the dialog is
        // destroyed; one that already has a modal result is not closed twice. The base class ends
        // the UI only after that.
        if (dlg_ != nullptr && !dlg_->ModalResult()) {
            Close();
        }
        dlg_.reset();
        pl::SetDataKeyPath("");
        UiTest::TearDown();
    }

    // A failed ASSERT leaves only this helper; the calling test goes on.
    void WriteConfig(const std::string& text) {
        ASSERT_TRUE(qvtest::WriteFile(tmp_.Path("config.ini"), text));
    }
    static std::vector<brisko::LocalAdapter> Real(std::vector<std::string> addresses) {
        std::vector<brisko::LocalAdapter> out;
        int n = 0;
        for (const std::string& a : addresses) {
            // The tests pass true for a usable kind of card and false for a virtual one. Two
            // addresses become eth0 and eth1 in the given order.
            out.push_back({"eth" + std::to_string(n++), a, true});
        }
        return out;
    }

    // Copies httpBudgets_, so a test must change them before this call. The program folder is
    // tmp_, where the dialog finds config.ini; exitProcess records the code instead of ending the
    // test program.
    brisko::BriskoEnvironment Env(std::vector<brisko::LocalAdapter> adapters) {
        brisko::BriskoEnvironment env;
        env.adapters = std::make_shared<FakeAdapters>(std::move(adapters));
        env.net = net_;
        env.pinger = pinger_;
        env.exitProcess = [this](int code) { exitCodes_.push_back(code); };
        env.programDir = tmp_.path();
        env.productVersion = "1.0.0.9";
        env.http.budgets = httpBudgets_;
        return env;
    }

    // Opens the dialog; when discovery runs, waits for its first pass (the
    // search timer is due at once) to end.
    Hwnd Open(std::vector<brisko::LocalAdapter> adapters) {
        dlg_ = std::make_unique<brisko::CBriskoDlg>(Env(std::move(adapters)));
        OpenModal(*dlg_);
        // Without a usable address no thread is started, and waiting for a sleeper would fail.
        if (dlg_->DiscoveryRunning()) {
            EXPECT_TRUE(Clock().WaitForSleepers(1));
        }
        Settle();
        return dlg_->GetSafeHwnd();
    }
    // Leaves the dialog object in dlg_; it lives until another is assigned, the test resets it or
    // TearDown runs.
    void Close() {
        Click(dlg_->GetSafeHwnd(), IDC_EXIT);
        EXPECT_EQ(ModalResult(*dlg_), pl::IDCANCEL);
        EXPECT_FALSE(dlg_->DiscoveryRunning());
        dlg_->EndModal();
    }
    // One pass of the discovery thread.
    void Pass(int n = 1) {
        for (int i = 0; i < n; ++i) {
            AdvanceTime(3000);
        }
    }
    std::string Log() { return Text(dlg_->GetSafeHwnd(), IDC_LOG); }

    // Gives eight texts in a fixed order; tests compare a disconnected dialog with eight empty
    // strings.
    std::vector<std::string> RouterEdits() {
        std::vector<std::string> out;
        for (int id : {IDC_ROUTER_CLOUD_ID, IDC_ROUTER_MODEL, IDC_ROUTER_IP, IDC_ROUTER_PORT,
                       IDC_ROUTER_MASK, IDC_ROUTER_SSID, IDC_ROUTER_PSK, IDC_ROUTER_CHANNEL}) {
            out.push_back(Text(dlg_->GetSafeHwnd(), id));
        }
        return out;
    }

    qvtest::TempDir tmp_;
    std::shared_ptr<FakeNet> net_;
    std::shared_ptr<FakePinger> pinger_;
    std::vector<int> exitCodes_;
    qvcommon::HttpBudgets httpBudgets_{1000, 1000, 1000, 1};
    // Declared last, so it is destroyed before the folder, the fakes and the exit codes it uses.
    std::unique_ptr<brisko::CBriskoDlg> dlg_;
};

}  // namespace briskotest
