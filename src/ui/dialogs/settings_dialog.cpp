// SPDX-License-Identifier: GPL-3.0-or-later
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>
#include <string>

#include "core/app/translations.hpp"
#include "core/vault/fs_errors.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"
#include "ui/dialogs/plain_dialog.hpp"
#include "ui/dialogs/vault_folder_row.hpp"

namespace kalvor {
namespace {

constexpr int SETTINGS_DIALOG_WIDTH = 440;

const char* const SWATCH_KEYS[] = {"bg", "field", "primary", "accent"};

// The scheme whose display name is `name`; "petroleum" when none has it.
std::string scheme_id_for_name(const QString& name) {
    for (const auto& scheme : COLOR_SCHEMES)
        if (QString::fromStdString(scheme.colors.at("name")) == name) return scheme.id;
    return "petroleum";
}

// The language whose display name is `name`; "cs" when none has it.
std::string language_id_for_name(const QString& name) {
    for (const auto& language : LANGUAGES)
        if (QString::fromUtf8(language.display_name.data(), language.display_name.size()) == name)
            return std::string(language.id);
    return "cs";
}

QString language_name(std::string_view id) {
    for (const auto& language : LANGUAGES)
        if (language.id == id)
            return QString::fromUtf8(language.display_name.data(), language.display_name.size());
    return QString::fromUtf8(LANGUAGES.front().display_name.data(), LANGUAGES.front().display_name.size());
}

bool is_language(std::string_view id) {
    for (const auto& language : LANGUAGES)
        if (language.id == id) return true;
    return false;
}

bool is_scheme(std::string_view id) {
    for (const auto& scheme : COLOR_SCHEMES)
        if (scheme.id == id) return true;
    return false;
}

// A widget with space below it, for one row of a one-column grid.
void add_row(QGridLayout* grid, QWidget* widget, int row, int below, Qt::Alignment align = {}) {
    grid->addWidget(with_space(widget, 0, 0, 0, below, align), row, 0);
}

Choice* make_choice(QWidget* parent, const QStringList& names, const QString& current) {
    auto* choice = new Choice(parent);
    choice->setEditable(false);
    choice->addItems(names);
    choice->setCurrentText(current);
    set_own_font(choice, style_font("Segoe UI", 10, false));
    add_internal_padding(choice, 2);
    return choice;
}

// The four swatches of the scheme named in the drop-down, in row 0 of the preview's grid.
void update_preview(QFrame* preview, const QString& scheme_name) {
    const ColorMap& scheme = color_scheme(scheme_id_for_name(scheme_name));
    for (QWidget* old : preview->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete old;
    auto* grid = static_cast<QGridLayout*>(preview->layout());
    int column = 0;
    for (const char* key : SWATCH_KEYS) {
        auto* swatch = new QLabel(QStringLiteral("      "));
        swatch->setObjectName(QStringLiteral("swatch"));
        set_direct_colors(swatch, scheme.at(key));
        add_internal_padding(swatch, 8);
        auto* holder = with_space(swatch, 0, 0, 8, 0);
        holder->setParent(preview);
        grid->addWidget(holder, 0, column++);
    }
}

}  // namespace

void PasswordManagerApp::_open_settings_dialog() {
    if (!_confirm_discard_unsaved_changes()) return;
    // A child of the main window: clearing the window (a lock) closes it and nothing is saved.
    auto* dialog = new PlainDialog(this);
    dialog->setProperty("kalvor_dialog", true);
    dialog->setObjectName(QStringLiteral("settings_dialog"));
    dialog->setWindowTitle(_t("settings"));
    dialog->setWindowModality(Qt::ApplicationModal);
    // Cancel, the close control and a save all end here; nothing is kept.
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);

    auto* grid = make_dialog_grid(dialog);

    auto* heading = new QLabel(_t("settings"));
    set_own_font(heading, style_font("Segoe UI", 16, true));
    add_row(grid, heading, 0, 14, Qt::AlignLeft);
    auto* scheme_label = new QLabel(_t("color_scheme"));
    add_row(grid, scheme_label, 1, 4, Qt::AlignLeft);

    QStringList scheme_names;
    QString current_scheme_name;
    for (const auto& scheme : COLOR_SCHEMES) {
        scheme_names << QString::fromStdString(scheme.colors.at("name"));
        if (scheme.id == color_scheme_id) current_scheme_name = scheme_names.back();
    }
    auto* scheme_choice = make_choice(nullptr, scheme_names, current_scheme_name);
    scheme_choice->setObjectName(QStringLiteral("scheme_choice"));
    add_row(grid, scheme_choice, 2, 14);
    auto* language_label = new QLabel(_t("language"));
    add_row(grid, language_label, 3, 4, Qt::AlignLeft);

    QStringList language_names;
    for (const auto& language : LANGUAGES)
        language_names << QString::fromUtf8(language.display_name.data(), language.display_name.size());
    auto* language_choice = make_choice(nullptr, language_names, language_name(language_id));
    language_choice->setObjectName(QStringLiteral("language_choice"));
    // Each drop-down is named by its label (which lies in another holder), and says its value.
    for (auto [label, choice] :
         {std::pair{scheme_label, scheme_choice}, std::pair{language_label, language_choice}}) {
        label->setBuddy(choice);
        name_drop_down(choice, label->text());
    }
    add_row(grid, language_choice, 4, 14);

    auto* preview = new QFrame;
    preview->setObjectName(QStringLiteral("preview"));
    auto* preview_grid = new QGridLayout(preview);
    preview_grid->setContentsMargins(0, 0, 0, 0);
    preview_grid->setSpacing(0);
    preview_grid->setColumnStretch(4, 1);
    add_row(grid, preview, 5, 16);

    int next_row = 6;
    auto* folder_row = new VaultFolderRow(*this);
    add_row(grid, folder_row, next_row++, 16);
    // Changing the master password needs the open vault: the way there is offered only then.
    if (is_unlocked) {
        auto* change = make_button(nullptr, _t("change_master_password"), "Warning.TButton");
        change->setObjectName(QStringLiteral("open_change_master_password"));
        change->setAutoDefault(false);
        add_internal_padding(change, 3);
        connect(change, &QPushButton::clicked, this, [this, dialog] {
            dialog->reject();
            _open_change_master_password_form();
        });
        add_row(grid, change, next_row++, 16, Qt::AlignLeft);
        auto* restore = make_button(nullptr, _t("restore_backup"), "Secondary.TButton");
        restore->setObjectName(QStringLiteral("open_restore_backup"));
        restore->setAutoDefault(false);
        add_internal_padding(restore, 3);
        connect(restore, &QPushButton::clicked, this, [this, dialog] {
            dialog->reject();
            _open_restore_backup_dialog();
        });
        add_row(grid, restore, next_row++, 16, Qt::AlignLeft);
    }

    auto* cancel = make_button(nullptr, _t("cancel"), "Secondary.TButton");
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* save = make_button(nullptr, _t("save"), "Success.TButton");
    save->setObjectName(QStringLiteral("save"));
    // Enter does nothing here: no button is the default one.
    auto* buttons = make_button_row(cancel, save, 10, 12, 3);
    grid->addWidget(buttons, next_row, 0);
    grid->setRowStretch(next_row + 1, 1);

    update_preview(preview, scheme_choice->currentText());
    connect(scheme_choice, &QComboBox::currentTextChanged, preview,
            [preview](const QString& name) { update_preview(preview, name); });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this, dialog, scheme_choice, language_choice, folder_row] {
        const std::string scheme = scheme_id_for_name(scheme_choice->currentText());
        const std::string language = language_id_for_name(language_choice->currentText());
        // The folder first: one that cannot be used keeps the dialog open with nothing saved. A
        // move to another vault locks the window, which closes the dialog (later): the rebuild
        // below then builds that vault's login.
        QPointer<QDialog> still_open(dialog);
        if (!folder_row->apply()) return;
        _save_settings_dialog(still_open, scheme, language);
    });

    // As tall as its rows, whichever of them are there, and no taller.
    fit_dialog_size(dialog, SETTINGS_DIALOG_WIDTH, 0);
    scheme_choice->setFocus();
    // Modal, but the caller does not wait: the dialog lives on its own until it is closed.
    dialog->show();
}

void PasswordManagerApp::_save_settings_dialog(QDialog* dialog, const std::string& scheme_id,
                                               const std::string& lang_id) {
    const std::string chosen_scheme = is_scheme(scheme_id) ? scheme_id : "petroleum";
    const std::string chosen_language = is_language(lang_id) ? lang_id : "cs";

    const std::string previous_scheme = color_scheme_id;
    const std::string previous_language = language_id;
    const ColorMap previous_colors = colors;
    color_scheme_id = chosen_scheme;
    language_id = chosen_language;
    colors = color_scheme(chosen_scheme);
    try {
        _save_color_scheme_id();
    } catch (const std::exception& e) {
        // Nothing on screen has changed yet: take the choice back, so that what the window uses is
        // what the file holds, and leave the dialog open for another try.
        color_scheme_id = previous_scheme;
        language_id = previous_language;
        colors = previous_colors;
        show_error(_failure_text("settings_not_saved", e), _t("settings_not_saved_title"));
        return;
    }

    _apply_language();
    try {
        _apply_color_scheme_style();
    } catch (...) {
        // The screen is rebuilt below all the same; styles that failed keep their colours.
    }
    if (dialog) dialog->accept();
    if (current_view == QLatin1String("list"))
        _build_main_screen();
    else
        _build_login_screen();
    show_info(_t("settings_saved"), _t("done"));
}

}  // namespace kalvor
