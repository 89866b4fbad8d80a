// The records' secrets (see production/stationsecrets.h).
#include "production/stationsecrets.h"

#include "pl/secrets.h"
#include "pl/str.h"

std::optional<std::string> FixedLengthSecret(std::string_view name, std::size_t length,
                                             RecordError* err) {
    // A string_view need not end in NUL, and the %s in both messages needs a text that does.
    const std::string entry(name);
    std::optional<std::string> value = pl::Secret(name);
    if (!value) {
        SetRecordError(err, kRecordSecretMissing,
                       pl::str::Format("密钥文件 %s 缺少条目 %s", pl::SecretsFilePath().c_str(),
                                       entry.c_str()));
        return std::nullopt;
    }
    // The length is counted in bytes and must match exactly; longer is refused just as shorter is.
    if (value->size() != length) {
        SetRecordError(err, kRecordSecretMissing,
                       pl::str::Format("密钥文件 %s 的条目 %s 应为 %zu 个字符",
                                       pl::SecretsFilePath().c_str(), entry.c_str(), length));
        // Overwrites the rejected value with zeros before its memory is given back. Both failures
        // report the same code and differ only in their text.
        value->assign(value->size(), '\0');
        return std::nullopt;
    }
    return value;
}
