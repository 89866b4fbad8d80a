// The advanced OEM parameters window's LP2P list from the record server: a
// camera simulator on 127.0.0.3 plays the server (scripted replies, delays,
// silence, refusal, request log). The request as the server sees it, what
// reaches the list and the station file, failures that leave the list
// empty, and windows closed before the reply arrives.
#include <gtest/gtest.h>

#include <cstdlib>

#include "advancedoem_dialog.h"
#include "advancedoem_fixture.h"
#include "camsim/camera.h"
#include "pl/thread.h"
#include "pl/ui/controls.h"
#include "pl/ui/wnd.h"

namespace subwin {
namespace {

using namespace pl;
using namespace settings::res;
using pl::ui::ComboBox;
using pl::ui::Hwnd;

constexpr const char* kListPath = "/lp2p/index.auphx?method=list";
constexpr const char* kTwoServers =
    "{\"list\":[{\"chnDesc\":\"A\",\"lp2pServer\":\"10.0.0.5\"},{\"chnDesc\":\"B\"}]}";

class Lp2pFetch : public AdvancedOemTest {
  protected:
    void SetUp() override {
        AdvancedOemTest::SetUp();
        UseRealClock();
        ASSERT_EQ(server_.Start("127.0.0.3"), 0);
    }
    void TearDown() override {
        server_.Stop();
        AdvancedOemTest::TearDown();
    }
    std::string Host() { return "127.0.0.3:" + server_.PortText(); }
    void Serve(std::vector<camsim::Reply> replies) {
        server_.ClearRoutes();
        server_.AddRoute(camsim::Route::Scripted("GET", kListPath, std::move(replies)));
    }
    // Opens the window and waits until its fetch has ended and what it
    // posted has been handled.
    void OpenAndFetch(CAdvancedOEMParam& dlg) {
        OpenModal(dlg);
        WaitForFetches();
    }
    std::vector<std::string> Listed(Hwnd h) { return ComboItems(h, IDC_AO_LP2P_LIST); }
    int Sel(Hwnd h) { return ComboBox(pl::ui::GetDlgItem(h, IDC_AO_LP2P_LIST)).GetCurSel(); }
    // Chooses entry `index` and presses OK; the window closes.
    void ChooseAndOk(Hwnd h, CAdvancedOEMParam& dlg, int index) {
        SelectItem(h, IDC_AO_LP2P_LIST, index);
        Click(h, IDOK);
        EXPECT_EQ(ModalResult(dlg), IDOK);
    }
    camsim::Camera server_;
};

// The request as the record server has always received it, and the list it
// gives: only elements with both members; OK writes the chosen entry.
TEST_F(Lp2pFetch, RequestAndChosenServer) {
    Serve({camsim::Reply::Json(kTwoServers)});
    OemStation("blp2p=true\r\nlp2pindex=0\r\n", kOemLists, Host());
    CAdvancedOEMParam dlg(nullptr, ShortBudgets());
    OpenAndFetch(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_EQ(Listed(h), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(Visible(h, IDC_AO_LP2P_LIST));
    EXPECT_EQ(Sel(h), -1);  // lp2pindex was applied to the empty list
    ChooseAndOk(h, dlg, 0);
    EXPECT_EQ(Value("AdvancedOEM", "lp2pindex"), "0");
    EXPECT_EQ(Value("AdvancedOEM", "lp2pname"), "A");
    EXPECT_EQ(Value("AdvancedOEM", "lp2pserver"), "10.0.0.5");
    EXPECT_EQ(Value("AdvancedOEM", "blp2p"), "true");

    const std::vector<camsim::Request> log = server_.Log().Snapshot();
    ASSERT_EQ(log.size(), 1u);
    const std::string& raw = log[0].raw;
    EXPECT_EQ(raw.rfind("GET /lp2p/index.auphx?method=list HTTP/1.1\r\n", 0), 0u) << raw;
    EXPECT_NE(raw.find("\r\nAccept:test/html,application/xhtml+xml */*\r\nAccept-Language:zh-cn\r\n"
                       "Accept-Encodeing:gzip,deflate\r\nConnection:Keep-Alive\r\n"),
              std::string::npos)
        << raw;
    EXPECT_EQ(log[0].HeaderCount("Authorization"), 0);
    EXPECT_EQ(log[0].HeaderValue("User-Agent"), "127.0.0.3");

    // Reopened: the box ticked, the list shown, nothing selected.
    CAdvancedOEMParam again(nullptr, ShortBudgets());
    OpenAndFetch(again);
    EXPECT_EQ(Check(again.GetSafeHwnd(), IDC_AO_LP2P), BST_CHECKED);
    EXPECT_TRUE(Visible(again.GetSafeHwnd(), IDC_AO_LP2P_LIST));
    EXPECT_EQ(Listed(again.GetSafeHwnd()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(Sel(again.GetSafeHwnd()), -1);
    again.EndModal();
}

// What a reply puts into the list and, for the first entry, into the file.
TEST_F(Lp2pFetch, RepliesAndTheList) {
    const struct {
        const char* name;
        camsim::Reply reply;
        std::vector<std::string> listed;
        const char* server;   // lp2pserver written for entry 0
        const char* written;  // lp2pname written for entry 0
    } cases[] = {
        {"later address wins",
         camsim::Reply::Json("{\"list\":[{\"chnDesc\":\"A\",\"lp2pServer\":\"1.1.1.1\"},"
                             "{\"chnDesc\":\"A\",\"lp2pServer\":\"2.2.2.2\"}]}"),
         {"A", "A"},
         "2.2.2.2",
         "A"},
        {"sorted",
         camsim::Reply::Json("{\"list\":[{\"chnDesc\":\"C\",\"lp2pServer\":\"3\"},"
                             "{\"chnDesc\":\"A\",\"lp2pServer\":\"1\"},"
                             "{\"chnDesc\":\"B\",\"lp2pServer\":\"2\"}]}"),
         {"A", "B", "C"},
         "1",
         "A"},
        {"UTF-8 description shown and written in GBK",
         camsim::Reply::Json("{\"list\":[{\"chnDesc\":\"\xE5\x8D\x8E\xE5\x8D\x97\","
                             "\"lp2pServer\":\"10.1.1.1\"}]}"),
         {"华南"},
         "10.1.1.1",
         "华南"},
        {"line breaks removed",
         camsim::Reply::Json("{\"list\":[{\"chnDesc\":\"A\\r\\n[X]\","
                             "\"lp2pServer\":\"9.9.9.9\\r\\nk=v\"}]}"),
         {"A[X]"},
         "9.9.9.9k=v",
         "A[X]"},
        {"status 500", camsim::Reply::Json(kTwoServers, 500), {}, nullptr, nullptr},
        {"not JSON", camsim::Reply::Text(200, "<html>list</html>"), {}, nullptr, nullptr},
        {"no list", camsim::Reply::Json("{\"lists\":[]}"), {}, nullptr, nullptr},
        {"over the cap",
         camsim::Reply::Json("{\"list\":[{\"chnDesc\":\"A\",\"lp2pServer\":\"1\"}],\"pad\":\"" +
                             std::string(1024 * 1024, 'x') + "\"}"),
         {},
         nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serve({c.reply});
        OemStation("blp2p=true\r\n", kOemLists, Host());
        CAdvancedOEMParam dlg(nullptr, ShortBudgets());
        OpenAndFetch(dlg);
        Hwnd h = dlg.GetSafeHwnd();
        EXPECT_EQ(Listed(h), c.listed);
        EXPECT_TRUE(Boxes().shown().empty());  // a failed list shows nothing
        Boxes().Reset();
        if (c.server != nullptr) {
            ChooseAndOk(h, dlg, 0);
            EXPECT_EQ(Value("AdvancedOEM", "lp2pserver"), c.server);
            EXPECT_EQ(Value("AdvancedOEM", "lp2pname"), c.written);
            EXPECT_EQ(Value("X", "k"), std::nullopt);
        } else {
            dlg.EndModal();
        }
    }
}

// A server that refuses or never answers leaves the list empty once the
// short budgets have run out; the worker has ended by then.
TEST_F(Lp2pFetch, RefusedOrSilentServer) {
    for (const camsim::Mode mode : {camsim::Mode::Refuse, camsim::Mode::Silent}) {
        SCOPED_TRACE(mode == camsim::Mode::Refuse ? "refused" : "silent");
        server_.SetMode(mode);
        OemStation("blp2p=true\r\n", kOemLists, Host());
        CAdvancedOEMParam dlg(nullptr, ShortBudgets());
        OpenAndFetch(dlg);
        EXPECT_TRUE(Listed(dlg.GetSafeHwnd()).empty());
        dlg.EndModal();
    }
    server_.SetMode(camsim::Mode::Normal);
}

TEST_F(Lp2pFetch, NoServerConfigured) {
    Serve({camsim::Reply::Json(kTwoServers)});
    OemStation("blp2p=true\r\n");
    CAdvancedOEMParam dlg(nullptr, ShortBudgets());
    OpenAndFetch(dlg);
    EXPECT_TRUE(Listed(dlg.GetSafeHwnd()).empty());
    EXPECT_EQ(server_.Log().Snapshot().size(), 0u);
    const std::string logs = Logs();
    size_t count = 0;
    for (size_t at = logs.find("未配置记录服务器"); at != std::string::npos;
         at = logs.find("未配置记录服务器", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u);
    dlg.EndModal();
}

// A proxy in the environment is not used: the record server gets the
// request, the proxy nothing.
TEST_F(Lp2pFetch, NoProxyFromTheEnvironment) {
    camsim::Camera proxy;
    ASSERT_EQ(proxy.Start("127.0.0.4"), 0);
    const std::string url = "http://127.0.0.4:" + proxy.PortText();
    ::setenv("http_proxy", url.c_str(), 1);
    ::setenv("HTTP_PROXY", url.c_str(), 1);
    ::setenv("ALL_PROXY", url.c_str(), 1);
    Serve({camsim::Reply::Json(kTwoServers)});
    OemStation("", kOemLists, Host());
    CAdvancedOEMParam dlg(nullptr, ShortBudgets());
    OpenAndFetch(dlg);
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");
    EXPECT_EQ(Listed(dlg.GetSafeHwnd()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(proxy.Log().Snapshot().size(), 0u);
    dlg.EndModal();
    proxy.Stop();
}

// The window closes while the server still holds its reply: the reply is
// discarded (the posts to the closed window are dropped and their texts
// freed), and no worker outlives the budgets. ASan and TSan watch the
// destroyed window object.
TEST_F(Lp2pFetch, WindowClosedBeforeTheReply) {
    camsim::Reply slow = camsim::Reply::Json(kTwoServers);
    slow.delayMs = 150;
    Serve({slow});
    OemStation("blp2p=true\r\n", kOemLists, Host());
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        auto dlg = std::make_unique<CAdvancedOEMParam>(nullptr, ShortBudgets());
        OpenModal(*dlg);
        ASSERT_TRUE(server_.Log().WaitForCount(static_cast<size_t>(i + 1), 2000));
        Click(dlg->GetSafeHwnd(), IDCANCEL);
        EXPECT_EQ(ModalResult(*dlg), IDCANCEL);
        dlg.reset();
    }
    WaitForFetches();  // every worker has ended: the reply came after its window
    EXPECT_EQ(server_.Log().Snapshot().size(), 20u);
}

// A worker that cannot be started: one log line, the list stays empty, the
// window stays usable.
TEST_F(Lp2pFetch, WorkerThatCannotStart) {
    Serve({camsim::Reply::Json(kTwoServers)});
    OemStation("blp2p=true\r\n", kOemLists, Host());
    pl::test::FailNextThreadCreation(1);
    CAdvancedOEMParam dlg(nullptr, ShortBudgets());
    OpenAndFetch(dlg);
    EXPECT_TRUE(Listed(dlg.GetSafeHwnd()).empty());
    EXPECT_EQ(server_.Log().Snapshot().size(), 0u);
    EXPECT_NE(Logs().find("LP2P服务器列表线程启动失败"), std::string::npos);
    dlg.EndModal();
}

// Every row ticked, the server list filled: each control at its template
// rectangle, nothing overlapping, and the picture.
TEST_F(Lp2pFetch, GeometryAndPicture) {
    Serve({camsim::Reply::Json(
        "{\"list\":[{\"chnDesc\":\"\xE5\x8D\x8E\xE5\x8D\x97\",\"lp2pServer\":\"10.1.1.1\"},"
        "{\"chnDesc\":\"Europe\",\"lp2pServer\":\"10.2.2.2\"}]}")});
    std::string keys;
    for (const char* k :
         {"baudioInputGain", "baudioInputVolume", "baudioOutputGain", "baudioOutputVolume",
          "bp2pServerIp", "birCutControlMode", "blp2p", "bhz", "bOemDeviceName", "bOemLDC",
          "bMicrophoneType", "bImageReversal", "bIRCutModeConfig", "bPirTriggerWay", "bHD",
          "bHDDrawRegion", "bHDSensitivity"}) {
        keys += std::string(k) + "=true\r\n";
    }
    keys +=
        "audioInputGain=50\r\naudioInputVolume=60\r\naudioOutputGain=70\r\n"
        "audioOutputVolume=80\r\np2pServerIp=10.0.0.1\r\nbHDOpen=true\r\n";
    OemStation(keys,
               std::string(kOemLists) +
                   "[AFParamSet]\r\nbAFParam=true\r\nbAFConfEnabled=true\r\nbAFEnabled=true\r\n"
                   "CurTypeIndex=0\r\n",
               Host());
    CAdvancedOEMParam dlg(nullptr, ShortBudgets());
    OpenAndFetch(dlg);
    Hwnd h = dlg.GetSafeHwnd();
    EXPECT_EQ(Listed(h), (std::vector<std::string>{"Europe", "华南"}));
    SelectItem(h, IDC_AO_LP2P_LIST, 1);
    ExpectGeometry(dlg, "advanced_oem.png");
    dlg.EndModal();
}

}  // namespace
}  // namespace subwin
