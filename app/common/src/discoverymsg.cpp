// The discovery datagrams (see common/discoverymsg.h).
#include "common/discoverymsg.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "common/ipv4addr.h"
#include "common/md5.h"

namespace {

// Builds the text datagrams that look for cameras and that change a camera's network settings. The
// search builders turn a client ID, and in two of them a sequence number, into a finished message;
// the 1.1 form also carries a checksum over its fixed JSON body. A setup command is made in two
// stages: BuildSetupBody turns the filled request fields into command lines, then
// BuildSetupCommand adds the headers, credentials and device ID. The caller's output string is
// written only when the result is kSetupBuilt.
std::string_view Field(const char* text, std::size_t width) {
    return std::string_view(text, strnlen(text, width));
}

// Takes the width from the array type, so a field filled to its last byte without a NUL is still
// read within its bounds.
template <std::size_t N>
std::string_view Field(const char (&text)[N]) {
    return Field(text, N);
}

// An empty field passes because it leaves that setting out of the command; the parsed number
// itself is not used.
bool IsIpField(std::string_view value) {
    std::uint32_t ip = 0;
    return value.empty() || ParseDottedIPv4(value, ip);
}

// The digest header puts these values between double quotes, so a quote inside one would end its
// parameter early.
bool IsDigestValue(std::string_view value) {
    return IsHeaderValueText(value) && value.find('"') == std::string_view::npos;
}

}  // namespace

// The ID has 32 characters: four fixed ones and 28 random letters. Each letter takes two draws,
// first its position and then its case, so position 2 gives 'C' or 'c'.
std::string MakeClientId(std::mt19937& random) {
    std::string id = "Vorn";
    std::uniform_int_distribution<int> letter(0, 25);
    std::uniform_int_distribution<int> parity(0, 1);
    for (int i = 0; i < 28; ++i) {
        const int draw = letter(random);
        id += static_cast<char>(parity(random) == 0 ? 'A' + draw : 'a' + draw);
    }
    return id;
}

// Hashes the sequence number together with the same JSON text that BuildSearchV11 sends, so a
// change to the body there must be made here too or the two no longer agree.
std::string SearchV11Checksum(int seq) {
    char hashed[128];
    std::snprintf(hashed, sizeof hashed, "++session++%d++content++{\"Ver\":\"1.1\"}++", seq);
    std::string hex = Md5HexString(std::string_view(hashed));
    for (char& c : hex) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex;
}

std::string BuildSearchV11(const std::string& clientId, int seq) {
    const std::string seqText = std::to_string(seq);
    // The length 13 counts {"Ver":"1.1"} alone, not the CR LF behind it. The sequence number
    // appears as CSeq and as X-Session-Id, and it is also the number that goes into the checksum.
    std::string m = "SEARCH * HDS/1.1\r\nCSeq:" + seqText + "\r\nClient-ID:" + clientId +
                    "\r\nAccept-Type:text/HDP\r\nContent-Length:13\r\nX-Content-Checksum:" +
                    SearchV11Checksum(seq) + "\r\nX-Session-Id:" + seqText +
                    "\r\n\r\n{\"Ver\":\"1.1\"}\r\n";
    return m;
}

std::string BuildSearchV10(const std::string& clientId, int seq) {
    return "SEARCH * HDS/1.0\r\nCSeq:" + std::to_string(seq) + "\r\nClient-ID:" + clientId +
           "\r\nAccept-Type:text/HDP\r\nContent-Length:0\r\n\r\n";
}

std::string BuildSearchDnvr(const std::string& clientId) {
    return "SEARCH * HDS/1.0\r\nCSeq:1\r\nClient-ID:" + clientId +
           "\r\nAccept-Type:text/HDP\r\nX-Search-Type:DNVR\r\nContent-Length:0\r\n\r\n";
}

int BuildSetupBody(const SModifyNetRequest& request, std::string& body) {
    const std::string_view ip = Field(request.szIpAddr);
    const std::string_view mask = Field(request.szNetmask);
    const std::string_view gateway = Field(request.szGateway);
    const std::string_view mac = Field(request.szMac);
    const std::string_view port = Field(request.szHttpPort);
    // These values become words of the camera's shell command line: only
    // the forms the command expects may pass.
    if (!IsIpField(ip) || !IsIpField(mask) || !IsIpField(gateway) ||
        (!mac.empty() && !IsMacAddressText(mac)) || (!port.empty() && !IsPortText(port))) {
        return kSetupRefused;
    }
    std::string text;
    if (!ip.empty() || !mask.empty() || !gateway.empty() || !mac.empty()) {
        text = "netconf set";
        const std::pair<const char*, std::string_view> options[] = {
            {" -ipaddr ", ip}, {" -netmask ", mask}, {" -gateway ", gateway}, {" -hwaddr ", mac}};
        for (const auto& [option, value] : options) {
            if (!value.empty()) {
                text += option;
                text += value;
            }
        }
    }
    if (!port.empty()) {
        text += "\r\nhttpport set -httpport ";
        text += port;
    }
    if (text.empty()) {
        return kSetupNothing;
    }
    if (text.size() > kSetupBodyMax) {
        return kSetupRefused;
    }
    body = std::move(text);
    return kSetupBuilt;
}

int BuildSetupCommand(SetupCommandKind kind, const SModifyNetRequest& request,
                      const SDigestFields& digest, std::string& message) {
    std::string body;
    const int rc = BuildSetupBody(request, body);
    if (rc != kSetupBuilt) {
        return rc;
    }
    const std::string_view deviceId = Field(request.szDeviceId);
    const std::string_view user = Field(request.szUser);
    const std::string_view password = Field(request.szPassword);
    // The command reaches every camera of the network by multicast; the
    // device ID alone says which one obeys, so a command without one could
    // move none or all of them.
    if (deviceId.empty() || !IsTokenText(deviceId) || !IsHeaderValueText(user) ||
        !IsHeaderValueText(password)) {
        return kSetupRefused;
    }
    std::string m = "CMD * HDS/1.0\r\nCSeq:0\r\nClient-ID:";
    m += kSetupClientId;
    m += "\r\nAccept-Type:text/HDP\r\n";
    // Soft adds this line and still takes the Basic branch below; only Digest sends its
    // credentials in the other form.
    if (kind == SetupCommandKind::Soft) {
        m += "X-Modify-Type: soft\r\n";
    }
    if (kind == SetupCommandKind::Digest) {
        if (!IsDigestValue(user) || !IsDigestValue(digest.realm) || !IsDigestValue(digest.nonce) ||
            !IsDigestValue(digest.response)) {
            return kSetupRefused;
        }
        m += "Authorization:Digest username=\"" + std::string(user) + "\",realm=\"" + digest.realm +
             "\",uri=\"" + kSetupDigestUriHost + "\",nonce=\"" + digest.nonce + "\",response=\"" +
             digest.response + "\",algorithm=\"MD5\"\r\n";
    } else {
        // The cameras read user and password in plain text, not Base64.
        m += "Authorization:Basic ";
        m += user;
        m += ":";
        m += password;
        m += "\r\n";
    }
    m += "Device-ID:";
    m += deviceId;
    // The length covers the command lines only; the closing CR LF is not counted.
    m += "\r\nContent-Length:" + std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n";
    message = std::move(m);
    return kSetupBuilt;
}
