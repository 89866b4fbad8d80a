// One label print from a template file (see report/printlabel.h).
#include "report/printlabel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "pl/str.h"
#include "report/cupsprint.h"
#include "report/model.h"
#include "report/prepare.h"
#include "report/render.h"
#include "report/template.h"

namespace report {
namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Folder part of a path, never empty: "label.fr3" gives "." and "/label.fr3" gives "/", so a link
// can be appended to it either way.
std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Stem(const std::string& path) {
    std::string base = BaseName(path);
    // The ending is matched in any letter case, so "Box.FR3" gives "Box". A file called just
    // ".fr3" keeps its name, since cutting it would leave an empty stem.
    if (base.size() > 4 && pl::str::EqualsNoCase(base.substr(base.size() - 4), ".fr3")) {
        base.resize(base.size() - 4);
    }
    return base;
}

// write may take only part of the data, so the loop continues from what was accepted. On false,
// errno is that of the failed write and must be read before another call changes it.
bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

Status WriteFile(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return Status::Fail(kInternal,
                            std::string("无法写入 ") + path + "：" + std::strerror(errno));
    }
    const bool ok = WriteAll(fd, bytes);
    // Saved before close, which may set errno itself and hide the reason for the failed write.
    const int err = errno;
    ::close(fd);
    if (!ok) {
        return Status::Fail(kInternal, std::string("无法写入 ") + path + "：" + std::strerror(err));
    }
    return Status::Ok();
}

// "<n>-<stem>.pdf" with the first n whose PDF does not exist yet (taken
// with O_EXCL, so two processes never write the same name), then the PNGs.
Status RenderToFolder(const PreparedReport& prepared, std::string_view pdf,
                      const std::string& folder, const std::string& stem,
                      std::vector<std::string>* files) {
    // Stays empty until a number has been taken, which is how the code after the loop tells that
    // all 100000 are in use.
    std::string prefix;
    for (int n = 1; n <= 100000; ++n) {
        const std::string candidate = folder + "/" + std::to_string(n) + "-" + stem;
        const int fd =
            ::open((candidate + ".pdf").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Only an existing name moves on to the next number. Any other error, such as a missing
        // folder, would be the same for each number and is reported at once.
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return Status::Fail(kInternal, std::string("无法写入输出文件夹 ") + folder + "：" +
                                               std::strerror(errno));
        }
        const bool ok = WriteAll(fd, pdf);
        ::close(fd);
        if (!ok) {
            return Status::Fail(kInternal, "无法写入 " + candidate + ".pdf");
        }
        prefix = candidate;
        break;
    }
    if (prefix.empty()) {
        return Status::Fail(kInternal, "输出文件夹中的文件过多");
    }
    // Files are listed as they are finished, so when a later page fails the caller still learns
    // which ones were written.
    files->push_back(prefix + ".pdf");
    for (size_t p = 0; p < prepared.pages.size(); ++p) {
        std::string png;
        Status s = RenderPng(prepared, static_cast<int>(p), prepared.dpi, &png);
        if (!s.ok()) {
            return s;
        }
        // The first page has no number and later ones count from 2: for prefix "out/3-box" the
        // pages are "out/3-box.png", "out/3-box-2.png" and so on. Only the PDF's name is reserved,
        // so WriteFile replaces a PNG already there.
        const std::string name = prefix + (p == 0 ? "" : "-" + std::to_string(p + 1)) + ".png";
        s = WriteFile(name, png);
        if (!s.ok()) {
            return s;
        }
        files->push_back(name);
    }
    return Status::Ok();
}

}  // namespace

// Runs one request from template to printer or folder: load, build the model, set the variables,
// prepare, make the PDF, then deliver it. The first failing step ends the run with its status, and
// notes gathered before it are returned too.
PrintOutcome PrintLabel(const PrintRequest& request) {
    PrintOutcome out;
    try {
        Template tpl;
        out.status = Template::LoadFile(request.templatePath, &tpl);
        if (!out.status.ok()) {
            return out;
        }
        LabelModel model;
        out.status = BuildModel(tpl, &model);
        if (!out.status.ok()) {
            return out;
        }
        if (model.hasScript) {
            // Scripts never run: the engineer should move their logic into
            // expressions, and the log tells them so.
            out.notes.push_back("模板中的脚本不会执行，请改用表达式：" +
                                pl::str::Trim(model.scriptSummary));
        }
        // Both variables must be set before Prepare, where the evaluator is created from the
        // model's variables. The request's values pass through QuoteForExpression before they are
        // stored.
        SetVariable(model, "SN", QuoteForExpression(request.sn));
        SetVariable(model, "Model", QuoteForExpression(request.model));

        PrepareOptions options;
        // Linked pictures are looked up from the template's own folder, not from the working
        // directory of the process.
        options.templateFolder = Folder(request.templatePath);
        options.skipHiddenPages = true;
        PreparedReport prepared;
        out.status = Prepare(model, options, &prepared);
        if (!out.status.ok()) {
            return out;
        }
        std::string pdf;
        // The PDF is made before the choice between folder and printer, so both get the same
        // bytes.
        out.status = RenderPdf(prepared, &pdf);
        if (!out.status.ok()) {
            return out;
        }
        // With a render folder the request ends here: the files are written and nothing is sent to
        // the printer.
        if (!request.renderDir.empty()) {
            out.status = RenderToFolder(prepared, pdf, request.renderDir,
                                        Stem(request.templatePath), &out.files);
            return out;
        }
        CupsJob job;
        job.printer = model.printer;
        // The job title keeps the extension, unlike the stem used for rendered files.
        job.title = BaseName(request.templatePath);
        job.copies = model.copies;
        // The paper of the first page printed: a hidden page is left out.
        job.widthMm = prepared.pages.front().widthMm;
        job.heightMm = prepared.pages.front().heightMm;
        job.followMs = request.followMs;
        CupsResult r = SubmitPdf(pdf, job);
        // The status is taken whether or not the job is pending; a pending job only adds its note
        // for the caller.
        out.status = r.status;
        if (r.pending) {
            out.notes.push_back(r.note);
        }
        return out;
    } catch (const std::bad_alloc&) {
        out.status = Status::Fail(kInternal, "内存不足");
    } catch (const std::exception& e) {
        out.status = Status::Fail(kInternal, e.what());
    } catch (...) {
        // Last stop for anything thrown that is not a std::exception, so callers get a status
        // instead. As out is declared outside the try block, notes and file names collected before
        // the throw are still returned.
        out.status = Status::Fail(kInternal, "未知错误");
    }
    return out;
}

}  // namespace report
