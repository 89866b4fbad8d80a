// RFCOMM TTYs (see rfcommtty.h).
#include "rfcommtty.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/rfcomm.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pcdev/bluetoothbackend.h"

namespace pcdev {
namespace {

// Binds a paired Bluetooth device to a kernel RFCOMM terminal and releases it again. Creating one
// checks the device address, opens a raw control socket, asks the device over SDP for its
// serial-port channel, then tries device numbers until the kernel accepts one. Releasing parses
// the number back out of the terminal name. No state is kept here between calls, so that name is
// the caller's only handle.
constexpr int kMaxRfcommDevices = 32;
constexpr std::uint8_t kDefaultChannel = 1;

// Six two-digit pairs and five colons make 17 characters; any other length returns before out is
// touched.
bool ToBdaddr(const std::string& text, bdaddr_t& out) {
    return text.size() == 17 && str2ba(text.c_str(), &out) == 0;
}

// The RFCOMM channel of the device's serial-port service, else 1.
std::uint8_t SerialPortChannel(const bdaddr_t& device) {
    bdaddr_t any{};
    sdp_session_t* session = sdp_connect(&any, &device, SDP_RETRY_IF_BUSY);
    if (session == nullptr) {
        return kDefaultChannel;
    }
    std::uint8_t channel = kDefaultChannel;
    uuid_t serial;
    sdp_uuid16_create(&serial, SERIAL_PORT_SVCLASS_ID);
    // SDP lists hold pointers, not copies, so serial and range must outlive the request.
    sdp_list_t* search = sdp_list_append(nullptr, &serial);
    uint32_t range = 0x0000ffff;
    sdp_list_t* attrs = sdp_list_append(nullptr, &range);
    sdp_list_t* records = nullptr;
    if (sdp_service_search_attr_req(session, search, SDP_ATTR_REQ_RANGE, attrs, &records) == 0) {
        for (sdp_list_t* r = records; r != nullptr; r = r->next) {
            auto* rec = static_cast<sdp_record_t*>(r->data);
            sdp_list_t* protos = nullptr;
            if (sdp_get_access_protos(rec, &protos) == 0) {
                int ch = sdp_get_proto_port(protos, RFCOMM_UUID);
                // RFCOMM channels run from 1 to 30. Other results keep the earlier value, and with
                // several usable records the last one wins.
                if (ch > 0 && ch <= 30) {
                    channel = static_cast<std::uint8_t>(ch);
                }
                // protos is a list of lists: free the inner ones before the outer.
                sdp_list_foreach(protos, reinterpret_cast<sdp_list_func_t>(sdp_list_free), nullptr);
                sdp_list_free(protos, nullptr);
            }
            sdp_record_free(rec);
        }
        sdp_list_free(records, nullptr);
    }
    sdp_list_free(search, nullptr);
    sdp_list_free(attrs, nullptr);
    sdp_close(session);
    return channel;
}

int RfcommControlSocket() {
    return ::socket(AF_BLUETOOTH, SOCK_RAW | SOCK_CLOEXEC, BTPROTO_RFCOMM);
}

}  // namespace

int CreateRfcommTty(const std::string& radioAddress, const std::string& deviceAddress,
                    std::string& tty) {
    tty.clear();
    rfcomm_dev_req req{};
    if (!ToBdaddr(deviceAddress, req.dst)) {
        return EINVAL;
    }
    ToBdaddr(radioAddress, req.src);  // any radio when unknown
    int ctl = RfcommControlSocket();
    if (ctl < 0) {
        return errno == EPERM || errno == EACCES ? kBtNeedCapability : kBtNoRfcomm;
    }
    req.channel = SerialPortChannel(req.dst);
    // Bound, not connected: the link comes up when the port is opened (the
    // kernel refuses to reuse a link of a socket that never connected). The
    // tool releases the TTY when it removes the module.
    req.flags = 0;
    int err = EBUSY;
    // With 0 and 1 taken, both tries report the number in use, 2 succeeds and tty becomes
    // "rfcomm2". Any other error ends the search, and if all 32 are taken the last errno is
    // returned.
    for (int id = 0; id < kMaxRfcommDevices; ++id) {
        req.dev_id = static_cast<int16_t>(id);
        int r = ::ioctl(ctl, RFCOMMCREATEDEV, &req);
        if (r >= 0) {
            tty = "rfcomm" + std::to_string(r);
            err = 0;
            break;
        }
        // Saved at once, since the close below may overwrite errno.
        err = errno;
        if (err != EADDRINUSE && err != EBUSY) {
            break;
        }
    }
    ::close(ctl);
    if (err == EPERM || err == EACCES) {
        return kBtNeedCapability;
    }
    return err;
}

int ReleaseRfcommTty(const std::string& tty) {
    constexpr std::string_view kPrefix = "rfcomm";
    if (!tty.starts_with(kPrefix) || tty.size() == kPrefix.size()) {
        return EINVAL;
    }
    char* end = nullptr;
    long id = std::strtol(tty.c_str() + kPrefix.size(), &end, 10);
    // "rfcomm2x" stops at the x and "rfcomm32" is out of range; the bound also keeps the int16_t
    // cast lossless.
    if (*end != '\0' || id < 0 || id >= kMaxRfcommDevices) {
        return EINVAL;
    }
    int ctl = RfcommControlSocket();
    if (ctl < 0) {
        return errno;
    }
    rfcomm_dev_req req{};
    req.dev_id = static_cast<int16_t>(id);
    int err = ::ioctl(ctl, RFCOMMRELEASEDEV, &req) < 0 ? errno : 0;
    ::close(ctl);
    return err;
}

}  // namespace pcdev
