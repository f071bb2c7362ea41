// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "support/temp_home.hpp"
#include "ui/app/main_window.hpp"
#include "ui/screens/detail_panel.hpp"
#include "ui/screens/entry_card.hpp"
#include "window_fields.hpp"

namespace kalvor::testing {

// The real Qt services, except that message boxes and the file dialog are answered by the test:
// each box is recorded, and a test may act while it is "open" (as a user's event loop would).
class TestPlatform : public QtPlatformServices {
public:
    struct Box {
        BoxKind kind;
        QString title, message;
    };
    std::vector<Box> boxes;
    std::function<void(const Box&)> while_open;
    QString next_file;
    QStringList last_file_filters;
    QString last_file_title;
    int file_dialogs = 0;
    // Shows Qt's own file dialog instead of answering with next_file.
    bool real_file_dialog = false;
    std::function<void()> while_file_dialog_open;
    std::vector<QUrl> opened_urls;  // what would have gone to the browser

    void message_box(QWidget*, BoxKind kind, const QString& title, const QString& message) override {
        boxes.push_back({kind, title, message});
        if (while_open) while_open(boxes.back());
    }
    QString open_file(QWidget* parent, const QString& title, const QStringList& filters,
                      const QString& directory) override {
        ++file_dialogs;
        last_file_title = title;
        last_file_filters = filters;
        if (real_file_dialog) return QtPlatformServices::open_file(parent, title, filters, directory);
        if (while_file_dialog_open) while_file_dialog_open();
        return next_file;
    }
    // The save dialog is answered from the same fields as the open dialog.
    QString save_file(QWidget*, const QString& title, const QStringList& filters, const QString&) override {
        ++file_dialogs;
        last_file_title = title;
        last_file_filters = filters;
        if (while_file_dialog_open) while_file_dialog_open();
        return next_file;
    }
    // The folder dialog answers next_directory.
    QString next_directory;
    int directory_dialogs = 0;
    QString choose_directory(QWidget*, const QString&, const QString&) override {
        ++directory_dialogs;
        return next_directory;
    }
    // Hands the address to the desktop's real browser lookup instead of recording it.
    bool real_browser = false;
    bool open_url(const QUrl& url) override {
        if (real_browser) return QtPlatformServices::open_url(url);
        opened_urls.push_back(url);
        return true;
    }
};

inline const std::string kMaster = "correct horse 1";

// The detail panel of the screen now shown: the form's values and fields; null while none stands.
inline DetailPanel* panel_of(const PasswordManagerApp& app) { return app.detail_panel(); }

// Lets queued events run (deferred deletes, zero-time timers) for about `ms` milliseconds.
inline void pump(int ms = 0) {
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (t.elapsed() < ms);
}

// Lets events run until the condition holds or five seconds have passed.
inline bool pump_until(const std::function<bool()>& condition) {
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < 5000) pump(1);
    return condition();
}

// Answers yes as a person does in a question, which opens with the focus on "Ne": Tab to "Ano",
// then Enter. In a dialog without that button, Enter alone.
inline void answer_yes(QWidget* dialog) {
    QWidget* focused = dialog->focusWidget();
    if (focused && focused->objectName() == QLatin1String("no")) QTest::keyClick(focused, Qt::Key_Tab);
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
}

// Presses `key` in the modal dialog that will be open 20 ms from now (Return answers yes, as
// answer_yes does; Escape no); records in `title` which dialog it was.
// The returned flag turns true once the answer's moment has come, dialog or not: a caller that
// waits for it knows the answer cannot land on a later dialog (or in a `title` gone out of scope)
// when the machine is slow.
inline std::shared_ptr<bool> answer_next_dialog(Qt::Key key, QString* title = nullptr) {
    auto answered = std::make_shared<bool>(false);
    QTimer::singleShot(20, [key, title, answered] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (title) *title = dialog ? dialog->windowTitle() : QString();
        if (dialog && key == Qt::Key_Return)
            answer_yes(dialog);
        else if (dialog)
            QTest::keyClick(dialog, key);
        *answered = true;
    });
    return answered;
}

class WindowTest : public ::testing::Test {
protected:
    TempHome home;
    TestPlatform platform;
    std::unique_ptr<PasswordManagerApp> app;

    void start() {
        app = std::make_unique<PasswordManagerApp>(&platform);
        app->show();
        pump();
    }
    // Types the master password (twice when the vault is new) and presses the login button.
    void login(const std::string& password = kMaster) {
        login_of(*app)->master_password_var.set(QString::fromStdString(password));
        if (!std::filesystem::exists(VAULT_FILE()))
            login_of(*app)->master_password_confirm_var.set(QString::fromStdString(password));
        app->_unlock_vault();
        pump();
    }
    // A vault on disk holding the given records.
    void make_vault(const std::vector<PasswordEntry>& entries) {
        Vault vault;
        vault.unlock(kMaster);
        for (const auto& e : entries) vault.entries.push_back(e);
        vault.save();
    }
    // The records the list shows now.
    int list_rows() const { return app->list_canvas() ? app->list_canvas()->records()->rowCount() : 0; }
    void TearDown() override {
        app.reset();
        pump();
    }
};

}  // namespace kalvor::testing
