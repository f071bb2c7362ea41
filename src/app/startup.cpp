// SPDX-License-Identifier: GPL-3.0-or-later
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.hpp"
#include "vault/crypto_check.hpp"

namespace kalvor {

QString missing_dependency_message() {
    return QStringLiteral(
        "Aplikaci nelze spustit.\n\n"
        "Je potřeba kryptografická knihovna s podporou Argon2id (libargon2) a OpenSSL 3 (libcrypto).\n\n"
        "Nainstaluj chybějící balíčky v terminálu tímto příkazem:\n\n"
        "sudo apt-get install libargon2-1 libssl3");
}

// Returns only when the crypto primitives are available; otherwise the process ends with status 1.
// A QApplication must exist before the call, because the failure path opens a widget.
void check_required_dependencies_or_exit() {
    if (crypto_primitives_available()) return;
    const QString message = missing_dependency_message();
    // Written before the box, because exec() blocks until the user closes it.
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Chybí požadovaná závislost"), message,
                    QMessageBox::Ok);
    box.exec();
    std::exit(1);
}

}  // namespace kalvor
