// Reading the label subset of a template into the typed model (see
// report/model.h).
#include "report/model.h"

#include <cmath>
#include <cstring>

#include "enginetext.h"
#include "pl/str.h"
#include "report/attrs.h"
#include "report/images.h"
#include "report/limits.h"
#include "report/units.h"

namespace report {
namespace {

// Builds a LabelModel from a template's XML. BuildModel reads the report settings and variables,
// then ReadPage walks each page, its bands and their objects, and ReadObject fills one object
// according to its kind. Objects sit in one list of the model, while pages and bands hold indices
// into it. Bad text, barcode types and picture data are noted on the object and loading goes on; a
// bad paper size or too many items fails the whole build. The public helpers at the end map type
// names, quote text and set variables.
struct BandClass {
    const char* name;
    BandKind kind;
};
constexpr BandClass kBands[] = {
    {"TfrxReportTitle", BandKind::ReportTitle},
    {"TfrxPageHeader", BandKind::PageHeader},
    {"TfrxColumnHeader", BandKind::ColumnHeader},
    {"TfrxHeader", BandKind::Header},
    {"TfrxMasterData", BandKind::MasterData},
    {"TfrxFooter", BandKind::Footer},
    {"TfrxReportSummary", BandKind::ReportSummary},
    {"TfrxColumnFooter", BandKind::ColumnFooter},
    {"TfrxPageFooter", BandKind::PageFooter},
    {"TfrxOverlay", BandKind::Overlay},
    {"TfrxChild", BandKind::Child},
    // Bands that need datasets or groups: kept in the document, not printed.
    {"TfrxDetailData", BandKind::Other},
    {"TfrxSubdetailData", BandKind::Other},
    {"TfrxDataBand4", BandKind::Other},
    {"TfrxDataBand5", BandKind::Other},
    {"TfrxDataBand6", BandKind::Other},
    {"TfrxGroupHeader", BandKind::Other},
    {"TfrxGroupFooter", BandKind::Other},
    {"TfrxNullBand", BandKind::Other},
};

struct ObjectClass {
    const char* name;
    ObjectKind kind;
};
// Read in both directions, by FindObjectClass and ObjectClassName, so a kind should keep a single
// entry here.
constexpr ObjectClass kObjects[] = {
    {"TfrxMemoView", ObjectKind::Memo},           {"TfrxBarCodeView", ObjectKind::Barcode},
    {"TfrxBarcode2DView", ObjectKind::Barcode2D}, {"TfrxLineView", ObjectKind::Line},
    {"TfrxShapeView", ObjectKind::Shape},         {"TfrxPictureView", ObjectKind::Picture},
};

struct CodeName {
    const char* name;
    CodeType type;
};
// Order matters where a type has several names: CodeTypeName returns the first one. A bcCode128B
// is read as Code128 and comes back as bcCode128, so the plain name has to stay ahead of its
// variants.
constexpr CodeName kCodeNames[] = {
    {"bcCode128", CodeType::Code128},     {"bcCode128A", CodeType::Code128},
    {"bcCode128B", CodeType::Code128},    {"bcCode128C", CodeType::Code128},
    {"bcCode39", CodeType::Code39},       {"bcCode39Extended", CodeType::Code39Extended},
    {"bcCode93", CodeType::Code93},       {"bcCodeEAN13", CodeType::Ean13},
    {"bcCodeEAN8", CodeType::Ean8},       {"bcCodeUPC_A", CodeType::UpcA},
    {"bcCodeCodabar", CodeType::Codabar}, {"bcCode_2_5_interleaved", CodeType::Interleaved2of5},
    {"bcCodeQR", CodeType::QrCode},       {"bcCodeDataMatrix", CodeType::DataMatrix},
    {"bcCodePDF417", CodeType::Pdf417},
};

// Limits a coordinate in both directions, so an absurd number in a template becomes the nearest
// allowed position and the object is kept.
double Coord(const pugi::xml_node& n, const char* name, double def = 0) {
    double v = Num(n, name, def);
    if (v > limits::kMaxCoordPx) {
        v = limits::kMaxCoordPx;
    }
    if (v < -limits::kMaxCoordPx) {
        v = -limits::kMaxCoordPx;
    }
    return v;
}

// Rounds to the nearest quarter turn and returns 0, 90, 180 or 270. For 450 the quarter count 5 %
// 4 = 1 gives 90. For -90 the remainder is -1, since % keeps the sign in C++, and adding 4 makes
// it 3, so 270.
int NormalRotation(double degrees) {
    long r = std::lround(degrees / 90.0) % 4;
    if (r < 0) {
        r += 4;
    }
    return static_cast<int>(r * 90);
}

// A script that does something: anything beyond "begin end." and comments.
bool ScriptDoesSomething(std::string_view script) {
    // Collects the script in lower case without blanks and comments, so one comparison at the end
    // settles it. "Begin { none } End." ends up as "beginend." and counts as doing nothing.
    std::string flat;
    for (size_t i = 0; i < script.size(); ++i) {
        const char c = script[i];
        if (c == '/' && i + 1 < script.size() && script[i + 1] == '/') {
            // Stops on the line break itself, and the loop's own ++i then steps over it. The brace
            // comment below works the same way, and one that is never closed swallows the rest of
            // the script.
            while (i < script.size() && script[i] != '\n') {
                ++i;
            }
            continue;
        }
        if (c == '{') {
            while (i < script.size() && script[i] != '}') {
                ++i;
            }
            continue;
        }
        if (c == '(' && i + 1 < script.size() && script[i + 1] == '*') {
            // The search starts behind the opening pair so that the star in "(*)" is not taken for
            // the closing one.
            const size_t end = script.find("*)", i + 2);
            // Lands on the closing parenthesis, which the loop's ++i then passes. Without an end
            // mark the scan is over.
            i = end == std::string_view::npos ? script.size() : end + 1;
            continue;
        }
        // The cast keeps bytes from 0x80 up as content; with a signed char they would compare
        // below a blank and be dropped.
        if (static_cast<unsigned char>(c) > ' ') {
            flat += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return !flat.empty() && flat != "beginend." && flat != "beginend";
}

// Overwrites just what the node states, so a missing or unreadable attribute leaves the FontSpec's
// earlier value. The size limits at least 1 and at most kMaxFontPx are applied in either case.
void ReadFont(const pugi::xml_node& n, FontSpec* f) {
    if (auto a = n.attribute("Font.Name")) {
        f->family = a.value();
    }
    double height = 0, size = 0;
    // Height wins over Size, and Size is tried when Height is missing or is no number. The sign of
    // a height is dropped, so -13 and 13 give the same font.
    if (n.attribute("Font.Height") && ParseNumber(n.attribute("Font.Height").value(), &height)) {
        f->heightPx = std::fabs(height);
    } else if (n.attribute("Font.Size") && ParseNumber(n.attribute("Font.Size").value(), &size)) {
        f->heightPx = std::fabs(size) / kPtPerPx;
    }
    if (f->heightPx < 1) {
        f->heightPx = 1;
    }
    if (f->heightPx > limits::kMaxFontPx) {
        f->heightPx = limits::kMaxFontPx;
    }
    if (auto a = n.attribute("Font.Style")) {
        int bits = 0;
        const std::string_view v = a.value();
        // The style comes as a bit number or as a list of names. "[fsBold,fsUnderline]" is no
        // number and gives 1 | 4 = 5, the same as the text "5".
        if (!ParseInt(v, &bits)) {
            bits = (v.find("fsBold") != std::string_view::npos ? 1 : 0) |
                   (v.find("fsItalic") != std::string_view::npos ? 2 : 0) |
                   (v.find("fsUnderline") != std::string_view::npos ? 4 : 0) |
                   (v.find("fsStrikeOut") != std::string_view::npos ? 8 : 0);
        }
        f->bold = bits & 1;
        f->italic = bits & 2;
        f->underline = bits & 4;
        f->strikeout = bits & 8;
    }
    if (auto a = n.attribute("Font.Color")) {
        std::optional<Rgb> c;
        // A colour that parses but stands for none leaves the font's colour as it was, because
        // text always needs one.
        if (ParseColor(a.value(), &c) && c) {
            f->color = *c;
        }
    }
}

// Like the two readers below it, this falls back to a default for a missing or unknown word, so an
// odd value never fails the load.
HAlign ReadHAlign(std::string_view v) {
    if (v == "haRight") {
        return HAlign::Right;
    }
    if (v == "haCenter") {
        return HAlign::Center;
    }
    if (v == "haBlock") {
        return HAlign::Block;
    }
    return HAlign::Left;
}

VAlign ReadVAlign(std::string_view v) {
    if (v == "vaBottom") {
        return VAlign::Bottom;
    }
    if (v == "vaCenter") {
        return VAlign::Center;
    }
    return VAlign::Top;
}

ShapeKind ReadShape(std::string_view v) {
    if (v == "skRoundRectangle") {
        return ShapeKind::RoundRectangle;
    }
    if (v == "skEllipse") {
        return ShapeKind::Ellipse;
    }
    if (v == "skTriangle") {
        return ShapeKind::Triangle;
    }
    if (v == "skDiamond") {
        return ShapeKind::Diamond;
    }
    if (v == "skDiagonal1") {
        return ShapeKind::Diagonal1;
    }
    if (v == "skDiagonal2") {
        return ShapeKind::Diagonal2;
    }
    return ShapeKind::Rectangle;
}

// The memo's text attribute: FastReport 5 writes Text; other versions
// write the memo's lines under other names.
const char* MemoTextAttribute(const pugi::xml_node& n) {
    // The order is the precedence. The first attribute that exists is taken even when its value is
    // empty, and without one the name is "Text", whose missing value reads as an empty string.
    for (const char* name : {"Text", "Memo.UTF8W", "Memo.UTF8", "Memo.Text"}) {
        if (n.attribute(name)) {
            return name;
        }
    }
    return "Text";
}

// A parse error goes into the object's own list and is not returned, so the rest of the label
// still loads. The source text is stored first and is kept either way.
void ParseText(ReportObject& o, std::string_view text, std::string_view open,
               std::string_view close) {
    o.data.isExpression = false;
    o.data.source = std::string(text);
    std::string why;
    if (!TextTemplate::Parse(text, open, close, &o.data.text, &why)) {
        o.errors.push_back(pl::str::Format("对象 %s：%s", Gbk(o.name).c_str(), why.c_str()));
    }
}

// The counterpart of ParseText for a value that is one expression as a whole; isExpression tells
// which of the two parsed forms in data was filled.
void ParseExpression(ReportObject& o, std::string_view expr) {
    o.data.isExpression = true;
    o.data.source = std::string(expr);
    std::string why;
    if (!Expression::Parse(expr, &o.data.expression, &why)) {
        o.errors.push_back(pl::str::Format("对象 %s：%s", Gbk(o.name).c_str(), why.c_str()));
    }
}

// Run on the report, its pages, bands and objects. A nonempty attribute whose name begins with
// "On" marks the model as scripted and adds an entry such as " Memo1.OnBeforePrint" to the
// summary.
void NoteHandlers(const pugi::xml_node& n, LabelModel* m) {
    for (pugi::xml_attribute a : n.attributes()) {
        const std::string_view name = a.name();
        if (name.size() > 2 && name.substr(0, 2) == "On" && a.value()[0] != '\0') {
            m->hasScript = true;
            // Tested before the text is added, so the last entry may run past 200. The flag above
            // is set regardless of the summary's length.
            if (m->scriptSummary.size() < 200) {
                m->scriptSummary +=
                    pl::str::Format(" %s.%s", Gbk(n.attribute("Name").value()).c_str(), a.name());
            }
        }
    }
}

void ReadObject(const pugi::xml_node& n, ObjectKind kind, LabelModel* m, ReportObject* o) {
    // A pugixml node is a handle into the parsed document and owns nothing, so it is usable just
    // as long as that document lives.
    o->node = n;
    o->kind = kind;
    o->className = n.name();
    o->name = n.attribute("Name").value();
    o->rect = {Coord(n, "Left"), Coord(n, "Top"), Coord(n, "Width"), Coord(n, "Height")};
    // Turns a negative size into the same area with a positive one: left 100 and width -40 become
    // left 60 and width 40. A line keeps its signs, since they tell which way it runs.
    if (kind != ObjectKind::Line) {
        if (o->rect.width < 0) {
            o->rect.left += o->rect.width;
            o->rect.width = -o->rect.width;
        }
        if (o->rect.height < 0) {
            o->rect.top += o->rect.height;
            o->rect.height = -o->rect.height;
        }
    }
    o->rotation = NormalRotation(Num(n, "Rotation", 0));
    o->visible = Bool(n, "Visible", true);
    o->printable = Bool(n, "Printable", true);
    if (auto a = n.attribute("Color")) {
        std::optional<Rgb> c;
        // Unlike the font and frame colours, an empty result is stored too: a template that says
        // "no colour" clears the fill.
        if (ParseColor(a.value(), &c)) {
            o->fill = c;
        }
    }
    // Side bits; a number beyond int is no side set rather than undefined.
    const double sides = Num(n, "Frame.Typ", 0);
    // Keeps the four lowest bits, one for each side: 15 is a full frame, and 17 & 15 leaves 1.
    o->frame.sides = std::fabs(sides) < 2147483648.0 ? static_cast<int>(sides) & 15 : 0;
    o->frame.width = std::clamp(Num(n, "Frame.Width", 1), 0.0, 100.0);
    if (auto a = n.attribute("Frame.Color")) {
        std::optional<Rgb> c;
        if (ParseColor(a.value(), &c) && c) {
            o->frame.color = *c;
        }
    }
    ReadFont(n, &o->font);
    NoteHandlers(n, m);

    switch (kind) {
        case ObjectKind::Memo: {
            // Remembered because the text is read through this name further down, and the name
            // differs between templates.
            o->textAttribute = MemoTextAttribute(n);
            o->hAlign = ReadHAlign(n.attribute("HAlign").value());
            o->vAlign = ReadVAlign(n.attribute("VAlign").value());
            o->wordWrap = Bool(n, "WordWrap", true);
            o->clipped = Bool(n, "Clipped", true);
            o->gapX = std::clamp(Num(n, "GapX", 2), 0.0, 1000.0);
            o->gapY = std::clamp(Num(n, "GapY", 1), 0.0, 1000.0);
            o->lineSpacing = std::clamp(Num(n, "LineSpacing", 2), 0.0, 1000.0);
            std::string open = "[", close = "]";
            if (auto a = n.attribute("ExpressionDelimiters")) {
                const std::string_view d = a.value();
                const size_t comma = d.find(',');
                // A value such as "<,>" is split at the first comma into "<" and ">". Without a
                // comma the square brackets stay.
                if (comma != std::string_view::npos) {
                    open = d.substr(0, comma);
                    close = d.substr(comma + 1);
                }
            }
            // Has to follow the delimiter handling, which would otherwise fill open again. The
            // cleared string is the only sign ParseText gets that expressions are turned off.
            if (!Bool(n, "AllowExpressions", true)) {
                open.clear();
            }
            ParseText(*o, n.attribute(o->textAttribute.c_str()).value(), open, close);
            break;
        }
        case ObjectKind::Barcode:
        case ObjectKind::Barcode2D: {
            // The two barcode elements share this branch and differ in the default type, in the
            // default of ShowText and in which code types they accept.
            const char* def = kind == ObjectKind::Barcode ? "bcCode39" : "bcCodeQR";
            o->barType = n.attribute("BarType") ? n.attribute("BarType").value() : def;
            // The name lookup runs first because it sets codeType, which the second test reads.
            // That test refuses a matrix code in a linear element and the reverse. The remaining
            // fields are read even after an error.
            if (!CodeTypeFromName(o->barType, &o->codeType) ||
                IsTwoDimensional(o->codeType) != (kind == ObjectKind::Barcode2D)) {
                o->errors.push_back(pl::str::Format("对象 %s：不支持的条码类型 %s",
                                                    Gbk(o->name).c_str(), Gbk(o->barType).c_str()));
            }
            o->hAlign = ReadHAlign(n.attribute("HAlign").value());
            o->showText = Bool(n, "ShowText", kind == ObjectKind::Barcode);
            o->hideWhenEmpty = Bool(n, "HideWhenEmpty", false);
            o->calcChecksum = Bool(n, "CalcCheckSum", false);
            // The lower bounds of zoom and pixel size stay above zero, so a barcode cannot shrink
            // to nothing through them.
            o->zoom = std::clamp(Num(n, "Zoom", 1), 0.05, 100.0);
            o->pixelSize = std::clamp(Num(n, "BarProperties.PixelSize", 4), 0.1, 200.0);
            // Clamped before the cast, so the conversion to int stays in range; a fraction is cut
            // off.
            o->quietZone =
                static_cast<int>(std::clamp(Num(n, "BarProperties.QuietZone", 0), 0.0, 50.0));
            const std::string_view level = n.attribute("BarProperties.ErrorLevels").value();
            // Maps the level names to 1 to 4; a missing or unknown one counts as 1.
            o->errorLevel = level == "ecM" ? 2 : level == "ecQ" ? 3 : level == "ecH" ? 4 : 1;
            const std::string_view expr = n.attribute("Expression").value();
            // An expression takes precedence over Text, and one made of blanks counts as absent.
            // Text in a barcode uses the square brackets, without the delimiter setting that memos
            // have.
            if (!pl::str::Trim(expr).empty()) {
                ParseExpression(*o, expr);
            } else {
                ParseText(*o, n.attribute("Text").value(), "[", "]");
            }
            break;
        }
        case ObjectKind::Line:
            o->diagonal = Bool(n, "Diagonal", false);
            break;
        case ObjectKind::Shape:
            o->shape = ReadShape(n.attribute("Shape").value());
            break;
        case ObjectKind::Picture: {
            o->stretched = Bool(n, "Stretched", true);
            o->keepAspect = Bool(n, "KeepAspectRatio", true);
            o->center = Bool(n, "Center", false);
            o->fileLink = n.attribute("FileLink").value();
            const std::string_view hex = n.attribute("Picture.PropData").value();
            // A picture without data is no error. Data that cannot be unpacked is noted on the
            // object, which stays in the model.
            if (!hex.empty()) {
                Status s = UnpackPictureData(hex, &o->pictureData);
                if (!s.ok()) {
                    o->errors.push_back(
                        pl::str::Format("对象 %s：%s", Gbk(o->name).c_str(), s.text.c_str()));
                }
            }
            break;
        }
    }
}

// The pointer refers to the constant table and stays valid for good. Null means the element is no
// printable object, and callers use that to go on with other classes or skip it.
const ObjectClass* FindObjectClass(std::string_view name) {
    for (const ObjectClass& c : kObjects) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

// Null means no band at all, which differs from a known band of kind Other: that one still enters
// the model with its objects.
const BandClass* FindBandClass(std::string_view name) {
    for (const BandClass& c : kBands) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

Status AddObject(const pugi::xml_node& n, const ObjectClass& cls, int page, int band, LabelModel* m,
                 std::vector<int>* into) {
    // Counts the objects of the whole model, not of one page or band.
    if (m->objects.size() >= limits::kMaxObjects) {
        return Status::Fail(kInvalid, "模板中的对象过多");
    }
    ReportObject o;
    o.page = page;
    o.band = band;
    ReadObject(n, cls.kind, m, &o);
    // The size before the push is the index the new object is about to get, so this line has to
    // stay ahead of the next one. Indices are stored because pointers would break when the vector
    // grows.
    into->push_back(static_cast<int>(m->objects.size()));
    m->objects.push_back(std::move(o));
    return Status::Ok();
}

// Fills a local Page and adds it to the model at the end. After an error the model may already
// hold some of this page's objects; BuildModel then throws its whole draft away.
Status ReadPage(const pugi::xml_node& pn, LabelModel* m) {
    Page page;
    page.node = pn;
    page.name = pn.attribute("Name").value();
    page.visible = Bool(pn, "Visible", true);
    page.widthMm = Num(pn, "PaperWidth", 210);
    page.heightMm = Num(pn, "PaperHeight", 297);
    // Written as a negated range so that a value which is not a number fails as well. Without
    // paper attributes the page is A4, 210 x 297 mm.
    if (!(page.widthMm >= 1 && page.widthMm <= limits::kMaxPageMm && page.heightMm >= 1 &&
          page.heightMm <= limits::kMaxPageMm)) {
        return Status::Fail(
            kInvalid, pl::str::Format("页面 %s 的纸张尺寸无效（%s x %s mm，最大 500 mm）",
                                      Gbk(page.name).c_str(), FormatNumber(page.widthMm).c_str(),
                                      FormatNumber(page.heightMm).c_str()));
    }
    // A margin is held between zero and the page's own width or height, which is why the paper
    // size must have been checked before.
    auto margin = [&](const char* name, double limit) {
        return std::clamp(Num(pn, name, 0), 0.0, limit);
    };
    page.leftMm = margin("LeftMargin", page.widthMm);
    page.rightMm = margin("RightMargin", page.widthMm);
    page.topMm = margin("TopMargin", page.heightMm);
    page.bottomMm = margin("BottomMargin", page.heightMm);
    page.landscape = std::string_view(pn.attribute("Orientation").value()) == "poLandscape";
    NoteHandlers(pn, m);

    // The page is not in the list yet, so the current size is the index it will get. The objects
    // read below already carry that number.
    const int pageIndex = static_cast<int>(m->pages.size());
    for (pugi::xml_node child : pn.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        if (const ObjectClass* oc = FindObjectClass(child.name())) {
            // An object placed directly on the page gets band -1 and is listed by the page instead
            // of a band.
            Status s = AddObject(child, *oc, pageIndex, -1, m, &page.objects);
            if (!s.ok()) {
                return s;
            }
            continue;
        }
        const BandClass* bc = FindBandClass(child.name());
        if (bc == nullptr) {
            continue;  // kept in the document, not part of a label
        }
        if (page.bands.size() >= limits::kMaxBandsPerPage) {
            return Status::Fail(kInvalid, "模板中的区域（band）过多");
        }
        Band band;
        band.node = child;
        band.kind = bc->kind;
        band.className = child.name();
        band.name = child.attribute("Name").value();
        // A negative height becomes 0 here, while an object's rectangle is flipped instead.
        band.rect = {Coord(child, "Left"), Coord(child, "Top"), Coord(child, "Width"),
                     std::max(0.0, Coord(child, "Height"))};
        // Zero rows are allowed. The clamp comes before the cast so a huge count cannot leave the
        // range of int.
        band.rowCount = static_cast<int>(
            std::clamp(Num(child, "RowCount", 1), 0.0, static_cast<double>(limits::kMaxRows)));
        band.visible = Bool(child, "Visible", true);
        band.child = child.attribute("Child").value();
        NoteHandlers(child, m);
        const int bandIndex = static_cast<int>(page.bands.size());
        // Looks one level deep: elements of other classes inside the band are passed over without
        // an error.
        for (pugi::xml_node on : child.children()) {
            if (on.type() != pugi::node_element) {
                continue;
            }
            if (const ObjectClass* oc = FindObjectClass(on.name())) {
                Status s = AddObject(on, *oc, pageIndex, bandIndex, m, &band.objects);
                if (!s.ok()) {
                    return s;
                }
            }
        }
        // The band is moved in last, when its object list is complete; bandIndex was taken from
        // the size before this push.
        page.bands.push_back(std::move(band));
    }
    m->pages.push_back(std::move(page));
    return Status::Ok();
}

}  // namespace

// ReadObject relies on this to match a code type to its element, so a new matrix code has to be
// added here as well as to kCodeNames.
bool IsTwoDimensional(CodeType t) {
    return t == CodeType::QrCode || t == CodeType::DataMatrix || t == CodeType::Pdf417;
}

// Reverse lookup in kObjects; a kind without an entry gives an empty string, never null.
const char* ObjectClassName(ObjectKind kind) {
    for (const ObjectClass& c : kObjects) {
        if (c.kind == kind) {
            return c.name;
        }
    }
    return "";
}

const char* CodeTypeName(CodeType t) {
    for (const CodeName& c : kCodeNames) {
        if (c.type == t) {
            return c.name;
        }
    }
    return "";
}

// Names must match exactly, including case. On false, out keeps its old value.
bool CodeTypeFromName(std::string_view barType, CodeType* out) {
    for (const CodeName& c : kCodeNames) {
        if (barType == c.name) {
            *out = c.type;
            return true;
        }
    }
    return false;
}

// Writes a Pascal-style string literal: a quote inside the text is doubled so it does not end the
// literal. O'Neil becomes 'O''Neil', and empty text becomes ''.
std::string QuoteForExpression(std::string_view text) {
    std::string q = "'";
    for (char c : text) {
        q += c;
        if (c == '\'') {
            q += '\'';
        }
    }
    q += '\'';
    return q;
}

// Names are compared without regard to case. A hit replaces just the value, so the variable keeps
// its place, its spelling and its link to the XML; a new name goes to the end without such a link.
void SetVariable(LabelModel& model, std::string_view name, std::string valueExpression) {
    for (Variable& v : model.variables) {
        if (pl::str::EqualsNoCase(v.name, name)) {
            v.value = std::move(valueExpression);
            return;
        }
    }
    Variable v;
    v.name = std::string(name);
    v.value = std::move(valueExpression);
    model.variables.push_back(std::move(v));
}

Status BuildModel(const Template& tpl, LabelModel* out) {
    try {
        // Everything is read into this local model and moved to the caller at the very end, so a
        // failure on the way leaves out unchanged.
        LabelModel m;
        const pugi::xml_node root = tpl.root();
        // An empty document has a root with an empty name in pugixml and is refused by the same
        // test.
        if (std::strcmp(root.name(), "TfrxReport") != 0) {
            return Status::Fail(kInvalid, "不是FastReport标签模板");
        }
        m.printer = root.attribute("PrintOptions.Printer").value();
        // At least one copy is kept even when the template says 0 or less.
        m.copies = static_cast<int>(std::clamp(Num(root, "PrintOptions.Copies", 1), 1.0,
                                               static_cast<double>(limits::kMaxCopies)));
        m.dpi = static_cast<int>(std::clamp(Num(root, "LabelOptions.Dpi", 203),
                                            static_cast<double>(limits::kMinDpi),
                                            static_cast<double>(limits::kMaxDpi)));
        m.offsetXMm = std::clamp(Num(root, "LabelOptions.OffsetX", 0), -50.0, 50.0);
        m.offsetYMm = std::clamp(Num(root, "LabelOptions.OffsetY", 0), -50.0, 50.0);
        // Has to run before the handlers are noted: it assigns the summary, while NoteHandlers
        // appends to it.
        if (ScriptDoesSomething(root.attribute("ScriptText.Text").value())) {
            m.hasScript = true;
            m.scriptSummary = " ScriptText";
        }
        NoteHandlers(root, &m);

        for (pugi::xml_node vars : root.children("Variables")) {
            for (pugi::xml_node item : vars.children()) {
                const std::string_view tag = item.name();
                // Items come under either of two tag names; other elements in the list are
                // ignored.
                if (tag != "item" && tag != "TfrxVariable") {
                    continue;
                }
                const std::string name = item.attribute("Name").value();
                if (name.empty() || name[0] == ' ') {
                    continue;  // a category heading, not a variable
                }
                // Headings were skipped above and do not count toward the limit.
                if (m.variables.size() >= limits::kMaxVariables) {
                    return Status::Fail(kInvalid, "模板中的变量过多");
                }
                m.variables.push_back(Variable{name, item.attribute("Value").value(), item});
            }
        }

        for (pugi::xml_node pn : root.children("TfrxReportPage")) {
            if (m.pages.size() >= limits::kMaxPages) {
                return Status::Fail(kInvalid, "模板中的页面过多");
            }
            Status s = ReadPage(pn, &m);
            if (!s.ok()) {
                return s;
            }
        }
        // After a successful build a model therefore has at least one page.
        if (m.pages.empty()) {
            return Status::Fail(kInvalid, "模板中没有页面（TfrxReportPage）");
        }
        *out = std::move(m);
        return Status::Ok();
    } catch (const std::bad_alloc&) {
        // This handler stands first because bad_alloc is a std::exception too and the general one
        // would catch it. Neither lets an exception reach the caller as anything but a Status.
        return Status::Fail(kInternal, "内存不足");
    } catch (const std::exception& e) {
        return Status::Fail(kInternal, e.what());
    }
}

}  // namespace report
