/*
 * Ties the window's password text to the generator, the strength meter and the clipboard.
 * Generation writes into password_var, while the meter and the copy read it back and take a
 * missing one as empty text. A successful copy leaves last_copied_password set and
 * clipboard_clear_job running, and the later clearing of the clipboard relies on both.
 */
#include "app/main_window.hpp"
#include "app/styles.hpp"
#include "tools/password_tools.hpp"

namespace kalvor {

void PasswordManagerApp::_generate_password() {
    if (password_var) password_var->set(QString::fromStdString(generate_password()));
}

int PasswordManagerApp::_password_strength_score(const QString& password) const {
    return password_strength_score(password.toStdString());
}

void PasswordManagerApp::_update_password_strength() {
    if (password_strength_segments.empty() || !password_strength_text) return;
    const int score = _password_strength_score(password_var ? password_var->get() : QString());
    const ColorMap derived = _derived_colors();
    const auto meter = password_strength_meter(score, colors.at("accent"), derived.at("border_soft"));
    // Stops at the shorter of the two lists; segments beyond the meter's colours keep the colour
    // they have.
    for (std::size_t i = 0; i < password_strength_segments.size() && i < meter.segment_colors.size(); ++i)
        set_direct_colors(password_strength_segments[i], meter.segment_colors[i]);
    password_strength_text->set(_t(meter.text_key));
}

void PasswordManagerApp::_copy_password() {
    const QString text = password_var ? password_var->get() : QString();
    if (text.isEmpty()) {
        show_warning(_t("nothing_to_copy"), _t("missing_password_title"));
        return;
    }
    _copy_secret_to_clipboard(
        text,
        QStringLiteral("Heslo bylo zkopírováno do schránky. Schránka se automaticky vymaže za ") +
            QString::number(CLIPBOARD_CLEAR_SECONDS) + QStringLiteral(" sekund."),
        QStringLiteral("Zkopírováno"));
}

void PasswordManagerApp::_copy_secret_to_clipboard(const QString& text, const QString& info_message,
                                                   const QString& info_title) {
    // On failure the remembered text and the countdown of an earlier copy stay as they were.
    if (!platform().set_clipboard_text(text, true)) {
        show_error(
            QStringLiteral("Do schránky se nepodařilo nic zkopírovat: schránka systému není dostupná."),
            QStringLiteral("Nelze kopírovat"));
        return;
    }
    last_copied_password = text;
    // Starting a running timer restarts it, so a second copy gets the full delay, counted from the
    // copy itself.
    clipboard_clear_job.start(CLIPBOARD_CLEAR_SECONDS * 1000);
    show_info(info_message, info_title);
}

}  // namespace kalvor
