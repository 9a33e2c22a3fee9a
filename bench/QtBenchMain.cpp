// The main of the benchmark programs that need widgets: Google Benchmark inside a QApplication on
// the offscreen platform.
#include "QtBench.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>

namespace {
// Made on first use, gone before the QApplication: widgets must not outlive it.
std::unique_ptr<ptv::TfrmSettings> Settings;
} // namespace

ptv::TfrmSettings& BenchSettings() {
    if (!Settings)
        Settings = std::make_unique<ptv::TfrmSettings>();
    return *Settings;
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Settings.reset();
    benchmark::Shutdown();
    return 0;
}
