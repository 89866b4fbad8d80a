// The telnet client (see common/telnetclient.h).
#include "common/telnetclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "common/logfile.h"
#include "common/netnsguard.h"
#include "pl/secrets.h"
#include "pl/time.h"

namespace {

constexpr int kReadRounds = 6;
constexpr int kReadsPerRound = 21;

// The root passwords in their order; empty when one is missing (the line
// names it, never a value).
std::vector<std::string> RootPasswords(int count) {
    static const char* const kNames[] = {"TelnetRootPassword1", "TelnetRootPassword2",
                                         "TelnetRootPassword3"};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::optional<std::string> value = pl::Secret(kNames[i]);
        if (!value || value->empty()) {
            WriteLog(std::string("telnet: the secret ") + kNames[i] +
                     " is missing from station-secrets.ini");
            return {};
        }
        out.push_back(std::move(*value));
    }
    return out;
}

int PollFor(int fd, short events, pl::DWORD waitMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int rc = poll(&p, 1, static_cast<int>(waitMs));
        if (rc < 0 && errno == EINTR) {
            continue;
        }
        return rc;
    }
}

}  // namespace

CTelnetClient::CTelnetClient(const char* address, int port, const TelnetLimits& limits)
    : m_limits(limits) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (address == nullptr || port <= 0 || port > 65535 ||
        inet_pton(AF_INET, address, &to.sin_addr) != 1) {
        return;
    }
    if (!NetNamespaceGuardAllowsAddress("telnet connect", address)) {
        return;
    }
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        return;
    }
    const int rc = connect(m_socket, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (rc != 0 && errno != EINPROGRESS) {
        Close();
        return;
    }
    if (rc != 0 && PollFor(m_socket, POLLOUT, m_limits.connectMs) <= 0) {
        Close();
        return;
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        Close();
        return;
    }
    m_bConnected = true;
}

CTelnetClient::~CTelnetClient() {
    Close();
}

void CTelnetClient::Close() {
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
    }
    m_bConnected = false;
}

int CTelnetClient::Send(const char* bytes, size_t count) {
    if (m_socket < 0) {
        return -1;
    }
    const ssize_t n = send(m_socket, bytes, count, MSG_NOSIGNAL);
    return static_cast<int>(n);
}

bool CTelnetClient::SendAll(const std::string& bytes) {
    if (m_socket < 0 && !bytes.empty()) {
        return false;
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = Send(bytes.data() + sent, bytes.size() - sent);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (PollFor(m_socket, POLLOUT, m_limits.receiveWaitMs) <= 0) {
                return false;
            }
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

int CTelnetClient::Receive(char* buffer, size_t capacity) {
    return ReceiveFor(buffer, capacity, m_limits.receiveWaitMs);
}

int CTelnetClient::ReceiveFor(char* buffer, size_t capacity, pl::DWORD waitMs) {
    if (buffer == nullptr || capacity == 0) {
        return -1;
    }
    buffer[0] = '\0';
    if (m_socket < 0) {
        return -1;
    }
    const int ready = PollFor(m_socket, POLLIN, waitMs);
    if (ready == 0) {
        return 0;
    }
    if (ready < 0) {
        Close();
        return -1;
    }
    // Read what has come, up to the buffer (the cameras' shells answer in
    // pieces of a few bytes); a readiness without data is retried in short
    // rounds before the receive gives up with 0.
    size_t got = 0;
    for (int round = 0; round < kReadRounds && got == 0; ++round) {
        if (round > 0) {
            pl::Sleep(m_limits.roundPauseMs);
        }
        for (int attempt = 0; attempt < kReadsPerRound && got + 1 < capacity; ++attempt) {
            const ssize_t n = recv(m_socket, buffer + got, capacity - 1 - got, MSG_DONTWAIT);
            if (n > 0) {
                got += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                break;
            }
            // The peer closed, or the socket failed: what came before still
            // counts; the next receive reports the loss.
            Close();
            if (got == 0) {
                return -1;
            }
            break;
        }
    }
    buffer[got] = '\0';
    return static_cast<int>(got);
}

CTelnetClient::DriveEnd CTelnetClient::Drive(TelnetDialog& dialog, pl::DWORD limitMs,
                                             pl::DWORD waitMs) {
    const pl::DWORD start = pl::GetTickCount();
    if (!SendAll(dialog.Start())) {
        Close();
        return DriveEnd::Lost;
    }
    char buffer[1024];
    while (!dialog.Done()) {
        const pl::DWORD elapsed = pl::GetTickCount() - start;
        if (elapsed >= limitMs) {
            return DriveEnd::TimedOut;
        }
        if (m_socket < 0) {
            m_bConnected = false;
            return DriveEnd::Lost;
        }
        const pl::DWORD left = limitMs - elapsed;
        const int n = ReceiveFor(buffer, sizeof buffer, waitMs < left ? waitMs : left);
        if (n < 0) {
            return DriveEnd::Lost;
        }
        std::string reply;
        dialog.Feed(std::string_view(buffer, static_cast<size_t>(n)), reply);
        if (!reply.empty() && !SendAll(reply)) {
            Close();
            return DriveEnd::Lost;
        }
    }
    return DriveEnd::Done;
}

int CTelnetClient::Login() {
    if (!m_bConnected) {
        return -1;
    }
    std::vector<std::string> passwords = RootPasswords(1);
    if (passwords.empty()) {
        return -1;
    }
    TelnetLoginDialog dialog(TelnetLoginDialog::Mode::Login, std::move(passwords));
    switch (Drive(dialog, m_limits.loginMs, m_limits.receiveWaitMs)) {
        case DriveEnd::Done:
            return 0;
        case DriveEnd::TimedOut:
            return 1;
        case DriveEnd::Lost:
            break;
    }
    return -1;
}

int CTelnetClient::ReadDeviceId(std::string& deviceId) {
    deviceId.clear();
    if (!m_bConnected) {
        return -1;
    }
    std::vector<std::string> passwords = RootPasswords(3);
    if (passwords.empty()) {
        return -1;
    }
    TelnetLoginDialog dialog(TelnetLoginDialog::Mode::ReadDeviceId, std::move(passwords));
    switch (Drive(dialog, m_limits.readIdMs, m_limits.readIdWaitMs)) {
        case DriveEnd::Done:
            deviceId = dialog.DeviceId();
            return 1;
        case DriveEnd::TimedOut:
            return dialog.AtPasswordStep() ? 4 : 2;
        case DriveEnd::Lost:
            break;
    }
    return -1;
}

int CTelnetClient::ReadSnConf(std::string& serial) {
    serial.clear();
    if (!m_bConnected) {
        return 0;
    }
    TelnetSnConfReadDialog dialog;
    if (Drive(dialog, m_limits.readSnConfMs, m_limits.receiveWaitMs) == DriveEnd::Done) {
        serial = dialog.Serial();
    }
    return static_cast<int>(serial.size());
}

int CTelnetClient::WriteSnConf(const char* serial) {
    TelnetSnConfWriteDialog dialog(serial != nullptr ? serial : "");
    if (!dialog.Accepted() || !m_bConnected) {
        return -1;
    }
    return Drive(dialog, m_limits.writeSnConfMs, m_limits.receiveWaitMs) == DriveEnd::Done ? 0 : -1;
}
