// report/model.h - the typed view of a template that layout and rendering
// read.
//
// BuildModel reads the subset of the FastReport template that labels use:
// pages with paper size and margins, the bands that hold objects, the
// objects themselves (text, 1D and 2D codes, lines, shapes, pictures), the
// report variables and the print options. It keeps the XML node of each
// page, band, object and variable so the designer can write an edit back to
// the very element it came from. Everything else of the document is left
// alone.
//
// Promises:
//  (1) Values are checked against report/limits.h; a value out of range is
//      clamped where a label can still print sensibly (a negative size
//      becomes 0) and refused where it cannot (paper over 500 mm, too many
//      objects): kInvalid with the element named.
//  (2) Expressions in texts and code data are parsed here: a syntax error
//      or a call outside the expression subset is recorded on its object
//      (ReportObject::errors), so the designer shows it at the object and a
//      print refuses the template (kPrepare) naming it.
//  (3) Objects are numbered in document order; ReportObject::page and
//      ::band point back into `pages`. The model holds no pointer into
//      itself, so copying it is safe.
// The model refers to the Template's nodes: it is valid while that
// Template lives and is not edited; rebuild it after an edit.
#pragma once

#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "report/expression.h"
#include "report/status.h"
#include "report/template.h"

namespace report {

struct RectPx {
    double left = 0, top = 0, width = 0, height = 0;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

// 0xRRGGBB.
using Rgb = std::uint32_t;
inline constexpr Rgb kBlack = 0x000000;
inline constexpr Rgb kWhite = 0xFFFFFF;

struct FontSpec {
    std::string family = "Arial";  // UTF-8, as the template names it
    double heightPx = 13.0;        // character height at 96 dpi
    bool bold = false, italic = false, underline = false, strikeout = false;
    Rgb color = kBlack;
};

enum class ObjectKind { Memo, Barcode, Barcode2D, Line, Shape, Picture };
enum class BandKind {
    ReportTitle,
    PageHeader,
    ColumnHeader,
    Header,
    MasterData,
    Footer,
    ReportSummary,
    ColumnFooter,
    PageFooter,
    Overlay,
    Child,
    Other,  // datasets, groups ...: kept, not printed
};
enum class HAlign { Left, Right, Center, Block };
enum class VAlign { Top, Bottom, Center };
enum class ShapeKind {
    Rectangle,
    RoundRectangle,
    Ellipse,
    Triangle,
    Diamond,
    Diagonal1,
    Diagonal2
};

// The symbologies labels use; the template's BarType names map onto these.
enum class CodeType {
    Code128,
    Code39,
    Code39Extended,
    Code93,
    Ean13,
    Ean8,
    UpcA,
    Codabar,
    Interleaved2of5,
    QrCode,
    DataMatrix,
    Pdf417,
};
bool IsTwoDimensional(CodeType t);

struct FrameSpec {
    int sides = 0;  // 1 left, 2 right, 4 top, 8 bottom (the template's Frame.Typ)
    double width = 1.0;
    Rgb color = kBlack;
};

// How a text or code gets its data: an expression (a code's Expression) or
// a text with [expr] parts (memo text, code Text).
struct DataSource {
    bool isExpression = false;
    Expression expression;
    TextTemplate text;
    std::string source;  // UTF-8 as written, for the designer
};

struct ReportObject {
    pugi::xml_node node;
    ObjectKind kind = ObjectKind::Memo;
    std::string className;  // "TfrxMemoView" ...
    std::string name;       // UTF-8
    int page = 0;
    int band = -1;     // index into Page::bands, -1 for an object on the page itself
    RectPx rect;       // relative to its band (or to the page's printable area)
    int rotation = 0;  // 0, 90, 180 or 270, counter-clockwise
    bool visible = true;
    bool printable = true;
    std::optional<Rgb> fill;  // Color; none = transparent
    FrameSpec frame;
    FontSpec font;

    // Memo.
    DataSource data;                     // memo text, or the code's data
    std::string textAttribute = "Text";  // where a memo keeps its text
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    bool clipped = true;
    double gapX = 2.0, gapY = 1.0;
    double lineSpacing = 2.0;

    // Codes.
    CodeType codeType = CodeType::Code128;
    std::string barType;  // as written
    bool showText = true;
    bool hideWhenEmpty = false;
    bool calcChecksum = false;
    double zoom = 1.0;
    double pixelSize = 4.0;  // 2D: pixels per module at 96 dpi
    int quietZone = 0;       // 2D: modules of white around the symbol
    int errorLevel = 1;      // QR: 1 L, 2 M, 3 Q, 4 H

    // Shapes and lines.
    ShapeKind shape = ShapeKind::Rectangle;
    bool diagonal = false;

    // Pictures.
    std::string pictureData;  // decoded bytes of Picture.PropData (class tag stripped)
    std::string fileLink;     // UTF-8, relative to the template's folder
    bool stretched = true;
    bool keepAspect = true;
    bool center = false;

    std::vector<std::string> errors;  // CP936 causes found while reading
};

struct Band {
    pugi::xml_node node;
    BandKind kind = BandKind::Other;
    std::string className;
    std::string name;  // UTF-8
    RectPx rect;       // Left/Top as the designer stored them; Height counts
    int rowCount = 1;
    bool visible = true;
    std::string child;  // name of the TfrxChild band printed after this one
    std::vector<int> objects;
};

struct Page {
    pugi::xml_node node;
    std::string name;
    double widthMm = 210, heightMm = 297;
    double leftMm = 0, topMm = 0, rightMm = 0, bottomMm = 0;
    bool landscape = false;
    bool visible = true;  // Visible="False": kept for the designer, never printed
    std::vector<Band> bands;
    std::vector<int> objects;  // placed on the page outside any band
};

struct Variable {
    std::string name;     // UTF-8
    std::string value;    // the value expression as written
    pugi::xml_node node;  // null for a variable added for one print
};

struct LabelModel {
    std::vector<Page> pages;
    std::vector<ReportObject> objects;
    std::vector<Variable> variables;
    std::string printer;  // UTF-8; "" or "Default" = the default destination
    int copies = 1;
    int dpi = 203;                        // the label printer's resolution
    double offsetXMm = 0, offsetYMm = 0;  // calibration of the label printer
    bool hasScript = false;               // a script or event handler that is never run
    std::string scriptSummary;            // CP936: what the log line names
};

// kOk, or kInvalid when the document breaks a cap or has no page.
Status BuildModel(const Template& tpl, LabelModel* out);

// Sets a variable's value expression (names compared without case): a
// declared variable keeps its place, an undeclared one is appended.
void SetVariable(LabelModel& model, std::string_view name, std::string valueExpression);
// The quoted string expression that evaluates back to `text` exactly:
// "'" + text with every "'" doubled + "'".
std::string QuoteForExpression(std::string_view text);

// The template's names for kinds and types, for messages and the designer.
const char* ObjectClassName(ObjectKind kind);
const char* CodeTypeName(CodeType t);  // "bcCode128", "bcCodeQR" ...
bool CodeTypeFromName(std::string_view barType, CodeType* out);

}  // namespace report
