#pragma once

#include <QLineEdit>
#include <QObject>
#include <QString>

namespace kalvor {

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
