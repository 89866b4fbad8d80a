// The video player: the picture path from a decoder to the renderer, the
// render-system choice, and the ownership of its three objects, with
// counting fakes standing in for the decoders and the renderer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/logfile.h"
#include "pl/codepage.h"
#include "qvtest/files.h"
#include "qvtest/temp_dir_fixture.h"
#include "window/videoplayer.h"

namespace {

// Checks the player's wiring without decoding or drawing. The fakes are created by factories that
// the fixture installs before Init; a payload goes from the player to a fake decoder, through the
// frame callback and back to the fake renderer, which keeps what it got. Calls and deletions are
// tallied in one structure that belongs to the fixture, so it outlives the players and can still
// be read after their destructors have run. The tests on renderer choice use the real factories
// instead and read the shared choice and the log.
struct Counts {
    int h264Deleted = 0;
    int h265Deleted = 0;
    int renderDeleted = 0;
    int destroys = 0;
    int flushes = 0;
    int releases = 0;
    std::vector<std::string> modes;
};

// Only the addresses of these bytes matter: they identify the three planes on their way to the
// renderer, and the fakes don't read through them.
uint8_t g_planes[3];

// Hands one fixed picture to its callback for every payload.
class FakeH264 : public CVideoDecoder {
  public:
    explicit FakeH264(Counts& c) : c_(c) {}
    ~FakeH264() override { ++c_.h264Deleted; }
    int Create(int, int) override { return 0; }
    int Destroy() override {
        ++c_.destroys;
        return 0;
    }
    int Decode(const uint8_t*, int) override {
        // The strides differ from the picture's width of 1280 and its half, 640, so a mix-up of
        // stride and width would show in the test. The structure lives on the stack and is valid
        // only during the callback; the renderer therefore has to copy the fields it keeps.
        DecodedPicture p{&g_planes[0], &g_planes[1], &g_planes[2], 1280, 720, 1344, 672};
        return InvokeFrameCallback(&p, sizeof p);
    }
    int Flush() override {
        ++c_.flushes;
        return 4;
    }
    int SetMode(int mode) override {
        c_.modes.push_back("h264 " + std::to_string(mode));
        return 0;
    }
    int RequestStitch(int) override { return 0; }
    void EndStitch() override {}

  private:
    Counts& c_;
};

// Implements a different interface from the H.264 fake: its mode is a bool, not an int, and is
// recorded as a word so that the player's conversion is visible.
class FakeH265 : public IVideoDecoder {
  public:
    explicit FakeH265(Counts& c) : c_(c) {}
    ~FakeH265() override { ++c_.h265Deleted; }
    int Create(int, int) override { return 0; }
    int Destroy() override {
        ++c_.destroys;
        return 0;
    }
    int DecodeToPicture(const uint8_t*, int, DecodedPicture*) override { return 0; }
    int Decode(const uint8_t*, int) override { return 0; }  // completes no picture
    int Flush() override {
        ++c_.flushes;
        return 0;
    }
    void SetMode(bool on) override {
        c_.modes.push_back(std::string("h265 ") + (on ? "true" : "false"));
    }
    void RequestStitch(int) override {}
    void EndStitch() override {}
    int GetHeight() override { return 0; }
    int GetWidth() override { return 0; }
    int SetInfoRecord(void*) override { return 0; }

  private:
    Counts& c_;
};

class FakeRender : public CVideoRender {
  public:
    explicit FakeRender(Counts& c) : c_(c) {}
    ~FakeRender() override { ++c_.renderDeleted; }
    int CreateSurface(int, int) override { return 0; }
    int ReleaseSurface() override {
        ++c_.releases;
        return 0;
    }
    int SetRenderWindow(pl::ui::Hwnd) override { return 0; }
    int RenderFrame(const uint8_t* y, const uint8_t* u, const uint8_t* v, int w, int h, int ls,
                    int cs) override {
        // The picture structure holds non-const pointers, so the const is cast away just to store
        // them; nothing is written through them.
        frames.push_back({const_cast<uint8_t*>(y), const_cast<uint8_t*>(u), const_cast<uint8_t*>(v),
                          w, h, ls, cs});
        return 0;
    }
    int SetMode(int mode) override {
        c_.modes.push_back("render " + std::to_string(mode));
        return 0;
    }
    // A value unlike the usual 0, 1 and -1, so a test can tell that the player passes on the
    // renderer's own result.
    int SetValidArea(int, int, int, int) override { return 7; }

    std::vector<DecodedPicture> frames;

  private:
    Counts& c_;
};

// The renderer choice is shared by the whole process, so it is reset before and after each test;
// otherwise the first player of one test would decide for the next.
class PlayerTest : public qvtest::TempDirTest {
  protected:
    void SetUp() override {
        SetLogDir(tmp_.path());
        videoplayer::test::ResetRenderSystem();
    }
    void TearDown() override {
        // The installed factories capture this fixture, so they have to be removed before it is
        // destroyed.
        videoplayer::test::SetFactories({});
        videoplayer::test::SetFullRendererAvailable(true);
        videoplayer::test::ResetRenderSystem();
    }
    // Has to run before a player's Init so that the player gets fakes. Each factory hands out a
    // new object that the player deletes. With withRenderer false the factory returns null, which
    // stands for a renderer that could not be created.
    void UseFakes(bool withRenderer = true) {
        videoplayer::test::SetFactories({[this] { return new FakeH264(counts_); },
                                         [this] { return new FakeH265(counts_); },
                                         [this, withRenderer](int) -> CVideoRender* {
                                             if (!withRenderer) {
                                                 return nullptr;
                                             }
                                             render_ = new FakeRender(counts_);
                                             return render_;
                                         }});
    }
    std::string Log() { return pl::cp::ToUtf8(qvtest::AllFilesBelow(tmp_.path())).bytes(); }
    int LogCount(const std::string& text) {
        const std::string log = Log();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++n;
        }
        return n;
    }

    Counts counts_;
    // Not owned: the player deletes the renderer, so this may be used only while that player
    // lives.
    FakeRender* render_ = nullptr;
};

TEST_F(PlayerTest, ADecodedPictureReachesTheRendererUnchanged) {
    UseFakes();
    CVideoPlayer player;
    player.Init(pl::ui::Hwnd::Null);
    const uint8_t payload[] = {0, 0, 0, 1, 0x65};
    player.WriteH264(payload, sizeof payload);
    player.WriteH265(payload, sizeof payload);  // no picture, nothing drawn
    ASSERT_EQ(render_->frames.size(), 1u);
    const DecodedPicture& f = render_->frames[0];
    EXPECT_EQ(f.y, &g_planes[0]);
    EXPECT_EQ(f.u, &g_planes[1]);
    EXPECT_EQ(f.v, &g_planes[2]);
    EXPECT_EQ(f.width, 1280);
    EXPECT_EQ(f.height, 720);
    EXPECT_EQ(f.lumaStride, 1344);
    EXPECT_EQ(f.chromaStride, 672);
    // Called directly with neither a picture nor a target, the callback refuses with -1 instead of
    // reading through null.
    EXPECT_EQ(OnDecodedPicture(nullptr, sizeof(DecodedPicture), nullptr), -1);
}

TEST_F(PlayerTest, ModeOneReachesEachObjectInItsOwnForm) {
    UseFakes();
    CVideoPlayer player;
    player.Init(pl::ui::Hwnd::Null);
    player.SetMode(1);
    // The vector fixes the order too: the renderer is switched first, then the two decoders.
    EXPECT_EQ(counts_.modes, (std::vector<std::string>{"render 1", "h264 1", "h265 true"}));
    EXPECT_EQ(player.SetValidArea(1, 2, 3, 4), 7) << "the renderer's result";
}

TEST_F(PlayerTest, CloseThenDestructionDeletesEachObjectOnce) {
    UseFakes();
    {
        CVideoPlayer player;
        player.Init(pl::ui::Hwnd::Null);
        player.Reset();
        player.Close();
        // Reset flushes and Close destroys each of the two decoders once, while the single
        // renderer releases its surface once. Deletion is left to the destructor, so the sum of
        // deletions is still 0 after Close.
        EXPECT_EQ(counts_.flushes, 2);
        EXPECT_EQ(counts_.destroys, 2);
        EXPECT_EQ(counts_.releases, 1);
        EXPECT_EQ(counts_.h264Deleted + counts_.h265Deleted + counts_.renderDeleted, 0);
    }
    // The inner scope has ended, so the destructor has run after an explicit Close; a second
    // deletion would make a count 2.
    EXPECT_EQ(counts_.h264Deleted, 1);
    EXPECT_EQ(counts_.h265Deleted, 1);
    EXPECT_EQ(counts_.renderDeleted, 1);
}

TEST_F(PlayerTest, FourPlayersShareOneChoiceLoggedOnce) {
    // No fakes here: the real factories have to produce the renderer type that the shared choice
    // asks for.
    std::vector<std::unique_ptr<CVideoPlayer>> players;
    for (int i = 0; i < 4; ++i) {
        players.push_back(std::make_unique<CVideoPlayer>());
        players.back()->Init(pl::ui::Hwnd::Null);
        EXPECT_NE(dynamic_cast<CDDrawRender*>(players.back()->Renderer()), nullptr);
        EXPECT_EQ(players.back()->Reset(), 1) << "decoders never opened";
    }
    EXPECT_EQ(g_nRenderSystem.load(), 1);
    EXPECT_EQ(LogCount("VideoPlayer = use DDRAW"), 1);
    EXPECT_EQ(LogCount("use D3D"), 0);
}

TEST_F(PlayerTest, WithoutTheFullRendererTheReducedOneServes) {
    videoplayer::test::SetFullRendererAvailable(false);
    // The choice is made here by hand. The Init below finds it made, which is why each log text
    // appears once and not twice.
    EXPECT_EQ(CVideoPlayer::InitRenderSystem(pl::ui::Hwnd::Null), 1);
    CVideoPlayer player;
    player.Init(pl::ui::Hwnd::Null);
    EXPECT_NE(dynamic_cast<CD3DRender*>(player.Renderer()), nullptr);
    EXPECT_EQ(LogCount("VideoPlayer = use D3D"), 1);
    EXPECT_EQ(LogCount("D3D Init GlobalResource"), 1);
    EXPECT_EQ(CVideoPlayer::DeinitRenderSystem(), 1);
    EXPECT_EQ(LogCount("D3D Deinit GlobalResource"), 1);
}

TEST_F(PlayerTest, FactoriesRefuseUnknownKinds) {
    EXPECT_EQ(CreateVideoRender(2), nullptr);
    EXPECT_EQ(CreateH264Decoder(1), nullptr);
    // Kind 1 is the full renderer and kind 0 the reduced one. The factories return raw pointers
    // that the caller owns, hence the unique_ptr around each.
    std::unique_ptr<CVideoRender> full(CreateVideoRender(1));
    std::unique_ptr<CVideoRender> reduced(CreateVideoRender(0));
    std::unique_ptr<CVideoDecoder> h264(CreateH264Decoder(0));
    EXPECT_NE(dynamic_cast<CDDrawRender*>(full.get()), nullptr);
    EXPECT_NE(dynamic_cast<CD3DRender*>(reduced.get()), nullptr);
    EXPECT_NE(h264, nullptr);
}

TEST_F(PlayerTest, APlayerWithoutRendererRefusesOverlayCallsAndKeepsDecoding) {
    UseFakes(false);
    CVideoPlayer player;
    player.Init(pl::ui::Hwnd::Null);
    // Init carries on after logging the missing renderer, so the decoders exist and the calls
    // below can succeed.
    EXPECT_EQ(LogCount("renderer not created"), 1);
    EXPECT_EQ(player.SetValidArea(1, 0, 0, 10), -1);
    EXPECT_EQ(player.AddOverlayText("x", true), -1);
    EXPECT_EQ(player.AddOverlayResult("x", 3), -1);
    EXPECT_EQ(player.ClearOverlay(), -1);
    EXPECT_EQ(player.DrawOverlay(), -1);
    const uint8_t payload[] = {0, 0, 0, 1, 0x65};
    // The fake decoder still delivers its picture, and with no renderer to draw it the write
    // reports 1 all the same.
    EXPECT_EQ(player.WriteH264(payload, sizeof payload), 1);
    EXPECT_EQ(player.SetMode(1), 1);
    EXPECT_EQ(player.Close(), 1);
}

}  // namespace
