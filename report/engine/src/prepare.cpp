// Evaluating and placing a label's objects (see report/prepare.h).
#include "report/prepare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <new>

#include "enginetext.h"
#include "pl/str.h"
#include "report/limits.h"
#include "report/units.h"

namespace report {
namespace {

// A linked picture must lie in the template's folder or below it: the
// link is a text of the template, which may come from anywhere.
bool SafeRelativeLink(std::string_view link, std::string* native) {
    // Backslashes become slashes first, so the checks below see one separator: "img\logo.png"
    // turns into "img/logo.png", and "..\logo.png" is caught as a ".." part. The caller's string
    // is written only when every check has passed.
    std::string path(link);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    // Refuses an empty link, a path from the root, and a drive form such as "C:/logo.png", whose
    // second character is the colon. None of these can be joined to the template's folder.
    if (path.empty() || path[0] == '/' || (path.size() >= 2 && path[1] == ':')) {
        return false;
    }
    // Whole parts are compared, not substrings: "a/../b.png" is refused while "a..b.png" passes.
    for (const std::string& part : pl::str::Split(path, '/')) {
        if (part == "..") {
            return false;
        }
    }
    *native = std::move(path);
    return true;
}

// Reads a whole regular file into memory, with a size limit. Every failure is reported as
// kPrepare, the code that Layout::Fail can collect per object instead of ending the run.
Status ReadLinkedFile(const std::string& path, std::string* out) {
    // O_NONBLOCK: a pipe or device in the folder is refused below instead
    // of holding the print (and the station's label lock) in open().
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return Status::Fail(kPrepare, std::string("找不到图片文件：") + std::strerror(errno));
    }
    // The checks use the open descriptor, not the path, so the file that is measured is the one
    // that is read. The size limit has to come before the buffer below is allocated from st_size.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > limits::kMaxPictureFileBytes) {
        ::close(fd);
        return Status::Fail(kPrepare, "图片文件无效或过大");
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        // A signal interrupted the call before it read anything, so the same read is simply tried
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // If the file ended before the size fstat gave, this cuts off the zero bytes the buffer was
    // filled with, leaving only what was read.
    bytes.resize(done);
    *out = std::move(bytes);
    return Status::Ok();
}

// Lays out one label. Run walks the pages, LayPage orders the bands, PlaceBand and Place put down
// their objects, and the counters, picture cache and evaluator are shared by all pages. An
// instance is meant for a single Run, because nothing resets the budgets.
class Layout {
  public:
    // The model and options are held by reference and must outlive this object. The evaluator is
    // built from the model's variables here, so those have to be set before construction.
    Layout(const LabelModel& m, const PrepareOptions& o, PreparedReport* out,
           std::vector<ObjectError>* errors)
        : model_(m), options_(o), out_(out), errors_(errors), eval_(m.variables) {}

    Status Run() {
        out_->dpi = model_.dpi;
        out_->offsetXMm = model_.offsetXMm;
        out_->offsetYMm = model_.offsetYMm;
        // The whole object list is copied, including objects that never print, so that an object
        // index in an item or a box means the same in the model and in the result.
        out_->objects = model_.objects;
        for (ReportObject& o : out_->objects) {
            // Only the copy is emptied. LoadPicture still reads the bytes from model_, so the
            // order of this loop and the page loop does not matter.
            o.pictureData.clear();  // decoded into the items; no second copy
        }
        for (const Page& page : model_.pages) {
            // A skipped page leaves no gap in the result: with page 0 hidden and page 1 visible,
            // output page 0 is model page 1. Output and model page numbers are therefore not
            // interchangeable.
            if (options_.skipHiddenPages && !page.visible) {
                continue;
            }
            // Index into the model's pages, which PlaceBand uses to find its band's number. The
            // subtraction works only because the loop variable is a reference into the vector; a
            // copy would break it.
            pageIndex_ = static_cast<int>(&page - &model_.pages[0]);
            PreparedPage pp;
            pp.widthMm = page.widthMm;
            pp.heightMm = page.heightMm;
            Status s = LayPage(page, &pp);
            if (!s.ok()) {
                return s;
            }
            out_->pages.push_back(std::move(pp));
        }
        return Status::Ok();
    }

  private:
    // Margins are stored in millimetres and converted here; band and object rectangles are added
    // to them without conversion, so everything placed is in the unit of MmToPx. Objects go out in
    // this order: the page's own, flowing bands, footers, overlays, then the unprinted boxes if
    // asked for.
    Status LayPage(const Page& page, PreparedPage* pp) {
        const double left = MmToPx(page.leftMm);
        const double top = MmToPx(page.topMm);
        const double bottom = MmToPx(page.heightMm - page.bottomMm);
        // Reset for each page, since band numbers start again at zero.
        placedBands_.assign(page.bands.size(), false);

        for (int index : page.objects) {
            Status s = Place(index, left, top, pp);
            if (!s.ok()) {
                return s;
            }
        }

        // Bands in the order a report prints them, each kind in document order.
        const BandKind flow[] = {
            BandKind::ReportTitle, BandKind::PageHeader, BandKind::ColumnHeader, BandKind::Header,
            BandKind::MasterData,  BandKind::Footer,     BandKind::ReportSummary};
        // One running position for all flowing bands. Each takes its top from here and ignores its
        // own rect.top, so a band that is hidden or absent leaves no gap.
        double y = top;
        for (BandKind kind : flow) {
            for (const Band& band : page.bands) {
                if (band.kind != kind || !band.visible) {
                    continue;
                }
                // Only master data repeats. With a rowCount of 3 the band and its children are
                // placed three times, one below the other; with 0 they are not placed at all.
                const int rows = kind == BandKind::MasterData ? band.rowCount : 1;
                for (int r = 0; r < rows; ++r) {
                    Status s = PlaceWithChildren(page, band, left, &y, pp);
                    if (!s.ok()) {
                        return s;
                    }
                }
            }
        }
        // Page footers sit on the bottom margin, column footers above them.
        double foot = bottom;
        // Footers stack upwards from the bottom margin. With bottom at 400, a page footer 40 high
        // starts at 360 and a column footer 30 high then starts at 330. Page footers must come
        // first in this list, or the column footers would take the lowest place.
        for (BandKind kind : {BandKind::PageFooter, BandKind::ColumnFooter}) {
            for (const Band& band : page.bands) {
                if (band.kind == kind && band.visible) {
                    foot -= band.rect.height;
                    double at = foot;
                    Status s = PlaceWithChildren(page, band, left, &at, pp);
                    if (!s.ok()) {
                        return s;
                    }
                }
            }
        }
        // Overlays stand outside the flow: they use their own rect.top, measured from the top
        // margin, and do not move any other band.
        for (const Band& band : page.bands) {
            if (band.kind == BandKind::Overlay && band.visible) {
                Status s = PlaceBand(band, left + band.rect.left, top + band.rect.top, pp);
                if (!s.ok()) {
                    return s;
                }
            }
        }
        // Covers the bands that nothing above has placed, such as hidden ones, data bands with no
        // rows and children no band refers to. Their objects get a box marked as not printed, at
        // the template position, and the band itself gets no entry. This must run last, when
        // placedBands_ is complete.
        if (options_.placeUnprintedBands) {
            for (size_t b = 0; b < page.bands.size(); ++b) {
                if (placedBands_[b]) {
                    continue;
                }
                const Band& band = page.bands[b];
                for (int index : band.objects) {
                    Status s = PlaceOnly(index, left + band.rect.left, top + band.rect.top, pp);
                    if (!s.ok()) {
                        return s;
                    }
                }
            }
        }
        return Status::Ok();
    }

    // Places a band and then its chain of child bands below it, moving *y down by each height. The
    // caller's y ends under the last child, which is where the next band or data row starts.
    Status PlaceWithChildren(const Page& page, const Band& first, double left, double* y,
                             PreparedPage* pp) {
        const Band* band = &first;
        // The guard ends a chain that loops, such as A naming B and B naming A. A chain without a
        // loop cannot have more links than the page has bands, so it is never cut short.
        for (size_t guard = 0; band != nullptr && guard <= page.bands.size(); ++guard) {
            Status s = PlaceBand(*band, left + band->rect.left, *y, pp);
            if (!s.ok()) {
                return s;
            }
            *y += band->rect.height;
            const Band* next = nullptr;
            if (!band->child.empty()) {
                // There is no break, so if several visible child bands share the name, the last
                // one is taken. No match, or a hidden child, ends the chain.
                for (const Band& b : page.bands) {
                    if (b.kind == BandKind::Child && b.name == band->child && b.visible) {
                        next = &b;
                    }
                }
            }
            band = next;
        }
        return Status::Ok();
    }

    // Data rows and child bands repeat their objects: a damaged template
    // could ask for millions of placements and exhaust the station's memory.
    Status CountPlacement() {
        // One count for the whole label, covering bands as well as objects: a band with 3 objects
        // repeated for 10 rows uses 40. The kInvalid status goes straight to the caller and not
        // through Fail, so collecting errors cannot keep the layout running past the limit.
        if (++placements_ > limits::kMaxPlacements) {
            return Status::Fail(kInvalid, "标签中的区域和对象重复过多（模板损坏？）");
        }
        return Status::Ok();
    }

    Status PlaceBand(const Band& band, double x, double y, PreparedPage* pp) {
        Status counted = CountPlacement();
        if (!counted.ok()) {
            return counted;
        }
        // The band must be a reference into the bands of the current model page, because its
        // number is found from its address.
        const int bandIndex = static_cast<int>(&band - &model_.pages[pageIndex_].bands[0]);
        placedBands_[bandIndex] = true;
        pp->bands.push_back({bandIndex, {x, y, band.rect.width, band.rect.height}});
        for (int index : band.objects) {
            Status s = Place(index, x, y, pp);
            if (!s.ok()) {
                return s;
            }
        }
        return Status::Ok();
    }

    // Turns an object's failure into text with its name. When errors are collected, kPrepare is
    // noted and Ok is returned, so the caller goes on without an item for this object. Any other
    // code still ends the layout.
    Status Fail(int index, Status s) {
        const ReportObject& o = model_.objects[index];
        const std::string text =
            pl::str::Format("对象 %s：%s", Gbk(o.name).c_str(), s.text.c_str());
        if (options_.collectErrors && s.code == kPrepare) {
            if (errors_ != nullptr) {
                // An object in a data band fails again on each row; with 50 rows it should still
                // give one entry, not 50.
                bool seen = false;
                for (const ObjectError& e : *errors_) {
                    seen = seen || e.object == index;
                }
                if (!seen) {
                    errors_->push_back({index, text});
                }
            }
            return Status::Ok();
        }
        if (errors_ != nullptr) {
            errors_->push_back({index, text});
        }
        return Status::Fail(s.code, text);
    }

    // The object's box alone: nothing evaluated, nothing to draw.
    Status PlaceOnly(int index, double x, double y, PreparedPage* pp, bool printed = false) {
        const ReportObject& o = model_.objects[index];
        Status counted = CountPlacement();
        if (!counted.ok()) {
            return counted;
        }
        pp->objects.push_back(
            {index, {x + o.rect.left, y + o.rect.top, o.rect.width, o.rect.height}, printed});
        return Status::Ok();
    }

    // Evaluates one object and adds its item to the page. x and y are the origin of its band or
    // page, and the object's own rect is added to them.
    Status Place(int index, double x, double y, PreparedPage* pp) {
        const ReportObject& o = model_.objects[index];
        Status placed = PlaceOnly(index, x, y, pp, true);
        if (!placed.ok()) {
            return placed;
        }
        // Checked after PlaceOnly, so an object that is hidden or not printable still has its box,
        // but nothing is evaluated and its errors cannot stop the print.
        if (!o.visible || !o.printable) {
            return Status::Ok();
        }
        // Errors already attached to the object in the model. Only the first is reported, word for
        // word, without the name that Fail puts in front.
        if (!o.errors.empty()) {
            if (options_.collectErrors && errors_ != nullptr) {
                bool seen = false;
                for (const ObjectError& e : *errors_) {
                    seen = seen || e.object == index;
                }
                if (!seen) {
                    errors_->push_back({index, o.errors.front()});
                }
                return Status::Ok();
            }
            if (errors_ != nullptr) {
                errors_->push_back({index, o.errors.front()});
            }
            return Status::Fail(kPrepare, o.errors.front());
        }
        PreparedItem item;
        item.object = index;
        item.kind = o.kind;
        item.box = {x + o.rect.left, y + o.rect.top, o.rect.width, o.rect.height};
        std::string why;
        switch (o.kind) {
            case ObjectKind::Memo:
                if (!eval_.Expand(o.data.text, &item.text, &why)) {
                    return Fail(index, Status::Fail(kPrepare, why));
                }
                break;
            case ObjectKind::Barcode:
            case ObjectKind::Barcode2D: {
                if (o.data.isExpression) {
                    Value v;
                    if (!eval_.Evaluate(o.data.expression, &v, &why)) {
                        return Fail(index, Status::Fail(kPrepare, why));
                    }
                    item.text = v.ToText();
                } else if (!eval_.Expand(o.data.text, &item.text, &why)) {
                    return Fail(index, Status::Fail(kPrepare, why));
                }
                // Leaves the object out without an error. When hideWhenEmpty is not set, the empty
                // text goes on to EncodeSymbol, which decides the outcome.
                if (item.text.empty() && o.hideWhenEmpty) {
                    return Status::Ok();
                }
                CodeOptions co;
                co.type = o.codeType;
                co.errorLevel = o.errorLevel;
                co.calcChecksum = o.calcChecksum;
                Status s = EncodeSymbol(item.text, co, &item.symbol);
                if (!s.ok()) {
                    return Fail(index, s);
                }
                break;
            }
            case ObjectKind::Picture: {
                // A picture repeated by data rows is read and decoded once.
                auto cached = pictures_.find(index);
                // A failed load is cached too, so a missing file is looked for once and not on
                // each data row. The key is the object index: two objects linking to the same file
                // each load it.
                if (cached == pictures_.end()) {
                    Picture pic;
                    pic.status = LoadPicture(o, &pic.image);
                    cached = pictures_.emplace(index, std::move(pic)).first;
                }
                if (!cached->second.status.ok()) {
                    return Fail(index, cached->second.status);
                }
                item.image = cached->second.image;
                break;
            }
            case ObjectKind::Line:
            case ObjectKind::Shape:
                break;
        }
        // Each placement holds its own evaluated text and code: repeated
        // long texts must not add up to gigabytes.
        preparedBytes_ += item.text.size() + item.symbol.rects.size() * sizeof(ModuleRect);
        // The sum runs over all pages. For example, 1,000 rows of a 2,000 byte text count as
        // 2,000,000 bytes. Pictures are not included, as their placements share one surface and
        // have a budget of their own.
        if (preparedBytes_ > limits::kMaxPreparedBytes) {
            return Status::Fail(kInvalid, "标签中的文本和条码内容过多（模板损坏？）");
        }
        pp->items.push_back(std::move(item));
        return Status::Ok();
    }

    // The object's picture, decoded; no image when it has none. The
    // decoded pictures of a label share one pixel budget.
    Status LoadPicture(const ReportObject& o, std::shared_ptr<cairo_surface_t>* image) {
        // Embedded data wins; the link is followed only when there is none. With neither, the
        // status is Ok and the image stays null, so the item is still added.
        std::string bytes = o.pictureData;
        if (bytes.empty() && !o.fileLink.empty()) {
            std::string rel;
            if (!SafeRelativeLink(o.fileLink, &rel)) {
                return Status::Fail(kPrepare,
                                    "图片路径必须在模板所在的文件夹内：" + Gbk(o.fileLink));
            }
            const std::string folder =
                options_.templateFolder.empty() ? "." : options_.templateFolder;
            Status s = ReadLinkedFile(folder + "/" + rel, &bytes);
            if (!s.ok()) {
                return s;
            }
        }
        if (bytes.empty()) {
            return Status::Ok();
        }
        SurfacePtr surface;
        Status s = DecodeImage(bytes, &surface);
        if (!s.ok()) {
            return s;
        }
        // The width is cast before multiplying, so the product is computed in double and cannot
        // overflow an int.
        const double pixels = static_cast<double>(cairo_image_surface_get_width(surface.get())) *
                              cairo_image_surface_get_height(surface.get());
        // The total is raised only after this check, so a refused picture uses none of the budget
        // and a smaller one later can still fit.
        if (imagePixels_ + pixels > limits::kMaxImagePixelsTotal) {
            return Status::Fail(kPrepare, "标签中的图片总尺寸过大");
        }
        imagePixels_ += pixels;
        *image = std::shared_ptr<cairo_surface_t>(surface.release(), cairo_surface_destroy);
        return Status::Ok();
    }

    // Result of one LoadPicture call. The status is kept beside the image so that a failure can be
    // reported again for each placement; the image may be null with an Ok status.
    struct Picture {
        Status status;
        std::shared_ptr<cairo_surface_t> image;
    };

    const LabelModel& model_;
    const PrepareOptions& options_;
    PreparedReport* out_;
    std::vector<ObjectError>* errors_;
    Evaluator eval_;
    // Page of model_.pages being laid out, not the position in out_->pages.
    int pageIndex_ = 0;
    std::vector<bool> placedBands_;  // of the page being laid out
    size_t placements_ = 0;
    size_t preparedBytes_ = 0;
    std::map<int, Picture> pictures_;
    // Pixels of the pictures accepted so far, over all pages.
    double imagePixels_ = 0;
};

}  // namespace

Status Prepare(const LabelModel& model, const PrepareOptions& options, PreparedReport* out,
               std::vector<ObjectError>* errors) {
    // Exceptions from the layout end here and become kInternal. bad_alloc is caught first because
    // it is itself a std::exception and would otherwise lose its own message.
    try {
        // Built in a local and moved out only on success, so a failed call leaves the caller's
        // report as it was. The errors list is different: it is filled during the run and keeps
        // its entries after a failure.
        PreparedReport r;
        Layout layout(model, options, &r, errors);
        Status s = layout.Run();
        if (!s.ok()) {
            return s;
        }
        *out = std::move(r);
        return Status::Ok();
    } catch (const std::bad_alloc&) {
        return Status::Fail(kInternal, "内存不足");
    } catch (const std::exception& e) {
        return Status::Fail(kInternal, e.what());
    }
}

}  // namespace report
