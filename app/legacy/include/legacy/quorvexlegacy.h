// legacy/quorvexlegacy.h - CQuorvexLegacy, the members of the main window
// that come from the older single-camera test flow and that the live main
// window still calls: its own camera request, the read of the camera's
// valid picture area and the forward of a valid area to the device grid.
//
// CQuorvexDlg derives from it, so the members are the main window's. The
// request is a thin adapter over the one camera request core
// (common/camerarequest.h): fresh connection, camera header block, 3000 ms
// budgets. The main window's device address and port stay empty in this
// program, so every request ends with -1 before any connection is opened.
// Called on the main window's UI thread.
//
// Results:
//   HttpRequest, HttpGet   0 on status 200 (reply = the body, line feeds
//                          dropped); any other status; -1 when no status was
//                          received, the address is empty or the request
//                          could not be sent ("http SendRequest时发生异常，
//                          错误码:%d" logged for a send failure, "HTTP返回码：
//                          %d" for a status other than 200).
//   GetValidAreaParams     0 read (or no "FixParam" / no element 0: nothing
//                          changed); the request's failure, logged as
//                          "有效区域参数接口返回失败（错误码: %d）"; -1 for a
//                          reply that is not JSON (status shown and logged).
//   ShowValidAreaOnGrid    0; hands x, y and radius to the grid when one is
//                          attached.
#pragma once

#include <string>
#include <string_view>

#include "common/videostate.h"

// What the valid area is forwarded to: the device grid, which shows it on
// its first preview window.
class IValidAreaTarget {
  public:
    virtual ~IValidAreaTarget() = default;
    virtual void SetValidArea(int x, int y, int radius) = 0;
};

class CQuorvexLegacy {
  public:
    virtual ~CQuorvexLegacy() = default;

    int HttpRequest(std::string_view verb, std::string_view path, std::string_view authorization,
                    std::string_view body, std::string& reply);
    int HttpGet(std::string_view path, std::string_view authorization, std::string_view body,
                std::string& reply);
    // GET "/netsdk/image/videomode" with the program's camera credential
    // into `fetched`; on success the applied circle becomes a copy of it.
    int GetValidAreaParams(ValidAreaCircle* fetched);
    int ShowValidAreaOnGrid(const ValidAreaCircle& circle);

    void SetValidAreaTarget(IValidAreaTarget* target) { m_pValidAreaTarget = target; }
    const ValidAreaCircle& AppliedValidArea() const { return m_validAreaApplied; }

  protected:
    // The main window's status box; the shell has none yet.
    virtual void ShowStatus(std::string_view /*text*/) {}

    std::string m_strDevIP;    // the flow's camera address: empty in this program
    std::string m_strDevPort;  // its port text
    ValidAreaCircle m_validAreaFetched;
    ValidAreaCircle m_validAreaApplied;
    IValidAreaTarget* m_pValidAreaTarget = nullptr;
};
