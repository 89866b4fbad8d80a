// The record tools against named peers, in one run on the same inputs:
//  - the ID-log merge (ReadLines + AddUniqueLine + WriteResult) of 35 files
//    with 1 000 000 lines in all, half of them repeats, against Debian's
//    awk '!seen[$0]++' over the same files into a file;
//  - a workbook of 20 000 rows x 10 cells through RecordSheetExporter against
//    the same cells (already in UTF-8) written with bare libxlsxwriter calls.
// Files lie in /dev/shm when there is one, so the figures compare the work
// of the code rather than of a disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pl/codepage.h"
#include "production/recordsheetexporter.h"
#include "production/uniquelines.h"

extern char** environ;

namespace {

constexpr int kFiles = 35;
constexpr int kLines = 1'000'000;
constexpr int kRows = 20'000;

class Workspace {
  public:
    Workspace() {
        std::string pattern =
            std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/qvbench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("bench workspace");
            std::abort();
        }
        folder = pattern;
        // Device IDs as the stations log them; every second line repeats an
        // earlier one, so half the lines are kept.
        for (int f = 0; f < kFiles; ++f) {
            files.push_back(folder + "/ids" + std::to_string(f) + ".log");
        }
        std::vector<std::ofstream> out;
        for (const std::string& path : files) {
            out.emplace_back(path, std::ios::binary);
        }
        for (int i = 0; i < kLines; ++i) {
            const long long id = i % 2 == 0 ? i / 2 : (i * 7919LL) % (i / 2 + 1);
            out[static_cast<size_t>(i % kFiles)] << "VNDA" << (1000000000LL + id) << "\r\n";
        }
    }
    ~Workspace() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    std::vector<std::string> files;
};

Workspace& Logs() {
    static Workspace ws;
    return ws;
}

void BM_MergeUniqueLines(benchmark::State& state) {
    Workspace& ws = Logs();
    size_t kept = 0;
    for (auto _ : state) {
        UniqueLines lines;
        for (const std::string& path : ws.files) {
            if (ReadLines(path, lines) != kRecordOk) {
                state.SkipWithError("read failed");
            }
        }
        if (WriteResult(ws.folder, lines) != kRecordOk) {
            state.SkipWithError("write failed");
        }
        kept = lines.Size();
    }
    state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_MergeUniqueLines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_MergeAwk(benchmark::State& state) {
    Workspace& ws = Logs();
    std::vector<std::string> args = {"awk", "!seen[$0]++"};
    args.insert(args.end(), ws.files.begin(), ws.files.end());
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const std::string outPath = ws.folder + "/awk.txt";
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "awk", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("awk did not start");
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("awk failed");
        }
    }
}
BENCHMARK(BM_MergeAwk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The cells of a test-record list: mostly ASCII, the model in Chinese.
std::vector<SheetRow> Cells() {
    std::vector<SheetRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        const std::string n = std::to_string(1000000000 + i);
        rows.push_back({"Wireless_Dev", "测试型号", "00:11:22:33:44:55", "66:77:88:99:aa:bb",
                        "V5.1.0", "VNDA" + n, n, "E0070001_" + n, "success",
                        "2025-03-04 08:00:00"});
    }
    return rows;
}

const SheetRow kHeaders = {"设备类型", "设备型号", "有线MAC", "无线MAC",  "软件版本",
                           "设备ID",   "Tavi云ID", "扩展ID",  "测试结果", "测试时间"};

void BM_WorkbookExporter(benchmark::State& state) {
    Workspace& ws = Logs();
    const std::vector<SheetRow> rows = Cells();
    const std::string path = ws.folder + "/exporter.xlsx";
    for (auto _ : state) {
        if (RecordSheetExporter::WriteWorkbook(path, kHeaders, rows) != kRecordOk) {
            state.SkipWithError("export failed");
        }
    }
}
BENCHMARK(BM_WorkbookExporter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_WorkbookBareLibxlsxwriter(benchmark::State& state) {
    Workspace& ws = Logs();
    std::vector<SheetRow> rows = Cells();
    rows.insert(rows.begin(), kHeaders);
    for (SheetRow& row : rows) {
        for (std::string& cell : row) {
            cell = pl::cp::ToUtf8(cell).bytes();
        }
    }
    const std::string path = ws.folder + "/bare.xlsx";
    for (auto _ : state) {
        lxw_workbook* book = workbook_new(path.c_str());
        lxw_worksheet* sheet = workbook_add_worksheet(book, "DSO_DX");
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                       rows[r][c].c_str(), nullptr);
            }
        }
        if (workbook_close(book) != LXW_NO_ERROR) {
            state.SkipWithError("bare export failed");
        }
    }
}
BENCHMARK(BM_WorkbookBareLibxlsxwriter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
