// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>
#include <filesystem>

class QLineEdit;

namespace kalvor {

class PasswordManagerApp;

// The settings dialog's row for the vault folder: its label, the folder (read-only) and a button
// that opens the platform's folder dialog. The choice takes effect only through apply().
class VaultFolderRow : public QWidget {
public:
    VaultFolderRow(PasswordManagerApp& app, QWidget* parent = nullptr);

    // The folder shown: the vault's folder until another was chosen.
    std::filesystem::path chosen() const;
    QLineEdit* field() const { return field_; }

    // Makes the chosen folder the vault folder. A folder that cannot be used is refused with an
    // error box (false: nothing changed, the dialog stays). A folder holding a vault of its own
    // locks the window, whose login then opens that vault; into an empty one the current vault is
    // copied and stays open there. True when the dialog may go on saving.
    bool apply();

private:
    PasswordManagerApp& app_;
    QLineEdit* field_;
};

}  // namespace kalvor
