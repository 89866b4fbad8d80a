// Any bytes as the station's Quorvex.ini: every key of the table read in each
// of its readers' forms, every list section, the range rules, the camera
// password, CCheckOptions, then the shared read-modify-writes (a counter, the
// day start, the settings signal) on the same file. Nothing may crash, leak
// or read past a buffer, and every text must fit its reader's buffer.
#include <pl/dataprotect.h>
#include <settings/camerapassword.h>
#include <settings/checkoptions.h>
#include <settings/listsections.h>
#include <settings/rangerules.h>
#include <settings/stationcounters.h>
#include <settings/stationini.h>
#include <settings/windowsignals.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "station_file_fuzz.h"

namespace {

using fuzz::Check;

cfg::Reader FirstReader(cfg::ReaderSet readers) {
    return readers == cfg::kAnyReader ? cfg::kSession
                                      : static_cast<cfg::Reader>(readers & (~readers + 1));
}

void ReadEveryKey() {
    for (const cfg::Key* key : cfg::AllKeys()) {
        if (key->IsSecret()) {
            continue;  // the camera password has its own reader below
        }
        for (const cfg::Use& use : key->uses) {
            if (use.readers == 0) {
                continue;
            }
            const cfg::Reader reader = FirstReader(use.readers);
            std::string text =
                key->IsIndexed() ? cfg::ReadText(*key, 1, reader) : cfg::ReadText(*key, reader);
            Check(text.size() < use.bufSize);
            (void)(key->IsIndexed() ? cfg::ReadInt(*key, 1, reader) : cfg::ReadInt(*key, reader));
            if (!key->IsIndexed() && use.form != cfg::Form::Text) {
                (void)cfg::IsOn(*key, reader);
            }
        }
    }
    for (const cfg::ListSection* list : cfg::AllListSections()) {
        (void)cfg::ReadListEntries(*list);
        (void)cfg::ReadListItems(*list);
    }
    int pir = cfg::ReadPIRStandardTime();
    Check(pir >= 2 && pir <= 99);
    int threshold = cfg::ReadThresholdTxSignal();
    Check(threshold <= 0 && threshold >= -99);
    int samples = cfg::ReadDiffGetStdQTY();
    Check(samples >= 10 && samples <= 20);
    (void)cfg::ReadAudioSleep();
    (void)cfg::ReadAbsoluteStandard();
    (void)cfg::ReadFailDiffStdQTY();
    (void)cfg::ReadSessionHDSensitivityIndex();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pl::SetDataKeyPath(stationfuzz::ProgramFolder().Path("account/datakey"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    stationfuzz::WriteStationFile(data, size);

    ReadEveryKey();
    std::string password;
    std::string error;
    int result = cfg::ReadCameraPassword(password, &error);
    Check(result == cfg::kPasswordOk ? password.size() <= 255 : password.empty());

    CCheckOptions options(cfg::StationIniPath());
    Check((options.bDevID | options.bLabelID | options.bPrint | options.bScanCode) <= 1);

    cfg::DailyCounts counts;
    (void)cfg::AddToCounter(cfg::IPCChecParam::nTotalNum, 1, counts);
    (void)cfg::StartDay("2024-06-03", counts);
    (void)cfg::TakeSettingsSignal();
    (void)cfg::AppendListEntry(cfg::Maker::kList, "M900", "\xD0\xC2\r\n[IPCChecParam]");
    ReadEveryKey();
    return 0;
}
