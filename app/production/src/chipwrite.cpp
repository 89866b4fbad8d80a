// The encryption-chip write (see production/chipwrite.h).
#include "production/chipwrite.h"

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "common/logfile.h"
#include "common/md5.h"
#include "pl/dataprotect.h"
#include "pl/profile.h"
#include "pl/str.h"
#include "production/productionsession.h"
#include "production/secretmask.h"
#include "production/stationsecrets.h"
#include "settings/camerapassword.h"

namespace {

// Writes a device's identity to the camera's encryption chip with one HTTP PUT. SetEncryptionChip
// gathers a ChipRecord from its arguments and the [User] section of the session's ini file, turns
// it into JSON, signs the request with a digest of the SN and a stored salt, and sends it.
// Everything that can fail locally is done before the connection is opened, so such a failure
// sends nothing. The outcome goes into an int: 0 for success, or a negative code naming the stage
// that failed. Secrets are masked before the camera's answer is logged.
constexpr size_t kDigestTextMax = 127;
constexpr size_t kSettingBuffer = 1024;
constexpr char kUser[] = "User";

// Empty unless SetChipClientBudgets fills it; ChipBudgets then returns it in place of the built-in
// values.
std::optional<qvcommon::HttpBudgets> g_chipBudgets;

qvcommon::HttpBudgets ChipBudgets() {
    if (g_chipBudgets) {
        return *g_chipBudgets;
    }
    qvcommon::HttpBudgets b;
    // Times are in milliseconds: ten seconds to connect, six to send and ten to receive, with
    // three connection attempts.
    b.connectMs = 10000;
    b.sendMs = 6000;
    b.receiveMs = 10000;
    b.connectAttempts = 3;
    return b;
}

std::string UserSetting(const std::string& iniPath, const char* key, const char* def = "") {
    return pl::ProfileString(iniPath, kUser, key, def, kSettingBuffer);
}

// The new array belongs to parent and is freed with it. cJSON holds numbers as double, which
// represents every 32-bit value exactly.
void AddArray(cJSON* parent, const char* name, const uint32_t* values, int count) {
    cJSON* array = cJSON_AddArrayToObject(parent, name);
    for (int i = 0; i < count; ++i) {
        cJSON_AddItemToArray(array, cJSON_CreateNumber(values[i]));
    }
}

// The last line of a reply as the stations' line reader leaves it.
std::string LastLine(const std::string& body) {
    std::string_view text = body;
    // Trailing line ends go first, so "a\r\nb\r\n" yields "b" and not an empty last line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    const size_t start = text.find_last_of('\n');
    std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return std::string(line);
}

// The camera's answer line with every copy of a secret (the record's key,
// the digest, the UID's password) written as "******": a camera that
// repeats its request must not bring any of them into the log.
std::string MaskedAnswer(const std::string& line, const std::string& key, const std::string& digest,
                         const std::string& uid) {
    return MaskEveryCopy(MaskEveryCopy(MaskEveryCopy(line, key), digest), UidPassword(uid));
}

// One field as sscanf "%x" reads it into an unsigned (pl::str::ScanNumber;
// "-1" is 0xFFFFFFFF). A value beyond 32 bits fails the field: sscanf would
// cut it ("100000005" would be 5), and the chip keeps what is written.
bool ReadHexField(std::string_view text, size_t& pos, uint32_t& out) {
    pl::str::ScannedNumber n;
    if (!pl::str::ScanNumber(text, pos, 16, 0xFFFFFFFFu, n) || n.beyond) {
        return false;
    }
    const auto v = static_cast<uint32_t>(n.value);
    // Unsigned subtraction wraps by definition, so "-10" becomes 0xFFFFFFF0. On failure out is
    // left untouched, and ParseChipMac relies on that for its zeros.
    out = n.negative ? 0u - v : v;
    return true;
}

}  // namespace

// The digest is the lower-case MD5 of the SN, an underscore and the salt. It is cleared first, so
// after a failure it is empty and problem holds the reason.
bool MakeChipDigest(std::string_view sn, std::string& digest, std::string& problem) {
    digest.clear();
    RecordError err;
    const std::optional<std::string> salt =
        FixedLengthSecret(kChipDigestSaltSecret, kChipDigestSaltLength, &err);
    if (!salt) {
        problem = err.text;
        return false;
    }
    // The 1 counts the underscore. Exactly 127 characters still pass: an SN of 10 leaves room for
    // a salt of 116.
    if (sn.size() + 1 + salt->size() > kDigestTextMax) {
        problem = pl::str::Format("SN过长，无法计算烧写摘要(%d)", static_cast<int>(sn.size()));
        return false;
    }
    digest = pl::str::MakeLower(Md5HexString(std::string(sn) + "_" + *salt));
    return true;
}

// Reads up to six colon-separated hex fields; the last two elements stay 0. "00:1a:2b:3c:4d:5e"
// gives 0, 26, 43, 60, 77, 94, 0, 0. Reading stops at the first bad field or missing colon and
// keeps what came before. "001a2b3c4d5e" without colons exceeds 32 bits as a single field, so all
// eight stay 0.
void ParseChipMac(std::string_view mac, uint32_t out[8]) {
    for (int i = 0; i < 8; ++i) {
        out[i] = 0;
    }
    // Stops at a NUL as sscanf did.
    const std::string_view text = mac.substr(0, mac.find('\0'));
    size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != ':') {
                return;
            }
            ++pos;
        }
        if (!ReadHexField(text, pos, out[i])) {
            return;
        }
    }
}

// The text is read as hex, so "1F" gives 31. An empty or unreadable mark becomes 0 without an
// error.
uint32_t ParseChipMark(std::string_view text) {
    size_t pos = 0;
    uint32_t mark = 0;
    return ReadHexField(text.substr(0, text.find('\0')), pos, mark) ? mark : 0;
}

std::string ChipRequestBody(const ChipRecord& record) {
    // root owns every object and array added below, so releasing it frees the whole tree.
    std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_CreateObject(), cJSON_Delete);
    cJSON* data = cJSON_AddObjectToObject(root.get(), "SnNumberDate");
    AddArray(data, "UserMac", record.userMac, 8);
    AddArray(data, "ODMMark", record.odmMark, 2);
    AddArray(data, "MdlMark", record.mdlMark, 2);
    cJSON_AddStringToObject(data, "SNumber", record.sn.c_str());
    cJSON_AddStringToObject(data, "UserKey", record.key.c_str());
    cJSON_AddStringToObject(data, "UserUid", record.uid.c_str());
    cJSON_AddStringToObject(data, "UserDid", record.deviceId.c_str());
    char* printed = cJSON_Print(root.get());
    // Copied into a string before the printed buffer is freed; a failed print gives an empty body.
    std::string body = printed != nullptr ? printed : "";
    cJSON_free(printed);
    return body;
}

// A missing or empty key is no error: it returns true with key empty. A plain key is used as it is
// and replaced in the file by its encrypted form. False is returned only when an encrypted key
// cannot be decrypted.
bool ReadUserKey(const std::string& iniPath, std::string& key, std::string& problem) {
    key.clear();
    const std::shared_ptr<const pl::IniDocument> doc = pl::LoadProfile(iniPath);
    // stored is a view into the loaded document, so doc has to stay alive while it is used.
    const std::optional<std::string_view> stored = doc->Value(kUser, "UserKey");
    if (!stored || stored->empty()) {
        return true;
    }
    cfg::RestrictIniFileMode(iniPath, false);
    if (!pl::IsProtectedData(*stored)) {
        key = std::string(*stored);
        const std::string sealed = pl::ProtectData(key);
        // Without an encrypted form the file keeps the plain key and the burn goes on with it;
        // only the log shows that sealing failed.
        if (sealed.empty()) {
            WriteLog("[User] UserKey 未能加密保存 (数据密钥不可用)");
            return true;
        }
        // The value is read again inside the update, as it may have changed since it was loaded.
        // The encrypted form is stored only if the file still holds the very key it was made from.
        const bool ok = pl::UpdateProfile(iniPath, [&](pl::IniDocument& d) {
            const std::optional<std::string_view> now = d.Value(kUser, "UserKey");
            if (!now || *now != key) {
                return true;  // changed meanwhile: the newer value stays
            }
            return d.Set(kUser, "UserKey", sealed);
        });
        if (!ok) {
            WriteLog("[User] UserKey 未能加密保存 (写入失败)");
        }
        return true;
    }
    std::optional<std::string> plain = pl::UnprotectData(*stored);
    if (!plain) {
        problem = "[User] UserKey 无法解密: 它由其他账户保存或已损坏";
        return false;
    }
    key = std::move(*plain);
    return true;
}

// Sets result on every path: -4 when the record or digest cannot be prepared, -3 when the request
// was not created or was refused, -6 when sending or reading failed, -5 for a status other than
// 200, and 0 for success.
void SetEncryptionChip(ProductionSession& s, const std::string& ip, std::string_view port,
                       uint32_t word, std::string_view sn, std::string_view uid, int& result,
                       std::string_view mac, std::string_view key) {
    (void)port;  // the chip interface always listens on port 80
    (void)word;
    const std::string& ini = s.fields.iniPath;
    ChipRecord record;
    record.mdlMark[0] = ParseChipMark(UserSetting(ini, "MdlMark1"));
    record.mdlMark[1] = ParseChipMark(UserSetting(ini, "MdlMark2"));
    record.odmMark[0] = ParseChipMark(UserSetting(ini, "ODMMark1"));
    record.odmMark[1] = ParseChipMark(UserSetting(ini, "ODMMark2"));
    ParseChipMac(mac, record.userMac);
    std::string problem;
    // With the RTMP SN burn enabled the caller's key, in the burn flow the server's device code,
    // takes the place of the station's UserKey. The ini file's key is then neither read nor
    // re-saved.
    if (s.upload.burnFlags.bBurnRTMPSN != 0) {
        record.key = std::string(key);
    } else if (!ReadUserKey(ini, record.key, problem)) {
        WriteLogPair("烧写加密芯片失败:", problem);
        result = -4;
        return;
    }
    // The caller's UID is used when the setting is 1 or absent. With any other value the station's
    // fixed UserUid is written and the uid argument is ignored.
    record.uid = pl::ProfileInt(ini, kUser, "bNewSnGetUid", 1) == 1 ? std::string(uid)
                                                                    : UserSetting(ini, "UserUid");
    record.deviceId = UserSetting(ini, "UserDid");
    record.sn = std::string(sn);
    const std::string body = ChipRequestBody(record);

    std::string digest;
    // Computed from the same SN that goes into the record, before the connection is opened.
    if (!MakeChipDigest(sn, digest, problem)) {
        WriteLogPair("烧写加密芯片失败:", problem);
        result = -4;
        return;
    }
    // Each header ends in CRLF, and the digest goes into the quoted response value of the
    // Authorization line.
    const std::string head =
        "Accept:test/html,application/xhtml+xml */*\r\n"
        "Accept-Language:zh-cn\r\n"
        "Accept-Encodeing:gzip,deflate\r\n"
        "Authorization: Digest response=\"" +
        digest +
        "\"\r\n"
        "Connection:Close\r\n";
    qvcommon::HttpRequestSpec spec;
    spec.verb = "PUT";
    spec.host = ip;
    spec.port = 80;
    spec.target = kChipWritePath;
    spec.headerBlock = head;
    spec.agent = "ZE";
    spec.body = body;
    spec.bodyRead = qvcommon::BodyRead::On200;
    spec.budgets = ChipBudgets();
    qvcommon::HttpTransport transport(false);
    const qvcommon::HttpOutcome outcome = transport.Perform(spec);
    switch (outcome.phase) {
        case qvcommon::HttpPhase::NotCreated:
        case qvcommon::HttpPhase::Refused:
            WriteLogPairInt("http request err, errCode:", outcome.error);
            result = -3;
            return;
        case qvcommon::HttpPhase::SendFailed:
        case qvcommon::HttpPhase::ReadFailed:
            WriteLogPairInt("http request err, errCode:", outcome.error);
            result = -6;
            return;
        case qvcommon::HttpPhase::Complete:
            break;
    }
    if (outcome.status != 200) {
        WriteLogPairInt("返回值不等于 200，Value：", outcome.status);
        result = -5;
        return;
    }
    // The status alone decides success; the last line of the answer is logged and not evaluated.
    // In the burn flow, Verify later compares the identity the camera reports.
    WriteLogPair("writeSNResult:",
                 MaskedAnswer(LastLine(outcome.body), record.key, digest, record.uid));
    result = 0;
}

namespace production::test {
// The values are copied, so the caller's object may go away afterwards. A null pointer brings the
// built-in times back.
void SetChipClientBudgets(const qvcommon::HttpBudgets* budgets) {
    if (budgets != nullptr) {
        g_chipBudgets = *budgets;
    } else {
        g_chipBudgets.reset();
    }
}
}  // namespace production::test
