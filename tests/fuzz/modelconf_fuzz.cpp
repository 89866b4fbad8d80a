// Arbitrary bytes as a model configuration file, read through every kind of
// model-file read the import makes (texts cut to their buffer, integers,
// flags, UTF-8 texts converted), as a remembered 4G revision list through
// the split and the join, and as an LP2P server and check value through the
// check. Nothing may crash or leak; results stay in their documented sets.
// The fuzz build has no GBK charset, so results are checked, not texts.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "modelconf/lp2psign.h"
#include "modelconf/modelfile.h"
#include "modelconf/revisionlist.h"
#include "pl/str.h"
#include "qvtest/temp_dir.h"

namespace {

using fuzz::Check;
using fuzz::TakePart;
using fuzz::WriteFile;

const std::string& ModelPath() {
    static const qvtest::TempDir folder;
    static const std::string path = folder.Path("m.conf");
    return path;
}

void ModelReads(std::string_view bytes) {
    WriteFile(ModelPath(), bytes);
    const int state = modelconf::CheckModelFile(ModelPath());
    bool loneCr = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        loneCr = loneCr || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'));
    }
    Check(state == (bytes.size() > modelconf::kModelFileMaxBytes ? modelconf::kModelFileTooLarge
                    : bytes.find('\0') != std::string_view::npos ? modelconf::kModelFileNotText
                    : loneCr                                     ? modelconf::kModelFileCrLineEnds
                                                                 : modelconf::kModelFileReadable));
    const modelconf::ModelFile m(ModelPath());
    for (const char* section : {"DeviceFunction", "DevicePara", "YTCtrl", "IdBelongSet",
                                "DeviceCapabilities", "DeviceBelongCheck"}) {
        for (const char* key : {"DeviceID", "CurSel", "SaveIdBelong", "MakerName", "DeviceNewModel",
                                "BelongCNName", "signal", "CurType"}) {
            Check(m.Text(section, key, "d").size() <= 255);
            Check(m.Text(section, key, "", 128).size() <= 127);
            (void)m.Int(section, key, -39);
            (void)m.Flag(section, key);
            (void)m.Utf8Text(section, key);
            (void)pl::str::AtoI(m.Text(section, key, "0"));
        }
    }
}

void Revisions(std::string_view habits, std::string_view current) {
    const std::vector<std::string> pieces = modelconf::SplitRevisions(habits);
    for (const std::string& piece : pieces) {
        Check(!piece.empty() && piece.find(',') == std::string::npos);
    }
    for (int selected : {-1, 0, 2}) {
        const std::string joined = modelconf::JoinRevisions(current, pieces, selected);
        Check(joined.compare(0, current.size(), current) == 0);
        // The current text and at most four more.
        Check(modelconf::SplitRevisions(joined.substr(current.size())).size() <= 4);
    }
}

void Lp2p(std::string_view server, std::string_view sign) {
    const std::string salt = "FUZZSALT-0123456789abc";
    auto source = [&]() -> std::optional<std::string> { return salt; };
    std::string expected;
    const int result = modelconf::CheckLp2pSign(server, sign, source, expected);
    Check(result == modelconf::kSignMatch || result == modelconf::kSignIncomplete ||
          result == modelconf::kSignWrongLength || result == modelconf::kSignMismatch);
    Check(expected.empty() || expected.size() == 32);
    if (!server.empty()) {
        std::string right = modelconf::Lp2pSignOf(server, salt);
        for (char& c : right) {
            if (c >= 'a' && c <= 'f') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        Check(modelconf::CheckLp2pSign(server, right, source, expected) == modelconf::kSignMatch);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    ModelReads(rest);
    const std::string_view first = TakePart(rest);
    const std::string_view second = TakePart(rest);
    Revisions(first, second);
    Lp2p(first, second);
    return 0;
}
