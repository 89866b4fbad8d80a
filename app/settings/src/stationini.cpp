// Quorvex.ini through the key table (see settings/stationini.h).
#include "settings/stationini.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "pl/profile.h"
#include "pl/str.h"
#include "settings/texthelpers.h"
#include "stationlog.h"

namespace cfg {
namespace {

// Gives typed access to the station file through key table entries. A read checks that the key may
// be used this way, finds the calling reader's default and length limit, then loads the profile; a
// write checks access and usually the key's form before storing. Misuse is logged and answered
// with an empty text, 0 or false. All paths start from ProgramFolder, and log lines go to the sink
// held here or, while it is null, to stderr.
std::atomic<LogSink> g_sink{nullptr};

// Guards g_folder: a string must not be copied while another thread assigns it.
std::mutex g_folderMutex;
std::string g_folder;  // a test's program folder; empty: the real one

// The use of `reader`, or nullptr (logged) when the key names none for it.
const Use* UseFor(const Key& key, Reader reader, std::string_view operation) {
    const Use* use = key.UseOf(reader);
    if (use == nullptr) {
        // An entry whose first use has no readers marks a key that nobody reads; this only selects
        // the message.
        detail::LogMisuse(
            key, operation,
            key.uses[0].readers == 0 ? "nobody reads this key" : "no default for this reader");
    }
    return use;
}

// Refuses secrets and a wrong use of the index; true when the call may go on.
bool CheckAccess(const Key& key, bool indexed, std::string_view operation) {
    // Tested first, so a secret never passes through the general reads and writes. The logged line
    // carries the key's name, not its value.
    if (key.IsSecret()) {
        detail::LogMisuse(key, operation, "a secret has its own functions");
        return false;
    }
    // Catches both mistakes: an indexed key used without an index would address its raw pattern as
    // a name, and an index given to a plain key would be silently ignored.
    if (key.IsIndexed() != indexed) {
        detail::LogMisuse(key, operation,
                          indexed ? "the key takes no index" : "the key needs an index");
        return false;
    }
    return true;
}

// The name is passed apart from the key because an indexed key is stored under its expanded name,
// while section, default and length still come from the key.
std::string ReadTextAs(const Key& key, std::string_view name, Reader reader) {
    const Use* use = UseFor(key, reader, "ReadText");
    if (use == nullptr) {
        return {};
    }
    return pl::LoadProfile(StationIniPath())->String(key.section, name, use->def, use->bufSize);
}

int ReadIntAs(const Key& key, std::string_view name, Reader reader) {
    const Use* use = UseFor(key, reader, "ReadInt");
    if (use == nullptr) {
        return 0;
    }
    // Defaults are kept as text in the table, hence the conversion. The use's bufSize plays no
    // part in integer reads.
    return pl::LoadProfile(StationIniPath())->Int(key.section, name, pl::str::AtoI(use->def));
}

// Last step of the public writers. It checks nothing itself, so access and form must be settled
// before the call.
bool Write(const Key& key, std::string_view name, std::string_view value) {
    if (pl::WriteProfileString(StationIniPath(), key.section, name, value)) {
        return true;
    }
    detail::LogWriteFailure(key.section, name);
    return false;
}

}  // namespace

// --- paths --------------------------------------------------------------------------------------

std::string ProgramFolder() {
    {
        // The scope ends the lock before GetModuleDir is called; the returned copy is made while
        // it is still held.
        std::lock_guard<std::mutex> lock(g_folderMutex);
        if (!g_folder.empty()) {
            return g_folder;
        }
    }
    return GetModuleDir();
}

std::string StationIniPath() {
    // Built anew on each call, so a folder set through test::SetProgramFolder applies from the
    // next read or write.
    return ProgramFolder() + "\\Quorvex.ini";
}

std::string ModelConfDir() {
    return ProgramFolder() + "\\conf";
}

std::string IdBelongDir() {
    return ProgramFolder() + "\\IDBelong";
}

std::string CloudMesIniPath() {
    return ProgramFolder() + "\\cloud_mes.ini";
}

namespace test {
void SetProgramFolder(std::string_view folder) {
    std::lock_guard<std::mutex> lock(g_folderMutex);
    // An empty folder brings back the real program folder.
    g_folder = std::string(folder);
}
}  // namespace test

// --- reads --------------------------------------------------------------------------------------

std::string KeyName(const Key& key, int index) {
    std::string name(key.name);
    std::size_t at = name.find('%');
    if (at != std::string::npos && at + 1 < name.size()) {
        // Replaces the first '%' and the one character after it: "Name%d" with index 3 gives
        // "Name3". A name without '%', or with it as the last character, stays unchanged. Only two
        // characters are replaced, so a width such as "%02d" would leave "2d" behind.
        name.replace(at, 2, std::to_string(index));
    }
    return name;
}

bool SwitchTest(Form form, std::string_view text) {
    switch (form) {
        case Form::TrueFalse:
            return pl::ProfileBoolTrue(text);
        case Form::TrueExact:
            return pl::ProfileBoolExact(text);
        // The forms differ on similar texts: "01" is off for OneZero, which compares the text, but
        // on for Int, which compares the number; "2" is off for Int and on for IntNonZero.
        case Form::OneZero:
            return text == "1";
        case Form::Int:
            return pl::str::AtoI(text) == 1;
        case Form::IntNonZero:
            return pl::str::AtoI(text) != 0;
        case Form::Text:
            break;
    }
    return false;
}

std::string ReadText(const Key& key, Reader reader) {
    // The access check comes before the file is touched; a refused key gives an empty text, which
    // looks the same as a stored empty value.
    return CheckAccess(key, false, "ReadText") ? ReadTextAs(key, key.name, reader) : std::string();
}

std::string ReadText(const Key& key, int index, Reader reader) {
    return CheckAccess(key, true, "ReadText") ? ReadTextAs(key, KeyName(key, index), reader)
                                              : std::string();
}

int ReadInt(const Key& key, Reader reader) {
    return CheckAccess(key, false, "ReadInt") ? ReadIntAs(key, key.name, reader) : 0;
}

int ReadInt(const Key& key, int index, Reader reader) {
    return CheckAccess(key, true, "ReadInt") ? ReadIntAs(key, KeyName(key, index), reader) : 0;
}

bool IsOn(const Key& key, Reader reader) {
    if (!CheckAccess(key, false, "IsOn")) {
        return false;
    }
    const Use* use = UseFor(key, reader, "IsOn");
    if (use == nullptr) {
        return false;
    }
    // Uses the form of this reader's use, not key.form, so two readers may judge the same stored
    // value differently. The writers go by key.form.
    switch (use->form) {
        case Form::Int:
            // Integer forms go through ReadIntAs, so the value is parsed as in ReadInt and not cut
            // to the reader's text length.
            return ReadIntAs(key, key.name, reader) == 1;
        case Form::IntNonZero:
            return ReadIntAs(key, key.name, reader) != 0;
        case Form::Text:
            detail::LogMisuse(key, "IsOn", "the reader takes this key as text");
            return false;
        default:
            // Reached by TrueFalse, TrueExact and OneZero, which need the stored spelling itself.
            return SwitchTest(use->form, ReadTextAs(key, key.name, reader));
    }
}

// --- writes -------------------------------------------------------------------------------------

bool WriteText(const Key& key, std::string_view value) {
    if (!CheckAccess(key, false, "WriteText")) {
        return false;
    }
    // Stops free text from landing in a key whose readers expect a number or a switch word.
    if (key.form != Form::Text) {
        detail::LogMisuse(key, "WriteText", "the key is not a text");
        return false;
    }
    return Write(key, key.name, value);
}

bool WriteText(const Key& key, int index, std::string_view value) {
    if (!CheckAccess(key, true, "WriteText")) {
        return false;
    }
    if (key.form != Form::Text) {
        detail::LogMisuse(key, "WriteText", "the key is not a text");
        return false;
    }
    return Write(key, KeyName(key, index), value);
}

bool WriteInt(const Key& key, int value) {
    if (!CheckAccess(key, false, "WriteInt")) {
        return false;
    }
    // Text keys are accepted too, since a number can be stored as its decimal digits; the pure
    // switch forms are refused.
    if (key.form != Form::Int && key.form != Form::Text) {
        detail::LogMisuse(key, "WriteInt", "the key is a switch");
        return false;
    }
    return Write(key, key.name, std::to_string(value));
}

bool WriteVerbatim(const Key& key, std::string_view text) {
    if (!CheckAccess(key, false, "WriteVerbatim")) {
        return false;
    }
    // Skips the form test of the other writers: the caller answers for a spelling the key's
    // readers understand. Secrets and indexed keys are still refused.
    return Write(key, key.name, text);
}

bool WriteSwitch(const Key& key, bool on) {
    if (!CheckAccess(key, false, "WriteSwitch")) {
        return false;
    }
    switch (key.form) {
        case Form::TrueFalse:
        case Form::TrueExact:
            return Write(key, key.name, on ? "true" : "false");
        case Form::OneZero:
        case Form::Int:
        case Form::IntNonZero:
            // "1" reads as on under all three of these forms, and "0" as off.
            return Write(key, key.name, on ? "1" : "0");
        case Form::Text:
            break;
    }
    detail::LogMisuse(key, "WriteSwitch", "the key is not a switch");
    return false;
}

// --- log ----------------------------------------------------------------------------------------

void SetLogSink(LogSink sink) {
    // Passing nullptr returns the output to stderr.
    g_sink.store(sink);
}

namespace detail {

void LogLine(std::string_view line) {
    // Loaded once into a local, so a sink cleared by another thread after the test cannot lead to
    // a call through null.
    if (LogSink sink = g_sink.load()) {
        sink(line);
        return;
    }
    // A string_view need not end in a null character, so the length is passed explicitly.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void LogWriteFailure(std::string_view section, std::string_view key) {
    // Names section and key but not the value; the camera password's writer reports its failures
    // through here too.
    std::string line = "写入配置失败: [";
    line.append(section).append("] ").append(key);
    LogLine(line);
}

void LogMisuse(const Key& key, std::string_view operation, std::string_view why) {
    std::string line = "配置键用法错误: ";
    // After the prefix a line reads, for example, "WriteInt [section] name: the key is a switch".
    line.append(operation).append(" [").append(key.section).append("] ").append(key.name);
    line.append(": ").append(why);
    LogLine(line);
}

}  // namespace detail

}  // namespace cfg
