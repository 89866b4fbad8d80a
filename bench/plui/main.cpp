// plui_bench's main: the App (and with it the GUI thread) exists before any
// benchmark runs, on Qt's offscreen platform unless another is set.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "pl/ui/app.h"

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int qtArgc = 1;
    pl::ui::App::Options options;
    options.crashHandler = false;
    options.beacon = false;
    pl::ui::App app(qtArgc, argv, "plui_bench", options);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
