// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QGridLayout>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/app/translations.hpp"
#include "core/tools/password_health.hpp"
#include "ui/app/list_pane_state.hpp"
#include "ui/app/main_window.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"
#include "ui/screens/main_screen.hpp"

namespace kalvor {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The health list takes the list pane's place in the main screen's grid; the record list stays
// behind it, hidden, so that selecting a record works as from the list. "Kalvor" brings it back.
void PasswordManagerApp::_show_password_check() {
    if (!list_pane() || !is_unlocked) return;
    list_state_->showing_password_check = true;
    auto* root = list_pane()->parentWidget();
    auto* grid = static_cast<QGridLayout*>(root->layout());
    // The keyboard stays in the list pane: from the hidden search field or record list, or from the
    // check shown before, to the check.
    QWidget* focused = QApplication::focusWidget();
    const bool had_focus = list_pane()->isAncestorOf(focused) ||
                           (password_check_pane() && password_check_pane()->isAncestorOf(focused));
    if (password_check_pane()) {
        password_check_pane()->hide();
        password_check_pane()->deleteLater();
    }
    main_screen_->password_check_pane = make_pane(root, "ListPane.TFrame", list_pane()->sizeHint().width());
    password_check_pane()->setObjectName(QStringLiteral("password_check_pane"));
    int row = 0, column = 0, rows = 1, columns = 1;
    grid->getItemPosition(grid->indexOf(list_pane()), &row, &column, &rows, &columns);
    grid->addWidget(password_check_pane(), row, column, rows, columns);
    // Under the list pane, and so under the rule that the list pane lies under.
    password_check_pane()->stackUnder(list_pane());

    const PasswordHealthReport report = check_password_health(vault->entries);
    auto* layout = new QVBoxLayout(password_check_pane());
    layout->setContentsMargins(24, 28, 24, 28);
    layout->setSpacing(0);
    auto* title = make_label(password_check_pane(), _t("password_check"), "PanelTitle.TLabel");
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addSpacing(6);
    auto* counts =
        make_label(password_check_pane(),
                   q(fill_placeholders(translate(language_id, "health_counts"),
                                       {{"weak", static_cast<long long>(report.weak)},
                                        {"reused", static_cast<long long>(report.reused)},
                                        {"short", static_cast<long long>(report.short_passwords)}})),
                   "CardMuted.TLabel");
    counts->setObjectName(QStringLiteral("password_check_counts"));
    counts->setWordWrap(true);
    layout->addWidget(counts);
    layout->addSpacing(22);

    main_screen_->password_check_list = new QListWidget(password_check_pane());
    password_check_list()->setObjectName(QStringLiteral("password_check_list"));
    password_check_list()->setAccessibleName(_t("password_check"));
    password_check_list()->setFrameShape(QFrame::NoFrame);
    password_check_list()->setWordWrap(true);
    password_check_list()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    password_check_list()->setSpacing(4);
    const auto c = [this](const char* key) { return q(colors.at(key)); };
    password_check_list()->setStyleSheet(
        QStringLiteral("QListWidget { background-color: %1; color: %2; border: none; outline: none; }"
                       "QListWidget::item { background-color: %3; padding: 8px; border-radius: 6px; }"
                       "QListWidget::item:selected { background-color: %4; color: %2; }"
                       "QListWidget:focus { border: 1px solid %5; }")
            .arg(c("panel"), c("text"), c("field"), c("primary"), c("accent")));
    for (const PasswordProblem& p : report.problems) {
        const PasswordEntry& entry = vault->entries[p.position];
        QStringList kinds;
        if (p.score < WEAK_SCORE_BELOW)
            kinds << q(fill_placeholders(translate(language_id, "health_weak"), {{"score", p.score}}));
        if (p.guesses.guessable())
            kinds << _t("health_guessable")
                         .replace(QStringLiteral("{reason}"),
                                  q(guess_reason_text(language_id, p.guesses.patterns)));
        if (p.reused())
            kinds << q(fill_placeholders(translate(language_id, "health_reused"),
                                         {{"count", static_cast<long long>(p.shared_by)}}));
        if (p.short_password())
            kinds << q(fill_placeholders(translate(language_id, "health_short"),
                                         {{"length", static_cast<long long>(p.length)}}));
        QString text = entry.title.empty() ? _t("untitled") : q(entry.title);
        if (!entry.username.empty()) text += QStringLiteral(" (") + q(entry.username) + QLatin1Char(')');
        text += QLatin1Char('\n') + kinds.join(QStringLiteral(" · "));
        auto* item = new QListWidgetItem(text, password_check_list());
        item->setData(Qt::UserRole, q(entry.id));
        item->setData(Qt::AccessibleTextRole, text);
    }
    // The keyboard starts at the record on show, without showing it again; the row becomes current
    // (focused, for a screen reader) only when the list takes the focus.
    auto* keeper = new FocusedRowKeeper(password_check_list());
    for (int i = 0; i < password_check_list()->count(); ++i)
        if (selected_entry_id &&
            password_check_list()->item(i)->data(Qt::UserRole).toString() == q(*selected_entry_id)) {
            const QSignalBlocker quiet(password_check_list());
            keeper->set_row(i);
        }
    // A click or the arrow keys show the record, as the record list does; the focus alone (which
    // makes a row current without selecting it) shows nothing.
    connect(password_check_list(), &QListWidget::itemSelectionChanged, this, [this] {
        const auto selected = password_check_list()->selectedItems();
        if (!selected.isEmpty()) _select_entry(selected.front()->data(Qt::UserRole).toString().toStdString());
    });
    layout->addWidget(password_check_list(), 1);
    if (report.problems.empty()) {
        password_check_list()->hide();
        auto* none = make_label(password_check_pane(), _t("health_none"), "CardMuted.TLabel");
        none->setObjectName(QStringLiteral("password_check_none"));
        none->setWordWrap(true);
        layout->addWidget(none);
        layout->addStretch(1);
    }

    list_pane()->hide();
    password_check_pane()->show();
    if (had_focus) password_check_list()->setFocus(Qt::OtherFocusReason);
    if (home_nav_item()) {
        set_style_name(home_nav_item(), "Sidebar.TButton");
        set_current_view_item(home_nav_item(), false);
    }
    if (password_check_nav_item()) {
        set_style_name(password_check_nav_item(), "SidebarActive.TButton");
        set_current_view_item(password_check_nav_item(), true);
        setTabOrder(password_check_nav_item(), password_check_list());
    }
}

}  // namespace kalvor
