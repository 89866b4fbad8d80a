// Helpers of the label tests (see labeltest.h).
#include "labeltest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "pl/utf8.h"

// Starts outside programs without a shell, collects what they print, and turns PDFs and pictures
// into words, page images and decoded codes that tests can compare. Run is the base: the
// rasterising, decoding, text and station helpers build an argument vector, hand it to Run and
// work from what the program leaves, so a tool that cannot start shows up as an empty result.
// Constructing a Station makes the folders and copies the driver that Print starts; Render is
// Print with the output folder added to the environment, and LogLines reads what the calls left
// behind.
extern char** environ;

namespace labeltest {
namespace fs = std::filesystem;

// argv must not be empty, and each entry of env needs its '='. Failures come back in the result
// alone: exitCode keeps its initial -1 when the pipes or the start fail.
CommandResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  int timeoutMs) {
    CommandResult r;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original descriptors out of the started program; the copies made by
    // dup2 on 1 and 2 do not carry the flag and stay open there.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    // A tool that reads standard input meets end of file at once instead of waiting for input.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
        envStore.emplace_back(*e);
    }
    for (const std::string& e : env) {
        // The '=' stays part of the name, so LANG=C replaces an inherited LANG=... but leaves
        // LANGUAGE=... alone.
        const std::string name = e.substr(0, e.find('=') + 1);
        envStore.erase(std::remove_if(envStore.begin(), envStore.end(),
                                      [&](const std::string& s) { return s.rfind(name, 0) == 0; }),
                       envStore.end());
        envStore.push_back(e);
    }
    // The pointers are taken once envStore is complete; a later push_back could move the strings
    // and leave envp dangling.
    std::vector<char*> envp;
    for (std::string& e : envStore) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    // The child has its own copies by now. A write end left open in this process would keep read
    // from ever reporting end of file, and the loop below would not end.
    posix_spawn_file_actions_destroy(&fa);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        r.err = std::strerror(rc);
        return r;
    }
    // Both pipes are drained together: a child blocked on a full error pipe would never finish its
    // output if the two were read in turn.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    int waited = 0;
    bool killed = false;
    while (open > 0) {
        const int n = ::poll(fds, 2, 100);
        if (n == 0) {
            waited += 100;
            // With 20000 this takes 200 empty polls. The loop goes on after the kill, since it
            // ends through the pipes closing, and the flag prevents a second kill.
            if (waited >= timeoutMs && !killed) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
            continue;
        }
        // A hangup can come with data still in the pipe, so a descriptor is closed only when read
        // gives 0 or fails. Poll skips an entry whose fd is -1.
        for (pollfd& p : fds) {
            if (p.fd >= 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[65536];
                const ssize_t got = ::read(p.fd, buf, sizeof buf);
                if (got <= 0) {
                    ::close(p.fd);
                    p.fd = -1;
                    --open;
                } else {
                    (&p == &fds[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
                }
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal, or one this function killed, gives -1, so it cannot pass for a
    // normal exit.
    r.exitCode = WIFEXITED(status) && !killed ? WEXITSTATUS(status) : -1;
    return r;
}

// Without the variable the path is taken relative to the current directory.
std::string SourcePath(const std::string& relative) {
    const char* root = std::getenv("QV_SOURCE_DIR");
    return std::string(root != nullptr ? root : ".") + "/" + relative;
}

std::string BinaryPath(const std::string& relative) {
    const char* root = std::getenv("QV_BINARY_DIR");
    return std::string(root != nullptr ? root : ".") + "/" + relative;
}

std::string SamplePath(const std::string& name) {
    return SourcePath("report/ReportTbl/" + name);
}

std::string FixturePath(const std::string& name) {
    return SourcePath("tests/report/fixtures/" + name);
}

std::vector<std::string> PdfToPngs(const std::string& pdf, int dpi, const std::string& folder) {
    const std::string prefix =
        folder + "/" + fs::path(pdf).stem().string() + "-r" + std::to_string(dpi);
    Run({"pdftoppm", "-r", std::to_string(dpi), "-png", pdf, prefix});
    std::vector<std::string> pngs;
    const std::string stem = fs::path(prefix).filename().string();
    for (const std::string& name : ListFiles(folder)) {
        // The dash after the resolution keeps runs apart: "x-r30-" does not match "x-r300-1.png".
        if (name.rfind(stem + "-", 0) == 0 && name.size() > 4 &&
            name.substr(name.size() - 4) == ".png") {
            pngs.push_back(folder + "/" + name);
        }
    }
    return pngs;
}

// The exit code is not looked at, so a picture without codes gives an empty list. A code that
// holds a line break comes back as several entries.
std::vector<std::string> ZbarDecode(const std::string& png) {
    // --raw: the symbol's bytes as they are, one symbol per line.
    CommandResult r = Run({"zbarimg", "--raw", "-q", "--nodbus", png});
    std::vector<std::string> codes;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            codes.push_back(line);
        }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

std::vector<std::string> ZxingDecode(const std::string& png) {
    // The "Bytes:" line of each result: hex of the symbol's bytes, so the
    // test does not depend on the reader's guess of a character set.
    CommandResult r = Run({"ZXingReader", png});
    std::vector<std::string> codes;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Bytes:", 0) != 0) {
            continue;
        }
        // The six characters of "Bytes:" are cut off and the rest is read pair by pair: "41 42"
        // becomes "AB".
        std::istringstream hex(line.substr(6));
        std::string byte, bytes;
        while (hex >> byte) {
            bytes += static_cast<char>(std::strtol(byte.c_str(), nullptr, 16));
        }
        codes.push_back(bytes);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

namespace {

// &amp; comes last in the table so that "&amp;lt;" ends as the text "&lt;" and is not decoded a
// second time into "<".
std::string Unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                            {"&quot;", "\""}, {"&apos;", "'"},
                                                            {"&#39;", "'"},   {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        size_t at = 0;
        while ((at = s.find(from, at)) != std::string::npos) {
            s.replace(at, std::strlen(from), to);
            at += std::strlen(to);
        }
    }
    return s;
}

// atof stops at the closing quote, so xMin="56.8" gives 56.8; a missing attribute gives 0.
double Attr(const std::string& tag, const char* name) {
    const std::string key = std::string(name) + "=\"";
    const size_t at = tag.find(key);
    return at == std::string::npos ? 0 : std::atof(tag.c_str() + at + key.size());
}

}  // namespace

std::vector<Word> PdfWords(const std::string& pdf) {
    CommandResult r = Run({"pdftotext", "-bbox", pdf, "-"});
    std::vector<Word> words;
    // The first page tag raises this to 0, so pages count from 0.
    int page = -1;
    size_t at = 0;
    const std::string& s = r.out;
    while (at < s.size()) {
        const size_t tag = s.find('<', at);
        if (tag == std::string::npos) {
            break;
        }
        const size_t end = s.find('>', tag);
        if (end == std::string::npos) {
            break;
        }
        const std::string head = s.substr(tag, end - tag + 1);
        if (head.rfind("<page ", 0) == 0) {
            ++page;
        } else if (head.rfind("<word ", 0) == 0) {
            const size_t close = s.find("</word>", end);
            Word w;
            w.text = Unescape(s.substr(end + 1, close - end - 1));
            w.xMin = Attr(head, "xMin");
            w.yMin = Attr(head, "yMin");
            w.xMax = Attr(head, "xMax");
            w.yMax = Attr(head, "yMax");
            w.page = page;
            words.push_back(w);
        }
        at = end + 1;
    }
    return words;
}

std::string PdfText(const std::string& pdf) {
    return Run({"pdftotext", "-layout", pdf, "-"}).out;
}

// Tries each word as the start of a run and adds its right-hand neighbours until the text is
// complete. `box` is written only on success.
bool FindText(const std::vector<Word>& words, const std::string& text, Word* box) {
    auto squeeze = [](const std::string& s) {
        std::string r;
        for (char ch : s) {
            if (ch != ' ') {
                r += ch;
            }
        }
        return r;
    };
    const std::string want = squeeze(text);
    // Lines: words of one page whose tops lie within a point of each other.
    std::vector<Word> sorted = words;
    std::sort(sorted.begin(), sorted.end(), [](const Word& a, const Word& b) {
        if (a.page != b.page) {
            return a.page < b.page;
        }
        if (std::fabs(a.yMin - b.yMin) > 1.0) {
            return a.yMin < b.yMin;
        }
        return a.xMin < b.xMin;
    });
    for (size_t i = 0; i < sorted.size(); ++i) {
        std::string run;
        Word b = sorted[i];
        for (size_t j = i; j < sorted.size(); ++j) {
            const Word& w = sorted[j];
            // Height is measured against the run's first word, not the previous one, so a slanting
            // row cannot drift into the next line.
            if (w.page != sorted[i].page || std::fabs(w.yMin - sorted[i].yMin) > 1.0) {
                break;
            }
            run += squeeze(w.text);
            b.xMin = std::min(b.xMin, w.xMin);
            b.yMin = std::min(b.yMin, w.yMin);
            b.xMax = std::max(b.xMax, w.xMax);
            b.yMax = std::max(b.yMax, w.yMax);
            if (run == want) {
                b.text = run;
                *box = b;
                return true;
            }
            // Stops once the run is long enough or no longer a prefix of the wanted text. A match
            // must end with a word: "SN:1" is not found in "SN:12".
            if (run.size() >= want.size() || want.compare(0, run.size(), run) != 0) {
                break;
            }
        }
    }
    return false;
}

// Both files must already be in the build's bin folder; copy_file throws when one is missing.
Station::Station(const std::string& root) : prog_(root + "/prog"), out_(root + "/out") {
    fs::create_directories(prog_);
    fs::create_directories(out_);
    for (const char* name : {"libVornReport.so", "vornreport-print"}) {
        fs::copy_file(BinaryPath(std::string("bin/") + name), prog_ + "/" + name,
                      fs::copy_options::overwrite_existing);
    }
}

std::vector<int> Station::Print(const std::vector<std::vector<std::string>>& calls,
                                const std::vector<std::string>& env, int timeoutMs,
                                CommandResult* raw) const {
    std::vector<std::string> argv = {prog_ + "/vornreport-print"};
    for (size_t i = 0; i < calls.size(); ++i) {
        // The driver takes all calls in one command line, so {{a, x}, {b, y}} becomes "a x -- b
        // y".
        if (i > 0) {
            argv.push_back("--");
        }
        argv.insert(argv.end(), calls[i].begin(), calls[i].end());
    }
    CommandResult r = Run(argv, env, timeoutMs);
    std::vector<int> results;
    std::istringstream in(r.out);
    std::string line;
    // One number per output line. A driver that did not start leaves the vector empty, which no
    // expected {0} equals.
    while (std::getline(in, line)) {
        results.push_back(std::atoi(line.c_str()));
    }
    if (raw != nullptr) {
        *raw = r;
    }
    return results;
}

std::vector<int> Station::Render(const std::vector<std::vector<std::string>>& calls) const {
    return Print(calls, {"VORNREPORT_RENDER_DIR=" + out_});
}

// A folder that does not exist yet gives no lines. Empty lines are dropped, so the size of the
// result counts written entries.
std::vector<std::string> Station::LogLines() const {
    std::vector<std::string> lines;
    const std::string folder = prog_ + "/Pelmora_log";
    for (const std::string& name : ListFiles(folder)) {
        std::istringstream in(ReadAll(folder + "/" + name));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty()) {
                lines.push_back(line);
            }
        }
    }
    return lines;
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> ListFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// pugixml answers a missing node or attribute with an empty value, so a lost part fails its
// comparison instead of crashing.
void ExpectDemoEditKeptTheRest(const pugi::xml_node& root) {
    EXPECT_STREQ(root.attribute("ReportOptions.CreateDate").value(), "43750.4212962963");
    EXPECT_NE(std::string(root.attribute("ScriptText.Text").value()).find("Memo3OnBeforePrint"),
              std::string::npos);
    EXPECT_STREQ(root.child("Variables").first_child().attribute("Name").value(),
                 pl::U8(u8" 标签数据").c_str());
    EXPECT_TRUE(root.child("Datasets"));
}

void ExpectDemoEditRenders(const std::string& path, const std::string& folder) {
    Station station(folder);
    ASSERT_EQ(station.Render({{path, "Exaaaaaaa_1234567890,1234567890,201910120001"}}),
              std::vector<int>{0});
    // The PDF is looked for under the stem Vorn_IPC, whatever name `path` has.
    const auto pngs = PdfToPngs(station.out() + "/1-Vorn_IPC.pdf", 300, folder);
    ASSERT_EQ(pngs.size(), 1u);
    // Both decoders return sorted lists, so this one has to be in byte order: '1', '2', 'E'.
    const std::vector<std::string> want = {"1234567890", "201910120001", "Exaaaaaaa_1234567890"};
    EXPECT_EQ(ZbarDecode(pngs[0]), want);
    EXPECT_EQ(ZxingDecode(pngs[0]), want);
}

}  // namespace labeltest
