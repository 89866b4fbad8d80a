// Ownership record files and the upload's form (see idbelongfile.h).
#include "platform/idbelongfile.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/urlencode.h"
#include "pl/path.h"
#include "platform/platformsecrets.h"

namespace qvplatform {
namespace {

// Returns a view into the given text, so that text must outlive it. For " ab " b is 1 and e is 2,
// which gives length 2; text of blanks alone gives an empty view.
std::string_view Trim(std::string_view text) {
    const char* blanks = " \t\r\n\v\f";
    const size_t b = text.find_first_not_of(blanks);
    if (b == std::string_view::npos) {
        return {};
    }
    const size_t e = text.find_last_not_of(blanks);
    return text.substr(b, e - b + 1);
}

// Closes the descriptor on every return path of ReadIdBelongFile. Don't copy it: each copy would
// close the same number.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

}  // namespace

// Takes all lines or none: the first bad line empties the records and reports its number and
// trimmed text. Blank lines are skipped but counted, so with a good line, a blank one and a bad
// one, badLine is 3. Repeated records are kept.
RecordFileResult ParseIdBelongRecords(std::string_view text) {
    // Without a NUL find gives npos, the largest size_t, and min keeps the whole text.
    text = text.substr(0, std::min(text.size(), text.find('\0')));
    // An editor that saved the file as UTF-8 put a mark before the first record.
    if (text.starts_with("\xEF\xBB\xBF")) {
        // Trim does not count the mark as a blank, so left in place it would become part of the
        // first record.
        text.remove_prefix(3);
    }
    RecordFileResult result;
    // Text with nothing but blanks returns with check at its initial value, not at Ok.
    if (Trim(text).empty()) {
        return result;
    }
    int number = 0;
    size_t pos = 0;
    for (;;) {
        ++number;
        // A line ends with LF, CR LF or CR alone: a CR inside a record would
        // reach the platform as part of it.
        const size_t end = text.find_first_of("\r\n", pos);
        const std::string_view line = Trim(
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (!line.empty()) {
            if (line.find('_') == std::string_view::npos || line.size() < kIdBelongRecordMin) {
                result.check = RecordFileCheck::BadLine;
                result.badLine = number;
                result.badData.assign(line);
                result.records.clear();
                return result;
            }
            result.records.emplace_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        // CR LF counts as one line end; stepping by one would add an empty line and shift the
        // later numbers in badLine. A line end at the very end of the text gives one last empty
        // line, which is skipped.
        pos = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
    }
    result.check = RecordFileCheck::Ok;
    return result;
}

// Fills text only on success; on failure text is untouched and error holds the reason.
bool ReadIdBelongFile(const std::string& path, std::string& text, std::string& error) {
    Fd file;
    // Without waiting: a pipe would block the open until a writer came.
    file.fd = ::open(pl::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "不是普通文件";
        return false;
    }
    // Refuses a large file before reading any of it. A file of exactly the cap is accepted.
    if (static_cast<unsigned long long>(st.st_size) > kIdBelongFileCap) {
        error = "文件超过 16 MiB";
        return false;
    }
    // A regular file: its reads may wait as usual.
    const int flags = ::fcntl(file.fd, F_GETFL);
    // Clears only the one flag and keeps the others the descriptor has.
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    std::string read;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read before it got any data: try again.
            if (errno == EINTR) {
                continue;
            }
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        // The file may have grown since fstat, so the cap is checked again before each append and
        // the buffer never exceeds it.
        if (read.size() + static_cast<size_t>(n) > kIdBelongFileCap) {
            error = "文件超过 16 MiB";
            return false;
        }
        read.append(buf, static_cast<size_t>(n));
    }
    text = std::move(read);
    return true;
}

// Gives compact JSON such as ["A_1","B_2"], and [] for no records. An empty string therefore means
// that cJSON failed, not that there was nothing to send.
std::string MakeIdArray(const std::vector<std::string>& records) {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> array(cJSON_CreateArray(), &cJSON_Delete);
    if (array == nullptr) {
        return {};
    }
    for (const std::string& record : records) {
        cJSON* item = cJSON_CreateString(record.c_str());
        // The array owns the item only once it was added. On failure it is still ours to delete,
        // and cJSON_Delete accepts null.
        if (item == nullptr || !cJSON_AddItemToArray(array.get(), item)) {
            cJSON_Delete(item);
            return {};
        }
    }
    std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(array.get()),
                                                         &cJSON_free);
    return printed != nullptr ? std::string(printed.get()) : std::string();
}

// The sign covers the raw array, while the body carries it percent-encoded. For ["A_1"] the signed
// text is taviIds["A_1"] with the key behind it, with no '=' between name and value.
std::string MakeUploadBody(std::string_view idArray, std::string_view signKey) {
    std::string signText = "taviIds";
    signText += idArray;
    return "taviIds=" + PercentEncode(idArray) + "&sign=" + PlatformSign(signText, signKey);
}

}  // namespace qvplatform
