// report/prepare.h - evaluating and laying out a label for one print.
//
// Prepare evaluates every text and code of the model with its variables,
// encodes the codes, decodes the pictures and places each object on its
// page: bands stacked top to bottom as the report prints them (report
// title, page header, column header, header, master data rows, footer,
// summary; column and page footer at the foot of the page; overlays where
// they stand), objects relative to their band. The result is what every
// output draws, so designer, PDF, PNG and printer show the same picture.
//
// Results: kOk; kPrepare naming the object and the cause (an expression
// error, a code that cannot be encoded, a missing or broken picture). With
// `collectErrors` (the designer) preparing goes on past a failing object,
// lists every error and leaves that object out of the picture.
// Callable from any thread; the PreparedReport owns all it holds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/codes.h"
#include "report/images.h"
#include "report/model.h"

namespace report {

struct PreparedItem {
    int object = -1;  // index into LabelModel::objects
    ObjectKind kind = ObjectKind::Memo;
    RectPx box;        // on the page, in px from the paper's top-left corner
    std::string text;  // memo text or code data (UTF-8)
    Symbol symbol;
    std::shared_ptr<cairo_surface_t> image;
};

// Where an object or band landed on its page (in px from the paper's
// corner), also when it draws nothing (hidden, empty, failed): the
// designer selects and moves objects by these boxes.
struct Placement {
    int index = -1;  // object index, or band index within its page
    RectPx box;
    bool printed = true;  // false: placed for the designer alone (placeUnprintedBands)
};

struct PreparedPage {
    double widthMm = 0, heightMm = 0;
    std::vector<PreparedItem> items;
    std::vector<Placement> objects;  // every placed object, first placement first
    std::vector<Placement> bands;    // every placed band (its Width and Height)
};

struct PreparedReport {
    std::vector<PreparedPage> pages;
    std::vector<ReportObject> objects;  // the model's objects, for their styles
    int dpi = 203;
    double offsetXMm = 0, offsetYMm = 0;
};

struct ObjectError {
    int object = -1;
    std::string text;  // CP936, names the object
};

struct PrepareOptions {
    bool collectErrors = false;
    bool skipHiddenPages = false;  // a print leaves hidden pages out; the designer shows them
    // The designer: the objects of a band that prints nothing here (a data
    // band without rows, as one bound to a dataset the label does not
    // have; a hidden band; a group or detail band; a child band no band
    // names) are still placed at the band's own Left and Top, so they can
    // be listed, selected and edited. They draw nothing, as in the print.
    bool placeUnprintedBands = false;
    std::string templateFolder;  // native path of the folder linked pictures live in
};

Status Prepare(const LabelModel& model, const PrepareOptions& options, PreparedReport* out,
               std::vector<ObjectError>* errors = nullptr);

}  // namespace report
