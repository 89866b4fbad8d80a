// The gateway test-device plugin: loaded once per process from the program
// folder, the session's object made and given back through its exports, and
// the one guard every gateway path goes through.
#include <memory>
#include <string>

#include "common/logfile.h"
#include "pl/module.h"
#include "pl/secrets.h"
#include "pl/sync.h"
#include "session/devtestsession.h"
#include "session/testdevice.h"

namespace {

struct TestDeviceLibrary {
    std::unique_ptr<pl::Library> library;
    GetTestDeviceNVRObjectFn create = nullptr;
    DeleteTestDeviceNVRObjectFn destroy = nullptr;
};

// Loaded at the first use and kept for the life of the process (objects the
// sessions hold point into it). pl::Library loads from the program folder
// only, so a library of that name anywhere else is never taken.
pl::CriticalSection g_libraryLock;
std::unique_ptr<TestDeviceLibrary> g_library;  // g_libraryLock

const TestDeviceLibrary& Library() {
    pl::Lock<pl::CriticalSection> lock(g_libraryLock);
    if (g_library == nullptr) {
        auto lib = std::make_unique<TestDeviceLibrary>();
        std::string error;
        lib->library = pl::Library::Load("VornTestDeviceDLL", &error);
        if (lib->library != nullptr) {
            lib->create = lib->library->GetProc<GetTestDeviceNVRObjectFn>("GetTestDeviceNVRObject");
            lib->destroy =
                lib->library->GetProc<DeleteTestDeviceNVRObjectFn>("DeleteTestDeviceNVRObject");
        }
        if (lib->create == nullptr || lib->destroy == nullptr) {
            lib->create = nullptr;
            lib->destroy = nullptr;
            WriteLog("网关测试组件未安装");
        }
        g_library = std::move(lib);
    }
    return *g_library;
}

}  // namespace

bool CDevTestSession::TestDeviceLibraryLoaded() {
    return Library().create != nullptr;
}

void CDevTestSession::CreateTestDevice() {
    const TestDeviceLibrary& lib = Library();
    if (lib.create == nullptr) {
        return;
    }
    // An object still held is bound to an earlier connection's gateway (a
    // stop that came while the identity was being read, before the object
    // was made, leaves one behind): it is given back first and never
    // answers for this gateway, even when the library keeps it or no new
    // object can be made.
    if (m_pTestDevice.load() != nullptr && !DeleteTestDevice()) {
        WriteChannelLog(m_nWndIndex, "网关测试对象未能释放");
        m_pTestDevice = nullptr;
    }
    std::string ip, port;
    GetDeviceAddress(ip, port);
    // The password goes to the plugin and nowhere else. The main window's
    // flow logs in with the gateway account of the secrets file (built-in
    // "admin" with an empty password on the stations).
    std::string user = account;
    std::string secret = password;
    if (InMainWindowMode()) {
        user = pl::Secret("GatewayUser").value_or("admin");
        secret = pl::Secret("GatewayPassword").value_or("");
    }
    ITestDevice* object = nullptr;
    if (lib.create(&object, ip.c_str(), port.c_str(), user.c_str(), secret.c_str()) &&
        object != nullptr) {
        m_pTestDevice = object;
    }
}

bool CDevTestSession::DeleteTestDevice() {
    const TestDeviceLibrary& lib = Library();
    if (lib.destroy == nullptr) {
        return false;
    }
    ITestDevice* object = nullptr;
    {
        pl::Lock<pl::CriticalSection> lock(m_testDeviceLock);
        object = m_pTestDevice.exchange(nullptr);
        if (object == nullptr) {
            return false;
        }
        if (m_nTestDeviceUsers > 0) {
            m_retiredTestDevices.push_back(object);
            return true;
        }
    }
    if (lib.destroy(&object)) {
        return true;
    }
    // Refused: the session keeps it, unless a new one came meanwhile.
    ITestDevice* none = nullptr;
    m_pTestDevice.compare_exchange_strong(none, object);
    return false;
}

void CDevTestSession::ReleaseRetiredTestDevices() {
    std::vector<ITestDevice*> retired;
    {
        pl::Lock<pl::CriticalSection> lock(m_testDeviceLock);
        if (m_nTestDeviceUsers > 0) {
            return;
        }
        retired.swap(m_retiredTestDevices);
    }
    if (retired.empty()) {
        return;  // nothing to give back: the plugin need not even be there
    }
    const TestDeviceLibrary& lib = Library();
    for (ITestDevice* object : retired) {
        if (lib.destroy != nullptr) {
            lib.destroy(&object);
        }
    }
}

int CDevTestSession::WithTestDevice(const std::function<int(ITestDevice&)>& op, int failure) {
    ITestDevice* object = nullptr;
    {
        pl::Lock<pl::CriticalSection> lock(m_testDeviceLock);
        object = m_pTestDevice.load();
        if (object != nullptr) {
            ++m_nTestDeviceUsers;
        }
    }
    if (object == nullptr) {
        if (FirstNoticeThisRun("testdevice")) {
            ShowStatus("网关测试对象不可用");
        }
        return failure;
    }
    int rc = failure;
    {
        // The object is called one operation at a time; a stop meanwhile
        // never waits here (DeleteTestDevice takes only m_testDeviceLock).
        pl::Lock<pl::CriticalSection> call(m_testDeviceCallLock);
        rc = op(*object);
    }
    {
        pl::Lock<pl::CriticalSection> lock(m_testDeviceLock);
        --m_nTestDeviceUsers;
    }
    ReleaseRetiredTestDevices();
    return rc;
}

std::string CDevTestSession::WithTestDeviceText(
    const std::function<const char*(ITestDevice&)>& op) {
    std::string text;
    WithTestDevice(
        [&](ITestDevice& device) {
            const char* t = op(device);
            text = t != nullptr ? t : "";
            return 0;
        },
        -1);
    return text;
}

namespace qvsession::test {
void ForgetTestDeviceLibrary() {
    pl::Lock<pl::CriticalSection> lock(g_libraryLock);
    g_library.reset();
}
}  // namespace qvsession::test
