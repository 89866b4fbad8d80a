// session/productionprovider.h - the label, server and record operations
// the session offers as its own members but that are built elsewhere
// (production records, labels and factory servers). The landed stores
// (test records, ownership rows, the serial-number log, the ownership
// export, the upload store) are called by the session directly.
//
// One provider per process, installed before the first session is built
// (SetProductionProvider; tests install a fake). Until the real one lands
// the default gives empty texts and fails every print, burn and upload;
// each such operation writes one line per run, "生产记录功能未安装: <operation>".
// The ownership settings, the ODM link check and today's passed count are
// real in the default too (production/idbelongsettings.h).
//
// Every operation runs on the calling session's thread and receives that
// session; CDevTestSession's members of the same names forward here.
#pragma once

#include <string>

class CDevTestSession;

// What a label print ended in. FailedFinished: printing failed and has
// already finished the camera as failed itself (its server steps do), so
// the passed finish must not finish it again.
enum class PrintResult { Printed, Failed, FailedFinished };

class IProductionProvider {
  public:
    virtual ~IProductionProvider() = default;

    // Printed also when printing is not configured (lablePrintIndex 0).
    virtual PrintResult PrintLabel(CDevTestSession& s, const std::string& deviceId, int flag) = 0;
    virtual PrintResult PrintLabelForSn(CDevTestSession& s, const std::string& deviceId,
                                        int flag) = 0;
    virtual int CountPassedToday(CDevTestSession& s) = 0;
    virtual void LoadIdBelongSettings(CDevTestSession& s) = 0;
    virtual void CheckOdmAppLink(CDevTestSession& s) = 0;
    virtual void GetDeviceTypeText(CDevTestSession& s) = 0;
    virtual std::string MakeExtendedId(CDevTestSession& s, const std::string& last10) = 0;
    virtual bool GetWirelessMac(CDevTestSession& s, const std::string& address,
                                std::string& mac) = 0;
    virtual bool BurnSeparateWmac(CDevTestSession& s, std::string& serverMac,
                                  std::string& failure) = 0;
    virtual int BurnAndVerifyAfterAging(CDevTestSession& s) = 0;
    virtual int UploadFinishedTestResult(CDevTestSession& s, const std::string& serial,
                                         bool passed) = 0;
    virtual bool MES_SaveNextStation(CDevTestSession& s, const std::string& deviceId,
                                     const std::string& station, std::string& reason) = 0;
};

// The installed provider, or the default when none (never null).
IProductionProvider& GetProductionProvider();
// nullptr returns to the default. Not owned; install before sessions exist.
void SetProductionProvider(IProductionProvider* provider);
IProductionProvider& DefaultProductionProvider();
