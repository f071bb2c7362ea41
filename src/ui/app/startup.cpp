// SPDX-License-Identifier: GPL-3.0-or-later
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "core/app/error_text.hpp"
#include "core/app/settings.hpp"
#include "core/app/translations.hpp"
#include "core/vault/crypto_check.hpp"
#include "core/vault/paths.hpp"
#include "ui/app/main_window.hpp"

namespace kalvor {

// Tells the user about failures in modal error boxes, with texts looked up by key in a chosen
// language. At start-up that language is worked out here, from the settings or else the system; a
// failure later on uses the one its caller passes. The two failure reports go through
// PlatformServices and return once the box is closed, while the dependency check shows its own box
// and ends the process.
QString missing_dependency_message(std::string_view language_id) {
    return QString::fromStdString(translate(language_id, "err_missing_dependency"));
}

std::string startup_box_language_id() {
    // A data folder that cannot be used (the very failure a start-up box may report) is not read
    // for its settings: the box speaks the system's language then.
    try {
        // Has to come before the settings are read: a throw here skips that read.
        check_app_dir();
        return startup_language_id();
    } catch (const std::exception&) {
        // Also reached when reading the settings themselves throws, so a report is not lost to a
        // second failure.
        return system_language_id();
    }
}

void show_startup_failure(PlatformServices& platform, const std::exception& error) {
    const std::string language_id = startup_box_language_id();
    platform.message_box(nullptr, BoxKind::Error,
                         QString::fromStdString(translate(language_id, "err_cannot_start_title")),
                         QString::fromStdString(translate(language_id, "err_cannot_start") + "\n\n" +
                                                error_text(language_id, error)));
}

void show_unexpected_failure(PlatformServices& platform, QWidget* parent, std::string_view language_id,
                             const std::exception& error) {
    platform.message_box(parent, BoxKind::Error,
                         QString::fromStdString(translate(language_id, "err_unexpected_title")),
                         QString::fromStdString(translate(language_id, "err_action_failed") + "\n\n" +
                                                error_text(language_id, error)));
}

// Needs a running QApplication, since it may build a widget.
void check_required_dependencies_or_exit() {
    if (crypto_primitives_available()) return;
    const std::string language_id = startup_box_language_id();
    const QString message = missing_dependency_message(language_id);
    // Written before the box, which blocks until it is answered.
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    QMessageBox box(QMessageBox::Critical,
                    QString::fromStdString(translate(language_id, "err_missing_dependency_title")), message,
                    QMessageBox::Ok);
    box.exec();
    // Does not unwind the stack: destructors of the callers' local objects do not run.
    std::exit(1);
}

}  // namespace kalvor
