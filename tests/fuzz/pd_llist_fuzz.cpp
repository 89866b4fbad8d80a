// Keyed-list operation sequences decoded from the input, each checked
// against a plain model of the list, with injected allocation failures.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "llist.h"
#include "pd_alloc.h"
#include "pd_log.h"

namespace {

using Model = std::vector<std::pair<std::string, std::string>>;

// Turns the fuzz bytes into operations and operands. Reading past the end yields 0 rather than
// failing, so a truncated input still decodes.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // The first byte modulo 12 gives the length, so texts run from 0 to 11 bytes: 0x1F is 31,
    // which gives 7. The text is cut short if the input ends first, and it may contain NUL bytes.
    std::string Bytes() {
        size_t len = Byte() % 12;
        std::string out;
        while (len-- > 0 && !empty()) {
            out.push_back(static_cast<char>(Byte()));
        }
        return out;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

using fuzz::Check;

// Returns the first match. Adds append without looking for the key, so duplicates occur, and
// delete, update and get must all act on the earliest one.
Model::iterator Find(Model& model, const std::string& key) {
    for (auto it = model.begin(); it != model.end(); ++it) {
        if (it->first == key) {
            return it;
        }
    }
    return model.end();
}

// Besides the bytes, this requires a NUL just after the value, so the list must store one beyond
// the given length.
bool SameValue(const void* got, const std::string& value) {
    if (got == nullptr) {
        return false;
    }
    const char* bytes = static_cast<const char*>(got);
    return std::memcmp(bytes, value.data(), value.size()) == 0 && bytes[value.size()] == '\0';
}

// Compares size, order and values by index, and requires null one past the end. Running it after
// every operation also shows that a failed one left the list unchanged.
void CheckWhole(LList* list, const Model& model) {
    Check(LListSize(list) == static_cast<int32_t>(model.size()));
    for (size_t i = 0; i < model.size(); ++i) {
        Check(SameValue(LListAt(list, static_cast<int32_t>(i)), model[i].second));
    }
    Check(LListAt(list, static_cast<int32_t>(model.size())) == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PdLogSetThreshold(0);
    Input in(data, size);
    LList* list = LListInit();
    Check(list != nullptr);
    Model model;
    while (!in.empty()) {
        // The low four bits choose the operation and bits 4 and 5 the failure count: 0x23 is an
        // update with count 2.
        uint8_t op = in.Byte();
        // The high bits arm an allocation failure for this operation.
        long fail = (op >> 4) & 0x3;
        PdAllocFailNth(fail);
        // Key and value are read for every operation, even those that ignore them.
        std::string key = in.Bytes();
        std::string value = in.Bytes();
        switch (op & 0xF) {
            case 0:
            case 1: {
                bool ok = LListAdd(list, key.data(), key.size(), value.data(), value.size());
                // An add may fail only when a failure is armed. It may still succeed then, so the
                // model follows the result.
                Check(ok || fail != 0);
                if (ok) {
                    model.emplace_back(key, value);
                }
                break;
            }
            case 2: {
                bool ok = LListDel(list, key.data(), key.size());
                auto it = Find(model, key);
                // Deletion gets no allowance for an armed failure: it must succeed exactly when
                // the key is present.
                Check(ok == (it != model.end()));
                if (ok) {
                    model.erase(it);
                }
                break;
            }
            case 3: {
                bool ok = LListUpdate(list, key.data(), key.size(), value.data(), value.size());
                auto it = Find(model, key);
                Check(!ok || it != model.end());
                // With the key present, only an armed failure excuses a failed update, and the old
                // value must then remain.
                Check(ok || it == model.end() || fail != 0);
                if (ok) {
                    it->second = value;
                }
                break;
            }
            case 4: {
                void* got = LListGet(list, key.data(), key.size());
                auto it = Find(model, key);
                Check(it == model.end() ? got == nullptr : SameValue(got, it->second));
                break;
            }
            case 5: {
                void* got = LListGet2(list, value.data(), value.size());
                const std::string* expected = nullptr;
                // The lookup by value is a prefix search in list order: with "abc" before "abd",
                // "ab" finds "abc". An empty value matches the first entry.
                for (const auto& entry : model) {
                    if (entry.second.compare(0, value.size(), value) == 0 &&
                        entry.second.size() >= value.size()) {
                        expected = &entry.second;
                        break;
                    }
                }
                Check(expected == nullptr ? got == nullptr : SameValue(got, *expected));
                break;
            }
            case 6: {
                char buf[kLListPrintSize];
                // Seeds the buffer with the key because printing appends to the text already
                // there.
                std::snprintf(buf, sizeof(buf), "%s", key.c_str());
                std::string want = buf;
                for (const auto& entry : model) {
                    want += "\"" + std::string(entry.first.c_str()) + "\":\"" +
                            std::string(entry.second.c_str()) + "\",\n";
                }
                Check(LListPrint(list, buf, sizeof(buf)));
                // Output that does not fit must be cut to the buffer, leaving room for the NUL,
                // and still count as success.
                Check(want.substr(0, sizeof(buf) - 1) == buf);
                break;
            }
            case 7:
                Check(LListClear(list));
                model.clear();
                break;
            case 8: {
                // One pass in the model's order; the visit flips each
                // value's first byte in place, the model follows.
                struct Walk {
                    Model* model;
                    size_t at;
                } walk{&model, 0};
                auto visit = [](const void* k, size_t k_len, void* v, size_t v_len,
                                void* ctx) -> bool {
                    auto* w = static_cast<Walk*>(ctx);
                    Check(w->at < w->model->size());
                    auto& entry = (*w->model)[w->at++];
                    Check(entry.first == std::string(static_cast<const char*>(k), k_len));
                    Check(SameValue(v, entry.second) && v_len == entry.second.size());
                    if (v_len > 0) {
                        static_cast<char*>(v)[0] ^= 0x5A;
                        entry.second[0] ^= 0x5A;
                    }
                    return true;
                };
                Check(LListForEach(list, visit, &walk));
                // Catches a walk that stops early; the check inside the visit catches one that
                // runs too long.
                Check(walk.at == model.size());
                break;
            }
            default:
                // Tries indexes from -8 to 247, so negative and too-large ones must be tolerated.
                LListAt(list, static_cast<int32_t>(in.Byte()) - 8);
                break;
        }
        // Disarms a failure the operation did not use up, so it cannot hit the next operation or
        // the next run's LListInit.
        PdAllocFailNth(0);
        CheckWhole(list, model);
    }
    Check(LListDestroy(&list));
    return 0;
}
