// lab_row.cpp - see lab_row.h.
#include "lab_row.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace p2plab {

namespace {

using Clock = std::chrono::steady_clock;

// Plays one lab row from start to end: builds the NATs, starts the cloud, relay and STUN servers,
// logs a device in, lets a client reach it, and stops the device. The programs are judged by their
// exit statuses, their output files and the device's record file, so the texts searched for here
// must match what those programs print. Each step adds its findings to the RowResult through
// Check; a missing server or login ends the row early, while a check that fails later still lets
// the device be stopped and checked.
constexpr const char* kCloudId = "LABCLOUD1";
constexpr const char* kUser = "admin";
// A password of the lab's own, handed over in the environment only.
constexpr const char* kPassword = "lab-secret-7";
// Below the 15000 ms the client itself allows, so a session that works but took longer than 12 s
// fails its check.
constexpr int kSessionLimitMs = 12000;
constexpr int kCloseLimitMs = 7000;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Searches from position `from` onwards: "<nettype>3</nettype>" gives "3". A missing tag looks the
// same as an empty element.
std::string Field(const std::string& text, const std::string& tag, size_t from = 0) {
    std::string open = "<" + tag + ">";
    size_t start = text.find(open, from);
    if (start == std::string::npos) {
        return "";
    }
    start += open.size();
    size_t end = text.find("</" + tag + ">", start);
    return end == std::string::npos ? "" : text.substr(start, end - start);
}

// The text after "key" up to the end of its line, "" when absent.
std::string After(const std::string& text, const std::string& key) {
    size_t at = text.find(key);
    if (at == std::string::npos) {
        return "";
    }
    at += key.size();
    return text.substr(at, text.find('\n', at) - at);
}

std::string Tail(const std::string& text, size_t lines = 12) {
    size_t at = text.size();
    // Goes round lines + 1 times because the first newline found is normally the one that ends the
    // text: with lines = 2, "a\nb\nc\n" steps through positions 5, 3 and 1 and leaves "b\nc\n".
    for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) {
        at = text.rfind('\n', at - 1);
    }
    return at == std::string::npos ? text : text.substr(at + 1);
}

// Holds the state of one row while Run goes through it. The programs and options are kept by
// reference and the result by pointer, so all three must outlive the Row, as they do in RunRow.
class Row {
  public:
    Row(const LabPrograms& programs, const RowOptions& options, RowResult* result)
        : programs_(programs), options_(options), result_(result) {}
    void Run();

  private:
    void Check(const std::string& name, bool ok, const std::string& detail = "") {
        result_->checks.push_back(RowCheck{name, ok, detail});
    }
    std::string Out(const std::string& name) { return netlab::ReadText(lab_->OutputOf(name)); }
    // Reads the whole file again at each poll, so new output is seen, and a text printed before
    // the wait began counts too.
    bool WaitFor(const std::string& name, const std::string& text, int ms) {
        return netlab::PollUntil([&] { return Out(name).find(text) != std::string::npos; }, ms);
    }
    bool StartServices();
    bool StartDevice();
    void CheckLan();
    void RunClient();

    const LabPrograms& programs_;
    const RowOptions& options_;
    RowResult* result_;
    std::unique_ptr<NatLab> lab_;
    netlab::Process* host_ = nullptr;
    // The file pdhost is told to record its calls in; StartDevice names it and RunClient reads it.
    std::string record_;
};

bool Row::StartServices() {
    const std::string cloud_port = std::to_string(kCloudPort);
    const std::string relay = std::string(kRelayIp) + ":" + std::to_string(kRelayPort);
    bool started = lab_->Start(Role::kPub, "pdcloud",
                               {programs_.pdcloud, "--ip", kCloudIp, "--port", cloud_port, "--id",
                                kCloudId, "--relay", relay}) != nullptr &&
                   lab_->Start(Role::kPub, "pdrelay",
                               {programs_.pdrelay, "--ip", kRelayIp, "--port",
                                std::to_string(kRelayPort), "--verbose"}) != nullptr;
    if (options_.use_stund) {
        started =
            started && lab_->Start(Role::kPub, "stund",
                                   {programs_.stund, "-h", kStundIp1, "-a", kStundIp2}) != nullptr;
    } else {
        started = started && lab_->Start(Role::kPub, "pdstun",
                                         {programs_.pdstun, "--ip1", kStunIp1, "--ip2", kStunIp2,
                                          "--port1", "3478", "--port2", "3479"}) != nullptr;
    }
    // The device is started only once these lines have appeared, so its first requests find the
    // cloud and relay listening. For stund only the start itself is checked; no line is waited
    // for.
    bool ready = started && WaitFor("pdcloud", "pdcloud: listening on", 5000) &&
                 WaitFor("pdrelay", "pdrelay listening on", 5000) &&
                 (options_.use_stund || WaitFor("pdstun", "pdstun: serving", 5000));
    Check("services", ready, ready ? "" : "the cloud, relay or STUN server did not start");
    return ready;
}

bool Row::StartDevice() {
    const std::string settings = lab_->dir() + "/host.conf";
    FILE* f = std::fopen(settings.c_str(), "w");
    if (f == nullptr) {
        Check("login", false, "cannot write " + settings);
        return false;
    }
    std::fprintf(f, "SerialNo=LAB000001\nAuthUser=%s\nMaxCh=2\n", kUser);
    std::fclose(f);
    record_ = lab_->dir() + "/calls.txt";
    // Numeric server lists: the built-in names are never resolved, and no
    // built-in host is ever contacted.
    host_ =
        lab_->Start(Role::kDev, "pdhost",
                    {programs_.pdhost, "--settings", settings, "--record", record_, "--loglevel",
                     "7", "--run-ms", "-1"},
                    {std::string("P2PSDK_TAVISVRS=") + kCloudIp,
                     std::string("P2PSDK_STUNSVR=") + (options_.use_stund ? kStundIp1 : kStunIp1),
                     std::string("PDHOST_AUTH_PASSWORD=") + kPassword});
    bool online =
        host_ != nullptr &&
        netlab::PollUntil(
            [&] {
                return netlab::ReadText(record_).find("OnCloudOnline id=" +
                                                      std::string(kCloudId)) != std::string::npos &&
                       Out("pdcloud").find("<cmd>10012</cmd>") != std::string::npos;
            },
            15000);
    Check("login", online, online ? "" : "no login within 15 s:\n" + Tail(Out("pdhost")));
    std::string cloud = Out("pdcloud");
    // Starts from the last such message, so a NAT type reported earlier does not count.
    size_t companion = cloud.rfind("<cmd>10010</cmd>");
    std::string nettype = companion == std::string::npos ? "" : Field(cloud, "nettype", companion);
    if (!nettype.empty()) {
        result_->nettype = std::atoi(nettype.c_str());
    }
    int expected = ExpectedNatType(options_.device);
    // A wrong type is recorded but does not end the row; the return value depends on the login
    // alone.
    Check("nettype", result_->nettype == expected,
          "reported " + (nettype.empty() ? std::string("nothing") : nettype) + ", expected " +
              std::to_string(expected) + (options_.use_stund ? " (stund)" : " (pdstun)"));
    return online;
}

void Row::CheckLan() {
    netlab::Process* asker = lab_->Start(
        Role::kLan, "lan", {programs_.pdclient, "--discover", "255.255.255.255", "--wait", "700"});
    int status = asker != nullptr ? asker->Wait(5000) : -1;
    std::string out = Out("lan");
    // The answer must open the output and be the only one, so a second reply to the same broadcast
    // fails the check.
    bool ok = status == 0 && out.find("<<< from " + std::string(kDevIp) + ":9014\n") == 0 &&
              out.find("taviid=\"" + std::string(kCloudId) + "\"") != std::string::npos &&
              Count(out, "<<< from") == 1;
    Check("lan", ok, ok ? "" : "broadcast discovery: " + Tail(out));
}

void Row::RunClient() {
    netlab::Process* client = lab_->Start(
        Role::kCli, "pdclient",
        {programs_.pdclient, "--p2p", std::string(kCloudIp) + ":" + std::to_string(kCloudPort),
         "--id", kCloudId, "--auth", kUser, "--devinfo", "--direct-ms",
         std::to_string(options_.direct_ms), "--timeout-ms", "15000"},
        {std::string("PDCLIENT_PASSWORD=") + kPassword});
    // Longer than the client's own 15 s timeout, so it can give up by itself and leave its message
    // in the output.
    int status = client != nullptr ? client->Wait(25000) : -1;
    // Taken at once, before any file is read: the time until the channels are cleared counts from
    // here.
    auto left = Clock::now();
    std::string out = Out("pdclient");
    // From "p2p: result ... path=direct ms=850" the path is cut at the next space; ms needs no
    // cut, since atof and atoi stop where the number ends. 850 gives 0.85 s.
    std::string verdict = After(out, "p2p: result ");
    result_->path = After(verdict, "path=");
    result_->path = result_->path.substr(0, result_->path.find(' '));
    std::string ms = After(verdict, "ms=");
    result_->seconds = ms.empty() ? 0 : std::atof(ms.c_str()) / 1000.0;
    bool replied =
        out.find(
            "<<< <SOUP version=\"1.0\"><auth usr=\"admin\" psw=\"****\" "
            "error=\"0\"/></SOUP>") != std::string::npos &&
        out.find("<<< <SOUP version=\"1.0\"><devinfo camcnt=\"2\"/></SOUP>") != std::string::npos;
    // A missing time fails; atoi would read it as 0 and pass it.
    bool in_time = !ms.empty() && std::atoi(ms.c_str()) <= kSessionLimitMs;
    Check("session", status == 0 && replied && in_time && result_->path == result_->expected,
          status == 0 ? "path " + result_->path + " in " + ms + " ms"
                      : "client failed (" + std::to_string(status) + "):\n" + Tail(out));
    if (status != 0) {
        return;
    }
    // This number ties the session together: the device's record, its summary line and the relay's
    // output must name the same one.
    std::string random = After(out, " random ");
    random = random.substr(0, random.find_first_not_of("0123456789"));
    if (result_->path == "direct") {
        bool event = netlab::PollUntil(
            [&] {
                return netlab::ReadText(record_).find("OnTraversalEvent kind=1 code=12 ") !=
                       std::string::npos;
            },
            2000);
        std::string record = netlab::ReadText(record_);
        size_t at = record.find("OnTraversalEvent kind=1 code=12 ");
        std::string line = at == std::string::npos ? "" : After(record.substr(at), "");
        Check("traversal event", event && line.find(" random=" + random) != std::string::npos,
              "host record: " + line);
        // The line break is part of the text, so the number must end its line and the counters
        // must follow on the next.
        bool summary = WaitFor("pdhost", " rnd:" + random + "\n1stTime/Cnt[", 3000);
        Check("hole record removed", summary, summary ? "" : "no summary line for " + random);
        Check("no relay", Out("pdhost").find("] inc ref ") == std::string::npos);
        return;
    }
    std::string host = Out("pdhost");
    // The newline keeps counts such as 10 from passing for 1.
    Check("relayed stream counted", host.find("] inc ref 1\n") != std::string::npos);
    std::string relay = Out("pdrelay");
    bool carried = Count(relay, "pdrelay: carrying \"pdlab-" + random + "\"") == 2;
    Check("relay carried the stream", carried, carried ? "both ways" : Tail(relay, 6));
    bool cleared = WaitFor("pdhost", "] turn task ,closeall channels!!", kCloseLimitMs);
    auto closed = Clock::now();
    double after =
        std::chrono::duration_cast<std::chrono::milliseconds>(closed - left).count() / 1000.0;
    char text[64];
    std::snprintf(text, sizeof(text), "cleared %.1f s after the client left", after);
    // Exactly one such line: a second clearing fails the check as well.
    Check("channels cleared", cleared && Count(Out("pdhost"), "closeall channels!!") == 1,
          cleared ? text : "no clear within 7 s");
}

void Row::Run() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/p2plab-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        result_->why = "cannot make a folder for the row";
        return;
    }
    result_->dir = buf.data();
    lab_ = std::make_unique<NatLab>(programs_, result_->dir);
    std::string why;
    bool skip = false;
    if (options_.use_stund && programs_.stund.empty()) {
        result_->skipped = true;
        result_->why = "stund is not installed (scripts/install-deps installs stun-server)";
    } else if (!lab_->Create(options_.device, options_.client, &why, &skip)) {
        result_->skipped = skip;
        result_->why = why;
    } else if (StartServices() && StartDevice()) {
        if (options_.lan) {
            CheckLan();
        }
        if (options_.client_run) {
            RunClient();
        }
        // host_ is set here, since StartDevice returned true. A device that has not ended 5 s
        // after SIGTERM is killed and gives 137, which fails the check.
        int status = host_->Stop(SIGTERM, 5000);
        bool done = Out("pdhost").find("pdhost: done") != std::string::npos;
        Check("stop", status == 0 && done, "pdhost exit " + std::to_string(status));
    }
    lab_.reset();  // processes stopped, namespaces deleted
    // Only after the reset above, as the programs write their output into this folder. A failed
    // row keeps it for reading; dir is emptied when the folder has been removed.
    if (!options_.keep && (result_->ok() || result_->skipped)) {
        std::error_code ignored;
        std::filesystem::remove_all(result_->dir, ignored);
        result_->dir.clear();
    }
}

}  // namespace

bool RowResult::ok() const {
    // No checks at all is not a pass: a row that ended before its first check must not look good.
    if (skipped || !why.empty() || checks.empty()) {
        return false;
    }
    for (const RowCheck& check : checks) {
        if (!check.ok) {
            return false;
        }
    }
    return true;
}

std::string RowResult::Failures() const {
    std::string out = why.empty() ? "" : "lab: " + why + "\n";
    for (const RowCheck& check : checks) {
        if (!check.ok) {
            out += check.name + ": " + check.detail + "\n";
        }
    }
    return out;
}

RowResult RunRow(const LabPrograms& programs, const RowOptions& options) {
    RowResult result;
    result.options = options;
    // Set before Run, because the session check compares the client's path with it.
    result.expected = ExpectedPath(options.device, options.client);
    Row row(programs, options, &result);
    row.Run();
    return result;
}

}  // namespace p2plab
