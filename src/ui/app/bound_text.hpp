// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QStringEncoder>
#include <algorithm>

#include "core/vault/wiping_string.hpp"

namespace kalvor {

// Overwrites the characters of a text where they lie, then empties it. Every QString sharing that
// buffer (a line edit's own text, a copy) is overwritten with it; copies Qt made on the way (one
// per keystroke in a line edit) were freed without being overwritten, which we cannot reach.
inline void overwrite_text(QString& text) {
    if (!text.isEmpty() && text.data_ptr().isMutable()) {
        auto* chars = const_cast<QChar*>(text.constData());
        std::fill(chars, chars + text.size(), QChar(u'\0'));
    }
    text.clear();
}

// The UTF-8 form of a text that may be a secret, written straight into a string that wipes itself:
// toStdString would leave an intermediate byte array behind, unwiped.
inline WipingString secret_utf8(QStringView text) {
    QStringEncoder encoder(QStringEncoder::Utf8);
    WipingString out;
    out.resize(static_cast<std::size_t>(encoder.requiredSpace(text.size())));
    const char* end = encoder.appendToBuffer(out.data(), text);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

// A text value that outlives the widget showing it: the window keeps it after its screen is
// cleared, until the next build of that screen replaces it.
class BoundText : public QObject {
    Q_OBJECT
public:
    explicit BoundText(QString value = {}) : value_(std::move(value)) {}
    const QString& get() const { return value_; }
    void set(const QString& value) {
        if (value == value_) return;
        value_ = value;
        emit changed(value_);
    }
    // Overwrites the value's characters (see overwrite_text), then empties the value and a line
    // edit bound to it.
    void wipe() {
        overwrite_text(value_);
        emit changed(value_);
    }
    // Keeps a line edit and the value equal in both directions.
    void bind(QLineEdit* edit) {
        edit->setText(value_);
        connect(edit, &QLineEdit::textChanged, this, &BoundText::set);
        connect(this, &BoundText::changed, edit, [edit](const QString& v) {
            if (edit->text() != v) edit->setText(v);
        });
    }

signals:
    void changed(const QString& value);

private:
    QString value_;
};

}  // namespace kalvor
