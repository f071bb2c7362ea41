// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screens/login_screen.hpp"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <filesystem>

#include "core/app/translations.hpp"
#include "core/vault/fs_errors.hpp"
#include "core/vault/master_password.hpp"
#include "core/vault/secure.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/secret_field.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"
#include "ui/screens/conflict_merge.hpp"
#include "ui/screens/save_runner.hpp"

namespace kalvor {
namespace {

QLineEdit* make_login_field(QWidget* parent, BoundText& value, QLabel* label) {
    auto* field = new SecretField(parent);
    label->setBuddy(field);
    field->setAccessibleName(label->text());
    set_style_name(field, "Login.TEntry");
    set_mask_character(field, U'•');
    set_own_font(field, style_font("Segoe UI", 12, false));
    field->setMinimumWidth(char_width(field, 36));
    value.bind(field);
    add_internal_padding(field, 2);
    return field;
}

// Space between the rows of the column that gives way, down to nothing, where the window is too
// short for the whole column; otherwise it is `pixels` high.
void add_gap(QVBoxLayout* column, int pixels) {
    column->addSpacerItem(new QSpacerItem(0, pixels, QSizePolicy::Minimum, QSizePolicy::Preferred));
}

}  // namespace

void PasswordManagerApp::_build_login_screen() {
    _clear_window();
    current_view = QStringLiteral("login");
    const ColorMap derived = _derived_colors();
    const bool vault_exists = std::filesystem::exists(VAULT_FILE());

    auto* outer = new QFrame;
    login_screen_ = new LoginScreen(outer);
    set_style_name(outer, "App.TFrame");
    auto* outer_layout = new QVBoxLayout(outer);
    outer_layout->setContentsMargins(40, 40, 40, 40);
    // The language comes first, top right, so that a new user reads the rules in their own.
    auto* top_row = new QHBoxLayout;
    top_row->setContentsMargins(0, 0, 0, 0);
    top_row->addStretch(1);
    outer_layout->addLayout(top_row);
    auto* placer = new RelativePlacer(outer, 0.5, 0.52);
    outer_layout->addWidget(placer, 1);

    auto* column = make_frame(nullptr, "App.TFrame");
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* emblem = make_frame(column, "IconTile.TFrame");
    auto* emblem_layout = new QVBoxLayout(emblem);
    emblem_layout->setContentsMargins(12, 12, 12, 12);
    emblem_layout->addWidget(make_label(emblem, _t("login_emblem"), "LoginPanelIcon.TLabel"));
    col->addWidget(emblem, 0, Qt::AlignHCenter);
    add_gap(col, 24);

    col->addWidget(make_label(column, QStringLiteral("Kalvor"), "LoginTitle.TLabel"), 0, Qt::AlignHCenter);
    add_gap(col, 8);

    auto* subtitle =
        make_label(column, _t(vault_exists ? "unlock_subtitle" : "create_subtitle"), "LoginMuted.TLabel");
    set_own_font(subtitle, style_font("Segoe UI", 11, false));
    col->addWidget(subtitle, 0, Qt::AlignHCenter);
    add_gap(col, 40);

    auto* card = make_frame(column, "LoginCard.TFrame");
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(32, 32, 32, 32);
    c->setSpacing(0);
    auto* password_label = make_label(card, _t("master_password"), "LoginPanelAccent.TLabel");
    c->addWidget(password_label, 0, Qt::AlignLeft);
    c->addSpacing(10);
    QLineEdit* password_field = make_login_field(card, login_screen_->master_password_var, password_label);
    password_field->setObjectName(QStringLiteral("master_password_field"));
    c->addWidget(password_field);
    c->addSpacing(14);
    if (!vault_exists) {
        auto* confirm_label = make_label(card, _t("confirm_master_password"), "LoginPanelAccent.TLabel");
        set_own_font(confirm_label, style_font("Segoe UI", 9, false));
        c->addWidget(confirm_label, 0, Qt::AlignLeft);
        c->addSpacing(8);
        c->addWidget(make_login_field(card, login_screen_->master_password_confirm_var, confirm_label));
        c->addSpacing(14);
    }
    c->addSpacing(10);
    auto* button =
        make_button(card, _t(vault_exists ? "unlock_vault" : "create_vault"), "LoginAccent.TButton");
    add_internal_padding(button, 8);
    connect(button, &QPushButton::clicked, this, &PasswordManagerApp::_unlock_vault);
    c->addWidget(button);
    c->addSpacing(24);
    auto* rule = make_rule(card, QString::fromStdString(derived.at("border_soft")));
    rule->setFixedHeight(1);
    c->addWidget(rule);
    c->addSpacing(24);
    auto* hint =
        make_wrapped_label(card, _t(vault_exists ? "login_hint" : "create_hint"), "LoginPanelMuted.TLabel");
    set_own_font(hint, style_font("Segoe UI", 9, false));
    hint->setFixedWidth(330);
    hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c->addWidget(hint, 0, Qt::AlignLeft);
    col->addWidget(card);

    add_gap(col, 46);
    auto* footer = make_frame(column, "App.TFrame");
    auto* footer_layout = new QVBoxLayout(footer);
    footer_layout->setContentsMargins(0, 0, 0, 0);
    auto* footer_label = make_label(footer, _t("login_footer"), "Muted.TLabel");
    set_own_font(footer_label, style_font("Consolas", 8, true));
    footer_layout->addWidget(footer_label);
    col->addWidget(footer, 0, Qt::AlignHCenter);

    placer->set_child(column, 450);

    // Made after the card, so that Tab reaches it after the unlock button.
    auto* language_choice = new Choice(outer);
    language_choice->setObjectName(QStringLiteral("login_language_choice"));
    language_choice->setEditable(false);
    for (const auto& language : LANGUAGES)
        language_choice->addItem(
            QString::fromUtf8(language.display_name.data(), language.display_name.size()),
            QString::fromUtf8(language.id.data(), language.id.size()));
    language_choice->setCurrentIndex(language_choice->findData(QString::fromStdString(language_id)));
    name_drop_down(language_choice, _t("language"));
    language_choice->setToolTip(_t("language"));
    set_own_font(language_choice, style_font("Segoe UI", 10, false));
    add_internal_padding(language_choice, 2);
    connect(language_choice, &QComboBox::activated, this, [this, language_choice](int index) {
        _choose_login_language(language_choice->itemData(index).toString().toStdString());
    });
    top_row->addWidget(language_choice, 0, Qt::AlignRight | Qt::AlignTop);
    setCentralWidget(scroll_when_too_small(outer));
    centralWidget()->show();  // so that the focus below is given, and announced, at once
    password_field->setFocus();
}

void PasswordManagerApp::_choose_login_language(const std::string& lang_id) {
    bool known = false;
    for (const auto& language : LANGUAGES) known = known || language.id == lang_id;
    if (!known || lang_id == language_id) return;
    const std::string previous = language_id;
    language_id = lang_id;
    try {
        _save_color_scheme_id();
    } catch (const std::exception& e) {
        language_id = previous;
        show_error(_failure_text("settings_not_saved", e), _t("settings_not_saved_title"));
        _build_login_screen();
        return;
    }
    _apply_language();
    // What was typed stays typed: the screen is built anew in the chosen language around it.
    const auto keep = [](const BoundText* value) {
        return value ? QString(value->get().constData(), value->get().size())
                     : QString();  // a copy of its own
    };
    QString password = keep(login_screen_ ? &login_screen_->master_password_var : nullptr),
            confirmation = keep(login_screen_ ? &login_screen_->master_password_confirm_var : nullptr);
    _build_login_screen();
    login_screen_->master_password_var.set(password);
    login_screen_->master_password_confirm_var.set(confirmation);
    // The fields' values share these texts' buffers now, to be wiped with them: not here.
    password.clear();
    confirmation.clear();
    if (auto* choice = findChild<QComboBox*>(QStringLiteral("login_language_choice")))
        choice->setFocus(Qt::OtherFocusReason);
}

void PasswordManagerApp::_handle_login_enter() {
    if (!login_screen_) return;
    if (login_screen_->master_password_var.get().isEmpty()) return;
    _unlock_vault();
}

void PasswordManagerApp::_unlock_vault() {
    if (save_runner->running()) return;  // a vault brought up to date at the unlock is being written
    const QString password = login_screen_ ? login_screen_->master_password_var.get() : QString();
    const bool vault_exists = std::filesystem::exists(VAULT_FILE());
    {
        const WipingString typed = secret_utf8(password);
        const WipingString confirmation = vault_exists || !login_screen_
                                              ? WipingString()
                                              : secret_utf8(login_screen_->master_password_confirm_var.get());
        const auto check = check_master_password(
            typed, vault_exists ? std::nullopt : std::optional<std::string_view>(confirmation));
        if (check != MasterPasswordCheck::ok) {
            _show_failed_check(check_message(check));
            return;
        }
    }
    // The derivation blocks the window for a moment; the cursor says it is working.
    std::optional<QString> failure;
    std::string password_bytes = secret_utf8(password).str();  // no intermediate byte array left behind
    try {
        BusyCursor busy;
        vault->unlock(password_bytes);
    } catch (const VaultValueError& e) {
        failure = _error_text(e);
    } catch (const VaultStateError& e) {
        failure = _error_text(e);  // a vault folder that cannot be used, say
    } catch (...) {
        secure_wipe(password_bytes);
        throw;
    }
    secure_wipe(password_bytes);
    if (failure) {
        show_error(*failure, _t("err_unlock_failed_title"));
        // The wrong password stays, selected, so that the next try replaces it instead of being
        // added to its end.
        if (QWidget* screen = centralWidget())
            if (auto* field = screen->findChild<QLineEdit*>(QStringLiteral("master_password_field"))) {
                field->setFocus(Qt::OtherFocusReason);
                field->selectAll();
            }
        return;
    }
    // The fields' texts (and `password`, which shares their buffer) are overwritten now.
    if (login_screen_) {
        login_screen_->master_password_var.wipe();
        login_screen_->master_password_confirm_var.wipe();
    }
    vault_reload_warned = false;
    // The first search of a large vault should not wait for its records' texts to be made.
    if (vault->entries.size() >= SEARCH_PREPARE_MIN_RECORDS) vault->prepare_search_texts();
    _watch_vault_file();
    is_unlocked = true;
    _build_main_screen();
    _reset_auto_lock_timer();
    // What another device wrote while this one was apart is merged before the user goes on.
    ConflictMerge::of(*this).merge_now(ConflictMerge::When::AtUnlock);
}

}  // namespace kalvor
