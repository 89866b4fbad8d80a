// The upload text of one identity-ownership row (see
// common/idbelonguploader.h). The item is the attribution line of the day's
// ownership file, made by the one function that makes it.
#include <cjson/cJSON.h>

#include <memory>

#include "common/idbelonguploader.h"
#include "pl/str.h"
#include "production/idbelongexport.h"

// Builds the JSON text uploaded for one ownership row, together with the attribution line and a
// plain underscore-joined form. Outputs are reset first, then required fields are checked, the
// line is made, and the line is wrapped as a one-element JSON array. The text is set last, so a
// failure return leaves it in its reset state.
int MakeIdBelongUploadItem(const SIDBelongRecord& row, IdBelongUploadItem& out,
                           std::string& error) {
    out = IdBelongUploadItem{};
    error.clear();
    if (row.DealerCode.empty() || row.MakerCode.empty() || row.DeviceID.empty() ||
        row.DeviceModel.empty()) {
        error = kIdBelongIncompleteMessage;
        return kIdBelongItemIncomplete;
    }
    RecordError err;
    out.item = IdBelongExport::MakeAttributionLine(row.DeviceID, row.MakerCode, row.DealerCode,
                                                   row.DeviceModel, &err);
    if (out.item.empty()) {
        error = err.text;
        return kIdBelongItemNoCheckCode;
    }
    // A model of blanks alone passes the empty check above but trims to nothing, so the plain form
    // then ends at the device ID, without a trailing underscore.
    const std::string model = pl::str::Trim(row.DeviceModel);
    out.plain = row.MakerCode + "_" + row.DealerCode + "_" + row.DeviceID;
    if (!model.empty()) {
        out.plain += "_" + model;
    }
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> array(cJSON_CreateArray(), cJSON_Delete);
    cJSON* item = cJSON_CreateString(out.item.c_str());
    // The array owns the string only after a successful add, so on failure it is deleted by hand;
    // cJSON_Delete accepts null.
    if (array == nullptr || item == nullptr || !cJSON_AddItemToArray(array.get(), item)) {
        cJSON_Delete(item);
        error = "out of memory";
        return kIdBelongItemNoCheckCode;
    }
    std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(array.get()),
                                                         cJSON_free);
    if (printed == nullptr) {
        error = "out of memory";
        return kIdBelongItemNoCheckCode;
    }
    out.text = printed.get();
    return kIdBelongItemOk;
}
