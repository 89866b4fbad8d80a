// report/render.h - drawing a prepared label with cairo and pango.
//
// One drawing routine serves every output: PDF (what CUPS prints), PNG and
// raw ARGB32 images (the designer's canvas maps them onto a QImage of the
// same format). Text goes to pango as plain text (never markup: a "<" or
// "&" in the data prints as it is), in the template's font with
// "WenQuanYi Micro Hei" behind it for glyphs the font lacks; font hinting
// and metric hinting are off, so a text breaks into the same lines at every
// resolution. Bars and modules of codes are snapped to whole printer dots at
// the template's dpi, so thermal printers print crisp bars.
//
// Promises:
//  (1) Rendering is serialised by one engine-wide lock and shares one pango
//      font map, created on first use and kept for the life of the process:
//      fonts are loaded once, whichever thread renders.
//  (2) Results: kOk; kInternal when cairo fails (out of memory, a surface
//      over limits::kMaxRenderPixels) with cairo's status text.
// Callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "report/prepare.h"

namespace report {

// One PDF page per prepared page, each of the label's paper size.
Status RenderPdf(const PreparedReport& report, std::string* pdf);

// Page `page` at `dpi` pixels per inch on white.
Status RenderPng(const PreparedReport& report, int page, double dpi, std::string* png);

struct RenderedImage {
    int width = 0, height = 0, stride = 0;  // stride in bytes
    std::vector<std::uint8_t> pixels;       // cairo ARGB32, premultiplied, native endian
};
Status RenderImage(const PreparedReport& report, int page, double dpi, RenderedImage* out);

// The page's size in whole pixels at `dpi`, as RenderPng makes it.
void PagePixelSize(const PreparedPage& page, double dpi, int* width, int* height);

}  // namespace report
