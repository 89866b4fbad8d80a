// camsim/modulereport.h - the camera's 4G module report
// ("/NetSDK/Factory?cmd=Check4GModuleStatus"): a healthy module by default;
// tests change the fields they judge and script sequences of reports.
#pragma once

#include <string>
#include <vector>

#include "camsim/route.h"

namespace camsim {

inline constexpr char kFourGStatusPath[] = "/NetSDK/Factory?cmd=Check4GModuleStatus";

struct FourGReport {
    std::string ver = "V1.2.0";
    std::string networkStatus = "working";
    std::string simStatus = "READY";
    std::string module = "Quectel";
    std::string type = "EC200A";
    std::string revision = "EC200AEUHAR01A01M16";
    std::string imei = "866123045678901";
    std::string imsi = "460031234567890";
    std::string iccid = "89860312345678901234";
    int signal = 25;
    int badCode = 99;
    int regMode = 0;
    int regState = 1;
    bool withSignal = true;
};

// The report as the camera prints it.
std::string FourGReportJson(const FourGReport& report);
// A route answering the reports in order, the last repeating.
Route FourGReportRoute(const std::vector<FourGReport>& reports);

}  // namespace camsim
