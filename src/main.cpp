#include <QApplication>

#include "app/main_window.hpp"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kalvor"));
    QApplication::setDesktopFileName(QStringLiteral("kalvor"));
    kalvor::check_required_dependencies_or_exit();
    kalvor::PasswordManagerApp window;
    window.show();
    return app.exec();
}
