// The UID allocation and its decoding (see production/uidfetch.h).
#include "production/uidfetch.h"

#include <cjson/cJSON.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "../uidkey/uidkey_api.h"
#include "common/base64.h"
#include "common/logfile.h"
#include "pl/file.h"
#include "pl/module.h"
#include "pl/path.h"
#include "pl/str.h"
#include "production/factory.h"
#include "production/macwrite.h"
#include "production/productionsession.h"
#include "production/uploadfields.h"

namespace {

constexpr size_t kKeyFileRead = 512;
constexpr size_t kBlockSize = 512;
constexpr size_t kDecodeSwitchLength = 32;  // longer UIDs are tokens

using JsonPtr = std::unique_ptr<cJSON, void (*)(cJSON*)>;

// A text member no longer than `limit`; false with `problem` set otherwise.
bool ReadText(const cJSON* data, const char* name, size_t limit, std::string& out,
              std::string& problem) {
    // cJSON returns null for an absent member, and cJSON_IsString is false for null, so a missing
    // member and one of the wrong type give the same message.
    const cJSON* item = cJSON_GetObjectItem(data, name);
    if (!cJSON_IsString(item)) {
        problem = pl::str::Format("三码数据缺少%s", name);
        return false;
    }
    const std::string_view value = item->valuestring;
    // Counted in bytes; a value of exactly `limit` bytes still passes.
    if (value.size() > limit) {
        problem = pl::str::Format("三码数据%s过长(%d)", name, static_cast<int>(value.size()));
        return false;
    }
    out = value;
    return true;
}

bool ReadNumber(const cJSON* data, const char* name, int32_t& out, std::string& problem) {
    const cJSON* item = cJSON_GetObjectItem(data, name);
    if (!cJSON_IsNumber(item)) {
        problem = pl::str::Format("三码数据缺少%s", name);
        return false;
    }
    // cJSON's valueint is the number cut to an int: 3.7 would arrive as 3.
    out = item->valueint;
    return true;
}

// The text is read into a local first, so `out` changes only once the address has passed both the
// length check and IsBareMac. The reply carries it without separators; the colons are added here.
bool ReadMac(const cJSON* data, const char* name, std::string& out, std::string& problem) {
    std::string bare;
    if (!ReadText(data, name, UidAllocation::kMacMax, bare, problem)) {
        return false;
    }
    if (!IsBareMac(bare)) {
        problem = pl::str::Format("三码数据%s无效", name);
        return false;
    }
    out = FormatMacColons(bare);
    return true;
}

// The first 512 bytes of the key file; false (logged) when it cannot be read.
bool ReadKeyFile(std::string& pem) {
    const std::string path = pl::GetModuleDir() + "/" + kUidPublicKeyFile;
    std::FILE* file = std::fopen(pl::NativePath(path).c_str(), "rb");
    if (file == nullptr) {
        WriteLogPair("open formal_pub.pem", GetSystemErrorText(errno));
        return false;
    }
    pem.assign(kKeyFileRead, '\0');
    // The buffer is made full size for the read, then cut to the bytes that really arrived, so a
    // shorter key file leaves no padding behind.
    const size_t n = std::fread(pem.data(), 1, kKeyFileRead, file);
    std::fclose(file);
    pem.resize(n);
    return true;
}

}  // namespace

std::string GetSystemErrorText(int code) {
    return pl::FileError(pl::FileError::CauseFromErrno(code), code, {}).CauseText();
}

// Turns any non-zero flag into exactly 1, as these numbers go into the server query as they are.
// The device code is requested when either of its two flags is set.
UidRequestFlags UidFlagsFor(const BurnFlags& flags) {
    UidRequestFlags f;
    f.mac = flags.bBurnWireMAC != 0 ? 1 : 0;
    f.wmac = flags.bBurnWirelessMAC != 0 ? 1 : 0;
    f.deviceCode = flags.bDeviceCode != 0 || flags.bBurnRTMPSN != 0 ? 1 : 0;
    return f;
}

// Returns 1 or -1, with the first fault found in `problem`. Members are written as they are read,
// so after -1 `out` may be partly filled. Members whose flag is 0 are neither required nor
// touched.
int ReadUidAllocation(std::string_view reply, const UidRequestFlags& flags, UidAllocation& out,
                      std::string& problem) {
    // Takes the length because a string_view need not end in NUL. Broken JSON gives a null root,
    // which the lookup below passes on as a missing "data", so it needs no check of its own.
    JsonPtr root(cJSON_ParseWithLength(reply.data(), reply.size()), cJSON_Delete);
    const cJSON* data = cJSON_GetObjectItem(root.get(), "data");
    if (!cJSON_IsObject(data)) {
        problem = "PullSN解析异常,JSON";
        return -1;
    }
    if (!ReadText(data, "uid", UidAllocation::kUidMax, out.uid, problem) ||
        !ReadNumber(data, "uid_number", out.uid_number, problem)) {
        return -1;
    }
    if (flags.mac != 0 && (!ReadMac(data, "mac", out.mac, problem) ||
                           !ReadNumber(data, "mac_number", out.mac_number, problem))) {
        return -1;
    }
    if (flags.wmac != 0 && (!ReadMac(data, "wmac", out.wmac, problem) ||
                            !ReadNumber(data, "wmac_number", out.wmac_number, problem))) {
        return -1;
    }
    if (flags.deviceCode != 0 &&
        (!ReadText(data, "deviceCode", UidAllocation::kDeviceCodeMax, out.deviceCode, problem) ||
         !ReadNumber(data, "deviceCode_number", out.deviceCode_number, problem))) {
        return -1;
    }
    return 1;
}

// Reads the key file, loads the module, decodes the base64 and lets the module recover the text.
// Each failure is logged, leaves `uid` empty and returns -1.
int DecodeUidWithPublicKey(std::string_view token, std::string& uid) {
    uid.clear();
    if (token.size() > kUidTokenMax) {
        WriteLogPairInt("UID密文过长", static_cast<int32_t>(token.size()));
        return -1;
    }
    std::string pem;
    if (!ReadKeyFile(pem)) {
        return -1;
    }
    std::string error;
    std::unique_ptr<pl::Library> module = pl::Library::Load(QV_UIDKEY_MODULE, &error);
    // A module that did not load and one without the symbol both end as a null function, so one
    // test covers them. `module` stays in scope past the call to `recover`.
    const auto recover =
        module ? module->GetProc<QvUidKeyRecoverFn>(QV_UIDKEY_SYMBOL) : QvUidKeyRecoverFn{};
    if (recover == nullptr) {
        WriteLogPair("UID解密模块加载失败", error);
        return -1;
    }
    unsigned char block[kBlockSize] = {};
    const std::string text(token);
    const int blockLength = Base64Decode(text.c_str(), block, sizeof block);
    // Zero is refused as well as a negative result, so the module is not handed an empty block.
    if (blockLength <= 0) {
        WriteLogPairText("UID密文无效", "");
        return -1;
    }
    unsigned char plain[kBlockSize] = {};
    const int n = recover(pem.data(), static_cast<int>(pem.size()), block, blockLength, plain,
                          static_cast<int>(sizeof plain));
    // A key that could not be read has its own log line, so this is tested before the general
    // failure below.
    if (n == kUidKeyNoKey) {
        WriteLogPairText("PEM_read_bio_RSA_PUBKEY", "");
        return -1;
    }
    if (n < 0) {
        WriteLogPairText("UID解密失败", "");
        return -1;
    }
    // The recovered bytes as text: up to the first NUL.
    const std::string_view recovered(reinterpret_cast<const char*>(plain), static_cast<size_t>(n));
    uid.assign(recovered.substr(0, recovered.find('\0')));
    // This is the number of recovered bytes, which is larger than uid.size() when a NUL cut the
    // text short.
    return n;
}

// Returns -1 when no attempt was answered, otherwise the result of ReadUidAllocation. The flags
// that built the request also decide which members the reply must hold.
int GetUidFromServer(ProductionSession& s, std::string_view sn, UidAllocation& out,
                     BurnFlags flags) {
    const UidRequestFlags f = UidFlagsFor(flags);
    const std::string path = FactoryQuery(kGetUidPath)
                                 .Add("customer_id", s.upload.customerId)
                                 .Add("user_id", s.fields.userId)
                                 .Add("positions_id", s.fields.stationId)
                                 .Add("sn", sn)
                                 .Add("product_type", 1)
                                 .Add("mac_flag", f.mac)
                                 .Add("wmac_flag", f.wmac)
                                 .Add("deviceCode_flag", f.deviceCode)
                                 .Text();
    std::string reply;
    bool answered = false;
    // At most three attempts, one straight after the other; only a result of 200 ends the loop
    // early. Each failed one is logged with its code.
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        const int result = ServerGet(s, path, reply);
        answered = result == 200;
        if (!answered) {
            WriteLogPairInt("请求三码失败 ErrCode", result);
        }
    }
    if (!answered) {
        return -1;
    }
    std::string problem;
    const int result = ReadUidAllocation(reply, f, out, problem);
    if (result != 1) {
        WriteChannelLog(s.fields.windowIndex, problem.c_str());
    }
    // Decoding needs the server setting and a UID of more than 32 bytes: one of 32 is kept as
    // plain text, one of 33 is decoded.
    if (s.upload.server.bDecodeUid != 0 && out.uid.size() > kDecodeSwitchLength) {
        std::string decoded;
        DecodeUidWithPublicKey(out.uid, decoded);
        out.uid = std::move(decoded);
    }
    return result;
}
