// Four windows customise their cameras at once: each document receives its
// own camera's members and the station's edits, nothing of another camera.
#include <gtest/gtest.h>

#include "station_support.h"

namespace customtest {
namespace {

class CustomFourWindows : public CustomStation {};

TEST_F(CustomFourWindows, EachDocumentGetsItsOwnEdits) {
    CustomisationOn();
    for (int w = 0; w < 4; ++w) {
        Session(w);
        camsim::SetCustomOemDocument(Camera(w).State(), "{\"Function\":{\"odmName\":\"cam" +
                                                            std::to_string(w) +
                                                            "\",\"promptSoundType\":\"chinese\"}}");
    }
    for (int w = 0; w < 4; ++w) {
        Connect(w);
    }
    ASSERT_TRUE(RunUntil([&] { return EachWindowFinished(1); }, 60000));
    for (int w = 0; w < 4; ++w) {
        SCOPED_TRACE(w);
        ASSERT_TRUE(RunUntilIdle(w));
        EXPECT_EQ(FinishResults(w), std::vector<bool>{true});
        const std::string doc = Camera(w).State().Document(camsim::kOemPath);
        EXPECT_NE(doc.find("\"odmName\":\t\"cam" + std::to_string(w) + "\""), std::string::npos)
            << doc;
        EXPECT_NE(doc.find("\"promptSoundType\":\t\"english\""), std::string::npos);
        EXPECT_NE(doc.find("\"ptzVerticalAngleMax\":\t90"), std::string::npos);
    }
}

}  // namespace
}  // namespace customtest
