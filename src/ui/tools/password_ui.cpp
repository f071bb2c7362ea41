// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDateTime>

#include "core/app/translations.hpp"
#include "core/tools/password_tools.hpp"
#include "core/vault/secure.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/styles.hpp"
#include "ui/screens/detail_panel.hpp"
#include "ui/screens/totp_row.hpp"

namespace kalvor {

void PasswordManagerApp::_generate_password() {
    DetailPanel* d = detail_panel();
    if (!d) return;
    std::string generated = generate_password();
    d->password_var->set(QString::fromStdString(generated));
    secure_wipe(generated);
}

int PasswordManagerApp::_password_strength_score(const QString& password) const {
    // Rated on every keystroke: the UTF-8 copy wipes itself.
    return password_strength_score(secret_utf8(password));
}

void PasswordManagerApp::_update_password_strength() {
    DetailPanel* d = detail_panel();
    if (!d || d->password_strength_segments.empty()) return;
    const int score = _password_strength_score(d->password_var->get());
    const ColorMap derived = _derived_colors();
    const auto meter = password_strength_meter(score, colors.at("accent"), derived.at("border_soft"));
    for (std::size_t i = 0; i < d->password_strength_segments.size() && i < meter.segment_colors.size(); ++i)
        if (d->password_strength_segments[i])
            set_direct_colors(d->password_strength_segments[i], meter.segment_colors[i]);
    d->password_strength_text->set(_t(meter.text_key));
}

namespace {

// What was copied, as the boxes name it: the keys of the two texts.
struct CopiedText {
    const char* copied;  // "... bylo zkopírováno do schránky ..."
    const char* failed;  // "... se nepodařilo zkopírovat ..."
};

// Puts the text on the clipboard as a secret and has it cleared after CLIPBOARD_CLEAR_SECONDS,
// unless something else is on the clipboard by then.
bool copy_for_a_while(PasswordManagerApp& app, const QString& text, const CopiedText& what) {
    if (!app.platform().set_clipboard_text(text, true)) {
        app.show_error(app._t(what.failed), app._t("copy_failed_title"));
        return false;
    }
    app._remember_copied_secret(text);
    app.show_info(QString::fromStdString(fill_placeholders(translate(app._language(), what.copied),
                                                           {{"seconds", CLIPBOARD_CLEAR_SECONDS}})),
                  app._t("copied_title"));
    return true;
}

}  // namespace

void PasswordManagerApp::_remember_copied_secret(const QString& text) {
    // A copy of its own, so that overwriting it once the clipboard is cleared leaves the form's text.
    last_copied_password = QString(text.constData(), text.size());
    clipboard_clear_job.start(CLIPBOARD_CLEAR_SECONDS * 1000);
}

void PasswordManagerApp::_copy_password() {
    const QString text = detail_panel() ? detail_panel()->password_var->get() : QString();
    if (text.isEmpty()) {
        show_warning(_t("nothing_to_copy"), _t("missing_password_title"));
        return;
    }
    copy_for_a_while(*this, text, {"copied_password", "copy_failed_password"});
}

void PasswordManagerApp::_copy_secret_text(const QString& text) {
    if (text.isEmpty()) return;
    copy_for_a_while(*this, text, {"copied_password", "copy_failed_password"});
}

void PasswordManagerApp::_copy_username() {
    const QString text = detail_panel() ? detail_panel()->username_var->get() : QString();
    if (text.isEmpty()) {
        show_warning(_t("nothing_to_copy"), _t("no_user"));
        return;
    }
    copy_for_a_while(*this, text, {"copied_username", "copy_failed_username"});
}

// The code of this second, under the password's clipboard rules.
void PasswordManagerApp::_copy_totp_code() {
    const DetailPanel* d = detail_panel();
    const auto code = d && d->totp_row ? d->totp_row->current_code() : std::nullopt;
    if (!code) return;
    copy_for_a_while(*this, QString::fromStdString(*code), {"copied_code", "copy_failed_code"});
}

}  // namespace kalvor
