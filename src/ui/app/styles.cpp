// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/app/styles.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace kalvor {

namespace {

// The base theme's own colours. They do not follow the colour scheme.
constexpr const char* BASE_WINDOW = "#222222";
constexpr const char* BASE_FIELD = "#2f2f2f";
constexpr const char* BASE_BUTTON = "#444444";
constexpr const char* BASE_TEXT = "#ffffff";
constexpr const char* BASE_DISABLED_TEXT = "#808080";
constexpr const char* BASE_HIGHLIGHT = "#375a7f";
constexpr const char* BASE_SECONDARY = "#444444";
constexpr const char* BASE_SUCCESS = "#00a47a";
constexpr const char* BASE_WARNING = "#e08e0b";
constexpr const char* BASE_DISABLED_BUTTON = "#3a3a3a";
// Padding of a button whose style names none (horizontal, vertical).
constexpr int BASE_BUTTON_PADDING_X = 10;
constexpr int BASE_BUTTON_PADDING_Y = 5;

QStringList font_families(const char* family) {
    const QString name = QString::fromUtf8(family);
    if (name == QLatin1String("Segoe UI")) {
        return {name, QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")};
    }
    if (name == QLatin1String("Consolas")) {
        return {name, QStringLiteral("Inconsolata"), QStringLiteral("DejaVu Sans Mono")};
    }
    return {name};
}

struct Font {
    const char* family = nullptr;  // none: the style sets no font
    int size = 0;
    bool bold = false;
};

Font ui(int size, bool bold = false) { return {"Segoe UI", size, bold}; }
Font mono(int size, bool bold = false) { return {"Consolas", size, bold}; }

struct Padding {
    int x = 0;
    int y = 0;
};

using Declarations = std::vector<std::pair<std::string, std::string>>;

std::string named(const char* name) { return std::string("*[kstyle=\"") + name + "\"]"; }

std::string flat_border(const std::string& color) { return "1px solid " + color; }

std::string padding(Padding p) { return std::to_string(p.y) + "px " + std::to_string(p.x) + "px"; }

void add_font(Declarations& out, const Font& font) {
    if (!font.family) return;
    std::string families;
    for (const QString& family : font_families(font.family)) {
        if (!families.empty()) families += ", ";
        families += '"' + family.toStdString() + '"';
    }
    out.emplace_back("font-family", families);
    out.emplace_back("font-size", std::to_string(font.size) + "pt");
    out.emplace_back("font-weight", font.bold ? "bold" : "normal");
}

class SheetWriter {
public:
    void rule(const std::string& selector, const Declarations& declarations) {
        text_ += selector + " {";
        for (const auto& [property, value] : declarations) text_ += ' ' + property + ": " + value + ';';
        text_ += " }\n";
    }

    void frame(const char* name, const std::string& background) {
        rule(named(name), {{"background-color", background}});
    }

    void label(const char* name, const std::string& background, const std::string& foreground,
               const Font& font = {}) {
        Declarations d{{"background-color", background}, {"color", foreground}};
        add_font(d, font);
        rule(named(name), d);
    }

    // A text field: field area, text (and so cursor) colour, flat border, padding.
    void entry(const std::string& selector, const std::string& field, const std::string& text,
               const std::string& selection, const std::string& border, Padding pad) {
        focusable_.push_back({selector, pad, field});
        rule(selector, {{"background-color", field},
                        {"color", text},
                        {"selection-background-color", selection},
                        {"selection-color", text},
                        {"border", flat_border(border)},
                        {"padding", padding(pad)}});
    }

    void button(const char* name, const std::string& background, const std::string& foreground,
                const Font& font, const std::string& border,
                Padding pad = {BASE_BUTTON_PADDING_X, BASE_BUTTON_PADDING_Y}) {
        focusable_.push_back({named(name), pad, background});
        Declarations d{{"background-color", background}, {"color", foreground}};
        add_font(d, font);
        d.emplace_back("border", flat_border(border));
        d.emplace_back("padding", padding(pad));
        rule(named(name), d);
    }

    // One state map of one property. Entries are tried in order and the first that applies wins: the
    // rules all have the same specificity, so they are written last entry first and the later rule,
    // the earlier entry, wins.
    void state_map(const char* name, const char* property,
                   std::initializer_list<std::pair<const char*, std::string>> entries) {
        for (auto it = std::rbegin(entries); it != std::rend(entries); ++it) {
            rule(named(name) + ':' + it->first, {{property, it->second}});
        }
    }

    void comment(const std::string& text) { text_ += "/* " + text + " */\n"; }

    // The focus of every button and field written so far: a ring of FOCUS_BORDER px taken from the
    // padding so that the content does not move, `accent` outside and `light` or near-black inside,
    // whichever stands out from the control's own fill (see focus_ring). Written last, it wins over
    // every other state rule of the same style.
    void focus_rules(const std::string& accent, const std::string& light) {
        for (const auto& [selector, pad, fill] : focusable_) {
            Declarations d = focus_ring(accent, text_on_fill(fill, light));
            d.emplace_back("padding", padding({pad.x - FOCUS_BORDER + 1, pad.y - FOCUS_BORDER + 1}));
            d.emplace_back("outline", "none");
            rule(selector + ":focus", d);
        }
    }

    static constexpr int FOCUS_BORDER = 3;
    // The ring's two colours: each side of the border is a gradient across its width, the outer
    // two pixels in the accent colour, the inner one in `inner`.
    static Declarations focus_ring(const std::string& accent, const std::string& inner) {
        const auto side = [&](const char* across) {
            return "qlineargradient(" + std::string(across) + ", stop:0 " + accent + ", stop:0.66 " + accent +
                   ", stop:0.67 " + inner + ", stop:1 " + inner + ")";
        };
        return {{"border-style", "solid"},
                {"border-width", std::to_string(FOCUS_BORDER) + "px"},
                {"border-top-color", side("x1:0, y1:0, x2:0, y2:1")},
                {"border-bottom-color", side("x1:0, y1:1, x2:0, y2:0")},
                {"border-left-color", side("x1:0, y1:0, x2:1, y2:0")},
                {"border-right-color", side("x1:1, y1:0, x2:0, y2:0")}};
    }

    const std::string& text() const { return text_; }

private:
    std::string text_;
    struct Focusable {
        std::string selector;
        Padding pad;
        std::string fill;  // the background the ring's inner edge must stand out from
    };
    std::vector<Focusable> focusable_;
};

// A flat arrow head for an 8 x 5 px box: a conical gradient centred on the tip (x, y as fractions of the
// box) that has `color` in the directions towards the base corners, `direction` (degrees,
// counter-clockwise from pointing right) plus or minus the half angle, and is transparent elsewhere.
std::string arrow_wedge(double x, double y, int direction, const std::string& color) {
    constexpr double HALF_ANGLE = 38.0;
    const double from = (direction - HALF_ANGLE) / 360.0, to = (direction + HALF_ANGLE) / 360.0;
    char text[256];
    std::snprintf(text, sizeof text,
                  "qconicalgradient(cx:%.2f, cy:%.2f, angle:0, stop:0 transparent, stop:%.4f transparent, "
                  "stop:%.4f %s, stop:%.4f %s, stop:%.4f transparent, stop:1 transparent)",
                  x, y, from - 0.0001, from, color.c_str(), to, color.c_str(), to + 0.0001);
    return text;
}

void write_scrollbar(SheetWriter& w, const std::string& primary, const std::string& trough,
                     const std::string& arrows) {
    const std::string bars[] = {R"(QScrollBar[kstyle="TScrollbar"])",
                                R"(*[kstyle="ListPane.TFrame"] QScrollBar)"};
    auto each = [&](const std::string& suffix) {
        std::string selectors;
        for (const std::string& bar : bars) selectors += (selectors.empty() ? "" : ", ") + bar + suffix;
        return selectors;
    };
    constexpr const char* SIZE = "14px";
    w.rule(each(":vertical"), {{"background-color", trough},
                               {"border", flat_border(trough)},
                               {"width", SIZE},
                               {"margin", std::string(SIZE) + " 0px " + SIZE + " 0px"}});
    w.rule(each("::handle:vertical"),
           {{"background-color", primary}, {"border", flat_border(trough)}, {"min-height", "24px"}});
    w.rule(each("::sub-line:vertical"), {{"background-color", primary},
                                         {"border", flat_border(trough)},
                                         {"height", SIZE},
                                         {"subcontrol-origin", "margin"},
                                         {"subcontrol-position", "top"}});
    w.rule(each("::add-line:vertical"), {{"background-color", primary},
                                         {"border", flat_border(trough)},
                                         {"height", SIZE},
                                         {"subcontrol-origin", "margin"},
                                         {"subcontrol-position", "bottom"}});
    // The arrows are wedges of a conical gradient with its centre at the arrow's tip: the text colour
    // between the two directions from the tip to the far corners, transparent elsewhere.
    w.rule(each("::up-arrow:vertical"),
           {{"width", "8px"}, {"height", "5px"}, {"background", arrow_wedge(0.5, 0.0, 270, arrows)}});
    w.rule(each("::down-arrow:vertical"),
           {{"width", "8px"}, {"height", "5px"}, {"background", arrow_wedge(0.5, 1.0, 90, arrows)}});
    w.rule(each("::add-page:vertical") + ", " + each("::sub-page:vertical"), {{"background", "none"}});
}

// A button in one of the base theme's colour roles: lighter under the pointer, darker when pressed;
// its text white or near-black, whichever reads better on each of those fills.
void write_role_button(SheetWriter& w, const char* name, const std::string& color) {
    const std::string hover = mix_color(color, "#ffffff", 0.12), pressed = mix_color(color, "#000000", 0.15);
    w.button(name, color, text_on_fill(color, BASE_TEXT), {}, color);
    w.state_map(name, "background-color",
                {{"hover", hover}, {"pressed", pressed}, {"disabled", BASE_DISABLED_BUTTON}});
    w.state_map(name, "border-color", {{"hover", hover}});
    w.state_map(name, "color",
                {{"hover", text_on_fill(hover, BASE_TEXT)},
                 {"pressed", text_on_fill(pressed, BASE_TEXT)},
                 {"disabled", BASE_DISABLED_TEXT}});
}

// A widget's own colours and font live in a widget style sheet, which outranks the application sheet
// and survives re-polishing and reparenting. A widget's sheet also applies to everything it holds, so
// its one rule selects on a marker whose value is this widget's alone: a child with its own sheet
// carries another value and is not reached (a viewport's colour must not paint the fields on it).
constexpr const char* OWN_MARKER_PROPERTY = "kown";
constexpr const char* OWN_FONT_PROPERTY = "kown_font";
constexpr const char* OWN_BACKGROUND_PROPERTY = "kown_background";
constexpr const char* OWN_FOREGROUND_PROPERTY = "kown_foreground";
constexpr const char* OWN_MASK_PROPERTY = "kown_mask";

void write_own_sheet(QWidget* widget) {
    Declarations declarations;
    const QString background = widget->property(OWN_BACKGROUND_PROPERTY).toString();
    const QString foreground = widget->property(OWN_FOREGROUND_PROPERTY).toString();
    if (!background.isEmpty()) declarations.emplace_back("background-color", background.toStdString());
    if (!foreground.isEmpty()) declarations.emplace_back("color", foreground.toStdString());
    const QVariant own_font = widget->property(OWN_FONT_PROPERTY);
    if (own_font.isValid()) {
        const QFont font = own_font.value<QFont>();
        std::string families;
        for (const QString& family : font.families()) {
            if (!families.empty()) families += ", ";
            families += '"' + family.toStdString() + '"';
        }
        if (!families.empty()) declarations.emplace_back("font-family", families);
        if (font.pointSize() > 0) {
            declarations.emplace_back("font-size", std::to_string(font.pointSize()) + "pt");
        }
        declarations.emplace_back("font-weight", std::to_string(static_cast<int>(font.weight())));
    }
    const QVariant mask = widget->property(OWN_MASK_PROPERTY);
    if (mask.isValid()) {
        declarations.emplace_back("lineedit-password-character", std::to_string(mask.toUInt()));
        // A line edit reads its mask only when a style change reaches it polished.
        widget->ensurePolished();
    }
    static unsigned long long last_marker = 0;
    QString marker = widget->property(OWN_MARKER_PROPERTY).toString();
    if (marker.isEmpty()) {
        marker = QString::number(++last_marker);
        widget->setProperty(OWN_MARKER_PROPERTY, marker);
    }
    SheetWriter sheet;
    sheet.rule(std::string("*[") + OWN_MARKER_PROPERTY + "=\"" + marker.toStdString() + "\"]", declarations);
    widget->setStyleSheet(QString::fromStdString(sheet.text()));
}

}  // namespace

void apply_dark_base_theme(QApplication& app) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                               {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Consolas"),
                               {QStringLiteral("Inconsolata"), QStringLiteral("DejaVu Sans Mono")});
    QApplication::setFont(style_font("Segoe UI", 9, false));

    QPalette p;
    const QColor window(BASE_WINDOW), field(BASE_FIELD), button(BASE_BUTTON), text(BASE_TEXT);
    const QColor disabled_text(BASE_DISABLED_TEXT);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, field);
    p.setColor(QPalette::AlternateBase, window.lighter(115));
    p.setColor(QPalette::ToolTipBase, field);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor("#9a9a9a"));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor("#ef4444"));
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, window.darker(110));
    p.setColor(QPalette::Dark, window.darker(140));
    p.setColor(QPalette::Shadow, QColor("#0c0c0c"));
    p.setColor(QPalette::Highlight, QColor(BASE_HIGHLIGHT));
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, QColor("#6fa8dc"));
    p.setColor(QPalette::LinkVisited, QColor("#a48bd6"));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabled_text);
    }
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(BASE_DISABLED_BUTTON));
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(BASE_DISABLED_BUTTON));
    app.setPalette(p);
}

QString build_style_sheet(const ColorMap& colors) {
    const ColorMap derived = derived_colors(colors);
    auto c = [&](const char* key) { return colors.at(key); };
    auto d = [&](const char* key) { return derived.at(key); };
    const std::string app_bg = d("app_bg"), panel = d("panel"), panel_high = d("panel_high");
    const std::string panel_low = d("panel_low"), border_soft = d("border_soft"), danger = d("danger");
    const std::string text = c("text"), muted = c("muted"), accent = c("accent"), primary = c("primary");

    SheetWriter w;
    w.comment(".");
    w.rule("QMainWindow, QDialog", {{"background-color", app_bg}, {"color", text}});
    w.comment("TFrame");
    w.rule(".QFrame", {{"background-color", app_bg}});
    w.comment("TLabel");
    w.rule("QLabel", {{"background-color", app_bg}, {"color", text}});
    w.comment("TButton: the base theme's disabled text for named buttons without a disabled rule");
    w.rule("QPushButton:disabled", {{"color", BASE_DISABLED_TEXT}});

    w.frame("App.TFrame", app_bg);
    w.frame("Card.TFrame", panel);
    w.frame("Sidebar.TFrame", panel_low);
    w.frame("ListPane.TFrame", c("panel"));
    w.frame("DetailPane.TFrame", app_bg);
    w.frame("SelectedCard.TFrame", panel_high);
    w.frame("IconTile.TFrame", panel_high);
    w.label("Muted.TLabel", app_bg, muted);
    w.label("CardTitle.TLabel", panel, text, ui(10, true));
    w.label("CardMuted.TLabel", panel, muted, ui(9));
    w.label("SelectedCardTitle.TLabel", panel_high, text, ui(10, true));
    w.label("SelectedCardMuted.TLabel", panel_high, muted, ui(9));
    w.label("SidebarTitle.TLabel", panel_low, accent, ui(16, true));
    w.label("SidebarText.TLabel", panel_low, text, ui(11));
    w.label("SidebarMuted.TLabel", panel_low, muted, ui(9));
    w.label("PanelTitle.TLabel", panel, text, ui(18, true));
    w.label("DetailTitle.TLabel", app_bg, text, ui(22, true));
    w.label("DetailMuted.TLabel", app_bg, muted, ui(11));
    w.label("DetailFieldLabel.TLabel", app_bg, accent, mono(10, true));
    w.label("IconText.TLabel", panel_high, accent, ui(15, true));

    w.comment("TEntry");
    w.entry("QLineEdit", c("field"), text, primary, border_soft, {12, 9});
    w.entry(named("Petroleum.TEntry"), c("field"), text, primary, border_soft, {12, 9});
    w.state_map("Petroleum.TEntry", "border-color", {{"focus", accent}});

    w.comment("TScrollbar");
    write_scrollbar(w, primary, app_bg, text);

    w.frame("LoginCard.TFrame", panel);
    w.label("LoginTitle.TLabel", app_bg, text, ui(24, true));
    w.label("LoginMuted.TLabel", app_bg, muted);
    w.label("LoginPanelMuted.TLabel", panel, muted);
    w.label("LoginPanelAccent.TLabel", panel, accent, mono(9, true));
    w.label("LoginPanelIcon.TLabel", panel_high, accent, ui(22, true));
    w.entry(named("Login.TEntry"), c("login_field"), text, primary, border_soft, {12, 10});

    // Text on a filled button is the scheme's text colour or near-black, whichever reads better on
    // the fill of each state; the fills are the scheme's.
    const auto on = [&](const std::string& fill) { return text_on_fill(fill, text); };
    w.button("LoginAccent.TButton", c("login_button"), on(c("login_button")), ui(10, true),
             c("login_button"));
    w.state_map("LoginAccent.TButton", "background-color",
                {{"hover", c("login_button_hover")},
                 {"pressed", c("login_button_pressed")},
                 {"disabled", c("disabled")}});
    w.state_map("LoginAccent.TButton", "color",
                {{"hover", on(c("login_button_hover"))},
                 {"pressed", on(c("login_button_pressed"))},
                 {"disabled", muted}});
    w.state_map("LoginAccent.TButton", "border-color", {{"hover", c("login_button_hover")}});

    w.button("Ghost.TButton", app_bg, muted, ui(11, true), app_bg);
    w.state_map("Ghost.TButton", "background-color", {{"hover", panel}});
    w.state_map("Ghost.TButton", "color", {{"hover", accent}});

    w.button("Sidebar.TButton", panel_low, muted, ui(11), panel_low, {14, 9});
    w.state_map("Sidebar.TButton", "background-color", {{"hover", panel}});
    w.state_map("Sidebar.TButton", "color", {{"hover", text}});

    w.button("SidebarActive.TButton", panel_high, text, ui(11), panel_high, {14, 9});

    w.button("Icon.TButton", panel, accent, ui(12, true), panel, {8, 6});
    w.state_map("Icon.TButton", "background-color", {{"hover", panel_high}, {"pressed", panel_high}});

    w.button("PrimaryWide.TButton", primary, on(primary), ui(10, true), primary, {16, 10});
    w.state_map(
        "PrimaryWide.TButton", "background-color",
        {{"hover", c("primary_hover")}, {"pressed", c("login_button_pressed")}, {"disabled", c("disabled")}});
    w.state_map(
        "PrimaryWide.TButton", "color",
        {{"hover", on(c("primary_hover"))}, {"pressed", on(c("login_button_pressed"))}, {"disabled", muted}});

    w.button("SecondaryWide.TButton", panel, text, ui(10, true), border_soft, {16, 10});
    // The danger colour lightened as far as its text needs to read on the pane.
    const std::string danger_text = with_contrast(danger, app_bg, 4.5);
    w.button("DangerOutline.TButton", app_bg, danger_text, ui(10, true), danger_text, {16, 10});

    w.comment("the base theme's colour roles");
    write_role_button(w, "Secondary.TButton", BASE_SECONDARY);
    write_role_button(w, "Success.TButton", BASE_SUCCESS);
    write_role_button(w, "Warning.TButton", BASE_WARNING);

    // Last, so that it wins over every other state: the keyboard focus is a border in the accent
    // colour on every widget that takes it.
    w.comment("focus");
    w.focus_rules(accent, text);
    Declarations combo_ring = SheetWriter::focus_ring(accent, text_on_fill(BASE_BUTTON, BASE_TEXT));
    w.rule("QComboBox:focus", combo_ring);
    // A label that takes the focus in the place of something empty (the record list with no
    // records): the ring's room is kept while it has none, so that the text does not move.
    w.rule(R"(QLabel[focus_stop="true"])",
           {{"border", std::to_string(SheetWriter::FOCUS_BORDER) + "px solid transparent"}});
    w.rule(R"(QLabel[focus_stop="true"]:focus)", SheetWriter::focus_ring(accent, text_on_fill(panel, text)));

    return QString::fromStdString(w.text());
}

void set_style_name(QWidget* widget, const char* name) {
    widget->setProperty(STYLE_PROPERTY, QString::fromUtf8(name));
    // A widget not polished yet takes the style when it is: polishing it now would do it twice.
    if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}

QString style_name(const QWidget* widget) { return widget->property(STYLE_PROPERTY).toString(); }

QFont style_font(const char* family, int point_size, bool bold) {
    QFont font;
    font.setFamilies(font_families(family));
    font.setPointSize(point_size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

void set_own_font(QWidget* widget, const QFont& font) {
    widget->setProperty(OWN_FONT_PROPERTY, font);
    write_own_sheet(widget);
}

void set_mask_character(QLineEdit* field, char32_t mask) {
    field->setEchoMode(QLineEdit::Password);
    field->setProperty(OWN_MASK_PROPERTY, static_cast<uint>(mask));
    write_own_sheet(field);
}

void set_direct_colors(QWidget* widget, std::string_view background, std::string_view foreground) {
    // Re-writing an unchanged sheet would re-polish the widget and all it holds for nothing.
    if (widget->property(OWN_BACKGROUND_PROPERTY).toString() ==
            QString::fromUtf8(background.data(), background.size()) &&
        widget->property(OWN_FOREGROUND_PROPERTY).toString() ==
            QString::fromUtf8(foreground.data(), foreground.size()) &&
        widget->property(OWN_MARKER_PROPERTY).isValid())
        return;
    widget->setProperty(OWN_BACKGROUND_PROPERTY, QString::fromUtf8(background.data(), background.size()));
    widget->setProperty(OWN_FOREGROUND_PROPERTY, QString::fromUtf8(foreground.data(), foreground.size()));
    write_own_sheet(widget);
}

}  // namespace kalvor
