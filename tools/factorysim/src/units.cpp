// The production units of the simulated factory server (see
// factorysim/server.h).
#include <cjson/cJSON.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "factorysim/server.h"

namespace factorysim {

namespace {

// Answers queries about the units registered with AddUnit and keeps the ICCID uploads it receives.
// AnswerUnit picks the answer by path and by the sn parameter, builds a cJSON data object and
// hands it to Ack, which wraps it and passes it on to Print; ownership goes along, so Print frees
// the whole tree. mutex_ guards units_, uidKey_ and iccidUploads_. SignToken reports failure as an
// empty string, which SetUidSigningKey uses to refuse a key.
std::string Print(cJSON* root) {
    char* printed = cJSON_PrintUnformatted(root);
    std::string text = printed != nullptr ? printed : "";
    cJSON_free(printed);
    cJSON_Delete(root);
    return text;
}

// Takes ownership of data, which is freed with root, so the caller must not delete it. A null data
// leaves the member out: Ack("530", nullptr) gives {"ack":"530"}.
std::string Ack(const char* ack, cJSON* data) {
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "ack", ack);
    if (data != nullptr) {
        cJSON_AddItemToObject(root, "data", data);
    }
    return Print(root);
}

// Expects bare digits, since separators already present would be counted as characters. "A1B2C3"
// becomes "A1:B2:C3".
std::string Colons(const std::string& bare) {
    std::string out;
    for (size_t i = 0; i < bare.size(); ++i) {
        if (i > 0 && i % 2 == 0) {
            out += ':';
        }
        out += bare[i];
    }
    return out;
}

// PKCS#1 v1.5 signature (block type 1) of the bytes themselves, Base64.
std::string SignToken(const std::string& pem, const std::string& text) {
    // The BIO reads pem in place without copying it, so pem must outlive it.
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
        EVP_PKEY_free);
    if (!key) {
        return {};
    }
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> ctx(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                               EVP_PKEY_CTX_free);
    size_t length = 0;
    // With no digest set, the padding goes round the text itself, which must be at least 11 bytes
    // shorter than the modulus: 245 bytes at most for a 2048-bit key. The call with a null output
    // only asks for the buffer size.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &length,
                      reinterpret_cast<const unsigned char*>(text.data()), text.size()) <= 0) {
        return {};
    }
    std::string signature(length, '\0');
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                      reinterpret_cast<const unsigned char*>(text.data()), text.size()) <= 0) {
        return {};
    }
    signature.resize(length);
    // EVP_EncodeBlock also writes a closing NUL, hence the extra 1. A 256-byte signature needs 4 *
    // 86 + 1 = 345 characters; the call returns 344 and the resize drops the NUL.
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                  reinterpret_cast<const unsigned char*>(signature.data()),
                                  static_cast<int>(length));
    base64.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return base64;
}

}  // namespace

void Server::AddUnit(Unit unit) {
    std::lock_guard<std::mutex> lock(mutex_);
    units_.push_back(std::move(unit));
}

bool Server::SetUidSigningKey(const std::string& pem) {
    // A trial signature proves that the key can sign before it is stored; on failure the earlier
    // key stays. It runs before the lock is taken, so requests don't wait for it.
    if (SignToken(pem, "probe").empty()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    uidKey_ = pem;
    return true;
}

std::vector<Record> Server::IccidUploads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return iccidUploads_;
}

// Called with mutex_ held.
bool Server::AnswerUnit(const std::string& path, const camsim::Request& request,
                        camsim::Reply& reply) {
    // False leaves reply untouched and tells the caller that the request was not handled here.
    // Without units this holds for uploads too, which are then not recorded.
    if (units_.empty()) {
        return false;
    }
    Record record{request.method, path, DecodeQuery(request.target)};
    if (path == "OldProductionApi/uploadIccidDeviceId") {
        // Uploads are accepted without looking up a unit. Moving the record is fine because this
        // branch returns before reading it again.
        iccidUploads_.push_back(std::move(record));
        reply = camsim::Reply::Json(Ack("200", cJSON_CreateObject()));
        return true;
    }
    const bool known = path == "ProductionApi/getProductModelBySn" ||
                       path == "ProductionApi/getProcess" || path == "ProductionApi/getUid" ||
                       path == "ProductionApi/getUidBySn";
    if (!known) {
        return false;
    }
    const std::string sn = record.Value("sn");
    const Unit* unit = nullptr;
    // The loop runs to the end, so among units with the same sn the one added last wins.
    for (const Unit& u : units_) {
        if (u.sn == sn) {
            unit = &u;
        }
    }
    if (unit == nullptr) {
        reply = camsim::Reply::Json(Ack("530", nullptr));
        return true;
    }
    // Created only after the early returns, so none of them has to free it.
    cJSON* data = cJSON_CreateObject();
    if (path == "ProductionApi/getProductModelBySn") {
        cJSON_AddStringToObject(data, "productModel", unit->productModel.c_str());
    } else if (path == "ProductionApi/getProcess") {
        for (const auto& [name, value] : unit->process) {
            cJSON_AddStringToObject(data, name.c_str(), value.c_str());
        }
    } else if (path == "ProductionApi/getUid") {
        const std::string uid = unit->uidAsToken ? SignToken(uidKey_, unit->uid) : unit->uid;
        cJSON_AddStringToObject(data, "uid", uid.c_str());
        cJSON_AddNumberToObject(data, "uid_number", 1);
        // The optional values are sent only when their flag is exactly "1".
        if (record.Value("mac_flag") == "1") {
            cJSON_AddStringToObject(data, "mac", unit->mac.c_str());
            cJSON_AddNumberToObject(data, "mac_number", 1);
        }
        if (record.Value("wmac_flag") == "1") {
            cJSON_AddStringToObject(data, "wmac", unit->wmac.c_str());
            cJSON_AddNumberToObject(data, "wmac_number", 1);
        }
        if (record.Value("deviceCode_flag") == "1") {
            cJSON_AddStringToObject(data, "deviceCode", unit->deviceCode.c_str());
            cJSON_AddNumberToObject(data, "deviceCode_number", 1);
        }
    } else {
        // Only getUidBySn is left here. It sends the plain uid even when uidAsToken is set, and
        // names the wireless address w_mac, not wmac.
        cJSON_AddStringToObject(data, "uid", unit->uid.c_str());
        cJSON_AddStringToObject(data, "mac", Colons(unit->mac).c_str());
        cJSON_AddStringToObject(data, "w_mac", unit->wmac.c_str());
        cJSON_AddStringToObject(data, "deviceCode", unit->deviceCode.c_str());
    }
    reply = camsim::Reply::Json(Ack("200", data));
    return true;
}

}  // namespace factorysim
