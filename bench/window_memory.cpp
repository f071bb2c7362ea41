// SPDX-License-Identifier: GPL-3.0-or-later
// The window's resident memory through what a user of a large vault does in one sitting: the real
// window on the platform it is started on (bench/window_memory.sh starts it under Xvfb), the vault
// in $HOME unlocked through the login screen, ten saves of an edited record through the detail
// form, a search typed into the search field, and an import of a Chrome export of 10,000 rows
// through the import button's path (the file given here instead of picked, its question answered
// yes). After each step the process's resident memory, and at the end its peak, in one line of
// NAME=VALUE pairs:
//   HOME=/tmp/big kalvor_bench_window_memory 'master password'
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../tests/ui/window_fields.hpp"
#include "core/vault/memory.hpp"
#include "ui/app/main_window.hpp"
#include "ui/screens/detail_panel.hpp"

namespace {

long status_mb(const char* name) {
    std::ifstream status("/proc/self/status");
    const std::string key = std::string(name) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size()) / 1024;
    return -1;
}

// Boxes answered silently; the import's file dialog gives the export written for it.
class BenchPlatform : public kalvor::QtPlatformServices {
public:
    explicit BenchPlatform(QString csv) : csv_(std::move(csv)) {}
    void message_box(QWidget*, kalvor::BoxKind, const QString&, const QString&) override {}
    QString open_file(QWidget*, const QString&, const QStringList&, const QString&) override { return csv_; }

private:
    QString csv_;
};

// Runs what the event loop has queued until `done` holds (at most a minute), the deletions it
// queued included, as the program's own loop runs them.
template <typename Done>
void run_until(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const auto run = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    run();
    while (!done() && std::chrono::steady_clock::now() < give_up) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    run();
}

// A Chrome export of `rows` logins that are in no vault of typical records.
std::string write_chrome_export(const std::string& path, int rows) {
    std::ofstream out(path, std::ios::binary);
    out << "name,url,username,password,note\n";
    for (int i = 0; i < rows; ++i)
        out << "import" << i << ".example.cz,https://import" << i << ".example.cz/login,uzivatel" << i
            << "@example.cz,Heslo-" << i * 7919 << "-xQ,Poznámka k importu " << i << "\n";
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PASSWORD\n", argv[0]);
        return 2;
    }
    kalvor::keep_large_buffers_in_heap();  // as the program does first thing
    QApplication qt(argc, argv);
    const std::string csv =
        write_chrome_export(std::string(std::getenv("HOME")) + "/bench-import.csv", 10000);
    BenchPlatform platform(QString::fromStdString(csv));
    kalvor::PasswordManagerApp app(&platform);
    app.show();
    run_until([] { return true; });

    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    login_of(app)->master_password_var.set(QString::fromUtf8(argv[1]));
    app._unlock_vault();
    run_until([&] { return fields_of(app).vault->is_unlocked(); });
    const double unlock_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count();
    // The search texts, made on their own thread right after the unlock, belong to what the unlocked
    // window holds: wait for them, or the saves would seem to cost what they cost.
    fields_of(app).vault->search_texts();
    const long after_unlock = status_mb("VmRSS"), peak_unlock = status_mb("VmHWM");
    const std::size_t records = fields_of(app).vault->entries.size();

    // Ten saves of the first record, its title changed each time as a user types it.
    const std::string id = fields_of(app).vault->entries.front().id;
    const QString title = QString::fromStdString(std::string(fields_of(app).vault->entries.front().title));
    double longest_save_ms = 0;
    for (int i = 0; i < 10; ++i) {
        std::fprintf(stderr, "before select %d: %ld\n", i, status_mb("VmRSS"));
        app._select_entry(id);
        run_until([] { return true; });
        std::fprintf(stderr, "after select %d: %ld\n", i, status_mb("VmRSS"));
        app.detail_panel()->title_var->set(title + QStringLiteral(" (%1)").arg(i));
        const std::uint64_t before = fields_of(app).vault->revision();
        start = clock::now();
        app._save_selected_entry();
        run_until([&] { return fields_of(app).vault->revision() != before; });
        std::fprintf(stderr, "after save %d: %ld\n", i, status_mb("VmRSS"));
        longest_save_ms = std::max(longest_save_ms,
                                   std::chrono::duration<double, std::milli>(clock::now() - start).count());
    }
    const long after_saves = status_mb("VmRSS"), peak_saves = status_mb("VmHWM");

    fields_of(app).search_var->set(QString::fromUtf8("spořitelna"));
    app._run_scheduled_refresh_list();
    run_until([] { return true; });
    const long after_search = status_mb("VmRSS"), peak_search = status_mb("VmHWM");
    fields_of(app).search_var->set(QString());
    app._run_scheduled_refresh_list();

    // The import's question is answered yes as soon as it is shown.
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->accept();
    });
    answer.start(50);
    app._import_chrome_csv();
    run_until([&] { return fields_of(app).vault->entries.size() >= records + 10000; });
    answer.stop();
    const long after_import = status_mb("VmRSS");

    std::printf(
        "records=%zu imported=%zu unlock_ms=%.0f longest_save_ms=%.0f rss_unlock_MB=%ld rss_10_saves_MB=%ld "
        "rss_search_MB=%ld rss_import_MB=%ld peak_unlock_MB=%ld peak_saves_MB=%ld peak_search_MB=%ld "
        "peak_MB=%ld\n",
        records, fields_of(app).vault->entries.size() - records, unlock_ms, longest_save_ms, after_unlock,
        after_saves, after_search, after_import, peak_unlock, peak_saves, peak_search, status_mb("VmHWM"));
    std::remove(csv.c_str());
    return 0;
}
