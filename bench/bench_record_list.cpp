// The main screen with large vaults of typical records, on Qt's offscreen platform, timed to what
// the user sees: every figure ends with the window painted (offscreen, into its backing store),
// and waiting for a timer blocks instead of polling. Vault sizes 10,000 and 100,000 (and
// 1,000,000 with KALVOR_BENCH_MILLION=1) where a figure is asked of them.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/main_window.hpp"
#include "bench_home.hpp"
#include "bench_records.hpp"

namespace {

using kalvor::PasswordEntry;

const std::string kPassword = "bench password 1";

// Times the deliveries of timer events to one receiver (the list's batch timer), inside the
// event's own delivery: the longest batch, whatever else the event loop does around it.
class BenchApplication : public QApplication {
public:
    using QApplication::QApplication;
    QObject* timed_receiver = nullptr;
    double longest_ms = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        if (receiver != timed_receiver || event->type() != QEvent::Timer)
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const bool done = QApplication::notify(receiver, event);
        longest_ms = std::max(longest_ms, t.nsecsElapsed() / 1e6);
        return done;
    }
};

BenchApplication* bench_app() { return static_cast<BenchApplication*>(QCoreApplication::instance()); }

// Counts the paint events of every widget, so that a figure can show it includes a paint.
class PaintCounter : public QObject {
public:
    long long paints = 0;
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Answers every box silently; the list never shows one here.
class QuietPlatform : public kalvor::QtPlatformServices {
public:
    void message_box(QWidget*, kalvor::BoxKind, const QString&, const QString&) override {}
};

// Deletions, layouts and paints that Qt has queued, as the event loop would run them next.
void run_posted_work() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

struct Fixture {
    BenchHome home;
    QuietPlatform platform;
    std::unique_ptr<kalvor::PasswordManagerApp> app;

    explicit Fixture(int records) {
        {
            kalvor::Vault vault;
            vault.unlock(kPassword);
            vault.entries = bench::cached_records(records);
            vault.save();
        }
        app = std::make_unique<kalvor::PasswordManagerApp>(&platform);
        app->show();
        unlock();
        finish_render();
    }
    ~Fixture() { app.reset(); }

    void unlock() {
        app->master_password_var->set(QString::fromStdString(kPassword));
        app->_unlock_vault();
        run_posted_work();
    }
    // The rest of a render, batch by batch as its timer fires; the waits block.
    void finish_render() {
        while (app->list_render_job.isActive())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        run_posted_work();
    }
    const std::string& id_at(std::size_t i) const { return app->vault->entries.at(i).id; }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <typename B>
void window_sizes(B* b) {
    bench::vault_sizes(b);
    b->Unit(benchmark::kMillisecond)->UseManualTime();
}

// Enter on the login screen to the main screen painted with its first cards, derivation
// included. Locking between iterations is not timed.
void BM_UnlockToFirstCards(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.app->_lock_application();
        run_posted_work();
        const auto t0 = std::chrono::steady_clock::now();
        f.unlock();
        state.SetIterationTime(seconds_since(t0));
        f.app->_cancel_list_render_job();
    }
}
BENCHMARK(BM_UnlockToFirstCards)
    ->Apply(bench::vault_size_args<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// A search keystroke once its debounce has fired: the filter, the list rendered anew and the
// window painted with the first cards of the result. Two words that each match a twelfth of the
// records take turns. The rest of the render (cards below the fold, 36 per 1 ms tick) is the
// next benchmark's; here the next keystroke cancels it, as typing does.
void BM_SearchKeystroke(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    PaintCounter counter;
    int i = 0;
    for (auto _ : state) {
        f.app->search_var->set(QString::fromUtf8(i++ % 2 ? "spořitelna" : "knihovna"));
        const auto t0 = std::chrono::steady_clock::now();
        f.app->_run_scheduled_refresh_list();
        run_posted_work();
        state.SetIterationTime(seconds_since(t0));
        f.app->_cancel_list_render_job();
    }
    state.counters["paints"] =
        benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SearchKeystroke)->Apply(window_sizes<benchmark::internal::Benchmark>);

// The same keystroke to its last card: every batch and its paint, with the 1 ms gaps between
// batches that the user waits through as well (blocked, not polled).
void BM_SearchToLastCard(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        f.app->search_var->set(QString::fromUtf8(i++ % 2 ? "spořitelna" : "knihovna"));
        const auto t0 = std::chrono::steady_clock::now();
        f.app->_run_scheduled_refresh_list();
        f.finish_render();
        state.SetIterationTime(seconds_since(t0));
    }
}
BENCHMARK(BM_SearchToLastCard)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

// The whole list rendered anew, every card of it, to the last paint.
void BM_RenderWholeList(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f.app->_refresh_list();
        f.finish_render();
        state.SetIterationTime(seconds_since(t0));
    }
}
BENCHMARK(BM_RenderWholeList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

// The longest single batch of a whole render of 10,000 cards, timed inside the batch timer's
// own event delivery.
void BM_LongestBatch(benchmark::State& state) {
    Fixture f(10000);
    bench_app()->timed_receiver = &f.app->list_render_job;
    bench_app()->longest_ms = 0;
    for (auto _ : state) {
        f.app->_refresh_list();
        f.finish_render();
    }
    bench_app()->timed_receiver = nullptr;
    state.counters["longest_batch_ms"] = bench_app()->longest_ms;
}
BENCHMARK(BM_LongestBatch)->Unit(benchmark::kMillisecond)->Iterations(3);

// A click on another card, to the detail panel painted: the old panel's widgets deleted, the new
// one built, laid out and painted, and the two cards restyled. The counters split it: the panel
// built (build_ms), the old one deleted (delete_ms), the rest is layout and paint.
void BM_SelectionChange(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    PaintCounter counter;
    const std::string a = f.id_at(1), b = f.id_at(2);
    bool flip = false;
    double build_s = 0, delete_s = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f.app->_select_entry((flip = !flip) ? a : b);
        const auto t1 = std::chrono::steady_clock::now();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto t2 = std::chrono::steady_clock::now();
        QCoreApplication::processEvents();
        state.SetIterationTime(seconds_since(t0));
        build_s += std::chrono::duration<double>(t1 - t0).count();
        delete_s += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["paints"] =
        benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
    state.counters["build_ms"] = build_s * 1000 / state.iterations();
    state.counters["delete_ms"] = delete_s * 1000 / state.iterations();
}
BENCHMARK(BM_SelectionChange)->Apply(window_sizes<benchmark::internal::Benchmark>);

// The filter alone: one letter (nearly every record passes) and a word.
void BM_FilteredEntries(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    f.app->search_var->set(state.range(1) ? QStringLiteral("s") : QString::fromUtf8("spořitelna"));
    f.app->_cancel_list_render_job();
    for (auto _ : state) benchmark::DoNotOptimize(f.app->_filtered_entries());
}
BENCHMARK(BM_FilteredEntries)
    ->ArgNames({"records", "one_letter"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// Building the main screen of an empty vault right after the unlock, derivation excluded, to
// its paint.
void BM_MainScreenOfEmptyVault(benchmark::State& state) {
    Fixture f(0);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f.app->_build_main_screen();
        run_posted_work();
        state.SetIterationTime(seconds_since(t0));
    }
}
BENCHMARK(BM_MainScreenOfEmptyVault)->Unit(benchmark::kMillisecond)->UseManualTime();

long resident_kb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
    if (f) std::fclose(f);
    return kb;
}

// Resident memory that a fully rendered list of all its cards adds to an empty one.
void BM_ListMemory(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        f.app->search_var->set(QStringLiteral("no such record"));
        f.app->_run_scheduled_refresh_list();
        f.finish_render();
        const long before = resident_kb();
        f.app->search_var->set(QString());
        f.app->_run_scheduled_refresh_list();
        f.finish_render();
        state.counters["added_MB"] = (resident_kb() - before) / 1024.0;
    }
}
BENCHMARK(BM_ListMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    BenchApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
