// common/idbelongrecord.h - one identity-ownership row as its readers hold it.
//
// The identity-ownership store fills it from table Record of
// "Recode_IDBelong.db" (the two names already back in GBK), the upload thread
// sends it to the installer-tool platform and the ownership dialogs list it.
// A plain value: copy it freely, one thread at a time.
#pragma once

#include <string>

struct SIDBelongRecord {
    std::string Id;
    std::string MakerName;
    std::string MakerCode;
    std::string DealerName;
    std::string DealerCode;
    std::string DeviceID;
    std::string DeviceModel;
    std::string PID;

    // Copies all eight fields of `other`.
    void Assign(const SIDBelongRecord& other) { *this = other; }
    // Kept for the callers that clear a record this way; it has no effect.
    void InitFields() {}
};
