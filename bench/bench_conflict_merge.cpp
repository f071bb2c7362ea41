// SPDX-License-Identifier: GPL-3.0-or-later
// From a sync engine putting a conflict copy beside the vault file to the window showing the
// merged list: the real window on Qt's offscreen platform, unlocked and following its folder; the
// copy (this vault's records and one more, under the same key) is written beside and renamed into
// place as Syncthing does, and the clock stops when the list shows the added record. Includes the
// watcher's notice and its debounce, the reload, the merge's write and the list's refresh.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "../tests/ui/window_fields.hpp"
#include "bench_home.hpp"
#include "bench_records.hpp"
#include "core/vault/paths.hpp"
#include "core/vault/payload.hpp"
#include "ui/app/main_window.hpp"
#include "ui/screens/entry_card.hpp"

namespace {

const std::string kPassword = "bench password 1";

class QuietPlatform : public kalvor::QtPlatformServices {
public:
    void message_box(QWidget*, kalvor::BoxKind, const QString&, const QString&) override {}
};

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void BM_ConflictCopyToMergedList(benchmark::State& state) {
    BenchHome home;
    {
        kalvor::Vault vault;
        vault.unlock(kPassword);
        vault.entries = bench::cached_records(static_cast<int>(state.range(0)));
        vault.save();
    }
    QuietPlatform platform;
    auto app = std::make_unique<kalvor::PasswordManagerApp>(&platform);
    app->show();
    login_of(*app)->master_password_var.set(QString::fromStdString(kPassword));
    app->_unlock_vault();
    QCoreApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        // The other device's version: everything here and one record more.
        std::vector<kalvor::PasswordEntry> theirs = fields_of(*app).vault->entries;
        theirs.emplace_back("Z druhého zařízení " + std::to_string(round), "", "x");
        const std::string copy =
            kalvor::build_envelope(*fields_of(*app).vault->salt,
                                   fields_of(*app).vault->fernet->encrypt(kalvor::serialize_entries(theirs)));
        const int expected = static_cast<int>(theirs.size());
        const auto folder = kalvor::VAULT_DIR();
        write_bytes(folder / ".syncthing.conflict.tmp", copy);

        const auto start = std::chrono::steady_clock::now();
        std::filesystem::rename(folder / ".syncthing.conflict.tmp",
                                folder / ("vault.sync-conflict-20261221-0900" +
                                          std::to_string(10 + round % 50) + "-BENCHXX.dat"));
        QElapsedTimer limit;
        limit.start();
        while (!(app->list_canvas() && app->list_canvas()->records()->rowCount() == expected) &&
               limit.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::processEvents();  // the paint queued by the refresh
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (app->list_canvas()->records()->rowCount() != expected)
            state.SkipWithError("the merge did not show");
        ++round;
    }
    state.counters["records"] = static_cast<double>(state.range(0));
    app.reset();
}

}  // namespace

BENCHMARK(BM_ConflictCopyToMergedList)
    ->Arg(100)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
