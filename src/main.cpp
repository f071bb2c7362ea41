// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/settings.hpp"
#include "core/app/translations.hpp"
#include "core/vault/memory.hpp"
#include "core/vault/secure.hpp"
#include "ui/app/main_window.hpp"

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
            kalvor::QtPlatformServices platform;
            kalvor::show_unexpected_failure(platform, activeWindow(), box_language_id(), error);
        }
        return false;
    }

private:
    // The window's language while it is open, else the one a start-up box uses.
    static std::string box_language_id() {
        for (QWidget* widget : topLevelWidgets())
            if (const auto* window = dynamic_cast<const kalvor::PasswordManagerApp*>(widget))
                return window->_language();
        return kalvor::startup_box_language_id();
    }
};

bool is_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

bool print_line(const std::string& text) {
    return std::fputs(text.c_str(), stdout) >= 0 && std::fputc('\n', stdout) != EOF &&
           std::fflush(stdout) == 0;
}

// What the program answers before Qt starts: Qt would open the window for --help and --version,
// and end the process with its own abort when no display can be reached.
std::optional<int> answer_before_the_window(int argc, char** argv) {
    std::string platform = is_set("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return print_line(kalvor::translate(kalvor::startup_language_id(), "window_usage")) ? 0 : 1;
        if (arg == "--version") return print_line("kalvor " KALVOR_VERSION) ? 0 : 1;
        if ((arg == "-platform" || arg == "--platform") && i + 1 < argc) platform = argv[i + 1];
    }
    const bool on_a_display =
        platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
    if (on_a_display && !is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "%s\n",
                     kalvor::translate(kalvor::startup_language_id(), "window_needs_display").c_str());
        return 1;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = answer_before_the_window(argc, argv)) return *status;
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
        kalvor::QtPlatformServices platform;
        kalvor::show_startup_failure(platform, error);
        return 1;
    }
    window->show();
    return app.exec();
}
