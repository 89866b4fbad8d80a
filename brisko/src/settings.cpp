// "config.ini" (brisko/settings.h).
#include "brisko/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "pl/codepage.h"
#include "pl/dataprotect.h"
#include "pl/path.h"
#include "pl/profile.h"

namespace brisko {
namespace {

constexpr std::size_t kTextBuffer = 32;
constexpr std::size_t kChannelSectionBytes = 1024;
constexpr char kRouterSection[] = "RouterInfo";
constexpr char kPasswordKey[] = "RouterPsk";

// One byte of kTextBuffer is kept for a terminating zero, so 40 ASCII characters come back as the
// first 31.
std::string CutForReader(std::string_view plain) {
    return std::string(plain.substr(0, pl::cp::CutAtCharBoundary(plain, kTextBuffer - 1)));
}

}  // namespace

int BriskoSettings::ReadInt(const char* section, const char* key, int def) const {
    return pl::ProfileInt(m_path, section, key, def);
}

std::string BriskoSettings::ReadText(const char* section, const char* key, const char* def) const {
    return pl::ProfileString(m_path, section, key, def, kTextBuffer);
}

std::vector<std::string> BriskoSettings::ChannelTexts() const {
    std::vector<std::string> texts;
    for (const std::string& line :
         pl::ProfileSectionLines(m_path, "Channel", kChannelSectionBytes)) {
        // Splits at the first '=' only, so "1=a=b" gives "a=b"; a line without one is kept whole.
        const std::size_t eq = line.find('=');
        texts.push_back(eq == std::string::npos ? line : line.substr(eq + 1));
    }
    return texts;
}

void BriskoSettings::RestrictFileMode() const {
    const std::string native = pl::NativePath(m_path);
    struct stat st {};
    // The mask 0177 covers owner execute and all group and other bits. Mode 0644 becomes 0600 and
    // 0444 becomes 0400, since the AND only takes bits away; 0600 is left alone.
    if (::stat(native.c_str(), &st) == 0 && (st.st_mode & 0177) != 0) {
        ::chmod(native.c_str(), st.st_mode & 0600);
    }
}

// The password is emptied first, so it stays empty with kPasswordUnreadable. A missing or empty
// value counts as kPasswordOk. A value still in plain text is returned and, in the same call,
// replaced in the file by its sealed form.
int BriskoSettings::ReadRouterPassword(std::string& password) const {
    password.clear();
    auto doc = pl::LoadProfile(m_path);
    const std::optional<std::string_view> stored = doc->Value(kRouterSection, kPasswordKey);
    if (!stored || stored->empty()) {
        return kPasswordOk;
    }
    RestrictFileMode();
    if (!pl::IsProtectedData(*stored)) {
        // The full text is sealed and later compared with the file; only the caller's copy is cut.
        const std::string plain(*stored);
        password = CutForReader(plain);
        const std::string sealed = pl::ProtectData(plain);
        if (!sealed.empty()) {
            // Written only while the file still holds that plain value, so a
            // newer password typed meanwhile is never replaced.
            pl::UpdateProfile(m_path, [&](pl::IniDocument& d) {
                // Looked up again in the document being updated, because doc was loaded earlier
                // and may be out of date.
                const std::optional<std::string_view> now = d.Value(kRouterSection, kPasswordKey);
                if (!now || *now != plain) {
                    return true;
                }
                return d.Set(kRouterSection, kPasswordKey, sealed);
            });
        }
        return kPasswordOk;
    }
    const std::optional<std::string> plain = pl::UnprotectData(*stored);
    if (!plain) {
        return kPasswordUnreadable;
    }
    password = CutForReader(*plain);
    return kPasswordOk;
}

std::string SettingsPathIn(const std::string& folder) {
    return folder + "\\config.ini";
}

}  // namespace brisko
