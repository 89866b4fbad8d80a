// The prompt-sound upload against the simulator with real sound files: the
// order of the uploads, the body of each (digest and content checked with
// independent tools), the size limit and the first failure ending the step.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "camsim/custom.h"
#include "custom/oemjson.h"
#include "custom/promptsounds.h"
#include "custom_fixture.h"

namespace customtest {
namespace {

// Drives the prompt-sound step end to end: a test writes sound files, names them in the settings,
// calls CustomizePromptSounds, then reads back the PUT bodies the simulator logged and the lines
// the sink collected. This table and kSounds run in parallel: entry i here is the settings key
// whose file must arrive as upload i under the name in kSounds[i]. A new sound therefore has to be
// inserted at the same index in both.
const char* const kKeys[] = {
    "Cfgfile",         "GSMConnect", "GSMConnectOk", "GSMConnectFail", "GSMMod", "GSMNoSIM",
    "PasswordErr",     "UpFail",     "UpSuccess",    "RestoreSet",     "Up",     "WifiConnectOk",
    "WifiConnectFail", "WifiSet",    "Alarm0",       "Alarm1",         "Alarm2"};
// Member names expected in the upload bodies, matched to kKeys by index; key 10, "Up", must arrive
// as "Upgrade".
const char* const kSounds[] = {"Configuration_mode",
                               "Gsm_connecting",
                               "Gsm_connection_completed",
                               "Gsm_connection_failed",
                               "Gsm_mode",
                               "Gsm_not_sim",
                               "Password_error",
                               "Firmware_update_failed",
                               "Firmware_update_success",
                               "Restore_factory_settings",
                               "Upgrade",
                               "WiFi_connection_completed",
                               "WiFi_connection_failed",
                               "WiFi_setting",
                               "Alarm_Sound0",
                               "Alarm_Sound1",
                               "Alarm_Sound2"};

// Collects a shell command's standard output through a pipe. It returns an empty string when the
// pipe cannot be opened, and the exit status is dropped, so a tool that fails shows up only as
// text missing from the result.
std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[4096];
    size_t n = 0;
    // Appending exactly n bytes keeps a short last read right and lets zero bytes through, as the
    // buffer is never treated as a terminated string.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    pclose(pipe);
    return out;
}

class PromptSounds : public RecordedOutputTest {
  protected:
    std::string WriteSound(const std::string& name, const std::string& bytes) {
        const std::string path = Work(name);
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the path is handed out. Binary mode keeps newline bytes as they are.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // [CustomVoicePar] with the language and the chosen keys' paths.
    void Choose(int language, const std::vector<std::pair<std::string, std::string>>& chosen) {
        // Key "Up" with path p becomes the two lines "bUp=TRUE" and "UpPath=p". With nothing
        // chosen, only the section and the language remain.
        std::vector<std::string> lines = {"[CustomVoicePar]",
                                          "ComLanguageIndex=" + std::to_string(language)};
        for (const auto& [key, path] : chosen) {
            lines.push_back("b" + key + "=TRUE");
            lines.push_back(key + "Path=" + path);
        }
        WriteIni(lines);
    }
    std::vector<std::string> Uploads() { return Bodies("PUT", camsim::kPromptSoundPath); }
    bool Said(const std::string& line) { return sink_.Count(line) > 0; }
};

TEST_F(PromptSounds, EveryChosenSoundInTableOrderWithDigestAndContent) {
    std::vector<std::pair<std::string, std::string>> chosen;
    std::vector<std::string> files;
    for (size_t i = 0; i < 17; ++i) {
        // Sizes run from 100 to 692 bytes in steps of 37. The remainders modulo 3 go 1, 2, 0 (100,
        // 137, 174), so every base64 padding length occurs.
        std::string bytes(100 + i * 37, '\0');
        for (size_t b = 0; b < bytes.size(); ++b) {
            // Adding i gives each file its own content, so a swapped pair of uploads is noticed.
            // As 131 is odd, 256 consecutive positions take on every byte value, zero included: b
            // = 0, 1, 2 with i = 0 gives 0, 131, 6.
            bytes[b] = static_cast<char>((b * 131 + i) & 0xFF);
        }
        files.push_back(WriteSound(std::string(kKeys[i]) + ".wav", bytes));
        chosen.emplace_back(kKeys[i], files.back());
    }
    Choose(1, chosen);
    EXPECT_TRUE(session_->CustomizePromptSounds());
    const std::vector<std::string> uploads = Uploads();
    // Must hold before the loops below index uploads by i.
    ASSERT_EQ(uploads.size(), 17u);
    // One run of each independent tool for all files: openssl for the
    // digests, python3's base64 for the decoded bytes.
    std::string names;
    std::string pairs;
    for (size_t i = 0; i < 17; ++i) {
        SCOPED_TRACE(kSounds[i]);
        Json body(uploads[i]);
        ASSERT_NE(body.root, nullptr);
        // The language has to be the first member of the body, not merely present.
        EXPECT_EQ(body.root->child->string, std::string("PromptSoundType"));
        EXPECT_EQ(Value(uploads[i], nullptr, "PromptSoundType"), "\"chinese\"");
        EXPECT_EQ(Value(uploads[i], kSounds[i], "type"), "\"wav\"");
        // Value hands back printed JSON, so a string still has its quotes; the substr below cuts
        // them off before the text is saved for decoding.
        const std::string data = Value(uploads[i], kSounds[i], "data");
        const std::string encoded =
            WriteSound("encoded" + std::to_string(i), data.substr(1, data.size() - 2));
        // Paths go to the shell unquoted with a space in front, so the work directory must not
        // contain spaces or shell characters.
        names += " " + files[i];
        // The encoded file comes first and the original second; the python script below relies on
        // that order within each pair.
        pairs += " " + encoded + " " + files[i];
    }
    const std::string digests = CommandOutput("openssl dgst -md5 -r" + names);
    for (size_t i = 0; i < 17; ++i) {
        const std::string md5 = Value(uploads[i], kSounds[i], "md5");
        // 32 hex digits plus the two quotes.
        ASSERT_EQ(md5.size(), 34u);
        // With -r openssl prints the digest, " *" and the file name on one line. Searching for all
        // three together ties the digest to its own file, and it also requires lower-case hex.
        EXPECT_NE(digests.find(md5.substr(1, 32) + " *" + files[i]), std::string::npos)
            << kSounds[i];
    }
    // Prints one character per pair, "1" where the decoded text equals the original bytes, and
    // print adds the newline. If python3 cannot run, the output is empty and the comparison fails.
    const std::string verdicts = CommandOutput(
        "python3 -c 'import base64,sys; a=sys.argv[1:]; print(\"\".join("
        "\"1\" if base64.b64decode(open(a[i]).read()) == open(a[i+1],\"rb\").read() else \"0\" "
        "for i in range(0, len(a), 2)))'" +
        pairs);
    EXPECT_EQ(verdicts, std::string(17, '1') + "\n");
}

// Language 12 has no name, yet both sounds are still sent with an empty type; a negative index,
// tested further down, ends the step instead. The file type fits the last three characters of the
// path: "b.g711" gives "711", and the shorter "ab" comes back whole.
TEST_F(PromptSounds, LanguageAndFileType) {
    const std::string wav = WriteSound("a.wav", "RIFF");
    const std::string g711 = WriteSound("b.g711", "\x01\x02");
    Choose(12, {{"Cfgfile", wav}, {"Up", g711}});
    EXPECT_TRUE(session_->CustomizePromptSounds());
    const std::vector<std::string> uploads = Uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(Value(uploads[0], nullptr, "PromptSoundType"), "\"\"");
    EXPECT_EQ(Value(uploads[0], "Configuration_mode", "type"), "\"wav\"");
    EXPECT_EQ(Value(uploads[1], "Upgrade", "type"), "\"711\"");
    EXPECT_EQ(custom::PromptFileType("ab"), "ab");
    EXPECT_EQ(custom::PromptLanguageName(-2), "");
    EXPECT_EQ(custom::PromptLanguageName(9), "vietnam");
}

TEST_F(PromptSounds, FailuresEndTheStepAndSayWhy) {
    const std::string fits = WriteSound("fits.wav", "sound");
    const std::string big =
        WriteSound("big.wav", std::string(custom::kMaxPromptFileBytes + 1, 'a'));
    // The expected lines only have to be among those shown; extra output does not fail a case.
    // Choosing nothing counts as success, while an empty path for a chosen sound is a failure.
    const struct {
        const char* name;
        int language;
        std::vector<std::pair<std::string, std::string>> chosen;
        bool result;
        size_t uploads;
        std::vector<std::string> lines;
    } cases[] = {
        {"no language", -1, {{"Cfgfile", fits}}, false, 0, {"status:提示音语言为空"}},
        {"none chosen", 0, {}, true, 0, {}},
        {"one byte more",
         0,
         {{"Alarm1", big}},
         false,
         0,
         {"session:文件太大无法计算Base64" + big, "status:报警声1提示音定制失败"}},
        {"empty path", 0, {{"WifiSet", ""}}, false, 0, {"status:WiFi设置提示音文件为空"}},
        {"missing file",
         0,
         {{"UpFail", Work("missing.wav")}},
         false,
         0,
         {"status:计算文件Md5失败", "status:固件更新失败提示音定制失败"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Choose(c.language, c.chosen);
        // Cleared for each case, so that uploads and lines of the previous one are not counted.
        camera_.Log().Clear();
        sink_.lines.clear();
        EXPECT_EQ(session_->CustomizePromptSounds(), c.result);
        EXPECT_EQ(Uploads().size(), c.uploads);
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(Said(line)) << line;
        }
    }
}

// The largest file is read whole (its upload's speed is the benchmark's).
TEST_F(PromptSounds, LargestFileIsRead) {
    const std::string fits = WriteSound("fits.wav", std::string(custom::kMaxPromptFileBytes, 'a'));
    std::string base64;
    EXPECT_TRUE(custom::ReadFileBase64(*session_, fits, base64));
    // Four characters for each started group of three bytes; 5 bytes would give (5 + 2) / 3 * 4 =
    // 8.
    EXPECT_EQ(base64.size(), (custom::kMaxPromptFileBytes + 2) / 3 * 4);
}

TEST_F(PromptSounds, RefusalKeepsEarlierUploads) {
    // Has the third upload answered with 404. The refused one is still logged, hence three
    // uploads, and the messages name the third sound.
    camsim::SetPromptSoundStatus(camera_.State(), 3, 404);
    const std::string f = WriteSound("s.wav", "sound");
    Choose(0, {{"Cfgfile", f}, {"GSMConnect", f}, {"GSMConnectOk", f}, {"GSMConnectFail", f}});
    EXPECT_FALSE(session_->CustomizePromptSounds());
    EXPECT_EQ(Uploads().size(), 3u) << "the fourth is never sent";
    EXPECT_TRUE(Said("session:设备不支持提示音定制"));
    EXPECT_TRUE(Said("status:GSM连接完成提示音定制失败"));
    EXPECT_TRUE(Said("channel:GSM连接完成提示音定制失败"));
}

// Guards the sized print the upload uses: whatever the guess, the text is
// the plain print's, escapes included.
TEST(SizedPrint, TheGuessNeverChangesTheText) {
    custom::JsonPtr doc(cJSON_CreateObject());
    // The last four bytes all need escapes, so the printed text is longer than the stored one and
    // a guess taken from the stored length would be too small.
    ASSERT_TRUE(custom::SetText(doc.get(), "data", std::string(3000, 'A') + "\"\\\n\x01"));
    ASSERT_TRUE(custom::SetText(doc.get(), "md5", "0123456789abcdef"));
    const std::string plain = custom::PrintUnformatted(doc.get());
    // Without this, two failed prints would both be empty and compare equal.
    ASSERT_FALSE(plain.empty());
    // Covers no guess, one far too small, one byte short, exact, roomy and 1 MiB, so that both
    // growing the buffer and leaving it partly unused are tried.
    for (std::size_t guess : {std::size_t{0}, std::size_t{10}, plain.size() - 1, plain.size(),
                              plain.size() + 100, std::size_t{1} << 20}) {
        SCOPED_TRACE(guess);
        EXPECT_EQ(custom::PrintUnformatted(doc.get(), guess), plain);
    }
}

}  // namespace
}  // namespace customtest
