// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screens/totp_row.hpp"

#include <openssl/crypto.h>

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/app/translations.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/secret_field.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"
#include "ui/screens/detail_panel.hpp"

namespace kalvor {

namespace {

// "123 456" and "1234 5678": easier to read off and type than six or eight digits in a row.
QString grouped_code(const std::string& code) {
    QString text = QString::fromStdString(code);
    // The space goes in at half the length, rounded down: six digits split at 3 ("123 456"), eight
    // at 4, and seven would give "123 4567".
    text.insert(text.size() / 2, QLatin1Char(' '));
    return text;
}

}  // namespace

// The frame is made without a parent, and whoever asks for `frame()` puts it into a layout. The
// constructor only builds the widgets; no code is computed until `show_for` has found an address
// to work from.
TotpRow::TotpRow(std::string language_id, int space_above)
    : language_id_(std::move(language_id)), frame_(make_frame(nullptr, "DetailPane.TFrame")) {
    // The row becomes a child of its own frame, so deleting the frame deletes the row too, and
    // with it the timer and the parameters held.
    setParent(frame_);
    // Each `refresh` starts the timer for the next one, so the ticking ends as soon as one pass
    // does not start it again.
    refresh_job_.setSingleShot(true);
    connect(&refresh_job_, &QTimer::timeout, this, &TotpRow::refresh);
    const auto t = [this](std::string_view key) {
        return QString::fromStdString(translate(language_id_, key));
    };
    frame_->setObjectName(QStringLiteral("totp_row"));
    auto* v = new QVBoxLayout(frame_);
    v->setContentsMargins(0, space_above, 0, 0);
    v->setSpacing(0);
    auto* label = make_label(frame_, t("totp_label"), "DetailFieldLabel.TLabel");
    v->addWidget(label, 0, Qt::AlignLeft);
    v->addSpacing(8);

    // The error text and the code line share the row; `show_for` makes exactly one of them
    // visible.
    error_label_ = make_label(frame_, QString(), "DetailMuted.TLabel");
    error_label_->setObjectName(QStringLiteral("totp_error"));
    error_label_->setWordWrap(true);
    v->addWidget(error_label_);

    code_line_ = make_frame(frame_, "DetailPane.TFrame");
    auto* h = new QHBoxLayout(code_line_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    // A read-only field rather than a label: Tab reaches it and a screen reader reads it by its
    // name. Being a code that opens an account, it is a secret field: a selection of its digits
    // stays off the primary selection, and a copy goes the way of the copy button.
    auto* code_field = new SecretField(code_line_);
    // The text the signal carries is ignored, since the field's text has the grouping space in it.
    // `on_copy` is tested at the time of the call because it is set only after construction.
    connect(code_field, &SecretField::copy_requested, this, [this](const QString&) {
        if (on_copy) on_copy();
    });
    code_field_ = code_field;
    code_field_->setObjectName(QStringLiteral("totp_code"));
    code_field_->setReadOnly(true);
    code_field_->setAccessibleName(t("totp_code_name"));
    code_field_->setFocusPolicy(Qt::StrongFocus);
    set_style_name(code_field_, "Petroleum.TEntry");
    set_own_font(code_field_, style_font("Consolas", 18, true));
    seconds_label_ = make_label(code_line_, QString(), "DetailMuted.TLabel");
    seconds_label_->setObjectName(QStringLiteral("totp_seconds"));
    auto* copy = make_button(code_line_, t("copy_short"), "Icon.TButton");
    copy->setObjectName(QStringLiteral("totp_copy_button"));
    copy->setAccessibleName(t("copy_code_name"));
    set_button_min_chars(copy, 5);
    connect(copy, &QPushButton::clicked, this, [this] {
        if (on_copy) on_copy();
    });
    h->addWidget(code_field_, 0, Qt::AlignVCenter);
    h->addWidget(seconds_label_, 0, Qt::AlignVCenter);
    h->addStretch(1);
    h->addWidget(copy, 0, Qt::AlignVCenter);
    v->addWidget(code_line_);
    frame_->hide();
}

TotpRow::~TotpRow() { stop(); }

// Switches the row to another record. A null entry, or a note without an otpauth address, hides
// the whole row. `stop` comes first, so on every path the previous record's secret is wiped and
// its timer is off.
void TotpRow::show_for(const PasswordEntry* entry) {
    stop();
    const auto uri = entry ? find_otpauth_uri(entry->note) : std::nullopt;
    frame_->setVisible(uri.has_value());
    if (!uri) return;
    auto parsed = parse_otpauth_uri(*uri);
    const auto* error = std::get_if<TotpUriError>(&parsed);
    error_label_->setVisible(error != nullptr);
    code_line_->setVisible(error == nullptr);
    // `shown_` is still empty here, so `current_code` gives nothing and no timer runs while the
    // error is on show.
    if (error) {
        error_label_->setText(
            QString::fromStdString(translate(language_id_, "totp_invalid")) + QLatin1Char(' ') +
            QString::fromStdString(fill_placeholders(translate(language_id_, error->key),
                                                     {{"length", error->length}, {"bits", error->bits}})));
        return;
    }
    // `shown_` must be filled before `refresh`, which would otherwise just stop.
    shown_ = std::move(std::get<TotpParameters>(parsed));
    refresh();
}

void TotpRow::refresh() {
    if (!shown_) {
        stop();
        return;
    }
    // The clock is read once, so that the code, the seconds left and the next tick all belong to
    // the same instant.
    const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = now_ms / 1000;
    const std::string code = totp_code(*shown_, now);
    const QString shown_code = grouped_code(code);
    // Setting the text drops the selection and moves the cursor, so it is done only when the code
    // changes, not at each second's tick.
    if (code_field_->text() != shown_code) {
        code_field_->setText(shown_code);
        // Wide enough for its digits, whatever their count.
        code_field_->setMinimumWidth(QFontMetrics(code_field_->font()).horizontalAdvance(shown_code) +
                                     2 * (12 + 2) + 8);
    }
    seconds_label_->setText(QString::fromStdString(fill_placeholders(
        translate(language_id_, "totp_seconds_left"), {{"seconds", totp_seconds_left(*shown_, now)}})));
    // The next tick just after the next whole second, when the count (and maybe the code) changes.
    refresh_job_.start(static_cast<int>(1000 - now_ms % 1000) + 5);
}

// Ends the ticking and forgets the parameters; a second call finds nothing left to do. Only
// `show_for` starts the row again.
void TotpRow::stop() {
    refresh_job_.stop();
    // The wipe has to come before the reset, which releases the memory without overwriting it.
    // OPENSSL_cleanse is used because a plain fill just before a release may be optimised away.
    if (shown_ && !shown_->secret.empty()) OPENSSL_cleanse(shown_->secret.data(), shown_->secret.size());
    shown_.reset();
}

// Computed afresh rather than read from the field: it has no grouping space and is right even if
// the period has turned since the last tick.
std::optional<std::string> TotpRow::current_code() const {
    if (!shown_) return std::nullopt;
    return totp_code(*shown_, QDateTime::currentSecsSinceEpoch());
}

// ------------------------------------------------------------------------ the window's own names

QWidget* PasswordManagerApp::_build_totp_row(int space_above) {
    // The old row is stopped while the panel still points to it; after the assignment below it
    // could no longer be reached from here.
    _stop_totp_refresh();
    auto* row = new TotpRow(language_id, space_above);
    row->on_copy = [this] { _copy_totp_code(); };
    if (detail_panel_) detail_panel_->totp_row = row;
    return row->frame();
}

// Does nothing while there is no detail panel or it has no row yet.
void PasswordManagerApp::_show_totp_for(const PasswordEntry* entry) {
    if (DetailPanel* d = detail_panel(); d && d->totp_row) d->totp_row->show_for(entry);
}

void PasswordManagerApp::_stop_totp_refresh() {
    if (DetailPanel* d = detail_panel(); d && d->totp_row) d->totp_row->stop();
}

}  // namespace kalvor
