// report/template.h - a label template as its XML document.
//
// Templates are FastReport 5 XML files (".fr3"): root TfrxReport, pages
// TfrxReportPage, objects as elements named after their classes with their
// published properties as attributes. The document is the whole truth: the
// engine reads the subset labels use (report/model.h) and the designer edits
// attributes and elements in place, so every element and attribute the
// engine does not know - scripts, datasets, styles, a later version's
// properties - is written back unchanged on save.
//
// Promises:
//  (1) Load refuses, with a cause, anything that is not such a template:
//      broken XML, another root element, the old binary or a compressed
//      form, an unsupported declared encoding, and files past the caps of
//      report/limits.h (size, node count, nesting depth, attribute size).
//  (2) The declared encoding is honoured (UTF-8, UTF-16 with BOM,
//      ISO-8859-1, and GBK/GB2312/GB18030 as the stations' code page);
//      attribute and element texts are kept as written (line breaks
//      included), so a saved document loads back the same.
//  (3) No entity or DTD is ever expanded: a DOCTYPE is kept as a node and
//      only the five predefined entities and character references decode.
//  (4) Save writes UTF-8 with a matching declaration, replacing the file
//      atomically (temporary file in the same folder, fsync, rename), so an
//      interrupted save leaves the old template whole. The file's mode is
//      kept. A symbolic link at the path is followed: the file it names
//      (in a shared folder, say) is replaced and the link stays.
// A Template belongs to one thread at a time; distinct templates are
// independent.
#pragma once

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "report/status.h"

namespace report {

class Template {
  public:
    Template();
    ~Template();
    Template(Template&&) noexcept;
    Template& operator=(Template&&) noexcept;

    // `nativePath` is the OS (UTF-8) path. Results: kOk; kMissing when no
    // entry exists there; kInvalid when it is not a readable regular file or
    // not a template (Status::text says which).
    static Status LoadFile(const std::string& nativePath, Template* out);
    static Status LoadBytes(std::string_view bytes, Template* out);

    // A new empty label: one 60 x 40 mm page without margins and the
    // variables SN and Model declared with empty values.
    static Template NewLabel();

    // kOk; kInvalid when the saved text would break a cap of a load (file
    // size, attribute size, node count), so it could never be opened again;
    // or kInternal with the system's cause. The old file stays whole on
    // every failure.
    Status SaveFile(const std::string& nativePath) const;
    std::string SaveToString() const;

    pugi::xml_document& doc() { return *doc_; }
    const pugi::xml_document& doc() const { return *doc_; }
    pugi::xml_node root() const;  // the TfrxReport element

    // A deep copy (for undo snapshots and for the per-print copy).
    Template Clone() const;

  private:
    std::unique_ptr<pugi::xml_document> doc_;
};

// The node after `node` in document order: its first child, else the next
// sibling of it or of its nearest ancestor that has one; a null node after
// the last. Walks a tree of any depth without recursion.
pugi::xml_node NextInDocumentOrder(pugi::xml_node node);

}  // namespace report
