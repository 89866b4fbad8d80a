// Loading and saving template documents (see report/template.h).
#include "report/template.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <sstream>

#include "enginetext.h"
#include "pl/codepage.h"
#include "pl/str.h"
#include "report/limits.h"

namespace report {
namespace {

// Line breaks are kept as written (no end-of-line folding): the writer puts
// a carriage return of a text node out as it is, so folding it into a line
// feed on the next load would change the text with every save.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_declaration |
                                 pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

bool StartsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.substr(0, p.size()) == p;
}

// The encoding named in the XML declaration, lower case; "" when none.
std::string DeclaredEncoding(std::string_view bytes) {
    // Expects the text to begin right at the declaration; Parse has skipped the byte order mark
    // and blanks by then.
    if (!StartsWith(bytes, "<?xml")) {
        return {};
    }
    // Only the first 1024 bytes are searched, so a large file with an unclosed declaration is not
    // scanned to its end.
    const size_t end = bytes.substr(0, 1024).find("?>");
    if (end == std::string_view::npos) {
        return {};
    }
    std::string_view decl = bytes.substr(0, end);
    size_t at = decl.find("encoding");
    if (at == std::string_view::npos) {
        return {};
    }
    at = decl.find_first_of("\"'", at);
    if (at == std::string_view::npos) {
        return {};
    }
    // XML allows either quote, and the value ends at the same one: encoding='GBK' gives "gbk".
    const char quote = decl[at];
    const size_t close = decl.find(quote, at + 1);
    if (close == std::string_view::npos) {
        return {};
    }
    return Lower(decl.substr(at + 1, close - at - 1));
}

// Walks every node without recursion and checks the caps. The nesting cap
// keeps a save bounded too: each line of the saved text is indented by its
// depth, so a deep chain would be written quadratically long.
Status CheckCaps(const pugi::xml_document& doc) {
    size_t nodes = 0;
    // Nodes directly under the document count as depth 1.
    size_t depth = 1;
    pugi::xml_node n = doc.first_child();
    while (n) {
        if (++nodes > limits::kMaxNodes) {
            return Status::Fail(kInvalid, "模板节点过多（文件损坏？）");
        }
        if (depth > limits::kMaxNesting) {
            return Status::Fail(kInvalid, "模板元素嵌套过深（文件损坏？）");
        }
        for (pugi::xml_attribute a : n.attributes()) {
            const std::string_view name = a.name();
            // ".PropData" is 9 characters long; attributes ending in it hold picture data and get
            // a cap of their own.
            const size_t cap = name.size() >= 9 && name.substr(name.size() - 9) == ".PropData"
                                   ? limits::kMaxPictureDataBytes
                                   : limits::kMaxAttributeBytes;
            if (std::strlen(a.value()) > cap) {
                return Status::Fail(kInvalid,
                                    pl::str::Format("属性过长：%s.%s", n.name(), a.name()));
            }
        }
        // Texts, CDATA and comments carry a value; for an element it is empty and passes.
        if (std::strlen(n.value()) > limits::kMaxAttributeBytes) {
            return Status::Fail(kInvalid, pl::str::Format("文本过长：%s", n.parent().name()));
        }
        // The next node in document order, keeping count of the depth.
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        // A node without children or a next sibling sends the walk up until an ancestor has one.
        // After the last node it climbs past the document, `n` becomes null and the loop ends.
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n) {
            n = n.next_sibling();
        }
    }
    return Status::Ok();
}

// The one gate for template text, used for loading and for the read-back in SaveFile. It refuses
// unusable formats, settles the encoding, parses, checks the caps and last the root element.
Status Parse(std::string_view bytes, pugi::xml_document* doc) {
    if (bytes.empty()) {
        return Status::Fail(kInvalid, "模板文件为空");
    }
    if (bytes.size() > limits::kMaxFileBytes) {
        return Status::Fail(kInvalid, "模板文件过大");
    }
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    // These two bytes start every gzip file; catching them here gives a useful message instead of
    // an XML syntax error.
    if (bytes.size() >= 2 && u[0] == 0x1F && u[1] == 0x8B) {
        return Status::Fail(kInvalid, "压缩保存的模板不受支持，请另存为未压缩的XML模板");
    }
    if (StartsWith(bytes, "TPF0")) {
        return Status::Fail(kInvalid, "旧的二进制模板格式不受支持");
    }

    pugi::xml_encoding encoding = pugi::encoding_utf8;
    std::string converted;
    std::string_view text = bytes;
    // UTF-16 is known by its byte order mark in either order, or by a "<" paired with a zero byte.
    // It must be found before the byte searches below, which expect single-byte ASCII characters;
    // pugixml then detects the details.
    const bool utf16 =
        (bytes.size() >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF) ||
                               (u[0] == '<' && u[1] == 0) || (u[0] == 0 && u[1] == '<')));
    if (utf16) {
        encoding = pugi::encoding_auto;
    } else {
        if (StartsWith(text, "\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
        size_t first = text.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos || text[first] != '<') {
            return Status::Fail(kInvalid, "不是XML格式的模板文件");
        }
        const std::string enc = DeclaredEncoding(text.substr(first));
        if (enc.empty() || enc == "utf-8" || enc == "utf8" || enc == "us-ascii" || enc == "ascii") {
            encoding = pugi::encoding_utf8;
        } else if (enc == "iso-8859-1" || enc == "latin1" || enc == "latin-1") {
            encoding = pugi::encoding_latin1;
        } else if (enc == "gbk" || enc == "gb2312" || enc == "gb18030" || enc == "cp936" ||
                   enc == "windows-936" || enc == "x-gbk") {
            // The stations' own code page: hand-made templates declare it.
            converted = pl::cp::Convert(text, pl::cp::ACP, pl::cp::UTF8);
            // `text` now points into `converted`, which has to live until load_buffer has made its
            // copy.
            text = converted;
            // Stated outright because the declaration inside the converted text still names the
            // old encoding.
            encoding = pugi::encoding_utf8;
        } else {
            return Status::Fail(kInvalid, "模板声明了不支持的编码：" + enc);
        }
    }

    // An error offset counts from the start of the text passed here, so after a conversion or a
    // dropped byte order mark it differs from the position in the file.
    pugi::xml_parse_result r = doc->load_buffer(text.data(), text.size(), kParseFlags, encoding);
    if (!r) {
        return Status::Fail(kInvalid,
                            pl::str::Format("XML格式错误：%s（位置 %lld）", r.description(),
                                            static_cast<long long>(r.offset)));
    }
    Status caps = CheckCaps(*doc);
    if (!caps.ok()) {
        return caps;
    }
    pugi::xml_node root = doc->document_element();
    if (std::strcmp(root.name(), "TfrxReport") != 0) {
        return Status::Fail(
            kInvalid,
            pl::str::Format("不是FastReport标签模板：根元素为 <%s>",
                            pl::cp::ToGbk(pl::Utf8String::FromBytes(root.name())).c_str()));
    }
    return Status::Ok();
}

// Collects what pugixml prints; the output may arrive in several pieces, hence the append.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

// The file a save replaces: `path`, or the file its symbolic links lead
// to (also one that does not exist yet), so the rename below puts the new
// template where the link points and the link stays. False on a loop.
bool FollowLinks(const std::string& path, std::string* out) {
    std::string at = path;
    // The count ends a circle of links, which would otherwise be followed forever; SaveFile
    // reports it as ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A path that does not exist ends the search as well, so a new file can be created there.
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = std::move(at);
            return true;
        }
        char buf[4096];
        const ssize_t n = ::readlink(at.c_str(), buf, sizeof buf);
        // readlink does not say when it cuts a target short, so a full buffer counts as
        // unreadable.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) {
            *out = std::move(at);  // unreadable: replaced as it is
            return true;
        }
        const std::string link(buf, static_cast<size_t>(n));
        const size_t slash = at.rfind('/');
        // A relative target counts from the link's own folder: "/a/b/x" pointing to "../y" becomes
        // "/a/b/../y".
        at = link[0] == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
    }
    return false;
}

// The starting document for NewLabel, a 60 by 40 page. It goes through Parse like any file, so
// edits must keep the root name and the limits.
const char kNewLabel[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
    "<TfrxReport Version=\"5.5\" DotMatrixReport=\"False\" IniFile=\"\\Software\\Fast Reports\" "
    "PreviewOptions.Buttons=\"4095\" PreviewOptions.Zoom=\"1\" PrintOptions.Printer=\"Default\" "
    "PrintOptions.PrintOnSheet=\"0\" ScriptLanguage=\"PascalScript\" "
    "ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\">\n"
    "  <Datasets/>\n"
    "  <Variables>\n"
    "    <item Name=\"SN\" Value=\"''\"/>\n"
    "    <item Name=\"Model\" Value=\"''\"/>\n"
    "  </Variables>\n"
    "  <Styles/>\n"
    "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"60\" PaperHeight=\"40\" PaperSize=\"256\" "
    "LeftMargin=\"0\" RightMargin=\"0\" TopMargin=\"0\" BottomMargin=\"0\" ColumnWidth=\"0\" "
    "ColumnPositions.Text=\"\" HGuides.Text=\"\" VGuides.Text=\"\"/>\n"
    "</TfrxReport>\n";

}  // namespace

// The document lives on the heap, so moving a Template leaves node handles into it valid. A
// moved-from Template has no document and can only be assigned to or destroyed.
Template::Template() : doc_(std::make_unique<pugi::xml_document>()) {}
Template::~Template() = default;
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;

pugi::xml_node Template::root() const {
    return doc_->document_element();
}

// Parses into a fresh Template and moves it over only on success, so a failed load leaves `*out`
// as it was.
Status Template::LoadBytes(std::string_view bytes, Template* out) {
    try {
        Template t;
        Status s = Parse(bytes, t.doc_.get());
        if (s.ok()) {
            *out = std::move(t);
        }
        return s;
    } catch (const std::bad_alloc&) {
        return Status::Fail(kInternal, "内存不足");
    } catch (const std::exception& e) {
        return Status::Fail(kInternal, e.what());
    }
}

// Only a path that does not exist gives kMissing; a file that is there but cannot be read gives
// kInvalid.
Status Template::LoadFile(const std::string& nativePath, Template* out) {
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return Status::Fail(kMissing, "模板文件不存在");
        }
        return Status::Fail(kInvalid, std::string("无法读取模板文件：") + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        return Status::Fail(kInvalid, "模板路径是一个文件夹");
    }
    // Opening a pipe could wait forever, and a device might never come to an end.
    if (!S_ISREG(st.st_mode)) {
        return Status::Fail(kInvalid, "模板路径不是普通文件");
    }
    if (static_cast<unsigned long long>(st.st_size) > limits::kMaxFileBytes) {
        return Status::Fail(kInvalid, "模板文件过大");
    }
    const int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return Status::Fail(kInvalid, std::string("无法读取模板文件：") + std::strerror(errno));
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Saved first, because close may change errno.
            const int err = errno;
            ::close(fd);
            return Status::Fail(kInvalid, std::string("无法读取模板文件：") + std::strerror(err));
        }
        if (n == 0) {
            break;
        }
        // Checked again while reading, as the file may have grown since the stat.
        if (bytes.size() + static_cast<size_t>(n) > limits::kMaxFileBytes) {
            ::close(fd);
            return Status::Fail(kInvalid, "模板文件过大");
        }
        bytes.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return LoadBytes(bytes, out);
}

Template Template::NewLabel() {
    Template t;
    Status s = LoadBytes(kNewLabel, &t);
    (void)s;  // a fixed text that always parses
    return t;
}

Template Template::Clone() const {
    Template t;
    // A deep copy: later changes to either document do not show in the other.
    t.doc_->reset(*doc_);
    return t;
}

std::string Template::SaveToString() const {
    // Our own declaration: the text is UTF-8 now whatever the file declared.
    std::string standalone = "no";
    for (pugi::xml_node n : doc_->children()) {
        if (n.type() == pugi::node_declaration && n.attribute("standalone")) {
            standalone = n.attribute("standalone").value();
        }
    }
    // Those two are the only values XML allows, and the string is put into the declaration
    // unescaped.
    if (standalone != "yes" && standalone != "no") {
        standalone = "no";
    }
    StringWriter w;
    w.out = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"" + standalone + "\"?>\n";
    for (pugi::xml_node n : doc_->children()) {
        // The loaded declaration is left out because a new one is already written; it may also
        // name an encoding the text no longer has.
        if (n.type() == pugi::node_declaration) {
            continue;
        }
        n.print(w, "  ", pugi::format_indent, pugi::encoding_utf8, 0);
    }
    // `w.out` is a member, which a plain return would copy.
    return std::move(w.out);
}

// Writes a temporary file beside the target and renames it over the old one, so a reader finds
// either the old template or the new one complete, and any failure before the rename leaves the
// old one in place.
Status Template::SaveFile(const std::string& nativePath) const {
    std::string bytes;
    try {
        bytes = SaveToString();
        // A file no load would take back is not written: the old one stays.
        // Besides the file size, a load checks every attribute and the
        // number of nodes, so the saved text is read back the same way.
        if (bytes.size() > limits::kMaxFileBytes) {
            return Status::Fail(kInvalid, "模板文件过大");
        }
        pugi::xml_document check;
        Status back = Parse(bytes, &check);
        if (!back.ok()) {
            return Status::Fail(kInvalid, "模板无法保存：" + back.text);
        }
    } catch (const std::bad_alloc&) {
        return Status::Fail(kInternal, "内存不足");
    }
    std::string target;
    if (!FollowLinks(nativePath, &target)) {
        return Status::Fail(kInternal, std::string("保存模板失败：") + std::strerror(ELOOP));
    }
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // In the target's own folder, because rename cannot cross file systems: "/a/b.fr3" is written
    // as "/a/.b.fr3." plus six random characters.
    std::string tmp = folder + "/." + base + ".XXXXXX";
    // mkstemp fills in the X's in place, so `tmp` holds the real name afterwards.
    const int fd = ::mkstemp(tmp.data());
    // Call it directly after the failing call: it takes errno before close and unlink can change
    // it. It closes `fd`, so the steps after the final close clean up by themselves instead.
    auto fail = [&](const char* what) {
        const int err = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(tmp.c_str());
        }
        return Status::Fail(kInternal, std::string(what) + std::strerror(err));
    };
    if (fd < 0) {
        return fail("无法创建临时文件：");
    }
    struct stat st {};
    // mkstemp creates the file readable by its owner only. A replaced template passes on its
    // permission bits; a new one gets the usual default, 0644 with a umask of 022.
    mode_t mode = 0644;
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so the second call puts it back.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    size_t done = 0;
    // write may take only part of the data, so it goes on from `done`.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail("写入模板失败：");
        }
        done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename; otherwise a power cut could leave the template's
    // name on an empty or partial file.
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
        return fail("写入模板失败：");
    }
    // Some file systems report a failed write only on close.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return Status::Fail(kInternal, std::string("写入模板失败：") + std::strerror(err));
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return Status::Fail(kInternal, std::string("保存模板失败：") + std::strerror(err));
    }
    // Syncing the folder makes the rename itself last through a power cut. Errors are ignored, as
    // the new template is already in place.
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return Status::Ok();
}

// Goes to the first child, else the next sibling, else the next sibling of the nearest ancestor
// that has one: in <a><b/><c/></a> the order is a, b, c, then a null node. The walk does not stop
// at the end of the subtree it started in.
pugi::xml_node NextInDocumentOrder(pugi::xml_node node) {
    if (node.first_child()) {
        return node.first_child();
    }
    while (node && !node.next_sibling()) {
        node = node.parent();
    }
    return node ? node.next_sibling() : pugi::xml_node();
}

}  // namespace report
