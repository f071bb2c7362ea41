// SPDX-License-Identifier: GPL-3.0-or-later
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>

#include "ui/app/main_window.hpp"
#include "ui/app/styles.hpp"
#include "ui/app/widgets.hpp"
#include "ui/screens/detail_panel.hpp"

namespace kalvor {

namespace {

// The address the browser gets for the URL field's text: "https://" in front when it names no
// scheme; nothing unless it is http or https with a host. "host:8080/path" is a host with a port,
// not a scheme; "mailto:", "javascript:" and "file:" are schemes and refused.
std::optional<QUrl> browser_url(const QString& field_text) {
    QString text = field_text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):(?!\\d)"));
    if (!text.contains(QStringLiteral("://")) && !scheme.match(text).hasMatch())
        text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    const QString name = url.scheme().toLower();
    if (!url.isValid() || (name != QLatin1String("http") && name != QLatin1String("https")) ||
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

}  // namespace

void PasswordManagerApp::_add_open_url_button(QLineEdit* field) {
    // The field sits alone in its holder; a row with the field and the button takes its place.
    QLayout* holder = field->parentWidget() ? field->parentWidget()->layout() : nullptr;
    if (!holder) return;
    auto* line = make_frame(nullptr, "DetailPane.TFrame");
    delete holder->replaceWidget(field, line);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    // The field first: the main screen's Tab order follows the order of the widgets.
    h->addWidget(field, 1);
    auto* open = make_button(line, _t("open_url"), "SecondaryWide.TButton");
    open->setObjectName(QStringLiteral("open_url_button"));
    open->setAccessibleName(_t("open_url_name"));
    open->setToolTip(_t("open_url_name"));
    connect(open, &QPushButton::clicked, this, &PasswordManagerApp::_open_entry_url);
    h->addWidget(open);
}

void PasswordManagerApp::_open_entry_url() {
    const auto url = browser_url(detail_panel() ? detail_panel()->url_var->get() : QString());
    if (!url) {
        show_warning(_t("url_not_openable"), _t("url_not_openable_title"));
        return;
    }
    if (platform().open_url(*url)) return;
    // No browser could be started (none installed, or none the desktop knows): the user gets the
    // address to paste where they like.
    const QString address = url->toString();
    if (!_confirm_dialog(_t("browser_missing_message").replace(QStringLiteral("{url}"), address),
                         _t("browser_missing_title")))
        return;
    if (platform().set_clipboard_text(address, false)) show_info(_t("url_copied"), _t("done"));
}

}  // namespace kalvor
