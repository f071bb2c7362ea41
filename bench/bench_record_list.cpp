// The record list with thousands of records, on Qt's offscreen platform: building the main screen
// (first batch of cards), and the whole render through every batch.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>

#include "app/main_window.hpp"

namespace {

using kalvor::PasswordEntry;

// Answers every box silently; the list never shows one here.
class QuietPlatform : public kalvor::QtPlatformServices {
public:
    void message_box(QWidget*, kalvor::BoxKind, const QString&, const QString&) override {}
};

struct Fixture {
    std::filesystem::path home;
    QuietPlatform platform;
    std::unique_ptr<kalvor::PasswordManagerApp> app;

    explicit Fixture(int records) {
        std::string pattern = (std::filesystem::temp_directory_path() / "kalvor-bench-XXXXXX").string();
        home = mkdtemp(pattern.data());
        setenv("HOME", home.c_str(), 1);
        {
            kalvor::Vault vault;
            vault.unlock("bench password 1");
            for (int i = 0; i < records; ++i)
                vault.entries.emplace_back("Site " + std::to_string(i),
                                           "user" + std::to_string(i) + "@example.com", "pw",
                                           "https://site" + std::to_string(i) + ".example");
            vault.save();
        }
        app = std::make_unique<kalvor::PasswordManagerApp>(&platform);
        app->show();
        app->master_password_var->set("bench password 1");
        app->_unlock_vault();
        finish();
    }
    ~Fixture() {
        app.reset();
        std::filesystem::remove_all(home);
    }
    void finish() {
        while (app->list_render_job.isActive()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

void BM_RebuildMainScreen(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.app->_build_main_screen();
        state.PauseTiming();
        f.finish();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RebuildMainScreen)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RenderWholeList(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.app->_refresh_list();
        f.finish();
    }
}
BENCHMARK(BM_RenderWholeList)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchKeystroke(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        f.app->search_var->set(QStringLiteral("site %1").arg(i++ % 10));
        f.app->_run_scheduled_refresh_list();
        f.finish();
    }
}
BENCHMARK(BM_SearchKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
