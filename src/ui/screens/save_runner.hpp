// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

class QPushButton;
class QWidget;

namespace kalvor {

// Runs the vault's writes on a worker thread while the window goes on painting and answering
// input: `run` returns once the write has ended, with its error, as if it had run in place. The
// worker only reads the records, so the window must not change them meanwhile: what would (another
// save, a lock, a reload, closing the window) is refused or waits in `after_save`.
//
// While a write runs, the busy cursor shows, the window's widgets marked with HELD_DURING_SAVE and
// an open modal dialog take no input, and the window's button named "save_button" says `busy_text`.
class SaveRunner : public QObject {
public:
    // The dynamic property that marks a widget to be disabled while a write runs.
    static constexpr const char* HELD_DURING_SAVE = "held_during_save";

    SaveRunner(QWidget* window, std::function<QString()> busy_text);
    ~SaveRunner() override;

    void run(const std::function<void()>& work);
    bool running() const { return running_; }
    // Runs `action` on the window's thread once the running write and the code waiting for it are
    // done (the outcome shown); at once when no write runs.
    void after_save(std::function<void()> action);

private:
    void show_busy();
    void show_idle();

    QWidget* window_;
    std::function<QString()> busy_text_;
    bool running_ = false;
    std::vector<std::function<void()>> waiting_;
    std::vector<QPointer<QWidget>> held_;
    QPointer<QPushButton> busy_button_;
    QString button_text_;
};

}  // namespace kalvor
