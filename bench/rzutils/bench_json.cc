// Parse and print throughput of the RzUtils JSON core against cJSON, on the
// same three documents generated deterministically here:
//   camera  - a camera-style object of about 4 KiB (nested objects,
//             Chinese UTF-8 strings, numbers);
//   records - a 256 KiB array of such records;
//   numbers - a 1 MiB numbers-heavy document.
// RZ parses on an arena over one large buffer and deletes after each parse;
// cJSON uses the process heap. Bytes per second count the input text for
// parsing and the printed text for printing.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rz/json.h"
#include "rz/log.h"
#include "rzu_json.h"

namespace {

// A small deterministic generator, so every run measures the same texts.
class Lcg {
  public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        // Unsigned arithmetic wraps modulo 2^32, which is well defined. The low bits of such a
        // generator repeat after short periods, so the shift drops eight of them; results are 24
        // bits wide, at most 16777215.
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    // n must not be zero. Bounds above 2^24 would never be filled, since Next yields only 24 bits.
    uint32_t Below(uint32_t n) { return Next() % n; }

  private:
    uint32_t state_;
};

// Callers pick an entry with Below(6) here and Below(3) for the codecs, so a changed table needs
// its bound changed at each use.
const char* const kPlaces[] = {"前门", "仓库东侧", "一号车间", "停车场入口", "办公楼大厅", "后院"};
const char* const kCodecs[] = {"H.264", "H.265", "MJPEG"};

// Returns one number in one of four spellings, picked at random: a plain integer, three decimals,
// a negative with two decimals, or an exponent form. A parser therefore meets digits, signs,
// fractions and exponents in mixed order.
std::string Number(Lcg& rng) {
    char buf[64];
    switch (rng.Below(4)) {
        case 0:
            std::snprintf(buf, sizeof buf, "%u", rng.Below(100000));
            break;
        case 1:
            std::snprintf(buf, sizeof buf, "%.3f", rng.Below(1000000) / 1000.0);
            break;
        case 2:
            // The %02u keeps the fraction at two digits: draws of 7 and 5 print as -7.05, not
            // -7.5.
            std::snprintf(buf, sizeof buf, "-%u.%02u", rng.Below(500), rng.Below(100));
            break;
        default:
            // The leading digit is 1 to 9 and the exponent runs from -20 to 19. The cast comes
            // before the subtraction because an unsigned 16 - 20 would wrap; as int it gives -4,
            // so draws of 2, 57 and 16 print as 3.57e-4.
            std::snprintf(buf, sizeof buf, "%u.%ue%d", 1 + rng.Below(9), rng.Below(1000),
                          static_cast<int>(rng.Below(40)) - 20);
            break;
    }
    return buf;
}

// One camera record; about 4 KiB of text.
std::string CameraRecord(Lcg& rng, int id) {
    // Each formatted piece has to fit in 255 bytes plus the terminator. snprintf cuts a longer one
    // without complaint, which would leave the document malformed, so count UTF-8 bytes rather
    // than characters when adding fields.
    char buf[256];
    std::string s = "{";
    std::snprintf(
        buf, sizeof buf,
        "\"deviceInfo\":{\"id\":%d,\"deviceName\":\"%s摄像机%d\",\"model\":\"QV-IPC-%04u\","
        "\"serialNumber\":\"QV%010u\",\"firmwareVersion\":\"V5.%u.%u build 2023%04u\","
        "\"macAddress\":\"00:1A:2B:%02X:%02X:%02X\",\"channels\":%u,\"online\":%s},",
        id, kPlaces[rng.Below(6)], id, rng.Below(10000), rng.Next(), rng.Below(9), rng.Below(99),
        rng.Below(1231), rng.Below(256), rng.Below(256), rng.Below(256), 1 + rng.Below(4),
        rng.Below(2) ? "true" : "false");
    s += buf;
    std::snprintf(buf, sizeof buf,
                  "\"network\":{\"ip\":\"192.168.%u.%u\",\"netmask\":\"255.255.255.0\","
                  "\"gateway\":\"192.168.%u.1\",\"dns\":[\"8.8.8.8\",\"114.114.114.114\"],"
                  "\"httpPort\":80,\"rtspPort\":554,\"dhcp\":false},",
                  rng.Below(255), rng.Below(255), rng.Below(255));
    s += buf;
    s += "\"video\":{\"streams\":[";
    for (int i = 0; i < 3; ++i) {
        // Each stream halves the size of the one before: 2560x1440, 1280x720, then 640x360, with
        // ids 101 to 103. The temporary string from Number lives until the whole call ends, so its
        // c_str() is valid while snprintf reads it.
        std::snprintf(buf, sizeof buf,
                      "%s{\"id\":%d,\"codec\":\"%s\",\"width\":%u,\"height\":%u,\"fps\":%u,"
                      "\"bitrate\":%s,\"gop\":%u,\"profile\":\"main\",\"enabled\":true}",
                      i ? "," : "", 101 + i, kCodecs[rng.Below(3)], 640u << (2 - i),
                      360u << (2 - i), 15 + rng.Below(16), Number(rng).c_str(), 25 + rng.Below(50));
        s += buf;
    }
    s += "],\"image\":{";
    const char* const knobs[] = {"brightness", "contrast", "saturation", "sharpness", "hue",
                                 "exposure",   "gain",     "wdr",        "denoise",   "defog"};
    // The bound must equal the number of names in knobs.
    for (int i = 0; i < 10; ++i) {
        std::snprintf(buf, sizeof buf, "%s\"%s\":%s", i ? "," : "", knobs[i], Number(rng).c_str());
        s += buf;
    }
    // The image object was opened inside video, so the two braces close image first and then
    // video; osd is again a member of the record itself.
    s += "}},\"osd\":{\"title\":\"";
    s += kPlaces[rng.Below(6)];
    s += " 监控点\",\"showTime\":true,\"position\":[0.05,0.95],\"font\":\"宋体\"},";
    s += "\"alarms\":[";
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof buf,
                      "%s{\"type\":\"motion\",\"zone\":%d,\"sensitivity\":%u,\"threshold\":%s,"
                      "\"schedule\":{\"start\":\"08:00\",\"end\":\"18:30\",\"days\":[1,2,3,4,5]},"
                      "\"note\":\"区域%d 移动侦测\"}",
                      i ? "," : "", i, rng.Below(100), Number(rng).c_str(), i);
        s += buf;
    }
    s += "],\"statistics\":{\"uptime\":";
    s += std::to_string(rng.Next());
    s += ",\"temperature\":" + Number(rng) + ",\"history\":[";
    for (int i = 0; i < 48; ++i) {
        s += (i ? "," : "") + Number(rng);
    }
    // Closes the history array, the statistics object and the record.
    s += "]}}";
    return s;
}

std::string CameraDocument() {
    Lcg rng(7);
    return CameraRecord(rng, 1);
}

std::string RecordsDocument() {
    Lcg rng(11);
    std::string s = "[";
    // The size is tested before a record is added, so the text ends with a whole record and runs
    // past 256 KiB by at most that one record and the closing bracket.
    for (int id = 1; s.size() < 256 * 1024; ++id) {
        if (id > 1) {
            s += ",";
        }
        s += CameraRecord(rng, id);
    }
    return s + "]";
}

std::string NumbersDocument() {
    Lcg rng(13);
    std::string s = "{\"unit\":\"mV\",\"samples\":[";
    // Rows of eight numbers are added whole until the text has reached 1 MiB, so the last row may
    // carry it slightly over.
    for (int i = 0; s.size() < 1024 * 1024; ++i) {
        s += i ? ",[" : "[";
        for (int k = 0; k < 8; ++k) {
            s += (k ? "," : "") + Number(rng);
        }
        s += "]";
    }
    return s + "]}";
}

const std::string& Document(int which) {
    // All three texts are built together on the first call and live until the program exits, so
    // the returned reference stays valid. The index must be 0, 1 or 2; it is not checked.
    static const std::string docs[] = {CameraDocument(), RecordsDocument(), NumbersDocument()};
    return docs[which];
}

// One arena over one large buffer for the whole run.
RZ_Alloc* Arena() {
    // 256u << 20 is 268435456 bytes, which still fits the int that the arena's size is cast to;
    // 2048u << 20 would not. The buffer is declared first because the arena is created over its
    // storage.
    static std::vector<unsigned char> memory(256u << 20);
    static RZ_Alloc* arena = RZ_Alloc_Create(memory.data(), static_cast<int>(memory.size()));
    return arena;
}

void RzParse(benchmark::State& state) {
    const std::string& text = Document(static_cast<int>(state.range(0)));
    // Fetched before the loop, so that the first call's allocation and zeroing of the buffer stay
    // out of the timing.
    RZ_Alloc* a = Arena();
    for (auto _ : state) {
        JSON* root = JSON_parse(a, text.c_str());
        if (root == nullptr) {
            state.SkipWithError("parse failed");
            break;
        }
        // Deleting is part of the measured time, as it is in CJsonParse. It also lets the shared
        // arena serve any number of iterations.
        JSON_delete(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void CJsonParse(benchmark::State& state) {
    const std::string& text = Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cJSON* root = cJSON_Parse(text.c_str());
        if (root == nullptr) {
            state.SkipWithError("parse failed");
            break;
        }
        cJSON_Delete(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void RzPrint(benchmark::State& state) {
    const std::string& text = Document(static_cast<int>(state.range(0)));
    const int formatted = static_cast<int>(state.range(1));
    RZ_Alloc* a = Arena();
    // The tree is parsed once, outside the loop, so only printing is timed.
    JSON* root = JSON_parse(a, text.c_str());
    size_t printed = 0;
    for (auto _ : state) {
        char* out = JSON_print(root, 0, formatted);
        if (out == nullptr) {
            state.SkipWithError("print failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        // Every iteration prints the same unchanged tree, so the last length times the iteration
        // count gives the total bytes. The strlen is timed too, equally in each print benchmark.
        printed = std::strlen(out);
        // The text goes back to the arena the tree was parsed on, not to the process heap.
        a->freep(a, out);
    }
    JSON_delete(root);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * printed));
}

void CJsonPrint(benchmark::State& state) {
    const std::string& text = Document(static_cast<int>(state.range(0)));
    const bool formatted = state.range(1) != 0;
    cJSON* root = cJSON_Parse(text.c_str());
    size_t printed = 0;
    for (auto _ : state) {
        char* out = formatted ? cJSON_Print(root) : cJSON_PrintUnformatted(root);
        if (out == nullptr) {
            state.SkipWithError("print failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        printed = std::strlen(out);
        // With its default hooks cJSON allocates printed text with malloc, so std::free is the
        // matching release.
        std::free(out);
    }
    cJSON_Delete(root);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * printed));
}

void DocumentArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("doc");
    for (int doc = 0; doc < 3; ++doc) {
        b->Arg(doc);
    }
}

void PrintArgs(benchmark::internal::Benchmark* b) {
    // The order matters: the print benchmarks read the document index from range(0) and the
    // formatted flag from range(1). Three documents times two flags make six runs.
    b->ArgNames({"doc", "formatted"});
    for (int doc = 0; doc < 3; ++doc) {
        for (int formatted = 0; formatted < 2; ++formatted) {
            b->Args({doc, formatted});
        }
    }
}

BENCHMARK(RzParse)->Apply(DocumentArgs);
BENCHMARK(CJsonParse)->Apply(DocumentArgs);
BENCHMARK(RzPrint)->Apply(PrintArgs);
BENCHMARK(CJsonPrint)->Apply(PrintArgs);

// The exported interface a program uses (rz/json.h): RZ_JSON_Parse with
// RZ_JSON_Free, and RZ_JSON_Stringify, which keeps each text in the node
// and releases the one before.
void RzApiParse(benchmark::State& state) {
    const std::string& text = Document(static_cast<int>(state.range(0)));
    RZ_Alloc* a = Arena();
    for (auto _ : state) {
        RZ_JSON* root = RZ_JSON_Parse(a, text.c_str());
        if (root == nullptr) {
            state.SkipWithError("parse failed");
            break;
        }
        RZ_JSON_Free(&root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void RzApiStringify(benchmark::State& state) {
    const std::string& text = Document(static_cast<int>(state.range(0)));
    const int formatted = static_cast<int>(state.range(1));
    RZ_JSON* root = RZ_JSON_Parse(Arena(), text.c_str());
    size_t printed = 0;
    for (auto _ : state) {
        // The node keeps ownership of this text, so nothing is freed here, and its length must be
        // taken before the next call replaces it.
        const char* out = RZ_JSON_Stringify(root, formatted);
        if (out == nullptr) {
            state.SkipWithError("print failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        printed = std::strlen(out);
    }
    RZ_JSON_Free(&root);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * printed));
}

BENCHMARK(RzApiParse)->Apply(DocumentArgs);
BENCHMARK(RzApiStringify)->Apply(PrintArgs);

// RZ_JSON_QueryCollection's wildcard over a flat array of n numbers: the
// copies of all n items make the result, which should grow in O(n).
void RzApiCollect(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::string text = "[";
    for (int i = 0; i < n; ++i) {
        // For n = 4 the text becomes [1,1,1,1].
        text += i ? ",1" : "1";
    }
    text += "]";
    RZ_JSON* root = RZ_JSON_Parse(Arena(), text.c_str());
    for (auto _ : state) {
        RZ_JSON* found = RZ_JSON_QueryCollection(root, "$[*]");
        // Checking the size keeps an incomplete result from being timed as a fast one; the null
        // test has to come first.
        if (found == nullptr || RZ_JSON_ArraySize(found) != n) {
            state.SkipWithError("collection failed");
            break;
        }
        RZ_JSON_Free(&found);
    }
    RZ_JSON_Free(&root);
    // Hands n to the library, which fits the measured times against it for the complexity report.
    state.SetComplexityN(n);
}

// The sizes are 1024, 4096, 16384 and 65536.
BENCHMARK(RzApiCollect)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    // Asking for each size builds the documents before any benchmark starts. The sizes go to
    // stderr, which leaves stdout to the benchmark results.
    for (int doc = 0; doc < 3; ++doc) {
        std::fprintf(stderr, "doc %d: %zu bytes\n", doc, Document(doc).size());
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
