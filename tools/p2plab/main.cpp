// p2plab - the NAT lab runner: a device (pdhost with libpeerdock) behind one
// NAT personality, a peer client behind another, the fake cloud, STUN and
// relay servers between them, all in network namespaces it makes and
// removes itself (root only).
//
//   p2plab --matrix [--jobs N] [--keep]
//   p2plab --row DEVICE:CLIENT [--stund] [--no-lan] [--direct-ms N] [--keep]
//
// NAT personalities: open, port-restricted, symmetric, full-cone.
// --matrix runs the outcome table (device NAT x client NAT -> path) and,
// with Debian's stund as the device's STUN server, the NAT type each
// personality reports; it prints every row with the path taken and the
// seconds to a working session. --row runs one row and prints its checks.
// --keep keeps each row's folder of logs (failed rows keep theirs anyway).
//
// Exit status: 0 when every row that ran matched the table, 1 when one
// differed, 2 for bad usage or when nothing could run here (the reason is
// printed).
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lab_row.h"
#include "nat_lab.h"

namespace {

using p2plab::Nat;
using p2plab::RowOptions;
using p2plab::RowResult;

std::string ProgramFolder() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) {
        return ".";
    }
    self[n] = '\0';
    std::string path(self);
    return path.substr(0, path.rfind('/'));
}

void Usage() {
    std::fprintf(stderr,
                 "usage: p2plab --matrix [--jobs N] [--keep]\n"
                 "       p2plab --row DEVICE:CLIENT [--stund] [--no-lan] [--direct-ms N] "
                 "[--keep]\n"
                 "NAT personalities: open, port-restricted, symmetric, full-cone\n");
}

// Runs the rows jobs at a time, in any order; results in the rows' order.
std::vector<RowResult> RunAll(const p2plab::LabPrograms& programs,
                              const std::vector<RowOptions>& rows, int jobs) {
    std::vector<RowResult> results(rows.size());
    std::atomic<size_t> next{0};
    std::mutex out_lock;
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) {
        workers.emplace_back([&] {
            for (size_t i = next.fetch_add(1); i < rows.size(); i = next.fetch_add(1)) {
                results[i] = p2plab::RunRow(programs, rows[i]);
                std::lock_guard<std::mutex> guard(out_lock);
                std::fprintf(stderr, "p2plab: %s x %s done\n", p2plab::NatName(rows[i].device),
                             p2plab::NatName(rows[i].client));
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return results;
}

// 0 all ran rows passed, 1 one failed, 2 none ran.
int Verdict(const std::vector<RowResult>& results) {
    bool ran = false;
    bool failed = false;
    for (const RowResult& r : results) {
        ran = ran || !r.skipped;
        failed = failed || (!r.skipped && !r.ok());
    }
    return failed ? 1 : ran ? 0 : 2;
}

void PrintProblems(const RowResult& r) {
    if (r.skipped) {
        std::printf("    skipped: %s\n", r.why.c_str());
    } else if (!r.ok()) {
        std::string failures = r.Failures();
        std::printf("    %s", failures.c_str());
        if (!r.dir.empty()) {
            std::printf("    logs: %s\n", r.dir.c_str());
        }
    }
}

int Matrix(const p2plab::LabPrograms& programs, int jobs, bool keep) {
    const Nat kRows[][2] = {
        {Nat::kOpen, Nat::kOpen},
        {Nat::kPortRestricted, Nat::kPortRestricted},
        {Nat::kOpen, Nat::kSymmetric},
        {Nat::kFullCone, Nat::kSymmetric},
        {Nat::kSymmetric, Nat::kFullCone},
        {Nat::kPortRestricted, Nat::kSymmetric},
        {Nat::kSymmetric, Nat::kPortRestricted},
        {Nat::kSymmetric, Nat::kSymmetric},
    };
    std::vector<RowOptions> rows;
    for (const auto& pair : kRows) {
        RowOptions row;
        row.device = pair[0];
        row.client = pair[1];
        row.keep = keep;
        rows.push_back(row);
    }
    const size_t table = rows.size();
    for (Nat nat : {Nat::kOpen, Nat::kPortRestricted, Nat::kSymmetric, Nat::kFullCone}) {
        RowOptions check;
        check.device = nat;
        check.use_stund = true;
        check.lan = false;
        check.client_run = false;
        check.keep = keep;
        rows.push_back(check);
    }
    std::vector<RowResult> results = RunAll(programs, rows, jobs);

    std::printf("p2plab: outcome table (device NAT x client NAT)\n");
    std::printf("  %-16s %-16s %-9s %-7s %-8s %-8s %s\n", "device NAT", "client NAT", "expected",
                "path", "seconds", "nettype", "result");
    for (size_t i = 0; i < table; ++i) {
        const RowResult& r = results[i];
        std::printf("  %-16s %-16s %-9s %-7s %-8.2f %-8d %s\n", p2plab::NatName(r.options.device),
                    p2plab::NatName(r.options.client), r.expected.c_str(),
                    r.path.empty() ? "-" : r.path.c_str(), r.seconds, r.nettype,
                    r.skipped ? "skipped"
                    : r.ok()  ? "ok"
                              : "DIFFERS");
        PrintProblems(r);
    }
    std::printf("p2plab: NAT type self-check with stund (the device's login nettype)\n");
    std::printf("  %-16s %-9s %-8s %s\n", "device NAT", "expected", "nettype", "result");
    for (size_t i = table; i < results.size(); ++i) {
        const RowResult& r = results[i];
        std::printf("  %-16s %-9d %-8d %s\n", p2plab::NatName(r.options.device),
                    p2plab::ExpectedNatType(r.options.device), r.nettype,
                    r.skipped ? "skipped"
                    : r.ok()  ? "ok"
                              : "DIFFERS");
        PrintProblems(r);
    }
    int verdict = Verdict(results);
    std::printf("p2plab: %s\n", verdict == 0   ? "every row as expected"
                                : verdict == 1 ? "a row differs from the expected table"
                                               : "nothing could run here");
    return verdict;
}

int OneRow(const p2plab::LabPrograms& programs, const RowOptions& options) {
    RowResult r = p2plab::RunRow(programs, options);
    std::printf("p2plab: %s x %s (expected %s, stun %s)\n", p2plab::NatName(options.device),
                p2plab::NatName(options.client), r.expected.c_str(),
                options.use_stund ? "stund" : "pdstun");
    for (const p2plab::RowCheck& check : r.checks) {
        std::printf("  %-26s %s %s\n", check.name.c_str(), check.ok ? "ok     " : "FAILED ",
                    check.detail.c_str());
    }
    PrintProblems(r);
    if (!r.dir.empty() && r.ok()) {
        std::printf("  logs: %s\n", r.dir.c_str());
    }
    return r.skipped ? 2 : r.ok() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    bool matrix = false;
    std::string row;
    RowOptions options;
    int jobs = 4;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--matrix") {
            matrix = true;
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--stund") {
            options.use_stund = true;
        } else if (arg == "--no-lan") {
            options.lan = false;
        } else if (value != nullptr && arg == "--row") {
            row = argv[++i];
        } else if (value != nullptr && arg == "--jobs") {
            jobs = std::atoi(argv[++i]);
        } else if (value != nullptr && arg == "--direct-ms") {
            options.direct_ms = std::atoi(argv[++i]);
        } else {
            Usage();
            return 2;
        }
    }
    size_t colon = row.find(':');
    if (matrix == !row.empty() || jobs < 1 || jobs > 16 ||
        (!row.empty() &&
         (colon == std::string::npos || !p2plab::ParseNat(row.substr(0, colon), &options.device) ||
          !p2plab::ParseNat(row.substr(colon + 1), &options.client)))) {
        Usage();
        return 2;
    }
    p2plab::LabPrograms programs = p2plab::LabPrograms::In(ProgramFolder());
    std::string unavailable = p2plab::NatLab::Unavailable(programs);
    if (!unavailable.empty()) {
        std::fprintf(stderr, "p2plab: %s\n", unavailable.c_str());
        return 2;
    }
    return matrix ? Matrix(programs, jobs, options.keep) : OneRow(programs, options);
}
