// The PC's own system actions (brisko/systemactions.h).
#include "brisko/systemactions.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "brisko/udisksformat.h"
#include "pl/codepage.h"
#include "pl/path.h"
#include "pl/process.h"
#include "pl/str.h"
#include "pl/thread.h"
#include "pl/volume.h"

namespace brisko {
namespace {

constexpr std::size_t kOutputBound = 4096;
// Bound of one Block.Format call: below the dialog's 120 s bound on the
// whole run, so a hung job is reported by its card, not by the bound.
constexpr unsigned kFormatTimeoutSeconds = 110;
// What a PC address change sets, in the order it is put back.
constexpr const char* kIpv4Properties[] = {"ipv4.method", "ipv4.addresses", "ipv4.gateway"};

// A label that mkfs.vfat and mkfs.exfat take as it is (11 and 15 bytes;
// letters, digits, blank, '-' and '_'); anything else formats without one.
std::string KeptLabel(const std::string& label, FileSystem fs) {
    const std::size_t max = fs == FileSystem::ExFat ? 15 : 11;
    if (label.empty() || label.size() > max) {
        return {};
    }
    for (unsigned char c : label) {
        if (!(std::isalnum(c) || c == ' ' || c == '-' || c == '_')) {
            return {};
        }
    }
    return label;
}

// The operator's line for a formatter result.
std::string FormatFailureText(const udisks::FormatResult& r) {
    const char* what = "格式化失败";
    switch (r.code) {
        case udisks::kNoService:
            what = "无法连接磁盘管理服务udisks2";
            break;
        case udisks::kUnknownDevice:
            what = "磁盘管理服务找不到该设备";
            break;
        case udisks::kUnmountFailed:
            what = "卸载磁盘失败";
            break;
        case udisks::kMountFailed:
            what = "格式化后重新挂载失败";
            break;
        default:
            break;
    }
    return r.detail.empty() ? std::string(what) : std::string(what) + "：" + r.detail;
}

// The mount folder is named after the card's label, which comes with the
// card. A folder that the path calls would read as another one is no card
// to work on: a backslash is a separator to them, so a label such as
// "..\..\etc" would lead every card file (and the format's Test.txt and
// check) out of the card.
bool IsNameableMountPath(const std::string& mountPath) {
    return pl::FromNativePath(pl::NativePath(mountPath)) == mountPath;
}

bool IsExecutable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

class SystemActions : public ISystemActions {
  public:
    explicit SystemActions(SystemActionsOptions options) : m_options(std::move(options)) {}

    std::vector<Card> ListCards() override {
        std::vector<Card> cards;
        if (m_options.listCards) {
            cards = m_options.listCards();
        } else {
            for (const pl::RemovableVolume& v : pl::ListRemovableVolumes()) {
                Card card{v.device, v.mountPath, pl::GetVolumeLabel(v.device)};
                if (MountFolderIsOnDevice(card)) {
                    cards.push_back(std::move(card));
                }
            }
        }
        std::erase_if(cards, [](const Card& card) { return !IsNameableMountPath(card.mountPath); });
        return cards;
    }

    std::string FileSystemName(const Card& card) override {
        return pl::GetVolumeFileSystem(card.device);
    }

    std::optional<std::uint64_t> FreeBytes(const Card& card) override {
        for (const Card& now : ListCards()) {
            if (now.device == card.device) {
                return pl::GetDiskFreeSpace(now.mountPath);
            }
        }
        return std::nullopt;
    }

    void StartFormat(const Card& card, FileSystem fs,
                     std::function<void(bool ok, std::string why)> done) override {
        // Refused before anything is asked of the system: only an inserted
        // card is formatted, never a system disk or a device named by hand.
        const Card* listed = nullptr;
        const std::vector<Card> cards = ListCards();
        for (const Card& now : cards) {
            if (now.device == card.device) {
                listed = &now;
                break;
            }
        }
        if (listed == nullptr) {
            done(false, "不是可移动磁盘，拒绝格式化");
            return;
        }
        // The operator confirmed a card by its mount folder (its label).
        // Device nodes are handed out again: another card put into the slot
        // while the question was open may hold the same node now.
        if (listed->mountPath != card.mountPath) {
            done(false, "磁盘已更换，拒绝格式化");
            return;
        }
        const std::string device = listed->device;
        const std::string label = KeptLabel(listed->label, fs);
        const std::string type = fs == FileSystem::ExFat ? "exfat" : "vfat";
        auto job = [device, type, label, done] {
            const udisks::FormatResult r =
                udisks::FormatBlockDevice(device, type, label, kFormatTimeoutSeconds);
            done(r.code == udisks::kFormatOk,
                 r.code == udisks::kFormatOk ? std::string() : FormatFailureText(r));
        };
        if (!pl::StartWorker("card format", job)) {
            done(false, "无法启动格式化线程");
        }
    }

    ActionResult SetPcAddress(const PcAddress& address, const PumpingWait& wait) override {
        if (!IsExecutable(m_options.nmcliPath)) {
            return {false,
                    pl::str::Format("找不到%s，无法修改本地IP", m_options.nmcliPath.c_str())};
        }
        std::string connection = address.connection;
        if (connection.empty()) {
            std::string out;
            // Unescaped: in its terse form nmcli puts a backslash before each
            // ':' and backslash of a name, which would then name no connection
            // (or another one).
            ActionResult r = RunNmcli(
                {"-e", "no", "-g", "GENERAL.CONNECTION", "device", "show", address.interfaceName},
                wait, &out);
            if (!r.ok) {
                return r;
            }
            // nmcli prints UTF-8, and the launch takes every argument as
            // CP936: the name goes back in the station's code page, and a
            // name that code page cannot hold is refused rather than sent
            // as the name of another (or no) connection.
            const std::string printed = pl::FirstLine(out);
            if (printed.empty()) {
                return {false,
                        pl::str::Format("网卡%s没有网络连接", address.interfaceName.c_str())};
            }
            connection = pl::cp::Convert(printed, pl::cp::UTF8, pl::cp::ACP);
            if (pl::cp::Convert(connection, pl::cp::ACP, pl::cp::UTF8) != printed) {
                return {false, pl::str::Format("网卡%s的网络连接名称含有GBK无法表示的字符",
                                               address.interfaceName.c_str())};
            }
        }
        // The connection's settings as they are, to put back when the new
        // ones cannot be brought up: "connection modify" stores them at
        // once, and a failed "up" would leave the PC with the new (or no)
        // address on the next start of the connection.
        std::vector<std::string> before;
        bool haveBefore = true;
        for (const char* property : kIpv4Properties) {
            std::string out;
            if (!RunNmcli({"-e", "no", "-g", property, "connection", "show", "id", connection},
                          wait, &out)
                     .ok) {
                haveBefore = false;
                break;
            }
            before.push_back(pl::FirstLine(out));
        }
        const std::string cidr = address.ip + "/" + std::to_string(address.prefix);
        // The name always after "id": a connection called "uuid", "path",
        // "ifname" or "--temporary" would otherwise be read as that word and
        // the next argument taken for the connection.
        bool modifyExited = false;
        ActionResult r =
            RunNmcli({"connection", "modify", "id", connection, "ipv4.method", "manual",
                      "ipv4.addresses", cidr, "ipv4.gateway", address.gateway},
                     wait, nullptr, &modifyExited);
        if (r.ok) {
            r = RunNmcli({"connection", "up", "id", connection}, wait, nullptr);
            if (r.ok) {
                return r;
            }
        } else if (modifyExited) {
            return r;  // refused: nothing was stored
        }
        if (!haveBefore) {
            r.why += "；无法恢复原网络设置";
            return r;
        }
        if (!RunNmcli({"connection", "modify", "id", connection, kIpv4Properties[0], before[0],
                       kIpv4Properties[1], before[1], kIpv4Properties[2], before[2]},
                      wait, nullptr)
                 .ok) {
            r.why += "；恢复原网络设置失败";
        } else if (!RunNmcli({"connection", "up", "id", connection}, wait, nullptr).ok) {
            r.why += "；已恢复原网络设置，但无法重新启用该连接";
        } else {
            r.why += "；已恢复原网络设置";
        }
        return r;
    }

    bool Open(std::string_view path) override {
        return m_options.open ? m_options.open(path) : false;
    }

  private:
    struct Run {
        std::mutex mu;
        bool done = false;
        pl::LaunchOutput output;
    };

    // `exited` (when given) tells whether nmcli ran to its end, so that a
    // refusal can be told from a run that was cut off.
    ActionResult RunNmcli(const std::vector<std::string>& args, const PumpingWait& wait,
                          std::string* out, bool* exited = nullptr) {
        if (exited != nullptr) {
            *exited = false;
        }
        auto run = std::make_shared<Run>();
        const pid_t pid = pl::LaunchCaptured(m_options.nmcliPath, args, kOutputBound,
                                             [run](const pl::LaunchOutput& o) {
                                                 std::lock_guard<std::mutex> lock(run->mu);
                                                 run->output = o;
                                                 run->done = true;
                                             });
        if (pid < 0) {
            if (exited != nullptr) {
                *exited = true;  // nothing ran, nothing changed
            }
            return {false, pl::str::Format("无法启动%s", m_options.nmcliPath.c_str())};
        }
        const auto finished = [run] {
            std::lock_guard<std::mutex> lock(run->mu);
            return run->done;
        };
        if (!wait(finished, m_options.nmcliTimeoutMs)) {
            ::kill(pid, SIGKILL);
            return {false, "nmcli 超时未完成"};
        }
        std::lock_guard<std::mutex> lock(run->mu);
        const int status = run->output.status;
        if (exited != nullptr) {
            *exited = WIFEXITED(status);
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            if (out != nullptr) {
                *out = run->output.out;
            }
            return {true, {}};
        }
        // nmcli words its errors in UTF-8; the log shows CP936.
        std::string why =
            pl::cp::Convert(pl::FirstLine(run->output.err), pl::cp::UTF8, pl::cp::ACP);
        if (why.empty()) {
            why = WIFEXITED(status) ? pl::str::Format("nmcli 退出码 %d", WEXITSTATUS(status))
                                    : std::string("nmcli 异常结束");
        }
        return {false, why};
    }

    SystemActionsOptions m_options;
};

}  // namespace

std::shared_ptr<ISystemActions> MakeSystemActions(SystemActionsOptions options) {
    return std::make_shared<SystemActions>(std::move(options));
}

bool MountFolderIsOnDevice(const Card& card) {
    struct stat device {};
    struct stat folder {};
    return !card.mountPath.empty() && ::stat(card.device.c_str(), &device) == 0 &&
           S_ISBLK(device.st_mode) &&
           ::stat(pl::NativePath(card.mountPath).c_str(), &folder) == 0 &&
           S_ISDIR(folder.st_mode) && folder.st_dev == device.st_rdev;
}

int NetmaskPrefix(std::string_view netmask) {
    // Four numbers as sscanf "%u.%u.%u.%u" reads them (blanks and a sign
    // before each, nothing after the last), each within 0..255: sscanf
    // itself wraps a number beyond unsigned, so that "4294967551" would pass
    // as 255.
    std::uint32_t mask = 0;
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= netmask.size() || netmask[i] != '.') {
                return -1;
            }
            ++i;
        }
        pl::str::ScannedNumber value;
        if (!pl::str::ScanNumber(netmask, i, 10, 255, value) || value.beyond ||
            (value.negative && value.value != 0)) {
            return -1;
        }
        mask = (mask << 8) | static_cast<std::uint32_t>(value.value);
    }
    if (i != netmask.size()) {
        return -1;
    }
    const std::uint32_t inverted = ~mask;
    if ((inverted & (inverted + 1)) != 0) {
        return -1;  // not contiguous
    }
    if (mask == 0) {
        return -1;
    }
    int prefix = 0;
    for (std::uint32_t m = mask; (m & 0x80000000u) != 0; m <<= 1) {
        ++prefix;
    }
    return prefix;
}

}  // namespace brisko
