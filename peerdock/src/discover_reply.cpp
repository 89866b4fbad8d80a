// discover_reply.cpp - see discover_reply.h.
#include "discover_reply.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pd_alloc.h"
#include "pd_log.h"
#include "pd_xml.h"
#include "soup_text.h"

namespace {

constexpr const char* kVersion = "0.6.4";

// Appends a formatted piece within the reply's bound (a piece that does not
// fit is cut, never written past the end).
class Reply {
  public:
    Reply(char* out, size_t size) : out_(out), size_(size) { out_[0] = '\0'; }
    void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (len_ + 1 >= size_) {
            return;
        }
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(out_ + len_, size_ - len_, format, args);
        va_end(args);
        if (n > 0) {
            len_ +=
                static_cast<size_t>(n) < size_ - len_ ? static_cast<size_t>(n) : size_ - len_ - 1;
        }
    }
    int length() const { return static_cast<int>(len_); }

  private:
    char* out_;
    size_t size_;
    size_t len_ = 0;
};

// The first occurrence of taviid in the serial number ends it.
bool Matches(const char* serial, const char* taviid) {
    const char* at = std::strstr(serial, taviid);
    return at != nullptr && at + std::strlen(taviid) == serial + std::strlen(serial);
}

const char* Flag(bool on) {
    return on ? "true" : "false";
}

// The snapshot's texts as attribute values: the cloud sent the ID and the
// host wrote the others, and a quote or ampersand in them must not end the
// value or break the answer. Each entity is at most six characters.
struct EscapedTexts {
    explicit EscapedTexts(const DiscoverSnapshot& state) {
        SoupXmlEscape(state.cloud_id, cloud_id, sizeof(cloud_id));
        SoupXmlEscape(state.hw_version, hw_version, sizeof(hw_version));
        SoupXmlEscape(state.vendor, vendor, sizeof(vendor));
    }
    char cloud_id[6 * sizeof(DiscoverSnapshot::cloud_id)];
    char hw_version[6 * sizeof(DiscoverSnapshot::hw_version)];
    char vendor[6 * sizeof(DiscoverSnapshot::vendor)];
};

int Answer(const PdXmlParser* xml, const void* root, const DiscoverSnapshot& state, Reply* reply) {
    const EscapedTexts text(state);
    const char* error = xml->error(root);
    if (error != nullptr && error[0] != '\0') {
        reply->Append(
            "<SOUP version=\"1.1\">\n\t<Discover taviid=\"%s\" error_msg=\"invalid discover msg\" "
            "/>\n</SOUP>",
            text.cloud_id);
        return reply->length();
    }
    // No child, another first child, or no taviid: nothing to answer (and
    // nothing that is not there is read).
    const void* discover = xml->child(root);
    if (discover == nullptr) {
        return 0;
    }
    const char* name = xml->name(discover);
    if (name == nullptr || std::strcmp(name, "Discover") != 0) {
        return 0;
    }
    // A device's own answer (it carries ch, or error_msg) is no request:
    // answering it would let one datagram with a forged sender bounce
    // between two devices, or a device and an echo service, for ever.
    if (xml->attr(discover, "ch") != nullptr || xml->attr(discover, "error_msg") != nullptr) {
        return 0;
    }
    const char* taviid = xml->attr(discover, "taviid");
    if (taviid == nullptr || (taviid[0] != '\0' && !Matches(state.serial, taviid))) {
        return 0;
    }
    reply->Append(
        "<SOUP version=\"1.1\">\n\t<Discover taviid=\"%s\" ch=\"%d\" version=\"%s+%s\" "
        "vendor=\"%s\" ",
        text.cloud_id, state.channels, text.hw_version, kVersion, text.vendor);
    if (xml->attr(discover, "remote_playback") != nullptr) {
        reply->Append("remote_playback=\"%s\" ", Flag(state.remote_playback));
    }
    if (xml->attr(discover, "remote_setup") != nullptr) {
        reply->Append("remote_setup=\"%s\" ", Flag(state.remote_setup));
    }
    reply->Append(
        ">\n\t\t<transfer name=\"%s\" version=\"%s\" port=\"%u\" />\n\t\t<transfer name=\"%s\" "
        "version=\"%s\" port=\"%u\" />\n",
        "udx", "1.0", static_cast<unsigned>(state.udx_port), "ltcp", "1.0",
        static_cast<unsigned>(state.ltcp_port));
    reply->Append("\t</Discover>\n</SOUP>");
    return reply->length();
}

}  // namespace

int DiscoverReply(const void* request, size_t len, const DiscoverSnapshot& state, char* out,
                  size_t size) {
    const PdXmlParser* xml = PdXmlActiveParser();
    if ((request == nullptr && len > 0) || out == nullptr || size == 0 || xml == nullptr) {
        return -1;
    }
    // The parser works in place on a terminated copy.
    auto* copy = static_cast<char*>(PdMalloc(len + 1));
    if (copy == nullptr) {
        PD_LOGE("ZeP2P do_discover_response err: no memory!");
        return -1;
    }
    if (len > 0) {
        std::memcpy(copy, request, len);
    }
    copy[len] = '\0';
    void* root = xml->parse(copy, len);
    int n = -1;
    if (root != nullptr) {
        Reply reply(out, size);
        n = Answer(xml, root, state, &reply);
        xml->free(root);
    } else {
        PD_LOGE("ZeP2P do_discover_response err: no memory!");
    }
    PdFree(copy);
    return n;
}
