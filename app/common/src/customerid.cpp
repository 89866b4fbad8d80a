// ReadCustomerId (see common/customerid.h).
#include "common/customerid.h"

#include "common/logfile.h"
#include "pl/path.h"
#include "pl/process.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "pl/usermessage.h"

namespace {

// The message box carries the program's name, as the framework's boxes do.
std::string Caption() {
    std::string name = pl::GetExeFileName();
    int dot = pl::str::ReverseFind(name, '.');
    return dot > 0 ? name.substr(0, static_cast<size_t>(dot)) : name;
}

void Report(const std::string& text) {
    WriteLog(text);
    pl::ShowUserMessage(text, Caption(), pl::MB_OK);
}

}  // namespace

int ReadCustomerId() {
    const std::string path = pl::str::Format("%s\\SoftSetInfo.ini", pl::GetModuleDir().c_str());
    // The version name is read as the station always did, and not used.
    (void)pl::ProfileString(path, "BaseSet", "VersionName", "80", 1024);
    const int id = pl::ProfileInt(path, "BaseSet", "CustomerID", -1);
    if (id == -1) {
        Report("配置文件有误，未找到客户标识信息，请检查后重试!");
        return -1;
    }
    if (id >= 1 && id <= 99) {
        return id;
    }
    Report(pl::str::Format("配置文件有误，客户标识信息错误(%d)，请检查后重试!", id));
    return 0;
}
