// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/app/bound_text.hpp"

class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kalvor {

class TotpRow;

// What the detail form holds; compared with what it held when it was rendered.
struct DetailFormValues {
    QString title, username, password, url, note, category;
    bool operator==(const DetailFormValues&) const = default;
};

// The state of one render of the detail panel: the form's bound values, the widgets the window
// reads and fills, the one-time code row and what "unchanged" means. It is a child of the pane
// it is rendered into, so it goes with the main screen; a new render (other than filling the
// same form with another record) replaces it. A lock overwrites its values (wipe).
class DetailPanel : public QObject {
    Q_OBJECT
public:
    // Empty values, for a form about to be built into `pane`.
    explicit DetailPanel(QWidget* pane);
    ~DetailPanel() override;

    // For a render that replaces it: takes it out of its pane at once (no longer found there),
    // drops its values, and deletes it once control is back in the event loop.
    void retire();
    // Overwrites the values' characters and empties the fields that show secrets.
    void wipe();
    DetailFormValues values() const;

    std::unique_ptr<BoundText> title_var, username_var, password_var, url_var, category_var;
    std::unique_ptr<BoundText> password_strength_text;
    QPointer<QLineEdit> title_entry;
    QPointer<QLineEdit> password_entry;
    QPointer<QPlainTextEdit> note_text;
    std::vector<QPointer<QFrame>> password_strength_segments;
    std::map<std::string, QPointer<QPushButton>> category_buttons;
    QPointer<TotpRow> totp_row;
    bool password_visible = false;
    // The form stands for an existing record (not the new-record form).
    bool shows_record = false;
    // The form as rendered, for the test whether the user has changed it.
    std::optional<DetailFormValues> baseline;
};

}  // namespace kalvor
