// The main window's pure rules and settings readers (see window/mainwndrules.h).
#include "window/mainwndrules.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "settings/stationini.h"

namespace {

int LeadingDecimal(std::string_view part) {
    long long value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        if (value > INT_MAX) {
            return INT_MAX;
        }
    }
    return static_cast<int>(value);
}

}  // namespace

std::array<int, 4> ParseProductVersion(std::string_view text) {
    std::string packed;
    for (char c : text) {
        if (c != ' ') {
            packed.push_back(c);
        }
    }
    std::array<int, 4> parts{};
    std::string_view rest = packed;
    for (int& part : parts) {
        if (rest.empty()) {
            break;
        }
        const std::size_t dot = rest.find('.');
        part = LeadingDecimal(rest.substr(0, dot));
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    return parts;
}

std::string MainWindowTitle(const std::array<int, 4>& v) {
    char title[160];
    std::snprintf(title, sizeof title, "Quorvex-Mult%sVersion %d.%d.%d.%d ", " 外发 ", v[0], v[1],
                  v[2], v[3]);
    return title;
}

bool IsValidAreaChanged(const ValidAreaCircle& received, const ValidAreaCircle& applied) {
    // 64-bit differences: two extreme int32 values cannot overflow.
    const auto far = [](std::int32_t a, std::int32_t b) {
        return std::llabs(static_cast<long long>(a) - static_cast<long long>(b)) >= 10;
    };
    return far(received.x, applied.x) || far(received.y, applied.y) ||
           far(received.radius, applied.radius);
}

int DoubleClickQuadrant(int x, int y, int cw, int ch) {
    const int hw = cw / 2;
    const int hh = ch / 2;
    if (x < hw - 5 && y < hh - 5) {
        return 0;
    }
    if (x > hw + 5 && y < hh - 5) {
        return 1;
    }
    if (x < hw - 5 && y > hh + 5) {
        return 2;
    }
    if (x > hw + 5 && y > hh + 5) {
        return 3;
    }
    return -1;
}

pl::RECT GridCellRect(int j, int cw, int ch) {
    const int w = cw / 2;
    const int h = ch / 2;
    pl::RECT rc;
    rc.left = (j % 2) * w;
    rc.top = (j / 2) * h;
    rc.right = rc.left + w - 1;
    rc.bottom = rc.top + h - 1;
    return rc;
}

bool ScaleChildRect(pl::RECT& rect, int sw, int sh, int cw, int ch) {
    // A stored size of 0 would divide by zero and turn infinity into an int.
    if (sw <= 0 || sh <= 0) {
        return false;
    }
    const float fx = static_cast<float>(cw) / static_cast<float>(sw);
    const float fy = static_cast<float>(ch) / static_cast<float>(sh);
    const auto scale = [](std::int32_t v, float f, std::int32_t& out) {
        const float r = std::trunc(static_cast<float>(v) * f);
        if (!(r >= static_cast<float>(INT_MIN) && r < static_cast<float>(INT_MAX))) {
            return false;
        }
        out = static_cast<std::int32_t>(r);
        return true;
    };
    pl::RECT scaled;
    if (!scale(rect.left, fx, scaled.left) || !scale(rect.right, fx, scaled.right) ||
        !scale(rect.top, fy, scaled.top) || !scale(rect.bottom, fy, scaled.bottom)) {
        return false;
    }
    rect = scaled;
    return true;
}

bool ReadShowUserCtrl() {
    return cfg::IsOn(cfg::MultChannelSettings::ShowUserCtrl, cfg::kMainWnd);
}

bool ReadBroadcastSearch() {
    return cfg::IsOn(cfg::IPCChecParam::bBroadcastSearch, cfg::kMainWnd);
}

int ReadDeviceTypeIndex() {
    return cfg::ReadInt(cfg::IPCChecParam::iDeviceTypeIndex, cfg::kMainWnd);
}

int ReadShowAreaIndex() {
    return cfg::ReadInt(cfg::IPCChecParam::iShowAreaIndex, cfg::kMainWnd);
}
