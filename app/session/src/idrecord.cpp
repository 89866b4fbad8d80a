// The day's ID record file of passed cameras (see session/devtestsession.h):
// "<program folder>/SaveIdDir/%04d-%02d-%02d_ID.txt", one line per camera.
//
// The four sessions append under one process-wide owned lock, each line
// with its CR LF in one write on an O_APPEND file, so lines never mix.
#include "common/devmnger.h"
#include "common/logfile.h"
#include "pl/file.h"
#include "pl/path.h"
#include "pl/str.h"
#include "pl/sync.h"
#include "pl/time.h"
#include "session/devtestsession.h"
#include "session/sessionoutput.h"

namespace {

pl::Mutex& IdFileLock() {
    static pl::Mutex lock;
    return lock;
}

}  // namespace

int CDevTestSession::WriteIdRecord(const std::string& line) {
    char dir[1024] = {};
    CDevMnger::GetModuleDir(dir, sizeof dir);
    const std::string folder = std::string(dir) + "\\SaveIdDir";
    const pl::SYSTEMTIME now = pl::GetLocalTime();
    const std::string path =
        folder + "\\" + pl::str::Format("%04d-%02d-%02d_ID.txt", now.wYear, now.wMonth, now.wDay);

    pl::Lock<pl::Mutex> lock(IdFileLock());
    pl::CreateDirectoryTree(folder);
    if (line.empty()) {
        return 0;
    }
    // One record per line: a line break in a camera's text would add a
    // record of its own.
    if (line.find_first_of("\r\n") != std::string::npos) {
        Output().ChannelLog("ID记录含换行，未写入");
        return 0;
    }
    if (!pl::AppendTextLine(path, line)) {
        Output().ChannelLog("写ID记录文件失败：" + path);
        return 0;
    }
    return 1;
}

int CDevTestSession::SaveIdFile(const std::string& deviceId) {
    return WriteIdRecord(deviceId);
}

void CDevTestSession::ApplyValidAreaParams() {
    m_ValidArea = m_ValidAreaApplied;
    m_nValidAreaResult = SetValidAreaParams() == 0 ? 0 : 1;
    OnValidAreaChanged();
}
