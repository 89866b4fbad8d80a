// Any texts in the finish's two outside formats. The first byte picks the
// format, the rest is split at NUL bytes into the fields.
//  - The record server's form (device ID, wired MAC, wireless MAC, serial):
//    a plain form decoder gives every value back under its own key, in
//    order, and no value spills into another key.
//  - An ownership row (maker code, dealer code, device ID, model): the
//    upload text parses as JSON to one string equal to the item.
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/idbelonguploader.h"
#include "fuzz_check.h"
#include "pl/secrets.h"
#include "qvtest/temp_dir.h"
#include "session/finishlists.h"

namespace {

using fuzz::Check;

int Hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The reference decoder: "k=v" pairs joined by "&", values %XX-decoded.
std::vector<std::pair<std::string, std::string>> DecodeForm(std::string_view form) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t start = 0;
    while (start <= form.size()) {
        size_t end = form.find('&', start);
        if (end == std::string_view::npos)
            end = form.size();
        const std::string_view pair = form.substr(start, end - start);
        const size_t eq = pair.find('=');
        Check(eq != std::string_view::npos);
        std::string value;
        for (size_t i = eq + 1; i < pair.size(); ++i) {
            if (pair[i] == '%') {
                Check(i + 2 < pair.size());
                const int hi = Hex(pair[i + 1]), lo = Hex(pair[i + 2]);
                Check(hi >= 0 && lo >= 0);
                value += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else {
                value += pair[i];
            }
        }
        pairs.emplace_back(std::string(pair.substr(0, eq)), value);
        start = end + 1;
    }
    return pairs;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const qvtest::TempDir folder;
    const std::string path = folder.Path("station-secrets.ini");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    Check(fd >= 0);
    const char text[] = "[Secrets]\nCheckCodeSalt=Sa-dummy-salt-16\n";
    Check(::write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1));
    ::close(fd);
    pl::SetSecretsFilePath(path);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() < 4) {
        const size_t end = input.find('\0', start);
        fields.emplace_back(input.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    fields.resize(4);

    if (data[0] % 2 == 0) {
        const std::string form = MakeSnMacForm(fields[0], fields[1], fields[2], fields[3]);
        const auto pairs = DecodeForm(form);
        std::vector<std::pair<std::string, std::string>> want = {{"UID", fields[0]},
                                                                 {"sn", fields[3]}};
        if (!fields[1].empty())
            want.emplace_back("mac", fields[1]);
        if (!fields[2].empty())
            want.emplace_back("w_mac", fields[2]);
        Check(pairs == want);
        return 0;
    }

    SIDBelongRecord row;
    row.Id = "1";
    row.MakerCode = fields[0];
    row.DealerCode = fields[1];
    row.DeviceID = fields[2];
    row.DeviceModel = fields[3];
    IdBelongUploadItem item;
    std::string error;
    const int made = MakeIdBelongUploadItem(row, item, error);
    if (made != kIdBelongItemOk) {
        Check(!error.empty());
        return 0;
    }
    // A text with an embedded NUL ends the C string early in cJSON; the
    // fields here cannot hold one (they were split at NUL bytes).
    cJSON* parsed = cJSON_Parse(item.text.c_str());
    Check(cJSON_IsArray(parsed) && cJSON_GetArraySize(parsed) == 1);
    const cJSON* first = cJSON_GetArrayItem(parsed, 0);
    Check(cJSON_IsString(first) && item.item == first->valuestring);
    cJSON_Delete(parsed);
    return 0;
}
