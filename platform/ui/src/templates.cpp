// Dialog units, dialog fonts and the face map (templates.h).
#include "pl/ui/templates.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "faces.h"
#include "pl/codepage.h"
#include "pl/str.h"
#include "pl/ui/qtext.h"

namespace pl::ui {

namespace detail {

const std::vector<std::string>& WindowsFaces() {
    // The library is compiled with UTF-8 literals (Qt's headers cannot be
    // compiled for GBK): the Chinese names are converted once.
    static const std::vector<std::string> faces = {"MS Shell Dlg",
                                                   "MS Shell Dlg 2",
                                                   "MS Sans Serif",
                                                   cp::ToGbk(u8"宋体"),
                                                   cp::ToGbk(u8"新宋体"),
                                                   cp::ToGbk(u8"黑体"),
                                                   cp::ToGbk(u8"微软雅黑"),
                                                   "SimSun",
                                                   "NSimSun",
                                                   "SimHei",
                                                   "Microsoft YaHei",
                                                   "Dotum",
                                                   "Tahoma",
                                                   "System"};
    return faces;
}

}  // namespace detail

namespace {

// The one CJK face the stations' Linux build ships (fonts-wqy-microhei).
constexpr const char* kCjkFace = "WenQuanYi Micro Hei";

// Guards g_pinned, which may be set on one thread while another computes dialog units.
std::mutex g_pinMu;
std::optional<DialogBaseUnits> g_pinned;

// "MS Shell Dlg(8)" names "MS Shell Dlg".
std::string_view BareFace(std::string_view face) {
    // A parenthesis at the very start is not taken as a suffix, since cutting there would leave no
    // name. Spaces before the suffix go too, so "Tahoma (8)" gives "Tahoma".
    auto paren = face.find('(');
    if (paren != std::string_view::npos && paren > 0) {
        face = face.substr(0, paren);
    }
    while (!face.empty() && face.back() == ' ') {
        face.remove_suffix(1);
    }
    return face;
}

bool IsMapped(std::string_view face) {
    for (const std::string& f : detail::WindowsFaces()) {
        if (pl::str::EqualsNoCase(face, f)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Rounds to the nearest integer, with halves going away from zero: MulDiv(5, 1, 2) is 3 and
// MulDiv(-5, 1, 2) is -3. Division by zero gives -1, which callers can't tell from a real result
// of -1.
int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    // The product of two ints fits in 64 bits, so it can't overflow. Sign and magnitude are
    // handled apart so that adding half the divisor rounds both signs alike.
    long long n = static_cast<long long>(a) * b;
    bool negative = (n < 0) != (c < 0);
    unsigned long long an = static_cast<unsigned long long>(std::llabs(n));
    unsigned long long ac = static_cast<unsigned long long>(std::llabs(static_cast<long long>(c)));
    long long r = static_cast<long long>((an + ac / 2) / ac);
    if (negative) {
        r = -r;
    }
    // A result that needs more than 32 bits is -1, as Windows gives it.
    if (r < INT_MIN || r > INT_MAX) {
        return -1;
    }
    return static_cast<int>(r);
}

// Faces from the Windows list become the CJK face, whatever their letter case; others keep their
// name without the size suffix.
std::string MapFace(std::string_view face) {
    std::string_view bare = BareFace(face);
    if (IsMapped(bare)) {
        return kCjkFace;
    }
    return std::string(bare);
}

bool FontExists(std::string_view face) {
    std::string_view bare = BareFace(face);
    if (bare.empty()) {
        return false;
    }
    QString want = Q(bare);
    for (const QString& family : QFontDatabase::families()) {
        if (family.compare(want, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// The length limit applies to the full name, including a suffix such as "(8)". A Windows face is
// usable without being installed, because MapFace replaces it.
bool FaceUsable(std::string_view face) {
    // LOGFONT keeps 31 bytes of face name and its terminator.
    if (face.empty() || face.size() > 31) {
        return false;
    }
    return IsMapped(BareFace(face)) || FontExists(face);
}

// At 96 pixels and 72 points per inch, 9 pt gives 12 pixels and 10 pt gives 13 (13.33 rounded).
int PointsToPixels(int pt) {
    return MulDiv(pt, 96, 72);
}

QFont DialogFont(const FontSpec& font) {
    QFont f(Q(MapFace(font.face != nullptr ? font.face : "MS Shell Dlg")));
    // A pixel size keeps the font independent of the screen's resolution. A size of zero or less
    // counts as 9 pt.
    f.setPixelSize(PointsToPixels(font.pt > 0 ? font.pt : 9));
    return f;
}

// While units are pinned, BaseUnitsFor returns them for every font; nullopt goes back to
// measuring.
void PinDialogBaseUnits(std::optional<DialogBaseUnits> units) {
    std::lock_guard<std::mutex> lk(g_pinMu);
    g_pinned = units;
}

DialogBaseUnits BaseUnitsFor(const FontSpec& font) {
    {
        std::lock_guard<std::mutex> lk(g_pinMu);
        if (g_pinned) {
            return *g_pinned;
        }
    }
    QFontMetrics fm(DialogFont(font));
    // The horizontal unit is the average width of the 52 letters, rounded. A width of 390 gives
    // 390 / 26 = 15, then (15 + 1) / 2 = 8 for an average of 7.5.
    int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogBaseUnits{(width / 26 + 1) / 2, fm.height()};
}

RECT DluToPixels(const DluRect& rc, DialogBaseUnits u) {
    int x = MulDiv(rc.x, u.x, 4);
    int y = MulDiv(rc.y, u.y, 8);
    // The size is scaled on its own and added to the scaled origin, so equal controls get equal
    // sizes wherever they stand. With u.x = 6, x = 1 and cx = 1 each give 2, so the right edge is
    // 4; scaling the edge 2 directly would give 3.
    return RECT{x, y, x + MulDiv(rc.cx, u.x, 4), y + MulDiv(rc.cy, u.y, 8)};
}

}  // namespace pl::ui
