// SPDX-License-Identifier: GPL-3.0-or-later
#include <openssl/crypto.h>

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/main_window.hpp"
#include "app/secret_field.hpp"
#include "app/styles.hpp"
#include "app/translations.hpp"
#include "app/widgets.hpp"

namespace kalvor {

namespace {

// "123 456" and "1234 5678": easier to read off and type than six or eight digits in a row.
QString grouped_code(const std::string& code) {
    QString text = QString::fromStdString(code);
    text.insert(text.size() / 2, QLatin1Char(' '));
    return text;
}

}  // namespace

QWidget* PasswordManagerApp::_build_totp_row(int space_above) {
    _stop_totp_refresh();
    totp_row = make_frame(nullptr, "DetailPane.TFrame");
    totp_row->setObjectName(QStringLiteral("totp_row"));
    auto* v = new QVBoxLayout(totp_row);
    v->setContentsMargins(0, space_above, 0, 0);
    v->setSpacing(0);
    auto* label = make_label(totp_row, _t("totp_label"), "DetailFieldLabel.TLabel");
    v->addWidget(label, 0, Qt::AlignLeft);
    v->addSpacing(8);

    totp_error_label = make_label(totp_row, QString(), "DetailMuted.TLabel");
    totp_error_label->setObjectName(QStringLiteral("totp_error"));
    totp_error_label->setWordWrap(true);
    v->addWidget(totp_error_label);

    totp_code_line = make_frame(totp_row, "DetailPane.TFrame");
    auto* h = new QHBoxLayout(totp_code_line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    // A read-only field rather than a label: Tab reaches it and a screen reader reads it by its
    // name. Being a code that opens an account, it is a secret field: a selection of its digits
    // stays off the primary selection, and a copy goes the way of the copy button.
    auto* code_field = new SecretField(totp_code_line);
    connect(code_field, &SecretField::copy_requested, this, [this](const QString&) { _copy_totp_code(); });
    totp_code_label = code_field;
    totp_code_label->setObjectName(QStringLiteral("totp_code"));
    totp_code_label->setReadOnly(true);
    totp_code_label->setAccessibleName(_t("totp_code_name"));
    totp_code_label->setFocusPolicy(Qt::StrongFocus);
    set_style_name(totp_code_label, "Petroleum.TEntry");
    set_own_font(totp_code_label, style_font("Consolas", 18, true));
    totp_seconds_label = make_label(totp_code_line, QString(), "DetailMuted.TLabel");
    totp_seconds_label->setObjectName(QStringLiteral("totp_seconds"));
    auto* copy = make_button(totp_code_line, _t("copy_short"), "Icon.TButton");
    copy->setObjectName(QStringLiteral("totp_copy_button"));
    copy->setAccessibleName(_t("copy_code_name"));
    set_button_min_chars(copy, 5);
    connect(copy, &QPushButton::clicked, this, &PasswordManagerApp::_copy_totp_code);
    h->addWidget(totp_code_label, 0, Qt::AlignVCenter);
    h->addWidget(totp_seconds_label, 0, Qt::AlignVCenter);
    h->addStretch(1);
    h->addWidget(copy, 0, Qt::AlignVCenter);
    v->addWidget(totp_code_line);
    totp_row->hide();
    return totp_row;
}

void PasswordManagerApp::_show_totp_for(const PasswordEntry* entry) {
    _stop_totp_refresh();
    if (!totp_row) return;
    const auto uri = entry ? find_otpauth_uri(entry->note) : std::nullopt;
    totp_row->setVisible(uri.has_value());
    if (!uri) return;
    auto parsed = parse_otpauth_uri(*uri);
    const auto* error = std::get_if<TotpUriError>(&parsed);
    totp_error_label->setVisible(error != nullptr);
    totp_code_line->setVisible(error == nullptr);
    if (error) {
        totp_error_label->setText(
            _t("totp_invalid") + QLatin1Char(' ') +
            QString::fromStdString(fill_placeholders(translate(language_id, error->key),
                                                     {{"length", error->length}, {"bits", error->bits}})));
        return;
    }
    shown_totp = std::move(std::get<TotpParameters>(parsed));
    _refresh_totp_row();
}

void PasswordManagerApp::_refresh_totp_row() {
    if (!shown_totp || !totp_code_label || !totp_seconds_label) {
        _stop_totp_refresh();
        return;
    }
    const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = now_ms / 1000;
    const std::string code = totp_code(*shown_totp, now);
    const QString shown_code = grouped_code(code);
    if (totp_code_label->text() != shown_code) {
        totp_code_label->setText(shown_code);
        // Wide enough for its digits, whatever their count.
        totp_code_label->setMinimumWidth(QFontMetrics(totp_code_label->font()).horizontalAdvance(shown_code) +
                                         2 * (12 + 2) + 8);
    }
    totp_seconds_label->setText(QString::fromStdString(fill_placeholders(
        translate(language_id, "totp_seconds_left"), {{"seconds", totp_seconds_left(*shown_totp, now)}})));
    // The next tick just after the next whole second, when the count (and maybe the code) changes.
    totp_refresh_job.start(static_cast<int>(1000 - now_ms % 1000) + 5);
}

void PasswordManagerApp::_stop_totp_refresh() {
    totp_refresh_job.stop();
    if (shown_totp && !shown_totp->secret.empty())
        OPENSSL_cleanse(shown_totp->secret.data(), shown_totp->secret.size());
    shown_totp.reset();
}

}  // namespace kalvor
