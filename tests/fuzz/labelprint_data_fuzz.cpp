// The label data texts built from arbitrary session texts (serial, IDs,
// UID, MACs, ICCID): no crash, no leak, and while no text holds a comma
// the data text never holds more fields than its family lays out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "production/labelprint.h"

namespace {

size_t Fields(const std::string& text) {
    size_t n = 1;
    for (char c : text) {
        n += c == ',' ? 1 : 0;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Texts separated by NUL bytes, in the order below.
    std::vector<std::string> t(16);
    size_t k = 0;
    for (size_t i = 0; i < size && k < t.size(); ++i) {
        if (data[i] == 0) {
            ++k;
        } else {
            t[k] += static_cast<char>(data[i]);
        }
    }
    bool commas = false;
    for (const std::string& text : t) {
        commas = commas || text.find(',') != std::string::npos;
    }

    LabelTexts l;
    l.prefix = t[0];
    l.shortId = t[1];
    l.extendId = t[2];
    l.brandSerial = t[3];
    l.iccid = t[4];
    l.imei = t[5];
    l.chipSerial = t[6];
    l.serial = t[7];
    l.qrLink = QrCodeLink(t[8], t[7], t[6]);
    l.model = t[9];
    l.sessionSerial = t[10];
    l.wiredMac = t[11];
    l.wirelessMac = t[12];
    l.date = t[13];
    const size_t most[] = {0, 3, 3, 3, 11, 2};
    for (int family = 1; family <= 5; ++family) {
        const std::string text = BuildLabelData(family, l);
        if (!commas && Fields(text) > most[family]) {
            std::abort();
        }
    }
    (void)BuildShortFormData(t[2], t[1], t[14]);
    (void)LabelNameOf(t[14]);
    (void)LabelFamily(t[14]);
    (void)IsValidIccid(t[4], t[15]);

    WkbTexts w;
    w.shortId = t[1];
    w.labelName = t[14];
    w.brandSerial = t[3];
    w.callerSerial = t[7];
    w.burned = {t[0], t[11], t[12], t[9], t[10]};
    w.imei = t[5];
    w.iccid = t[4];
    w.date = t[13];
    w.tuya = size % 2 == 1;
    const size_t wkbMost[] = {0, 1, 2, 6, 6, 9, 1};
    for (int family = 1; family <= 6; ++family) {
        const std::string text = BuildWkbData(family, w);
        const bool spaced = family == 1;  // the DOV line joins by a blank
        if (!commas && !spaced && Fields(text) > wkbMost[family]) {
            std::abort();
        }
    }
    const std::string mac = NormaliseMac(t[11]);
    if (mac.size() < t[11].size()) {
        std::abort();
    }
    return 0;
}
