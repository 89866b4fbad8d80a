// Four 1920 x 1080 25 fps H.264 High streams (4 Mbit/s, 10 s), packets in
// memory, each paced at 25 fps on its own thread, through:
//  - the peer: bare libavcodec with the same options (thread_count 1,
//    apply_cropping 0) and one sws_scale of each picture to RGB32 at the
//    cell size of the station's 2 x 2 grid into a reused buffer: the least
//    any player does;
//  - ours, decoder only: the decoder as a preview window's stream thread
//    drives it (parameter-set scan, nopt read, decode, bright-area measure,
//    callback) and the conversion to the cell size through the window layer;
//  - ours, windows: four offscreen preview windows of the station's 2 x 2
//    layout, each fed by a stream thread through the stream loop's packet
//    reader and the window's own dispatch (parameter-set size, player,
//    decoder, renderer, conversion, present) while this thread, the GUI
//    thread, paints them. Run for the clip's 10 s against the peer, and
//    for 60 s (the clip looped) to see whether memory stays flat.
// CPU time of the whole process and real time; the ratio to the peer's CPU
// time and the resident memory (peak, and for the long run at 10 s and at
// the end) are counters.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QSize>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/logfile.h"
#include "common/netnsguard.h"
#include "media/h264decoder.h"
#include "media/parametersets.h"
#include "pl/audio/waveout.h"
#include "pl/dataprotect.h"
#include "pl/path.h"
#include "pl/secrets.h"
#include "pl/ui/app.h"
#include "pl/ui/msg.h"
#include "pl/ui/video.h"
#include "pl/ui/wnd.h"
#include "stream/bytesource.h"
#include "stream/packet.h"
#include "stream/streamloop.h"
#include "window/previewwnd.h"
#include "window/videoplayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kStreams = 4;
constexpr int kCellW = 960;
constexpr int kCellH = 540;
constexpr auto kFrameTime = std::chrono::milliseconds(40);

using Packet = std::vector<uint8_t>;

const std::vector<Packet>& Packets() {
    static const std::vector<Packet> packets = [] {
        std::ifstream in(QV_MEDIA_BENCH_CLIP, std::ios::binary);
        const std::vector<uint8_t> clip((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        std::vector<Packet> out;
        for (const auto& u :
             media::SplitH264AccessUnits(clip.data(), static_cast<int>(clip.size()))) {
            out.emplace_back(clip.begin() + u.offset, clip.begin() + u.offset + u.length);
        }
        return out;
    }();
    return packets;
}

double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Per-thread state of the peer: its own context, frame, scaler and buffer.
struct PeerStream {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(static_cast<size_t>(kCellW) * kCellH * 4);

    PeerStream() {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        ctx = avcodec_alloc_context3(codec);
        ctx->thread_count = 1;
        ctx->apply_cropping = 0;
        avcodec_open2(ctx, codec, nullptr);
    }
    ~PeerStream() {
        sws_freeContext(sws);
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    void Feed(const Packet& p) {
        packet->data = const_cast<uint8_t*>(p.data());
        packet->size = static_cast<int>(p.size());
        avcodec_send_packet(ctx, packet);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const int h = frame->height - static_cast<int>(frame->crop_bottom);
            sws = sws_getCachedContext(sws, frame->width, h, AV_PIX_FMT_YUV420P, kCellW, kCellH,
                                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* dst[1] = {rgb.data()};
            const int dstStride[1] = {kCellW * 4};
            sws_scale(sws, frame->data, frame->linesize, 0, h, dst, dstStride);
            av_frame_unref(frame);
        }
    }
};

void RunPeer() {
    std::vector<std::thread> threads;
    for (int s = 0; s < kStreams; ++s) {
        threads.emplace_back([] {
            PeerStream stream;
            auto next = std::chrono::steady_clock::now();
            for (const Packet& p : Packets()) {
                stream.Feed(p);
                next += kFrameTime;
                std::this_thread::sleep_until(next);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
}

int ConvertToCell(DecodedPicture* p, int, void*) {
    const QImage image = pl::ui::Yuv420ToRgb32(p->y, p->u, p->v, p->width, p->height, p->lumaStride,
                                               p->chromaStride, QSize(kCellW, kCellH));
    benchmark::DoNotOptimize(image.constBits());
    return 0;
}

void RunOurs() {
    std::vector<std::thread> threads;
    for (int s = 0; s < kStreams; ++s) {
        threads.emplace_back([] {
            CH264Decoder decoder;
            int context = 0;
            decoder.SetFrameCallback(&ConvertToCell, &context);
            decoder.SetMode(1);
            auto next = std::chrono::steady_clock::now();
            for (const Packet& p : Packets()) {
                decoder.Decode(p.data(), static_cast<int>(p.size()));
                next += kFrameTime;
                std::this_thread::sleep_until(next);
            }
            decoder.Destroy();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
}

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double g_peerCpu = 0;

void BM_Peer(benchmark::State& state) {
    Packets();
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        RunPeer();
        g_peerCpu = ProcessCpuSeconds() - start;
    }
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

void BM_Ours(benchmark::State& state) {
    Packets();
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        RunOurs();
        if (g_peerCpu > 0) {
            state.counters["cpu_vs_peer"] = (ProcessCpuSeconds() - start) / g_peerCpu;
        }
    }
    state.counters["peak_rss_MiB"] = PeakRssMiB();
}

// --- four preview windows ---------------------------------------------------------------

// The wire form of the clip's access units, the way a camera sends them:
// 4 prefix bytes, N, the 12-byte RTP header (payload type 96), the unit.
std::string WireStream() {
    std::string wire;
    uint16_t sequence = 0;
    for (const Packet& p : Packets()) {
        const uint32_t n = static_cast<uint32_t>(p.size() + 12);
        const uint8_t head[20] = {0x24,
                                  0,
                                  0,
                                  0,
                                  static_cast<uint8_t>(n >> 24),
                                  static_cast<uint8_t>(n >> 16),
                                  static_cast<uint8_t>(n >> 8),
                                  static_cast<uint8_t>(n),
                                  0x80,
                                  0x80 | 96,
                                  static_cast<uint8_t>(sequence >> 8),
                                  static_cast<uint8_t>(sequence),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0x51,
                                  0xC0,
                                  0xFF,
                                  0xEE};
        ++sequence;
        wire.append(reinterpret_cast<const char*>(head), sizeof head);
        wire.append(reinterpret_cast<const char*>(p.data()), p.size());
    }
    return wire;
}

// The clip's packets from memory, each no earlier than its time at 25 fps,
// looped for `seconds`; then the stream fails as a dead camera's would.
class PacedSource : public qvstream::IByteSource {
  public:
    PacedSource(const std::string& wire, int seconds)
        : wire_(wire), total_(seconds * 25), start_(std::chrono::steady_clock::now()) {
        for (size_t at = 0; at + 8 <= wire_.size();) {
            const auto* h = reinterpret_cast<const uint8_t*>(wire_.data() + at);
            const size_t n =
                (size_t{h[4]} << 24) | (size_t{h[5]} << 16) | (size_t{h[6]} << 8) | h[7];
            starts_.push_back(at);
            at += 8 + n;
        }
    }

    int Receive(void* buffer, size_t count) override {
        if (left_ == 0) {
            if (sent_ == total_) {
                return -1;
            }
            std::this_thread::sleep_until(start_ + kFrameTime * sent_);
            const size_t k = static_cast<size_t>(sent_) % starts_.size();
            pos_ = starts_[k];
            left_ = (k + 1 < starts_.size() ? starts_[k + 1] : wire_.size()) - pos_;
            ++sent_;
        }
        const size_t take = std::min(count, left_);
        std::memcpy(buffer, wire_.data() + pos_, take);
        pos_ += take;
        left_ -= take;
        return static_cast<int>(take);
    }
    int Send(const void*, size_t count) override { return static_cast<int>(count); }

  private:
    const std::string& wire_;
    std::vector<size_t> starts_;
    int total_;
    std::chrono::steady_clock::time_point start_;
    size_t pos_ = 0;
    size_t left_ = 0;
    int sent_ = 0;
};

double CurrentRssMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// The station's grid on a 1920 x 1080 screen: four 960 x 540 cells.
class Grid {
  public:
    Grid() {
        parent_.Create("media_bench", pl::WS_POPUP | pl::WS_VISIBLE, pl::RECT{0, 0, 1920, 1080},
                       nullptr);
        // As the grid does before it makes its cells.
        CVideoPlayer::InitRenderSystem(parent_.GetSafeHwnd());
        pl::ui::PumpWaitingMessages();
        for (int i = 0; i < kStreams; ++i) {
            cells_[i].SetChannel(i);
            const int x = (i % 2) * kCellW;
            const int y = (i / 2) * kCellH;
            // Made small and placed by the layout below, as the grid does.
            cells_[i].CreateCell(parent_, pl::RECT{x, y, x + 30, y + 30});
            // The windows are fed here, not by a camera: no connection thread.
            cells_[i].BeginStop();
        }
        pl::ui::PumpWaitingMessages();
        // As the grid's layout places and shows each cell, once the parent
        // is on the screen.
        for (int i = 0; i < kStreams; ++i) {
            const int x = (i % 2) * kCellW;
            const int y = (i / 2) * kCellH;
            cells_[i].MoveWindow(pl::RECT{x, y, x + kCellW, y + kCellH}, true);
            cells_[i].ShowWindow(pl::SW_SHOW);
            cells_[i].SetOverlayFlag(true);
            cells_[i].SetOverlayFullScreen(false);
        }
        pl::ui::PumpWaitingMessages();
    }
    ~Grid() {
        parent_.DestroyWindow();
        CVideoPlayer::DeinitRenderSystem();
    }
    CPreviewWnd& Cell(int i) { return cells_[i]; }

  private:
    pl::ui::Wnd parent_;
    CPreviewWnd cells_[kStreams];
};

// Windows showing a 1920 x 1080 picture.
int WindowsShowing(Grid& grid) {
    int shown = 0;
    for (int i = 0; i < kStreams; ++i) {
        shown += grid.Cell(i).HasFrame() && grid.Cell(i).VideoWidth() == 1920 ? 1 : 0;
    }
    return shown;
}

// Feeds the four windows for `seconds` while this (GUI) thread paints;
// the resident memory after 10 s goes to *rssAt10, the windows showing a
// picture after 5 s to *shown (the end of the feed clears them, as a
// broken stream does).
void RunWindows(Grid& grid, int seconds, double* rssAt10, int* shown) {
    static const std::string wire = WireStream();
    std::atomic<int> running{kStreams};
    std::vector<std::thread> threads;
    for (int s = 0; s < kStreams; ++s) {
        threads.emplace_back([&grid, &running, s, seconds] {
            qvstream::StreamFlags flags;
            flags.loop.store(1);
            auto buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(qvstream::kMaxPayload));
            qvstream::CStreamLoop loop(s, flags, grid.Cell(s).StreamHost(), buffer.get());
            PacedSource source(wire, seconds);
            loop.ReadPackets(source);
            running.fetch_sub(1);
        });
    }
    const auto start = std::chrono::steady_clock::now();
    bool measured = false;
    bool looked = false;
    pl::ui::WaitPumping(
        [&] {
            if (!looked && std::chrono::steady_clock::now() - start >= std::chrono::seconds(5)) {
                *shown = WindowsShowing(grid);
                looked = true;
            }
            if (!measured && std::chrono::steady_clock::now() - start >= std::chrono::seconds(10)) {
                *rssAt10 = CurrentRssMiB();
                measured = true;
            }
            return running.load() == 0;
        },
        20);
    for (auto& t : threads) {
        t.join();
    }
}

void BM_Windows(benchmark::State& state) {
    Packets();
    Grid grid;
    const int seconds = static_cast<int>(state.range(0));
    double rssAt10 = 0;
    int shown = 0;
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        RunWindows(grid, seconds, &rssAt10, &shown);
        if (g_peerCpu > 0 && seconds == 10) {
            state.counters["cpu_vs_peer"] = (ProcessCpuSeconds() - start) / g_peerCpu;
        }
    }
    state.counters["peak_rss_MiB"] = PeakRssMiB();
    state.counters["windows_showing"] = shown;
    if (seconds > 10) {
        state.counters["rss_10s_MiB"] = rssAt10;
        state.counters["rss_end_MiB"] = CurrentRssMiB();
    }
}

// A station folder of the bench's own: the windows' settings (none: the
// defaults), their logs and their sessions' files.
void PrepareStationFolder() {
    char folder[] = "/tmp/media_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::abort();
    }
    const std::string dir = folder;
    pl::test::SetModuleFileName(dir + "/Quorvex");
    SetLogDir(dir + "/log");
    pl::SetDataKeyPath(dir + "/datakey");
    std::ofstream(dir + "/station-secrets.ini")
        << "[Secrets]\nSnLogKey=Kq7-dummy#1\nSnLogWord=Wd-dummy-word4\n";
    pl::SetSecretsFilePath(dir + "/station-secrets.ini");
}

}  // namespace

BENCHMARK(BM_Peer)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Ours)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_Windows)
    ->Arg(10)
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The App (and with it the GUI thread, this one) exists before any benchmark
// runs, on Qt's offscreen platform unless another is set; no discovery
// socket and no sound card are touched.
int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    SetNetNamespaceGuard(true);
    pl::audio::Configure("null");
    PrepareStationFolder();
    int qtArgc = 1;
    pl::ui::App::Options options;
    options.crashHandler = false;
    options.beacon = false;
    pl::ui::App app(qtArgc, argv, "media_bench", options);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
