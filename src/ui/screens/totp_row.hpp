// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "core/tools/totp.hpp"

class QFrame;
class QLabel;
class QLineEdit;

namespace kalvor {

struct PasswordEntry;

// The detail panel's one-time code row. Hidden until show_for finds an otpauth URI in a record's
// note; then it holds the code and its seconds, refreshed each second while such a record is
// shown, or one line saying why there is none. The row belongs to its frame (a child of it): it
// goes when the panel goes, its widgets and its timer with it.
class TotpRow : public QObject {
    Q_OBJECT
public:
    // Builds the frame (no parent yet: the panel places it), its texts in `language_id`.
    TotpRow(std::string language_id, int space_above);
    ~TotpRow() override;

    QFrame* frame() const { return frame_; }
    void show_for(const PasswordEntry* entry);
    // Stops the refresh and overwrites the secret of the code shown.
    void stop();
    bool refreshing() const { return refresh_job_.isActive(); }
    // The code of this second; nullopt while no code is shown.
    std::optional<std::string> current_code() const;
    // The copy button and a copy from the code's field.
    std::function<void()> on_copy;

private:
    void refresh();
    std::string language_id_;
    QFrame* frame_;
    QLabel* error_label_;
    QFrame* code_line_;
    QLineEdit* code_field_;  // read-only: the code is read and selected, not typed
    QLabel* seconds_label_;
    std::optional<TotpParameters> shown_;
    QTimer refresh_job_;
};

}  // namespace kalvor
