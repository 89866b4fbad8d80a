/*
 * Checks that a model file can be used and reads its values through the profile functions.
 * CheckModelFile looks at the raw bytes and returns the first problem it finds; it keeps nothing
 * of the content, so the ModelFile getters read by path on their own. StationKey is separate: it
 * looks a section and name up in the station's key table.
 */
#include "modelconf/modelfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "pl/path.h"
#include "pl/profile.h"
#include "settings/texthelpers.h"

namespace modelconf {

int CheckModelFile(std::string_view path) {
    if (path.empty()) {
        return kModelFileMissing;
    }
    const std::string native = pl::NativePath(path);
    struct stat st {};
    // Any failure of stat counts as missing, also a folder on the way that may not be searched.
    if (::stat(native.c_str(), &st) != 0) {
        return kModelFileMissing;
    }
    if (!S_ISREG(st.st_mode)) {
        return kModelFileNotRegular;
    }
    if (static_cast<unsigned long long>(st.st_size) > kModelFileMaxBytes) {
        return kModelFileTooLarge;
    }
    // Without waiting: an entry swapped for a pipe since the stat would
    // block the open until a writer came.
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return kModelFileUnreadable;
    }
    // The checks above looked at the path; this one looks at the entry really opened, which may
    // have been swapped since. O_NONBLOCK has no effect on reading a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kModelFileNotRegular;
    }
    // Read whole (at most the cap, however the file grew meanwhile).
    std::string text(kModelFileMaxBytes + 1, '\0');
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until end of file or a
    // full buffer. An interrupted read is simply repeated.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            return kModelFileUnreadable;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The buffer is one byte larger than the cap, so a file of exactly the cap passes and one that
    // grew past it after the stat is still caught.
    if (got > kModelFileMaxBytes) {
        return kModelFileTooLarge;
    }
    const std::string_view bytes(text.data(), got);
    if (bytes.find('\0') != std::string_view::npos) {
        return kModelFileNotText;
    }
    // Each CR must be followed directly by LF: "a\r\nb" passes, while "a\rb" and a CR as the last
    // byte are refused.
    for (std::size_t cr = bytes.find('\r'); cr != std::string_view::npos;
         cr = bytes.find('\r', cr + 1)) {
        if (cr + 1 == bytes.size() || bytes[cr + 1] != '\n') {
            return kModelFileCrLineEnds;
        }
    }
    return kModelFileReadable;
}

std::string ModelFile::Text(std::string_view section, std::string_view key, std::string_view def,
                            std::size_t bufSize) const {
    return pl::ProfileString(path_, section, key, def, bufSize);
}

int ModelFile::Int(std::string_view section, std::string_view key, int def) const {
    return pl::ProfileInt(path_, section, key, def);
}

bool ModelFile::Flag(std::string_view section, std::string_view key) const {
    // A missing key is judged as the text "false".
    return pl::ProfileBoolTrue(Text(section, key, "false"));
}

std::string ModelFile::Utf8Text(std::string_view section, std::string_view key,
                                std::size_t bufSize) const {
    // Without this, bufSize - 1 would wrap round to the largest size and nothing would be cut.
    if (bufSize == 0) {
        return {};
    }
    // Cut as UTF-8, not by the GBK rule of Text(): a name cut inside a
    // character would reach the station file with a stray "?".
    const std::shared_ptr<const pl::IniDocument> doc = pl::LoadProfile(path_);
    // A missing key gives an empty text. doc must stay in scope while the view text is in use.
    const std::string_view text = doc->Value(section, key).value_or(std::string_view());
    std::string gbk;
    // The cut comes before the conversion, so bufSize - 1 limits the UTF-8 bytes, not the length
    // of the GBK result.
    Utf8ToGbk(
        pl::Utf8String::FromBytes(std::string(text.substr(0, Utf8CutLength(text, bufSize - 1)))),
        gbk);
    return gbk;
}

namespace {
// Folds only A to Z, independent of the locale; all other bytes must be equal.
bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y) {
            return false;
        }
    }
    return true;
}
}  // namespace

// Returns the first match in table order, or nullptr when the table has no such key.
const cfg::Key* StationKey(std::string_view section, std::string_view name) {
    for (const cfg::Key* key : cfg::AllKeys()) {
        if (SameAscii(key->section, section) && SameAscii(key->name, name)) {
            return key;
        }
    }
    return nullptr;
}

}  // namespace modelconf
