// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QWidget>

#include "ui/app/bound_text.hpp"

namespace kalvor {

// What one build of the login screen holds: the master password typed and, for a new vault, its
// confirmation. It is a child of the screen's root frame, so it goes with the screen; while it
// stands, Enter anywhere in the window unlocks.
class LoginScreen : public QObject {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* root) : QObject(root) {}

    BoundText master_password_var;
    BoundText master_password_confirm_var;  // bound only while no vault exists yet
};

}  // namespace kalvor
