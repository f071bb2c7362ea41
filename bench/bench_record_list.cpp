// The record list with many records, on Qt's offscreen platform: a render of the list to its first
// painted frame, a selection change with the detail panel, a search keystroke after the debounce,
// and the memory the list adds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.hpp"
#include "bench_home.hpp"
#include "screens/entry_card.hpp"

namespace {

using kalvor::PasswordEntry;

// Answers every box silently; the list never shows one here.
class QuietPlatform : public kalvor::QtPlatformServices {
public:
    void message_box(QWidget*, kalvor::BoxKind, const QString&, const QString&) override {}
};

struct Fixture {
    BenchHome home;
    QuietPlatform platform;
    std::unique_ptr<kalvor::PasswordManagerApp> app;

    explicit Fixture(int records) {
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
        settle();
    }
    ~Fixture() { app.reset(); }
    // Lets the window lay itself out and deletes what a render took down.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The list's next frame, painted now.
    void paint_list() { app->list_canvas->viewport()->repaint(); }
};

// From `_refresh_list` to the first painted frame of the list.
void BM_RefreshToFirstFrame(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.app->_refresh_list();
        f.paint_list();
    }
}
BENCHMARK(BM_RefreshToFirstFrame)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A selection change by the keyboard (Down, then Up, in the middle of the list) with the detail
// panel rendered, laid out and the window painted.
void BM_SelectionChange(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    f.app->_select_entry(f.app->vault->entries[f.app->vault->entries.size() / 2].id);
    f.app->list_canvas->setFocus();
    f.settle();
    bool down = false;
    std::optional<std::string> previous = f.app->selected_entry_id;
    long long unchanged = 0;
    for (auto _ : state) {
        QKeyEvent key(QEvent::KeyPress, (down = !down) ? Qt::Key_Down : Qt::Key_Up, Qt::NoModifier);
        QCoreApplication::sendEvent(f.app->list_canvas, &key);
        QCoreApplication::sendPostedEvents();
        f.app->repaint();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (f.app->selected_entry_id == previous) ++unchanged;
        previous = f.app->selected_entry_id;
        state.ResumeTiming();
    }
    if (unchanged > 0) state.SkipWithError("a key left the selection where it was");
}
BENCHMARK(BM_SelectionChange)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A keystroke in the search field once the debounce has run out: the filter, the list rendered
// anew and painted.
void BM_SearchKeystroke(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.app->search_var->set(QStringLiteral("site %1").arg(i++ % 10));
        state.ResumeTiming();
        f.app->_run_scheduled_refresh_list();
        f.paint_list();
    }
}
BENCHMARK(BM_SearchKeystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Another program adds a record to the 10,000-record vault while the window shows it: from the
// end of that write to the window's merged list (records reloaded with the key, the sidebar's
// count and the list rendered anew) and its next frame painted.
void BM_NoticeToMergedList(benchmark::State& state) {
    Fixture f(10000);
    kalvor::Vault other;
    other.unlock("bench password 1");
    int n = 0;
    for (auto _ : state) {
        other.add(PasswordEntry("From elsewhere " + std::to_string(n++), "x", "pw"));
        const std::size_t expected = other.entries.size();
        QElapsedTimer t;
        t.start();
        while (f.app->vault->entries.size() != expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        f.paint_list();
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        f.settle();
    }
}
BENCHMARK(BM_NoticeToMergedList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_FilteredEntriesOneLetter(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    f.app->search_var->set(QStringLiteral("s"));
    f.settle();
    for (auto _ : state) benchmark::DoNotOptimize(f.app->_filtered_entries());
}
BENCHMARK(BM_FilteredEntriesOneLetter)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Building the main screen right after the unlock, derivation excluded.
void BM_BuildMainScreen(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.app->_build_main_screen();
        QCoreApplication::sendPostedEvents();
        f.app->repaint();
        state.PauseTiming();
        f.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildMainScreen)->Arg(0)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

long resident_kb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    if (f) std::fclose(f);
    return kb;
}

// Resident memory that a list of all records, painted and scrolled through, adds to an empty one.
void BM_ListMemory(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.app->search_var->set(QStringLiteral("no such record"));
        f.app->_run_scheduled_refresh_list();
        f.paint_list();
        f.settle();
        // What the unlock's full list left freed goes back to the system, so it is not counted.
        malloc_trim(0);
        const long before = resident_kb();
        f.app->search_var->set(QString());
        f.app->_run_scheduled_refresh_list();
        QScrollBar* bar = f.app->list_canvas->verticalScrollBar();
        for (int step = 0; step <= 10; ++step) {
            bar->setValue(bar->maximum() * step / 10);
            f.paint_list();
        }
        f.settle();
        state.counters["added_MB"] = (resident_kb() - before) / 1024.0;
    }
}
BENCHMARK(BM_ListMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
