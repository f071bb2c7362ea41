// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screens/save_runner.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <exception>
#include <stdexcept>
#include <thread>

namespace kalvor {

SaveRunner::SaveRunner(QWidget* window, std::function<QString()> busy_text)
    : window_(window), busy_text_(std::move(busy_text)) {}

SaveRunner::~SaveRunner() = default;

void SaveRunner::run(const std::function<void()>& work) {
    // The window's guards keep a second write from starting while one runs; should one slip
    // through, it is refused rather than run beside the first on the same records.
    if (running_) throw std::logic_error("a write of the vault is already running");
    running_ = true;
    show_busy();
    std::exception_ptr error;
    {
        QEventLoop loop;
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            QMetaObject::invokeMethod(
                &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        // Returns early only when the application is quitting; the write still ends first.
        loop.exec();
        worker.join();
    }
    running_ = false;
    show_idle();
    // After the code that waited for the write has shown its outcome and returned.
    if (!waiting_.empty())
        QTimer::singleShot(0, this, [this] {
            auto actions = std::exchange(waiting_, {});
            for (auto& action : actions) action();
        });
    if (error) std::rethrow_exception(error);
}

void SaveRunner::after_save(std::function<void()> action) {
    if (running_)
        waiting_.push_back(std::move(action));
    else
        action();
}

void SaveRunner::show_busy() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    std::vector<QWidget*> held;
    for (QWidget* widget : window_->findChildren<QWidget*>())
        if (widget->property(HELD_DURING_SAVE).toBool()) held.push_back(widget);
    if (QWidget* modal = QApplication::activeModalWidget()) held.push_back(modal);
    for (QWidget* widget : held) {
        if (!widget->isEnabled()) continue;
        widget->setEnabled(false);
        held_.emplace_back(widget);
    }
    if (auto* button = window_->findChild<QPushButton*>(QStringLiteral("save_button"))) {
        busy_button_ = button;
        button_text_ = button->text();
        button->setText(busy_text_());
    }
}

void SaveRunner::show_idle() {
    if (busy_button_) busy_button_->setText(button_text_);
    busy_button_.clear();
    for (const auto& widget : held_)
        if (widget) widget->setEnabled(true);
    held_.clear();
    QApplication::restoreOverrideCursor();
}

}  // namespace kalvor
