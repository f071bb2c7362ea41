// The record list with thousands of records, on Qt's offscreen platform: building the main screen
// (first batch of cards), and the whole render through every batch.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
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

// The first batch: what `_refresh_list` does before it returns.
void BM_RefreshFirstBatch(benchmark::State& state) {
    Fixture f(10000);
    for (auto _ : state) {
        f.app->_refresh_list();
        state.PauseTiming();
        f.finish();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RefreshFirstBatch)->Unit(benchmark::kMillisecond);

// The longest single batch of a whole render of 10,000 cards.
void BM_LongestBatch(benchmark::State& state) {
    Fixture f(10000);
    double longest = 0;
    for (auto _ : state) {
        f.app->_refresh_list();
        QElapsedTimer t;
        while (f.app->list_render_job.isActive()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            // processEvents runs at most one due batch here; time the pass that ran it.
            t.restart();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longest = std::max(longest, t.nsecsElapsed() / 1e6);
        }
    }
    state.counters["longest_batch_ms"] = longest;
}
BENCHMARK(BM_LongestBatch)->Unit(benchmark::kMillisecond)->Iterations(3);

// Another program adds a record to the 10,000-record vault while the window shows it: from the
// end of that write to the window's merged list (records reloaded with the key, the sidebar's
// count and the list's first batch drawn anew), and, as a counter, to the last card drawn.
void BM_NoticeToMergedList(benchmark::State& state) {
    Fixture f(10000);
    kalvor::Vault other;
    other.unlock("bench password 1");
    double whole_ms = 0;
    int n = 0;
    for (auto _ : state) {
        other.add(PasswordEntry("From elsewhere " + std::to_string(n++), "x", "pw"));
        const std::size_t expected = other.entries.size();
        QElapsedTimer t;
        t.start();
        while (f.app->vault->entries.size() != expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        f.finish();
        whole_ms += t.nsecsElapsed() / 1e6;
    }
    state.counters["to_last_card_ms"] = whole_ms / static_cast<double>(n);
}
BENCHMARK(BM_NoticeToMergedList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// A click on another card: two cards restyled and the detail panel rendered.
void BM_SelectionChange(benchmark::State& state) {
    Fixture f(10000);
    const std::string a = f.app->vault->entries[1].id, b = f.app->vault->entries[2].id;
    bool flip = false;
    for (auto _ : state) {
        f.app->_select_entry((flip = !flip) ? a : b);
        QCoreApplication::sendPostedEvents();  // the panel's widgets are shown and laid out
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectionChange)->Unit(benchmark::kMillisecond);

void BM_FilteredEntriesOneLetter(benchmark::State& state) {
    Fixture f(10000);
    f.app->search_var->set(QStringLiteral("s"));
    f.finish();
    for (auto _ : state) benchmark::DoNotOptimize(f.app->_filtered_entries());
}
BENCHMARK(BM_FilteredEntriesOneLetter)->Unit(benchmark::kMillisecond);

// Building the main screen of an empty vault right after the unlock, derivation excluded.
void BM_MainScreenOfEmptyVault(benchmark::State& state) {
    Fixture f(0);
    for (auto _ : state) {
        f.app->_build_main_screen();
        QCoreApplication::sendPostedEvents();
        state.PauseTiming();
        f.finish();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MainScreenOfEmptyVault)->Unit(benchmark::kMillisecond);

long resident_kb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    if (f) std::fclose(f);
    return kb;
}

// Resident memory that a fully rendered list of 10,000 cards adds to an empty one.
void BM_ListMemory(benchmark::State& state) {
    Fixture f(10000);
    for (auto _ : state) {
        f.app->search_var->set(QStringLiteral("no such record"));
        f.app->_run_scheduled_refresh_list();
        f.finish();
        const long before = resident_kb();
        f.app->search_var->set(QString());
        f.app->_run_scheduled_refresh_list();
        f.finish();
        state.counters["added_MB"] = (resident_kb() - before) / 1024.0;
    }
}
BENCHMARK(BM_ListMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
