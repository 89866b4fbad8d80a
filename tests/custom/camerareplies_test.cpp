// What the customisation steps do with what they read and what the camera
// answers: a sound file that is no plain file, an upload the camera answers
// as refused, a battery document whose values are not whole numbers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "camsim/custom.h"
#include "custom/audioencoder.h"
#include "custom/batterydisplay.h"
#include "custom/lensswitch.h"
#include "custom/oemcustom.h"
#include "custom/promptsounds.h"
#include "custom/recordstream.h"
#include "custom_fixture.h"
#include "qvtest/fifo_call.h"

namespace customtest {
namespace {

using camsim::Reply;
using camsim::Route;

class CameraReplies : public RecordedOutputTest {};

// A named pipe as the chosen sound: the step refuses it at once instead of
// waiting for a writer that never comes. The watcher counts every reader
// that sits in the pipe (a non-blocking open for writing succeeds only then)
// and lets it go, so the unfixed step ends too.
TEST_F(CameraReplies, PipeAsPromptSoundIsRefusedWithoutWaiting) {
    const std::string pipe = Work("alarm.wav");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    WriteIni({"[CustomVoicePar]", "ComLanguageIndex=0", "bAlarm0=true", "Alarm0Path=" + pipe});
    // Each call is let go after a generous while if it waits in the pipe for
    // a writer; one that returns by itself never waited.
    bool uploaded = true;
    bool read = true;
    const bool stepReturned =
        qvtest::ReturnsWithoutAWriter(pipe, [&] { uploaded = session_->CustomizePromptSounds(); });
    std::string base64;
    const bool readReturned = qvtest::ReturnsWithoutAWriter(
        pipe, [&] { read = custom::ReadFileBase64(*session_, pipe, base64); });
    ::unlink(pipe.c_str());  // the fixture reads every file it leaves
    EXPECT_TRUE(stepReturned) << "the step waited in the pipe";
    EXPECT_TRUE(readReturned) << "the read waited in the pipe";
    EXPECT_FALSE(uploaded);
    EXPECT_FALSE(read);
    EXPECT_GT(sink_.Count("status:报警声0提示音定制失败"), 0);
    EXPECT_TRUE(Bodies("PUT", camsim::kPromptSoundPath).empty());
}

// An upload answered 200 whose own status says it was refused is no upload;
// an answer without a status (or no JSON) still counts by its HTTP result.
TEST_F(CameraReplies, UploadRefusedInItsAnswerFailsTheStep) {
    const std::string sound = Work("up.wav");
    {
        const int fd = ::open(sound.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "RIFF", 4), 4);
        ::close(fd);
    }
    WriteIni({"[CustomVoicePar]", "ComLanguageIndex=1", "bUp=true", "UpPath=" + sound});
    const struct {
        const char* name;
        const char* answer;
        bool uploaded;
    } cases[] = {
        {"refused", "{\"statusCode\":3,\"statusMessage\":\"md5 mismatch\"}", false},
        {"accepted", "{\"statusCode\":0}", true},
        {"no status", "{\"Result\":\"OK\"}", true},
        {"no JSON", "OK", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.ClearRoutes();
        camsim::AddCustomProfile(camera_);
        camera_.AddRoute(Route::Scripted("PUT", camsim::kPromptSoundPath, {Reply::Json(c.answer)}));
        sink_.lines.clear();
        EXPECT_EQ(session_->CustomizePromptSounds(), c.uploaded);
        EXPECT_EQ(sink_.Count("status:升级提示音定制失败"), c.uploaded ? 0 : 1);
    }
}

// An encoder switch the camera answers as refused is reported as failed,
// never as switched; an answer without a status counts by its HTTP result.
TEST_F(CameraReplies, AudioEncoderSwitchRefusedInItsAnswerFails) {
    const struct {
        const char* name;
        const char* answer;
        int result;  // 0 switched, else the code in the failure text
    } cases[] = {
        {"refused", "{\"statusCode\":4,\"statusMessage\":\"Invalid Document\"}", 4},
        {"refused with a fraction", "{\"statusCode\":0.5}", -1},
        {"accepted", "{\"statusCode\":0}", 0},
        {"no status", "{\"Result\":\"OK\"}", 0},
        {"no JSON", "OK", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.ClearRoutes();
        camsim::AddCustomProfile(camera_);
        camera_.AddRoute(
            Route::Scripted("PUT", camsim::kAudioEncoderPath, {Reply::Json(c.answer)}));
        camera_.Log().Clear();
        sink_.lines.clear();
        EXPECT_EQ(custom::DisableAudioEncoder(*session_, 2), c.result);
        EXPECT_EQ(Bodies("PUT", camsim::kAudioEncoderPath).size(), 1u);
        EXPECT_EQ(
            sink_.Count("status:音频解码设置时返回失败(错误码：" + std::to_string(c.result) + ")"),
            c.result != 0 ? 1 : 0);
    }
}

// A write is accepted only by a "statusCode" of the number 0: a fraction
// that cuts to 0, or false, is a refusal.
TEST_F(CameraReplies, OnlyAStatusOfZeroAcceptsAWrite) {
    const struct {
        const char* name;
        const char* method;
        const char* path;
        std::function<bool()> step;
    } steps[] = {
        {"battery", "PUT", camsim::kBatteryInfoPath,
         [this] {
             std::string message;
             return session_->CustomizeBatteryDisplay(true, message);
         }},
        {"record stream", "PUT", camsim::kProductPath,
         [this] {
             std::string error;
             return custom::CustomizeRecordStream(*session_, "main", error);
         }},
        {"lens switch", "PUT", camsim::kSwitchLensPath,
         [this] {
             int lens = 0;
             return custom::CutDevCamera(*session_, lens) == 0;
         }},
    };
    const struct {
        const char* answer;
        bool accepted;
    } answers[] = {
        {R"({"statusCode":0})", true},      {R"({"statusCode":0.5})", false},
        {R"({"statusCode":-0.25})", false}, {R"({"statusCode":false})", false},
        {R"({"statusCode":"0"})", false},
    };
    for (const auto& st : steps) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(st.name) + " " + a.answer);
            camera_.ClearRoutes();
            camsim::AddCustomProfile(camera_);
            camsim::SetOemCapabilities(camera_.State(), R"({"spDigitalZoom":1})");
            camera_.AddRoute(Route::Scripted(st.method, st.path, {Reply::Json(a.answer)}));
            EXPECT_EQ(st.step(), a.accepted);
        }
    }
}

// The battery document goes back with the camera's own integers; a value
// that is no whole number is not written over with 0 or a cut-off one.
TEST_F(CameraReplies, BatteryValuesThatAreNoWholeNumbersAreNeverWrittenBack) {
    const struct {
        const char* name;
        std::string document;
        const char* message;
    } cases[] = {
        {"text",
         R"({"powerBattery":false,"batteryMin":"3400","batteryMax":4200,"batteryMultiple":7})",
         "获取电量显示定制 的最小电量值不是整数 ("},
        {"fraction",
         R"({"powerBattery":false,"batteryMin":3400,"batteryMax":4200.5,"batteryMultiple":7})",
         "获取电量显示定制 的最大电量值不是整数 ("},
        {"beyond 32 bits",
         R"({"powerBattery":false,"batteryMin":3400,"batteryMax":4200,"batteryMultiple":5000000000})",
         "获取电量显示定制 的电量倍数值不是整数 ("},
        {"null",
         R"({"powerBattery":false,"batteryMin":null,"batteryMax":4200,"batteryMultiple":7})",
         "获取电量显示定制 的最小电量值不是整数 ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        camera_.State().Update(
            [&](camsim::StateData& d) { d.documents[camsim::kBatteryInfoPath] = c.document; });
        camera_.Log().Clear();
        std::string message;
        EXPECT_FALSE(session_->CustomizeBatteryDisplay(true, message));
        EXPECT_EQ(message, std::string(c.message) + c.document + ")");
        EXPECT_TRUE(Bodies("PUT", camsim::kBatteryInfoPath).empty());
        EXPECT_EQ(camera_.State().Document(camsim::kBatteryInfoPath), c.document);
    }
}

// An OEM document whose member object holds something else is not written
// back with an empty object in its place: the camera keeps its content.
TEST_F(CameraReplies, OemMemberOfAnotherKindIsNeverReplaced) {
    const struct {
        const char* name;
        const char* document;
        bool ptz;
    } cases[] = {
        {"Function a list", R"({"Function":[{"whiteLightLevel":0}],"Model":{},"ae":{}})", false},
        {"Model a text", R"({"Function":{},"Model":"QV-SIM1","ae":{}})", false},
        {"ae a number", R"({"Function":{},"Model":{},"ae":3})", false},
        {"externalControl a text with pan/tilt",
         R"({"Function":{},"Model":{},"ae":{},"externalControl":"PELCO-D"})", true},
    };
    session_->bOemWhiteLight = 1;
    session_->iOemWhitrLightTypeIndex = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteIni({"[YTParamSet]", std::string("bYTParam=") + (c.ptz ? "true" : "false")});
        camera_.ClearRoutes();
        camsim::AddCustomProfile(camera_);
        camera_.AddRoute(Route::Scripted("GET", camsim::kOemPath, {Reply::Json(c.document)}));
        camera_.Log().Clear();
        EXPECT_EQ(session_->CustomizeOem(0), 4);
        EXPECT_TRUE(Bodies("POST", camsim::kOemPath).empty());
    }
    // A null member holds nothing: it takes the edits.
    WriteIni({"[YTParamSet]", "bYTParam=false"});
    camera_.ClearRoutes();
    camsim::AddCustomProfile(camera_);
    camera_.AddRoute(Route::Scripted("GET", camsim::kOemPath,
                                     {Reply::Json(R"({"Function":null,"Model":{},"ae":{}})")}));
    EXPECT_EQ(session_->CustomizeOem(0), 0);
}

}  // namespace
}  // namespace customtest
