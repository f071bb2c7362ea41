// SPDX-License-Identifier: GPL-3.0-or-later
// The waits a user of a large vault meets in the window, in one fresh process per run, on the
// platform Qt is given (bench/window_save.sh runs it under Xvfb):
//   - the first and a later search (the text set, the list refreshed and painted, no debounce),
//   - a keystroke typed into the search to the list painted (the debounce included),
//   - Ctrl+S on an edited record to the outcome box, and the longest time the window's event loop
//     did not turn meanwhile: a timer due every 5 ms notes when it runs, as input would be answered.
// The first search comes 500 ms (or WAIT_MS) after the main screen is painted, as a user moves to
// the field.
//   HOME=/tmp/big kalvor_bench_window_save 'master password' [WAIT_MS [search text]]
// Prints one line of figures in milliseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tests/ui/window_fields.hpp"
#include "bench_records.hpp"
#include "ui/app/main_window.hpp"
#include "ui/screens/detail_panel.hpp"
#include "ui/screens/entry_card.hpp"

namespace {

QElapsedTimer clock_;

double now_ms() { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }

// Notes when the outcome box would open; answers it at once.
class TimedPlatform : public kalvor::QtPlatformServices {
public:
    double box_at = -1;
    void message_box(QWidget*, kalvor::BoxKind, const QString&, const QString&) override {
        if (box_at < 0) box_at = now_ms();
    }
};

void pump_for(double ms) {
    const double end = now_ms() + ms;
    while (now_ms() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PASSWORD [WAIT_MS [SEARCH]]\n", argv[0]);
        return 2;
    }
    QApplication qt(argc, argv);
    clock_.start();
    const QString password = QString::fromUtf8(argv[1]);
    const double wait_ms = argc > 2 ? std::atof(argv[2]) : 500;
    const QString query = QString::fromUtf8(argc > 3 ? argv[3] : "knihovna");
    TimedPlatform platform;
    auto app = std::make_unique<kalvor::PasswordManagerApp>(&platform);
    app->show();
    pump_for(200);
    login_of(*app)->master_password_var.set(password);
    app->_unlock_vault();
    app->repaint();
    if (!fields_of(*app).is_unlocked) {
        std::fprintf(stderr, "the vault did not open\n");
        return 1;
    }
    pump_for(wait_ms);
    const auto search = [&](const QString& text) {
        fields_of(*app).search_var->set(text);
        const double start = now_ms();
        app->_run_scheduled_refresh_list();
        app->list_canvas()->viewport()->repaint();
        return now_ms() - start;
    };
    const double first = search(query);
    search(QString());
    const double later = search(query);
    search(QString());

    // A keystroke typed into the search, to the list painted with the result.
    app->search_entry()->setFocus();
    bool refreshed = false;
    QObject::connect(app->list_canvas()->records(), &QAbstractItemModel::modelReset,
                     [&] { refreshed = true; });
    double keystroke = now_ms();
    QTest::keyClick(app->search_entry(), 'k');
    while (!refreshed) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    app->list_canvas()->viewport()->repaint();
    keystroke = now_ms() - keystroke;
    search(QString());
    pump_for(100);

    // An edit saved with Ctrl+S.
    app->detail_panel()->title_var->set(app->detail_panel()->title_var->get() + QStringLiteral(" upraveno"));
    std::vector<double> ticks;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] { ticks.push_back(now_ms()); });
    probe.start(5);
    pump_for(50);
    ticks.clear();
    const double pressed = now_ms();
    app->detail_panel()->title_entry->setFocus();
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : app.get(), Qt::Key_S, Qt::ControlModifier);
    const double box_at = platform.box_at;
    if (box_at < 0) {
        std::fprintf(stderr, "no outcome box\n");
        return 1;
    }
    double last = pressed, longest = 0;
    for (double tick : ticks) {
        if (tick > box_at) break;
        longest = std::max(longest, tick - last);
        last = tick;
    }
    longest = std::max(longest, box_at - last);
    std::printf(
        "records %zu  first search %.1f  later search %.1f  keystroke to paint %.1f  save %.1f  "
        "longest unanswered %.1f\n",
        fields_of(*app).vault->entries.size(), first, later, keystroke, box_at - pressed, longest);
    app.reset();
    return 0;
}
