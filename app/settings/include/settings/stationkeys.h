// settings/stationkeys.h - every section and key of Quorvex.ini, named once.
//
// The station keeps all its settings in one INI file and reads each value at
// the moment it needs it. This header is the one list of those values: every
// reader and writer names a key through the constants below
// (cfg::IPCChecParam::DevIP, cfg::NewParam::bWKB ...), so no subsystem can
// misspell a key, read it in another form than it is written, or borrow the
// default of another reader. The list itself is settings/stationkeys.def.
//
// A key entry holds:
//  - its section and its name as the station spells it ("lable%d" for keys
//    formed with a decimal index, "%s" and "%d" alike);
//  - the form writers write (text, "true"/"false", "1"/"0", decimal integer);
//  - marks: kSecret (never read or written as plain text through the generic
//    accessors), kFileNamePart (the value becomes part of a file or folder
//    name, so its consumers refuse "/", "\" and "..");
//  - its readers' uses: for each group of readers the form in which they read
//    it (and test it, when it is a switch), their default and their buffer
//    size. A reader finds the first use whose set holds it; keys whose readers
//    all agree have one use for kAnyReader. A key without uses is written and
//    never read.
//
// Section and key names compare without regard to ASCII case in the file
// ("bOemInfraRed" and "bOemInFraRed" are one key); the spellings here are
// the ones a writer uses when it adds a key the file does not hold yet.
//
// Everything here is constexpr data; any thread may use it. The accessors
// are in settings/stationini.h, the list sections in settings/listsections.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cfg {

// The code that reads a value; each reader names itself at every read, and
// the key table gives it its own default.
enum Reader : std::uint32_t {
    kDevMnger = 1u << 0,          // device manager: search thread, channel switches
    kPreviewWnd = 1u << 1,        // preview windows and their connection and stream threads
    kMainWnd = 1u << 2,           // main window
    kUserCtrl = 1u << 3,          // operator panel
    kSession = 1u << 4,           // device test session
    kWifiStep = 1u << 5,          // the session's Wi-Fi module step
    kCustomStep = 1u << 6,        // the session's customisation step
    kFourGTest = 1u << 7,         // the session's 4G module test
    kSettingsWnd = 1u << 8,       // settings window and model import
    kAdvancedOemWnd = 1u << 9,    // advanced OEM parameters window
    kCapabilitiesWnd = 1u << 10,  // capability switches window
    kCheckOptions = 1u << 11,     // CCheckOptions at start-up
    kProduction = 1u << 12,       // production records, labels, platform login
    kLabelFamily1 = 1u << 13,     // the first label path (brand serial by PrintType)
    kLabelFamily2 = 1u << 14,     // the second label path
    kMacHeadCheck = 1u << 15,     // the wireless-MAC head check before a burn
    kPostekPrinter = 1u << 16,    // the main window's Postek label printer
    kTscPrinter = 1u << 17,       // the main window's TSC label printer
};
using ReaderSet = std::uint32_t;
inline constexpr ReaderSet kAnyReader = 0xFFFFFFFFu;

// How a value is stored and read.
//  Text        a text value
//  TrueFalse   "true"/"false", on when the text equals "true" without regard to case
//  TrueExact   "true"/"false", on only when the text is exactly "true"
//  OneZero     "1"/"0", on when the text is exactly "1"
//  Int         a decimal integer; as a switch, on when it is 1
//  IntNonZero  a decimal integer; as a switch, on when it is not 0
// Writers use Text, TrueFalse, OneZero or Int; TrueExact and IntNonZero are
// ways of reading.
enum class Form : std::uint8_t { Text, TrueFalse, TrueExact, OneZero, Int, IntNonZero };

enum KeyFlag : std::uint8_t {
    kNoFlags = 0,
    kSecret = 1u << 0,        // a password: only its own functions read and write it
    kFileNamePart = 1u << 1,  // becomes part of a file or folder name
};

inline constexpr std::uint16_t kDefaultBufSize = 256;

// One group of readers of a key.
struct Use {
    ReaderSet readers = 0;  // 0: unused slot
    Form form = Form::Text;
    std::string_view def;                     // the default, as text (decimal for integers)
    std::uint16_t bufSize = kDefaultBufSize;  // text reads keep at most bufSize-1 bytes
};

struct Key {
    std::string_view section;
    std::string_view name;
    Form form;  // the form writers write
    std::uint8_t flags;
    std::array<Use, 3> uses;

    constexpr bool IsIndexed() const { return name.find('%') != std::string_view::npos; }
    constexpr bool IsSecret() const { return (flags & kSecret) != 0; }
    constexpr bool IsFileNamePart() const { return (flags & kFileNamePart) != 0; }
    // True when the key names a default for `reader`.
    constexpr bool HasUseFor(Reader reader) const {
        for (const Use& use : uses) {
            if ((use.readers & reader) != 0) {
                return true;
            }
        }
        return false;
    }
    // The use of `reader`, or nullptr when the key names no default for it.
    constexpr const Use* UseOf(Reader reader) const {
        for (const Use& use : uses) {
            if ((use.readers & reader) != 0) {
                return &use;
            }
        }
        return nullptr;
    }
};

// Sections that fill a list box: each line is one item, in file order.
enum class ListKind : std::uint8_t {
    Items,   // the item is the text after the first "=" (the whole line without one)
    Keyed,   // the key matters too (code and name, app name and link)
    Append,  // keyed, and the program adds entries the file lacks
};

struct ListSection {
    std::string_view name;
    ListKind kind;
};

// Every key of the table, in table order, and every list section.
std::span<const Key* const> AllKeys();
// The box and log text of a write that the file did not keep:
// "配置保存失败: [section] name".
std::string SaveFailedText(std::string_view section, std::string_view name);
inline std::string SaveFailedText(const Key& key) {
    return SaveFailedText(key.section, key.name);
}
std::span<const ListSection* const> AllListSections();

// --- the table ------------------------------------------------------------------------------
// Each section is a namespace holding kSection and its keys (or kList).

#define QV_USE(readers, form, def)                                  \
    ::cfg::Use {                                                    \
        (readers), ::cfg::Form::form, (def), ::cfg::kDefaultBufSize \
    }
#define QV_USE_BUF(readers, form, def, buf)        \
    ::cfg::Use {                                   \
        (readers), ::cfg::Form::form, (def), (buf) \
    }
#define QV_SECTION(ns, name)                           \
    namespace ns {                                     \
    inline constexpr std::string_view kSection = name; \
    }
#define QV_LIST(ns, name, kind)                                   \
    namespace ns {                                                \
    inline constexpr std::string_view kSection = name;            \
    inline constexpr ListSection kList{kSection, ListKind::kind}; \
    }
#define QV_KEY(ns, id, form, flags, ...)                                          \
    namespace ns {                                                                \
    inline constexpr Key id{kSection, #id, Form::form, (flags), {{__VA_ARGS__}}}; \
    }
#define QV_KEY_NAMED(ns, id, keyName, form, flags, ...)                               \
    namespace ns {                                                                    \
    inline constexpr Key id{kSection, keyName, Form::form, (flags), {{__VA_ARGS__}}}; \
    }
#include "settings/stationkeys.def"
#undef QV_KEY_NAMED
#undef QV_KEY
#undef QV_LIST
#undef QV_SECTION
#undef QV_USE_BUF
#undef QV_USE

}  // namespace cfg
