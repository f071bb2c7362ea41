// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen with large vaults of typical records, on Qt's offscreen platform, timed to what
// the user sees: every figure ends with the window painted (offscreen, into its backing store)
// after Qt has run the deletions, layouts and paints it queued; no clock is paused inside an
// iteration. Vault sizes 10,000 and 100,000, and 1,000,000 with KALVOR_BENCH_MILLION=1.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "../tests/ui/window_fields.hpp"
#include "bench_home.hpp"
#include "bench_records.hpp"
#include "ui/app/main_window.hpp"
#include "ui/screens/entry_card.hpp"

namespace {

const std::string kPassword = "bench password 1";

// Counts the paint events of every widget, so that a figure shows it includes a paint.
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

// What the event loop runs next after a handler: the deletions, layouts and paints it queued.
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
    }
    ~Fixture() { app.reset(); }

    void unlock() {
        login_of(*app)->master_password_var.set(QString::fromStdString(kPassword));
        app->_unlock_vault();
        run_posted_work();
    }
    // A press and release of the primary button on a card's title, as a person clicks.
    void click_card(int row) {
        QWidget* viewport = app->list_canvas()->viewport();
        const QPointF at = app->list_canvas()->card_rect(row).topLeft() + QPoint(80, 12);
        const QPointF global = viewport->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &release);
    }
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void paints_counter(benchmark::State& state, const PaintCounter& counter) {
    state.counters["paints"] =
        benchmark::Counter(static_cast<double>(counter.paints), benchmark::Counter::kAvgIterations);
    if (counter.paints == 0) state.SkipWithError("nothing was painted");
}

template <typename B>
void window_sizes(B* b) {
    bench::vault_sizes(b);
    b->Unit(benchmark::kMillisecond)->UseManualTime();
}

// Enter on the login screen to the main screen painted with its first cards, derivation
// included; `beyond_derivation_ms` is that less one derivation timed beside it. Locking between
// iterations is not timed.
void BM_UnlockToFirstCards(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    PaintCounter counter;
    double beyond = 0;
    for (auto _ : state) {
        f.app->_lock_application();
        run_posted_work();
        const auto d0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(fields_of(*f.app).vault->_derive_key(kPassword));
        const double derivation = seconds_since(d0);
        const auto t0 = std::chrono::steady_clock::now();
        f.unlock();
        const double whole = seconds_since(t0);
        state.SetIterationTime(whole);
        beyond += whole - derivation;
        if (f.app->list_canvas()->records()->rowCount() != state.range(0))
            state.SkipWithError("cards missing");
    }
    state.counters["beyond_derivation_ms"] = beyond * 1000 / static_cast<double>(state.iterations());
    paints_counter(state, counter);
}
BENCHMARK(BM_UnlockToFirstCards)
    ->Apply(bench::vault_size_args<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Search keystrokes once their debounce has fired: the filter, the list's model reset and the list
// painted. Two words that each match a twelfth of the records take turns.
void search_keystrokes(benchmark::State& state, const char* first, const char* second) {
    Fixture f(static_cast<int>(state.range(0)));
    fields_of(*f.app).vault->search_texts();  // made once per unlock, at the first search
    PaintCounter counter;
    int i = 0;
    for (auto _ : state) {
        fields_of(*f.app).search_var->set(QString::fromUtf8(i++ % 2 ? first : second));
        const auto t0 = std::chrono::steady_clock::now();
        f.app->_run_scheduled_refresh_list();
        run_posted_work();
        state.SetIterationTime(seconds_since(t0));
    }
    paints_counter(state, counter);
}

void BM_SearchKeystroke(benchmark::State& state) { search_keystrokes(state, "spořitelna", "knihovna"); }
BENCHMARK(BM_SearchKeystroke)->Apply(window_sizes<benchmark::internal::Benchmark>);

// The same typed without accents, as most users type: "sporitelna" also looks through the texts
// without their accents, and finds "spořitelna" there.
void BM_SearchKeystrokeWithoutAccents(benchmark::State& state) {
    search_keystrokes(state, "sporitelna", "knihovna");
}
BENCHMARK(BM_SearchKeystrokeWithoutAccents)->Apply(window_sizes<benchmark::internal::Benchmark>);

// The first search after an unlock, which lower-cases every record's text once.
void BM_FirstSearchAfterUnlock(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // One record fewer than the texts were made for: they are made anew, as after an unlock.
        kalvor::PasswordEntry last = fields_of(*f.app).vault->entries.back();
        fields_of(*f.app).vault->entries.pop_back();
        fields_of(*f.app).search_var->set(QString::fromUtf8("spořitelna"));
        const auto t0 = std::chrono::steady_clock::now();
        f.app->_run_scheduled_refresh_list();
        run_posted_work();
        state.SetIterationTime(seconds_since(t0));
        fields_of(*f.app).vault->entries.push_back(std::move(last));
        fields_of(*f.app).search_var->set(QString());
        f.app->_run_scheduled_refresh_list();
    }
}
BENCHMARK(BM_FirstSearchAfterUnlock)
    ->Apply(bench::vault_size_args<benchmark::internal::Benchmark>)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// A click on another card, to the detail panel painted: the panel showing the other record, the
// old one's widgets deleted where a rebuild made new ones, the two cards restyled, all painted.
void BM_SelectionChange(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    PaintCounter counter;
    bool flip = false;
    std::optional<std::string> previous = fields_of(*f.app).selected_entry_id;
    long long unchanged = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f.click_card((flip = !flip) ? 1 : 2);
        run_posted_work();
        state.SetIterationTime(seconds_since(t0));
        if (fields_of(*f.app).selected_entry_id == previous) ++unchanged;
        previous = fields_of(*f.app).selected_entry_id;
    }
    if (unchanged > 0) state.SkipWithError("a click left the selection where it was");
    paints_counter(state, counter);
}
BENCHMARK(BM_SelectionChange)->Apply(window_sizes<benchmark::internal::Benchmark>);

// The scroll bar dragged to its end, to the last card painted in sight.
void BM_ScrollToLastCard(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    QScrollBar* bar = f.app->list_canvas()->verticalScrollBar();
    const int last = f.app->list_canvas()->records()->rowCount() - 1;
    for (auto _ : state) {
        bar->setValue(0);
        run_posted_work();
        const auto t0 = std::chrono::steady_clock::now();
        bar->setValue(bar->maximum());
        run_posted_work();
        state.SetIterationTime(seconds_since(t0));
        if (!f.app->list_canvas()->viewport()->rect().contains(f.app->list_canvas()->card_rect(last)))
            state.SkipWithError("the last card is out of reach");
    }
}
BENCHMARK(BM_ScrollToLastCard)->Apply(window_sizes<benchmark::internal::Benchmark>);

// Another program adds a record to the 10,000-record vault while the window shows it: from the
// end of that write to the window's merged list (records reloaded with the key, the sidebar's
// count and the list rendered anew) and its next frame painted.
void BM_NoticeToMergedList(benchmark::State& state) {
    Fixture f(10000);
    kalvor::Vault other;
    other.unlock(kPassword);
    int n = 0;
    for (auto _ : state) {
        other.add(kalvor::PasswordEntry("From elsewhere " + std::to_string(n++), "x", "pw"));
        const std::size_t expected = other.entries.size();
        const auto t0 = std::chrono::steady_clock::now();
        while (fields_of(*f.app).vault->entries.size() != expected)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        run_posted_work();
        state.SetIterationTime(seconds_since(t0));
    }
}
BENCHMARK(BM_NoticeToMergedList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// The filter alone: one letter (nearly every record passes) and a word.
void BM_FilteredEntries(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    fields_of(*f.app).search_var->set(state.range(1) ? QStringLiteral("s") : QString::fromUtf8("spořitelna"));
    fields_of(*f.app).vault->search_texts();
    for (auto _ : state) benchmark::DoNotOptimize(f.app->_filtered_entries());
}
BENCHMARK(BM_FilteredEntries)
    ->ArgNames({"records", "one_letter"})
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Building the main screen right after the unlock, derivation excluded, to its paint.
void BM_BuildMainScreen(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        f.app->_build_main_screen();
        run_posted_work();
        state.SetIterationTime(seconds_since(t0));
    }
}
BENCHMARK(BM_BuildMainScreen)->Arg(0)->Apply(window_sizes<benchmark::internal::Benchmark>);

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
        fields_of(*f.app).search_var->set(QStringLiteral("no such record"));
        f.app->_run_scheduled_refresh_list();
        run_posted_work();
        // What the unlock's full list left freed goes back to the system, so it is not counted.
        malloc_trim(0);
        const long before = resident_kb();
        fields_of(*f.app).search_var->set(QString());
        f.app->_run_scheduled_refresh_list();
        QScrollBar* bar = f.app->list_canvas()->verticalScrollBar();
        for (int step = 0; step <= 10; ++step) {
            bar->setValue(bar->maximum() * step / 10);
            run_posted_work();
        }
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
