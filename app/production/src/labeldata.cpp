// The data texts of the label families (see production/labelprint.h).
// Fields are joined by commas without quoting: the label template splits
// them again, so a field's position is its meaning.
#include <cjson/cJSON.h>

#include "common/urlencode.h"
#include "pl/str.h"
#include "production/labelprint.h"

namespace {

// Builds the comma-separated data texts that label templates print, and the smaller pieces they
// are made of. LabelFamily or WkbFamily turns a label name into a number, and BuildLabelData or
// BuildWkbData lays out the fields for it. The two numberings are separate, so a number from one
// must not go to the other builder. Empty fields keep their commas, since the template finds a
// field by its position.
bool Holds(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string Join(std::initializer_list<std::string_view> fields) {
    std::string out;
    // A flag and not a test for empty output, because an empty first field needs its comma too: ""
    // and "B" must give ",B", not "B".
    bool first = true;
    for (std::string_view field : fields) {
        if (!first) {
            out += ',';
        }
        first = false;
        out.append(field);
    }
    return out;
}

// The short ID alone, or the extended ID first when there is one.
std::string IdFields(const LabelTexts& t, std::string_view last) {
    if (t.extendId.empty()) {
        // The joined prefix and ID is a temporary that the list only views. It lives until the end
        // of this statement, which is long enough for Join to copy it, but the list must not be
        // stored.
        return Join({t.prefix + t.shortId, last});
    }
    // Only the leading ID carries the prefix. Prefix "P", extended "E1", short "S1" and last "B"
    // give "PE1,S1,B"; without an extended ID it is "PS1,B".
    return Join({t.prefix + t.extendId, t.shortId, last});
}

}  // namespace

// "PE3R_Pub_label_QRCode" becomes "PE3R_Pub_label": only the part after the last underscore goes.
// A name with a code word but no underscore gives an empty string, and one without a code word is
// returned unchanged.
std::string LabelNameOf(std::string_view rawValue) {
    if (!Holds(rawValue, "QRCode") && !Holds(rawValue, "BarCode")) {
        return std::string(rawValue);
    }
    const int cut = pl::str::ReverseFind(rawValue, '_');
    return cut < 0 ? std::string() : std::string(rawValue.substr(0, cut));
}

// Uses the raw value with its code suffix, so "A_QRCode" and "A_BarCode" lead to different
// templates.
std::string LabelTemplatePath(std::string_view programFolder, std::string_view rawValue) {
    return std::string(programFolder) + "\\ReportTbl\\" + std::string(rawValue) + ".fr3";
}

// The first match wins, so the order matters: "Vorn_IPC_label" also holds "_label" but is family
// 1, not 4.
int LabelFamily(std::string_view labelName) {
    if (Holds(labelName, "Vorn_IPC")) {
        return 1;
    }
    if (Holds(labelName, "Vorn_4G")) {
        return 2;
    }
    if (Holds(labelName, "DLW_IPC")) {
        return 3;
    }
    if (Holds(labelName, "_label")) {
        return 4;
    }
    return 5;
}

// Serial and chip are encoded so that a "&" in them cannot start another parameter; host goes in
// as given.
std::string QrCodeLink(std::string_view host, std::string_view serial, std::string_view chip) {
    return std::string(host) + "/qrcoderec?gbid=" + PercentEncode(serial) +
           "&serialno=" + PercentEncode(chip) + "&type=1";
}

// Only the length is checked: 20 characters for every maker, or 15 when the maker is UKELINK in
// any case.
bool IsValidIccid(std::string_view iccid, std::string_view moduleMaker) {
    return iccid.size() == 20 ||
           (iccid.size() == 15 && pl::str::EqualsNoCase(moduleMaker, "UKELINK"));
}

std::string BuildLabelData(int family, const LabelTexts& t) {
    switch (family) {
        case 1:
            return IdFields(t, t.brandSerial);
        case 2:
            return IdFields(t, t.iccid);
        case 3:
            return Join({t.chipSerial, t.serial, t.qrLink});
        case 4: {
            // Every field is followed by a comma, the last one too.
            const std::string first = t.prefix + (t.extendId.empty() ? t.shortId : t.extendId);
            return Join({first, t.model, t.shortId, t.extendId, t.sessionSerial, t.imei, t.iccid,
                         t.wiredMac, t.wirelessMac, t.date}) +
                   ",";
        }
        default:
            return t.extendId.empty() ? t.prefix + t.shortId
                                      : Join({t.prefix + t.extendId, t.shortId});
    }
}

std::string BuildShortFormData(std::string_view extendId, std::string_view shortId,
                               std::string_view labelName) {
    if (!extendId.empty()) {
        return Join({extendId, shortId, labelName});
    }
    // This label separates ID and name by a blank, not a comma. An extended ID takes precedence
    // over it.
    if (Holds(labelName, "KB47")) {
        return std::string(shortId) + " " + std::string(labelName);
    }
    return std::string(shortId);
}

std::string CameraIdQrText(std::string_view sn) {
    cJSON* root = cJSON_CreateObject();
    // root owns the added item and frees it in cJSON_Delete; the printed text is a separate
    // allocation and is freed on its own. Serial "123" gives {"cameraID":"123"}, and a failed
    // print gives an empty string.
    cJSON_AddItemToObject(root, "cameraID", cJSON_CreateString(std::string(sn).c_str()));
    char* printed = cJSON_PrintUnformatted(root);
    std::string text = printed != nullptr ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(root);
    return text;
}

std::string NormaliseMac(std::string_view mac) {
    std::string upper = pl::str::MakeUpper(mac);
    // Only 12 characters without a colon are split into pairs, "a1b2c3d4e5f6" becoming
    // "A1:B2:C3:D4:E5:F6". Anything else is just put in upper case.
    if (upper.size() != 12 || upper.find(':') != std::string::npos) {
        return upper;
    }
    std::string out;
    for (size_t i = 0; i < upper.size(); i += 2) {
        if (i != 0) {
            out += ':';
        }
        out.append(upper, i, 2);
    }
    return out;
}

std::string ColonPart(std::string_view text, size_t index) {
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        const size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            return {};
        }
        start = colon + 1;
    }
    // For "a:b:c" and index 1, start is 2 and the next colon is at 3, giving "b". For the last
    // part no colon is found, and substr limits the huge length to the end of the text. An index
    // past the last part gives an empty string above.
    return std::string(text.substr(start, text.find(':', start) - start));
}

// mode overrides the label name, and wkb decides only when no name matched.
int WkbFamily(std::string_view labelName, bool mode, bool wkb) {
    if (mode) {
        return 1;
    }
    if (Holds(labelName, "Vorn_IPC")) {
        return 2;
    }
    for (const char* name :
         {"PE3R_Pub_label", "PE3RBF00_label", "PE3RBW00_label", "PE3RBG00_label"}) {
        if (Holds(labelName, name)) {
            return 3;
        }
    }
    if (Holds(labelName, "F86-M_label")) {
        return 4;
    }
    return wkb ? 5 : 6;
}

std::string BuildWkbData(int family, const WkbTexts& t) {
    const BurnedIdentity& b = t.burned;
    switch (family) {
        case 1:
            return Holds(t.labelName, "KB47") ? t.shortId + " " + t.labelName : t.shortId;
        case 2:
            return Join({t.shortId, t.brandSerial});
        case 3: {
            // The names are tested in this order; A and B as each label lays
            // out the UID.
            std::string a, last;
            // The empty branch leaves both UID fields blank for this label. With UID "U1:U2" the
            // BF00 and BG00 labels get U1 first and U2 last, while BW00 gets U2 first and nothing
            // last.
            if (Holds(t.labelName, "PE3R_Pub_label")) {
            } else if (Holds(t.labelName, "PE3RBF00_label")) {
                a = ColonPart(b.uid, 0);
                last = ColonPart(b.uid, 1);
            } else if (Holds(t.labelName, "PE3RBW00_label")) {
                a = ColonPart(b.uid, 1);
            } else {
                a = ColonPart(b.uid, 0);
                last = ColonPart(b.uid, 1);
            }
            const std::string qr = CameraIdQrText(b.sn);
            const std::string wired = pl::str::MakeUpper(b.wiredMac);
            return Join({a, b.sn, qr, wired, t.date, last});
        }
        case 4: {
            const std::string code = ColonPart(b.deviceCode, 1);
            const std::string qr = CameraIdQrText(b.sn);
            const std::string wired = pl::str::MakeUpper(b.wiredMac);
            // The empty sixth field keeps the comma after the date, so the layout has as many
            // fields as family 3.
            return Join({code, b.sn, qr, wired, t.date, ""});
        }
        case 5: {
            // Here the JSON holds the caller's serial, not the burned one as in families 3 and 4;
            // with tuya set the code is the bare burned serial.
            const std::string qr = t.tuya ? b.sn : CameraIdQrText(t.callerSerial);
            const std::string wired = NormaliseMac(b.wiredMac);
            const std::string wireless = NormaliseMac(b.wirelessMac);
            return Join({b.sn, qr, b.uid, wired, wireless, b.deviceCode, t.imei, t.iccid, t.date});
        }
        default:
            return t.shortId;
    }
}
