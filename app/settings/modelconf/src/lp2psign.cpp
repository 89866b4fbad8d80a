/*
 * Computes and checks an MD5 sign over a server name and a secret salt. CheckLp2pSign rejects
 * malformed input before it asks its salt source, then compares the given sign with the one
 * Lp2pSignOf makes.
 */
#include "modelconf/lp2psign.h"

#include "common/md5.h"
#include "pl/secrets.h"

namespace modelconf {

std::string Lp2pSignOf(std::string_view server, std::string_view salt) {
    // The parts are joined without separators: server "ab" and salt "cd" hash "lp2pserverabcd".
    std::string text = "lp2pserver";
    text.append(server);
    text.append(salt);
    return Md5HexLower(text);
}

std::optional<std::string> Lp2pSalt() {
    std::optional<std::string> salt = pl::Secret(kLp2pSaltEntry);
    if (!salt || salt->size() != kLp2pSaltSize) {
        return std::nullopt;
    }
    for (char c : *salt) {
        // Only printable ASCII without the blank passes. Bytes from 0x80 fail whether char is
        // signed (negative) or unsigned.
        if (c < 0x21 || c > 0x7e) {
            return std::nullopt;
        }
    }
    return salt;
}

int CheckLp2pSign(std::string_view server, std::string_view sign, const SaltSource& salt,
                  std::string& expected) {
    // Early returns leave this empty; a mismatch still hands back the computed sign.
    expected.clear();
    if (server.empty() || sign.empty()) {
        return kSignIncomplete;
    }
    if (sign.size() != kLp2pSignSize) {
        return kSignWrongLength;
    }
    std::optional<std::string> value = salt ? salt() : std::nullopt;
    if (!value) {
        return kSignNoSalt;
    }
    expected = Lp2pSignOf(server, *value);
    std::string lower(sign);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower == expected ? kSignMatch : kSignMismatch;
}

}  // namespace modelconf
