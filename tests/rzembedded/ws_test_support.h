// Helpers of the websocket client tests: a temporary folder, files, the
// peers of tools/wspeer/ and an injectable random source.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "peer_process.h"
#include "qvtest/temp_dir.h"
#include "rze_httpws.h"

namespace rzetest {

// Debian's own interpreter, which sees the python3-websockets package (the
// first python3 on PATH may be another one).
inline const char* kPython = "/usr/bin/python3";

inline std::string PeerScript(const std::string& name) {
    return std::string(RZE_WSPEER_DIR) + "/" + name;
}

using qvtest::TempDir;

inline std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadText(const std::string& path) {
    std::vector<unsigned char> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// A random source that hands out a scripted byte sequence, over and over,
// installed for the lifetime of the object.
class ScriptedRandom {
  public:
    explicit ScriptedRandom(std::vector<unsigned char> script) {
        Script() = std::move(script);
        Next() = 0;
        rze_ws_set_random_source(&ScriptedRandom::Fill);
    }
    ~ScriptedRandom() { rze_ws_set_random_source(nullptr); }
    ScriptedRandom(const ScriptedRandom&) = delete;
    ScriptedRandom& operator=(const ScriptedRandom&) = delete;

  private:
    static std::vector<unsigned char>& Script() {
        static std::vector<unsigned char> script;
        return script;
    }
    static size_t& Next() {
        static size_t next = 0;
        return next;
    }
    static int Fill(void* buf, size_t len) {
        auto* out = static_cast<unsigned char*>(buf);
        for (size_t i = 0; i < len; ++i) {
            out[i] = Script()[Next()++ % Script().size()];
        }
        return 0;
    }
};

}  // namespace rzetest
