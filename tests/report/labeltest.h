// labeltest.h: helpers of the label tests - real outside tools on real
// files: poppler (pdftotext, pdftoppm), zbarimg and ZXingReader, and child
// processes started with argument vectors (never a shell).
#pragma once

#include <string>
#include <vector>

namespace pugi {
class xml_node;
}

namespace labeltest {

struct CommandResult {
    int exitCode = -1;  // -1 when it could not start or was killed
    std::string out;
    std::string err;
};
// Runs argv[0] (searched in PATH) with `env` entries ("NAME=value") added,
// collects its output, kills it after `timeoutMs`.
CommandResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                  int timeoutMs = 20000);

// Source and build folders (QV_SOURCE_DIR / QV_BINARY_DIR of the test run).
std::string SourcePath(const std::string& relative);
std::string BinaryPath(const std::string& relative);
std::string SamplePath(const std::string& name);   // report/ReportTbl/<name>
std::string FixturePath(const std::string& name);  // tests/report/fixtures/<name>

// One PNG per page of `pdf`, rendered by pdftoppm at `dpi` into `folder`.
std::vector<std::string> PdfToPngs(const std::string& pdf, int dpi, const std::string& folder);

// Every code found in a picture, as the bytes it carries, sorted.
std::vector<std::string> ZbarDecode(const std::string& png);
std::vector<std::string> ZxingDecode(const std::string& png);

// The words of a PDF with their boxes in points (pdftotext -bbox).
struct Word {
    std::string text;  // UTF-8
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int page = 0;
};
std::vector<Word> PdfWords(const std::string& pdf);
// The text of all pages (pdftotext -layout), UTF-8.
std::string PdfText(const std::string& pdf);

std::string ReadAll(const std::string& path);
std::vector<std::string> ListFiles(const std::string& folder);  // names, sorted

// Finds `text` as a run of neighbouring words on one line of a page and
// gives the run's box in points; false when it is not there. Spaces do not
// count (pdftotext splits words, and Chinese text may come out split).
bool FindText(const std::vector<Word>& words, const std::string& text, Word* box);

// A station's program folder in `root`: copies of libVornReport.so and the
// vornreport-print driver, so PrintReport writes its log lines into
// root/prog/Pelmora_log, and an output folder root/out for the render hook.
class Station {
  public:
    explicit Station(const std::string& root);
    const std::string& prog() const { return prog_; }
    const std::string& out() const { return out_; }
    // One call per entry ({TEMPLATE, DATA, LABEL} or shorter), each with its
    // own load and unload of the library; the results in order.
    std::vector<int> Print(const std::vector<std::vector<std::string>>& calls,
                           const std::vector<std::string>& env = {}, int timeoutMs = 30000,
                           CommandResult* raw = nullptr) const;
    // The same with the render hook pointing at out().
    std::vector<int> Render(const std::vector<std::vector<std::string>>& calls) const;
    // Every line of the main log so far (CP936).
    std::vector<std::string> LogLines() const;

  private:
    std::string prog_;
    std::string out_;
};

// The Demo_IPC sample after an edit that adds a code BarCode2 of
// "Field(SN, 3)", saved at `path`. The first: its document (root) still
// carries the parts the editor leaves alone (creation date, script,
// variables, datasets). The second: it renders, in a station made in
// `folder`, to one page whose three codes zbar and ZXing both read.
void ExpectDemoEditKeptTheRest(const pugi::xml_node& root);
void ExpectDemoEditRenders(const std::string& path, const std::string& folder);

// Millimetres and template pixels to PDF points.
constexpr double MmToPt(double mm) {
    return mm * 72.0 / 25.4;
}
constexpr double PxToPt(double px) {
    return px * 0.75;
}

}  // namespace labeltest
