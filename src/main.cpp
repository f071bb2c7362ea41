// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>

#include "app/main_window.hpp"
#include "vault/fs_errors.hpp"
#include "vault/memory.hpp"
#include "vault/secure.hpp"

namespace {

// An error no handler expected (a vault file that cannot be read, say) is reported in a box and
// the window stays open, instead of ending the program with the user's work on screen.
class KalvorApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            QMessageBox::critical(activeWindow(), QStringLiteral("Neočekávaná chyba"),
                                  QStringLiteral("Akce se nezdařila.\n\n") +
                                      QString::fromStdString(kalvor::describe_failure(error)));
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Before any secret exists: the process's memory stays out of core dumps and debuggers.
    kalvor::keep_memory_private();
    kalvor::keep_large_buffers_in_heap();
    KalvorApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalvor"));
    // The installed desktop entry's id, so that the desktop shows the entry's name and icon.
    QApplication::setDesktopFileName(QStringLiteral(KALVOR_APP_ID));
    kalvor::check_required_dependencies_or_exit();
    std::unique_ptr<kalvor::PasswordManagerApp> window;
    try {
        window = std::make_unique<kalvor::PasswordManagerApp>();
    } catch (const std::exception& error) {
        // Typically the data directory cannot be created (a file in its place, no permission).
        QMessageBox::critical(nullptr, QStringLiteral("Aplikaci nelze spustit"),
                              QStringLiteral("Aplikaci nelze spustit.\n\n") +
                                  QString::fromStdString(kalvor::describe_failure(error)));
        return 1;
    }
    window->show();
    return app.exec();
}
