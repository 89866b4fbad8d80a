// The device search record's text rules (see common/devsearchinfo.h).
#include "common/devsearchinfo.h"

#include <cstring>

#include "pl/str.h"

// Fills and interprets the fixed-width text of search records and manages the linked list of
// replies. CopySearchField, which CloudIdFromDeviceId also uses, cuts the value at its first NUL,
// at limit and at width - 1, then zeroes the field first so that it stays terminated without old
// bytes.
void CopySearchField(char* field, std::size_t width, std::string_view value, std::size_t limit) {
    if (field == nullptr || width == 0) {
        return;
    }
    std::size_t n = value.size();
    const std::size_t nul = value.find('\0');
    if (nul != std::string_view::npos) {
        n = nul;
    }
    if (n > limit) {
        n = limit;
    }
    if (n > width - 1) {
        n = width - 1;
    }
    std::memset(field, 0, width);
    if (n > 0) {
        std::memcpy(field, value.data(), n);
    }
}

void CloudIdFromDeviceId(const char* deviceId, char cloudId[32]) {
    if (deviceId == nullptr || cloudId == nullptr) {
        return;
    }
    const std::size_t len = strnlen(deviceId, 64);
    if (len != 14) {
        return;
    }
    const std::string_view id(deviceId, len);
    // A '0' at index 4 is dropped: "ABCD0123456789" gives "123456789", while "ABCD1234567890"
    // gives "1234567890".
    if (id[4] == '0') {
        CopySearchField(cloudId, 32, id.substr(5, 9), 9);
    } else {
        CopySearchField(cloudId, 32, id.substr(4, 10), 10);
    }
}

int HexPairToByte(const char* text) {
    // Looking at three characters is enough to reject longer text; "7F" passes and gives 7 * 16 +
    // 15 = 127.
    if (text == nullptr || strnlen(text, 3) != 2) {
        return -1;
    }
    const int hi = pl::str::HexDigit(text[0]);
    const int lo = pl::str::HexDigit(text[1]);
    if (hi < 0 || lo < 0) {
        return -1;
    }
    return hi * 16 + lo;
}

// Pushes at the front, so the newest reply comes first.
void PushSearchReply(SSearchReplyNode*& head, SSearchReplyNode* node) {
    if (node == nullptr) {
        return;
    }
    node->prev = nullptr;
    node->next = head;
    if (head != nullptr) {
        head->prev = node;
    }
    head = node;
}

void FreeSearchReplyList(SSearchReplyNode*& head) {
    while (head != nullptr) {
        // Read before the delete; head ends null, so a second call does nothing.
        SSearchReplyNode* next = head->next;
        delete head;
        head = next;
    }
}
