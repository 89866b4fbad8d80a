// The stream loop of a preview window (see stream/streamloop.h).
#include "stream/streamloop.h"

#include <unistd.h>

#include "common/logfile.h"
#include "common/videostate.h"
#include "pl/time.h"
#include "stream/bytesource.h"
#include "stream/keyframe.h"
#include "stream/packet.h"
#include "stream/receiveexact.h"
#include "stream/streamrequest.h"
#include "stream/streamsocket.h"

namespace qvstream {

CStreamLoop::CStreamLoop(int channel, StreamFlags& flags, IStreamHost& host, uint8_t* buffer)
    : channel_(channel), flags_(flags), host_(host), buffer_(buffer) {}

// Waits on the camera's socket (time-outs of the mode) and on pl::Sleep
// pauses; told to stop by the loop flag, with the socket shut down by the
// stopping thread; touches the window only through the host.
void CStreamLoop::Run() {
    std::string address;
    std::string port;
    if (!host_.ReadTarget(address, port)) {
        flags_.request.store(0);
        flags_.ended.store(1);
        return;
    }
    flags_.ended.store(0);
    while (flags_.loop.load() != 0) {
        if (!host_.ReadTarget(address, port)) {
            pl::Sleep(kNoAddressPauseMs);
            continue;
        }
        flags_.request.store(0);
        int fd = OpenStreamSocket(address, port, host_.QuickDisconnect());
        if (fd == kNoSocket) {
            pl::Sleep(kNoSocketPauseMs);
            continue;
        }
        if (fd == kNotConnected) {
            pl::Sleep(kConnectFailPauseMs);
            flags_.up.store(0);
            continue;
        }
        host_.RegisterSocket(fd);
        ServeConnection(fd);
        host_.RegisterSocket(-1);
        close(fd);
        pl::Sleep(kClosedPauseMs);
        WriteChannelLog(channel_, "closesocket for stream...");
    }
    // A stop that came while a payload was read or handed on leaves the
    // request of the closed connection set; no request outlives the thread.
    flags_.request.store(0);
    flags_.ended.store(1);
    WriteChannelLog(channel_, "video player thread exit!!! 已结束 音视频流请求线程");
}

void CStreamLoop::ServeConnection(int fd) {
    SocketByteSource socket(fd);
    bool subStream = host_.IsSubStream();
    int32_t codec = flags_.videoCodec.load();
    if (SendStreamRequest(socket, subStream ? 1 : 0) != 0 ||
        ReadStreamReplyHead(socket, codec) != 0) {
        flags_.request.store(0);
        WriteChannelLog(channel_, "request fail, 请求视频流数据失败");
        flags_.up.store(0);
        return;
    }
    flags_.videoCodec.store(codec);
    std::string address;
    std::string port;
    std::string user;
    std::string password;
    host_.ReadTarget(address, port);
    host_.ReadCredentials(user, password);
    // The result does not matter: a camera that ignores the request still
    // streams, with the picture starting at its next key frame.
    RequestKeyFrame(subStream ? kSubKeyFrameStream : kMainKeyFrameStream, address, port, user,
                    password, &flags_.loop);
    flags_.request.store(1);
    ReadPackets(socket);
}

void CStreamLoop::ReadPackets(IByteSource& socket) {
    bool reloadPosted = false;
    while (flags_.loop.load() != 0) {
        uint8_t head[kPacketHeadSize];
        if (ReceiveExact(socket, head, sizeof head, flags_.loop) != 0) {
            WriteChannelLog(channel_, "接收RTSP数据失败 ip");
            flags_.request.store(0);
            flags_.up.store(0);
            host_.PostRefresh();
            return;
        }
        flags_.up.store(1);
        PacketHead packet = ParsePacketHead(head);
        if (!packet.Accepted()) {
            host_.PostRefresh();
            return;
        }
        if (packet.payloadSize == 0) {
            continue;
        }
        size_t length = static_cast<size_t>(packet.payloadSize);
        if (ReceiveExact(socket, buffer_, length, flags_.loop) != 0) {
            WriteChannelLog(channel_, "ReceiveData Frame Fail");
            flags_.up.store(0);
            host_.PostRefresh();
            return;
        }
        int type = packet.payloadType;
        if (type == kPayloadMetadata && CountMetadataEvents(buffer_, length) > 0) {
            host_.OnPirTriggered();
        }
        if (type == kPayloadH264 && IsH264ParameterSet(buffer_, length)) {
            host_.OnParameterSet(type, buffer_, length);
        }
        if (type == kPayloadH265 && flags_.videoCodec.load() == 1 &&
            IsH265KeyUnit(buffer_, length) != 0) {
            host_.OnParameterSet(type, buffer_, length);
        }
        host_.DispatchPayload(type, buffer_, length);
        if (!reloadPosted && GetBrightArea().left != 0) {
            reloadPosted = host_.PostReloadNotice();
        }
    }
}

}  // namespace qvstream
