// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <memory>

#include "ui/app/bound_text.hpp"
#include "ui/screens/entry_card.hpp"

namespace kalvor {

// The widgets of one build of the main screen that the window reaches afterwards. It is a child
// of the screen's root frame, so it goes with the screen, and each pointer turns null with its
// widget (the password check's pane is replaced while the screen stands).
class MainScreen : public QObject {
    Q_OBJECT
public:
    explicit MainScreen(QWidget* root) : QObject(root) {}

    QPointer<QPushButton> home_nav_item, password_check_nav_item;
    // The vault's record count under the sidebar's tile.
    std::unique_ptr<BoundText> sidebar_count_var;
    QPointer<QFrame> list_pane;
    QPointer<QLineEdit> search_entry;
    QPointer<QFrame> category_filter_frame;
    QPointer<RecordListView> list_canvas;  // the record list
    QPointer<QFrame> detail_container;
    QPointer<QFrame> password_check_pane;
    QPointer<QListWidget> password_check_list;
};

}  // namespace kalvor
