// Template files from anywhere (a broken disk, a hand edit, another
// program's XML): loading, reading the label model, preparing with fixed
// data and a small render must refuse with a result, never crash, leak or
// run away in memory. A loaded template must save and load again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/model.h"
#include "report/prepare.h"
#include "report/render.h"
#include "report/template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    report::Template tpl;
    if (!report::Template::LoadBytes(bytes, &tpl).ok()) {
        return 0;
    }
    const std::string saved = tpl.SaveToString();
    report::Template again;
    if (!report::Template::LoadBytes(saved, &again).ok()) {
        std::abort();  // what we write we must read
    }
    report::LabelModel model;
    if (!report::BuildModel(tpl, &model).ok()) {
        return 0;
    }
    report::SetVariable(model, "SN", report::QuoteForExpression("Exaaaaaaa_1234567890,1234567890"));
    report::SetVariable(model, "Model", "'test'");
    report::PrepareOptions options;
    options.collectErrors = true;
    options.templateFolder = "/nonexistent";  // linked pictures are never found
    report::PreparedReport prepared;
    std::vector<report::ObjectError> errors;
    if (!report::Prepare(model, options, &prepared, &errors).ok()) {
        return 0;
    }
    // A coarse picture of the first page keeps each run quick while every
    // drawing path still runs.
    std::string png;
    (void)report::RenderPng(prepared, 0, 12, &png);
    return 0;
}
