// The main window's legacy members: forwards to the flow's session (see
// legacy/quorvexlegacy.h).
#include "legacy/quorvexlegacy.h"

#include "common/httpauth.h"

// Gives the main window its legacy calls by owning one LegacyFlow and passing requests and
// valid-area reads to that flow's session. Drawing the circle bypasses the flow and goes to a
// separate target.
CQuorvexLegacy::CQuorvexLegacy() : m_flow(std::make_unique<LegacyFlow>()) {}

CQuorvexLegacy::~CQuorvexLegacy() = default;

int CQuorvexLegacy::HttpRequest(std::string_view verb, std::string_view path,
                                std::string_view authorization, std::string_view body,
                                std::string& reply) {
    return m_flow->Session().HttpRequest(verb, path, authorization, body, reply);
}

int CQuorvexLegacy::HttpGet(std::string_view path, std::string_view authorization,
                            std::string_view body, std::string& reply) {
    return HttpRequest("GET", path, authorization, body, reply);
}

int CQuorvexLegacy::GetValidAreaParams(ValidAreaCircle* fetched) {
    CDevTestSession& session = m_flow->Session();
    const int rc = session.GetValidAreaParams();
    // The copy is made whatever rc is, so callers judge the circle by the return value. Null skips
    // only the copy.
    if (fetched != nullptr) {
        *fetched = session.m_ValidArea;
    }
    return rc;
}

int CQuorvexLegacy::ShowValidAreaOnGrid(const ValidAreaCircle& circle) {
    // Without a target nothing is drawn, and the result is still 0.
    if (m_pValidAreaTarget != nullptr) {
        m_pValidAreaTarget->SetValidArea(circle.x, circle.y, circle.radius);
    }
    return 0;
}
