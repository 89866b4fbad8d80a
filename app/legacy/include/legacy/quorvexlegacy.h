// legacy/quorvexlegacy.h - CQuorvexLegacy, the members of the main window
// that come from the older single-camera test flow and that the live main
// window still calls: its own camera request, the read of the camera's
// valid picture area and the forward of a valid area to the device grid.
//
// CQuorvexDlg derives from it, so the members are the main window's. It owns
// the flow (legacy/legacyflow.h) and each member forwards to the flow's
// session in main-window mode. The flow's camera address stays empty in this
// program, so every live request ends with -1 before any connection is
// opened. Called on the main window's UI thread.
//
// Results:
//   HttpRequest, HttpGet   0 on status 200 (reply = the body, line feeds
//                          dropped); any other status; -1 when no status was
//                          received, the address is empty or the request
//                          could not be sent ("http SendRequest时发生异常，
//                          错误码:%d" logged for a send failure, "HTTP返回码：
//                          %d" for a status other than 200), no window index.
//   GetValidAreaParams     0 read (no "FixParam": nothing changed; an empty
//                          one: the applied circle becomes the current one);
//                          the request's failure, logged as "有效区域参数接口
//                          返回失败（错误码: %d）"; -1 for a reply that is not
//                          JSON (status shown and logged) or an element 0
//                          without a numeric centre or radius (circle kept).
//   ShowValidAreaOnGrid    0; hands x, y and radius to the grid when one is
//                          attached.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/videostate.h"
#include "legacy/legacyflow.h"

// What the valid area is forwarded to: the device grid, which shows it on
// its first preview window.
class IValidAreaTarget {
  public:
    virtual ~IValidAreaTarget() = default;
    virtual void SetValidArea(int x, int y, int radius) = 0;
};

class CQuorvexLegacy {
  public:
    CQuorvexLegacy();
    virtual ~CQuorvexLegacy();

    int HttpRequest(std::string_view verb, std::string_view path, std::string_view authorization,
                    std::string_view body, std::string& reply);
    int HttpGet(std::string_view path, std::string_view authorization, std::string_view body,
                std::string& reply);
    // GET "/netsdk/image/videomode" with the program's camera credential
    // into the flow's current circle, copied to `fetched` when given.
    int GetValidAreaParams(ValidAreaCircle* fetched);
    int ShowValidAreaOnGrid(const ValidAreaCircle& circle);

    void SetValidAreaTarget(IValidAreaTarget* target) { m_pValidAreaTarget = target; }
    // The applied circle: the last one read from or written to the camera.
    const ValidAreaCircle& AppliedValidArea() const { return m_flow->Session().m_ValidAreaLast; }

    LegacyFlow& Flow() { return *m_flow; }

  protected:
    std::unique_ptr<LegacyFlow> m_flow;
    ValidAreaCircle m_validAreaFetched;
    IValidAreaTarget* m_pValidAreaTarget = nullptr;
};
