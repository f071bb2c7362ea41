// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>
#include <ostream>
#include <string>

#include "core/app/colors.hpp"
#include "ui/app/styles.hpp"

// Colours print as "#rrggbb" in failure messages.
static void PrintTo(const QColor& c, std::ostream* os) { *os << c.name().toStdString(); }

namespace kalvor {
namespace {

// Every expected colour passes through here, from "#rrggbb" text to a QColor, so it compares
// directly with the values pixel() returns.
QColor color(const std::string& hex) { return QColor(QString::fromStdString(hex)); }

// Grabbing paints the widget off screen, polishing it first, so a widget that was never shown can
// be sampled too. The point is in the widget's own coordinates; it is used as an image index,
// which matches as long as the device pixel ratio is 1.
QColor pixel(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

// Scans row by row and stops at the first exact match. rgb() leaves alpha out of the comparison.
// Antialiased glyph edges are blends of text and fill, so a text colour is found through pixels
// the glyph covers completely.
bool has_pixel_of(QWidget* widget, const QColor& wanted) {
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == wanted.rgb()) return true;
        }
    }
    return false;
}

// Fixture in two layers. The base theme is applied once for the suite, while the scheme's style
// sheet is set before each test and cleared after it. The window member is a QWidget, so the
// QApplication must exist before a test object is constructed.
class Styles : public ::testing::Test {
protected:
    // The base theme changes application-wide state; other window tests get theirs back afterwards.
    static void SetUpTestSuite() {
        // These copies must be taken before apply_dark_base_theme() runs, or the teardown would
        // restore the dark theme itself. Being pointers, they get their objects here, when the
        // application already exists, and not during static initialisation.
        saved_font = new QFont(QApplication::font());
        saved_palette = new QPalette(QApplication::palette());
        // The name is kept and not the style pointer: the application owns its style and destroys
        // it when another is set. setStyle() builds a fresh instance from the name.
        saved_style = QApplication::style()->name();
        apply_dark_base_theme(*qApp);
    }
    static void TearDownTestSuite() {
        // The style goes back first because switching styles can reset the application palette; a
        // palette restored before it could be lost.
        QApplication::setStyle(saved_style);
        QApplication::setPalette(*saved_palette);
        QApplication::setFont(*saved_font);
        delete saved_font;
        delete saved_palette;
    }
    static inline QFont* saved_font = nullptr;
    static inline QPalette* saved_palette = nullptr;
    static inline QString saved_style;

    void SetUp() override { use_scheme("petroleum"); }
    // The sheet belongs to the application, not to this fixture, so it would otherwise go on
    // styling widgets of tests that run later in the same process.
    void TearDown() override { qApp->setStyleSheet(QString()); }

    // Changes the two maps and the application sheet together, so expectations read from the maps
    // match what is drawn. derived is computed from colors and must follow it. Existing widgets
    // are restyled by setStyleSheet(), but strings copied out of the maps before the call still
    // hold the old scheme's values.
    void use_scheme(const char* id) {
        colors = color_scheme(id);
        derived = derived_colors(colors);
        qApp->setStyleSheet(build_style_sheet(colors));
    }

    // A shown, active top-level window, so that focus and pointer states are real.
    void show_window() {
        window.resize(320, 240);
        window.show();
        QApplication::setActiveWindow(&window);
        // Showing and activating post events; the window counts as active only after they have
        // been delivered.
        QApplication::processEvents();
        ASSERT_TRUE(window.isActiveWindow());
    }

    // The event goes to the native window, not to a widget, so that Qt itself finds the child
    // under the point and sends the enter and leave events behind underMouse() and hover styling.
    // windowHandle() is null until the window has been created, so show_window() must come first.
    void move_pointer(QPoint in_window) {
        QMouseEvent move(QEvent::MouseMove, in_window, in_window, window.mapToGlobal(in_window), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window.windowHandle(), &move);
        QApplication::processEvents();
    }

    ColorMap colors;
    ColorMap derived;
    // Widgets given this parent, directly or through its layout, are deleted with it, which is why
    // the tests create them with new and never delete them.
    QWidget window;
};

TEST_F(Styles, FramesAndLabelsTakeTheirStyleAndFollowRestylingAndSchemeChanges) {
    QFrame frame;
    frame.resize(40, 30);
    EXPECT_EQ(pixel(&frame, {20, 15}), color(derived["app_bg"])) << "a frame naming no style";

    // "panel" exists in both maps: Card takes the derived one, ListPane the scheme's own. The
    // strings are copies of the petroleum values, so this table is used before the scheme changes.
    const std::pair<const char*, std::string> cases[] = {
        {"Card.TFrame", derived["panel"]},        {"SelectedCard.TFrame", derived["panel_high"]},
        {"Sidebar.TFrame", derived["panel_low"]}, {"ListPane.TFrame", colors["panel"]},
        {"DetailPane.TFrame", derived["app_bg"]}, {"LoginCard.TFrame", derived["panel"]},
    };
    for (const auto& [name, expected] : cases) {
        // The same frame has already been painted under another style, so each pass also proves
        // that renaming restyles a polished widget.
        set_style_name(&frame, name);
        EXPECT_EQ(style_name(&frame), name);
        EXPECT_EQ(pixel(&frame, {20, 15}), color(expected)) << name;
    }

    set_style_name(&frame, "Card.TFrame");
    // The frame is not touched after the switch; the new sheet alone has to recolour it. The
    // expected value is a literal because one read from derived would move along with any change
    // in derived_colors().
    use_scheme("pink");
    EXPECT_EQ(pixel(&frame, {20, 15}), color("#4c1d3b")) << "pink's derived panel";

    QLabel plain(QStringLiteral("x"));
    plain.resize(40, 30);
    // The label is 40 wide with its "x" at the left, so a point near the top right corner is
    // background.
    EXPECT_EQ(pixel(&plain, {38, 2}), color(derived["app_bg"]));
    QLabel title(QStringLiteral("x"));
    set_style_name(&title, "SidebarTitle.TLabel");
    title.resize(40, 30);
    // A widget's palette and font take the sheet's values when it is polished, and this label is
    // never shown, so polishing is requested before they are read.
    title.ensurePolished();
    EXPECT_EQ(pixel(&title, {38, 2}), color(derived["panel_low"]));
    EXPECT_EQ(title.palette().color(QPalette::WindowText), color(colors["accent"]));
    EXPECT_EQ(title.font().pointSize(), 16);
    EXPECT_TRUE(title.font().bold());
}

TEST_F(Styles, PetroleumEntryShowsSoftBorderAndAccentWhileFocused) {
    auto* layout = new QVBoxLayout(&window);
    auto* petroleum = new QLineEdit;
    set_style_name(petroleum, "Petroleum.TEntry");
    auto* plain = new QLineEdit;
    auto* login = new QLineEdit;
    set_style_name(login, "Login.TEntry");
    for (QLineEdit* field : {petroleum, plain, login}) layout->addWidget(field);
    show_window();
    // Focus is parked on the login field so that the first readings of the petroleum field show
    // its unfocused state.
    login->setFocus();
    QApplication::processEvents();

    // Column 0 at half height lies on the left border, clear of the corners; column 3 is already
    // on the fill. The fields are empty, so no text gets in the way.
    const auto border = [](QLineEdit* field) { return pixel(field, {0, field->height() / 2}); };
    const auto inside = [](QLineEdit* field) { return pixel(field, {3, field->height() / 2}); };
    EXPECT_EQ(border(petroleum), color(derived["border_soft"]));
    EXPECT_EQ(inside(petroleum), color(colors["field"]));
    EXPECT_EQ(inside(login), color(colors["login_field"]));

    petroleum->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(petroleum->hasFocus());
    EXPECT_EQ(border(petroleum), color(colors["accent"]));

    EXPECT_EQ(border(plain), color(derived["border_soft"]));

    // Every field shows the focus, whatever its style.
    for (QLineEdit* field : {plain, login}) {
        // Moving the focus on also has to return the petroleum field to its soft border, which is
        // checked in each pass.
        field->setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(field->hasFocus());
        EXPECT_EQ(border(petroleum), color(derived["border_soft"]));
        EXPECT_EQ(border(field), color(colors["accent"])) << style_name(field).toStdString();
    }
    // The loop ended with the focus on login, so this reads the plain field's fill while it is
    // unfocused.
    EXPECT_EQ(inside(plain), color(colors["field"]));
}

TEST_F(Styles, DisabledPrimaryButtonShowsDisabledBackgroundAndMutedText) {
    QPushButton button(QStringLiteral("Uložit změny"));
    set_style_name(&button, "PrimaryWide.TButton");
    button.resize(button.sizeHint());
    // The expected label colour comes from the same text_on_fill() choice the button should use;
    // what is tested is that the button shows it, not how the choice is made.
    const QColor label = color(text_on_fill(colors["primary"], colors["text"]));
    EXPECT_EQ(pixel(&button, {2, 2}), color(colors["primary"]));
    EXPECT_TRUE(has_pixel_of(&button, label));
    EXPECT_FALSE(has_pixel_of(&button, color(colors["muted"])));

    // Both label checks swap their result here: the muted colour must appear and the enabled label
    // colour must vanish, so a button that drew both would fail.
    button.setEnabled(false);
    EXPECT_EQ(pixel(&button, {2, 2}), color(colors["disabled"]));
    EXPECT_TRUE(has_pixel_of(&button, color(colors["muted"])));
    EXPECT_FALSE(has_pixel_of(&button, label));
}

TEST_F(Styles, ActiveIsListedBeforePressed) {
    auto* button = new QPushButton(QStringLiteral("Nový záznam"), &window);
    set_style_name(button, "PrimaryWide.TButton");
    button->setGeometry(100, 100, 120, 40);
    show_window();
    // The button covers x 100 to 219 and y 100 to 139, so (110, 110) is on it and (10, 10) is well
    // outside.
    const QPoint on_button(110, 110), away(10, 10);

    // Starting from a known place outside makes the next move a real entry into the button.
    move_pointer(away);
    move_pointer(on_button);
    ASSERT_TRUE(button->underMouse());
    // Inside the focus ring (the button is the window's one focus).
    EXPECT_EQ(pixel(button, {4, 4}), color(colors["primary_hover"]));
    // setDown() sets the pressed look without a click, so it can be combined freely with the
    // pointer position. Down and hovered still shows the hover colour; the pressed colour appears
    // once the pointer leaves; released and away gives the base fill.
    button->setDown(true);
    EXPECT_EQ(pixel(button, {4, 4}), color(colors["primary_hover"])) << "pressed under the pointer";

    move_pointer(away);
    ASSERT_FALSE(button->underMouse());
    EXPECT_EQ(pixel(button, {4, 4}), color(colors["login_button_pressed"]));
    button->setDown(false);
    EXPECT_EQ(pixel(button, {4, 4}), color(colors["primary"]));
}

TEST_F(Styles, ListScrollbarFollowsTheCurrentScheme) {
    QFrame shell;
    set_style_name(&shell, "ListPane.TFrame");
    // The bar has no style name of its own; its look comes from standing inside a ListPane frame.
    // The second bar, with no parent, is the counterexample.
    auto* bar = new QScrollBar(Qt::Vertical, &shell);
    bar->setRange(0, 100);
    bar->setPageStep(10);
    bar->setGeometry(0, 0, 14, 200);
    shell.resize(14, 200);
    QScrollBar outside(Qt::Vertical);
    outside.setRange(0, 100);
    outside.resize(14, 200);

    // Both bars are built once and restyled in place by each switch. The value stays at 0, so the
    // handle sits at the top of its track: row 26 hits it, row 150 the trough below, and (3, 3)
    // the upper arrow box.
    for (const char* scheme : {"petroleum", "pink"}) {
        use_scheme(scheme);
        EXPECT_EQ(pixel(bar, {7, 26}), color(colors["primary"])) << scheme << ": handle";
        EXPECT_EQ(pixel(bar, {7, 150}), color(derived["app_bg"])) << scheme << ": trough";
        EXPECT_EQ(pixel(bar, {3, 3}), color(colors["primary"])) << scheme << ": arrow box";
        EXPECT_TRUE(has_pixel_of(bar, color(colors["text"]))) << scheme << ": arrows";
        EXPECT_NE(pixel(&outside, {7, 150}), color(derived["app_bg"])) << "a scroll bar elsewhere";
    }
}

TEST_F(Styles, OwnFontsAndDirectColoursOutrankTheStyles) {
    auto* layout = new QVBoxLayout(&window);
    auto* caption = new QLabel(QStringLiteral("Potvrzení"));
    set_style_name(caption, "LoginPanelAccent.TLabel");
    set_own_font(caption, style_font("Segoe UI", 9, false));
    layout->addWidget(caption);  // reparenting polishes the label again
    auto* swatch = new QLabel(QStringLiteral("      "));
    set_direct_colors(swatch, "#b93173");
    auto* inner = new QLabel(QStringLiteral("x"), swatch);
    layout->addWidget(swatch);
    show_window();

    // The style itself asks for 9 point bold, so the size would match either way; the missing bold
    // is what shows that the widget's own font won.
    EXPECT_FALSE(caption->font().bold());
    EXPECT_EQ(caption->font().pointSize(), 9);
    EXPECT_EQ(caption->font().families().value(0), QStringLiteral("Segoe UI"));
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), color(colors["accent"]))
        << "colours stay the style's";
    // The bottom right corner is clear of the child label, which sits at the swatch's top left.
    EXPECT_EQ(pixel(swatch, {swatch->width() - 2, swatch->height() - 2}), color("#b93173"));
    // The child is in no layout, so it needs a size of its own before it can be sampled.
    inner->resize(10, 10);
    EXPECT_EQ(pixel(inner, {5, 5}), color(derived["app_bg"])) << "a child keeps the TLabel style";

    // A second call must replace the first colour, not just add to it.
    set_direct_colors(swatch, "#ff8dc7");
    EXPECT_EQ(pixel(swatch, {swatch->width() - 2, swatch->height() - 2}), color("#ff8dc7"));
}

// Needs no fixture, since style_font() is checked without any style sheet.
TEST(StyleFont, AsksForTheNamedFamilyFirstThenFreeSubstitutes) {
    const QFont ui = style_font("Segoe UI", 12, true);
    EXPECT_EQ(ui.families(), (QStringList{"Segoe UI", "Noto Sans", "DejaVu Sans"}));
    EXPECT_EQ(ui.pointSize(), 12);
    EXPECT_TRUE(ui.bold());
    // QFontInfo reports the family the system really matched, so at least one of the three has to
    // be installed where the test runs.
    EXPECT_TRUE((QStringList{"Segoe UI", "Noto Sans", "DejaVu Sans"}).contains(QFontInfo(ui).family()));
    const QFont mono = style_font("Consolas", 10, false);
    EXPECT_EQ(mono.families(), (QStringList{"Consolas", "Inconsolata", "DejaVu Sans Mono"}));
    EXPECT_FALSE(mono.bold());
    EXPECT_TRUE(
        (QStringList{"Consolas", "Inconsolata", "DejaVu Sans Mono"}).contains(QFontInfo(mono).family()));
    // A family with no listed substitutes comes back alone.
    EXPECT_EQ(style_font("Cantarell", 9, false).families(), QStringList{"Cantarell"});
}

// What a widget naming each style shows, in every scheme: its background, its text colour and its
// font. A colour mixed up between two styles, or a style that lost a setting, shows here.
TEST_F(Styles, EveryNamedStyleShowsItsColoursInEveryScheme) {
    // The kind decides which widget class is built and which palette role is read for its text.
    enum Kind { Frame, Label, Button };
    struct Case {
        const char* name;
        Kind kind;
        const char* background;  // "derived:key" or a scheme key
        // Null skips the text check, as for the frames, which draw none. The "on:" and "readable:"
        // forms are resolved by lookup below.
        const char* foreground;
        int point_size;  // 0: the style sets no font
        // Compared only when point_size is not 0.
        bool bold;
    };
    const Case cases[] = {
        {"App.TFrame", Frame, "derived:app_bg", nullptr, 0, false},
        {"Card.TFrame", Frame, "derived:panel", nullptr, 0, false},
        {"Sidebar.TFrame", Frame, "derived:panel_low", nullptr, 0, false},
        {"ListPane.TFrame", Frame, "panel", nullptr, 0, false},
        {"DetailPane.TFrame", Frame, "derived:app_bg", nullptr, 0, false},
        {"SelectedCard.TFrame", Frame, "derived:panel_high", nullptr, 0, false},
        {"IconTile.TFrame", Frame, "derived:panel_high", nullptr, 0, false},
        {"LoginCard.TFrame", Frame, "derived:panel", nullptr, 0, false},
        {"Muted.TLabel", Label, "derived:app_bg", "muted", 0, false},
        {"CardTitle.TLabel", Label, "derived:panel", "text", 10, true},
        {"CardMuted.TLabel", Label, "derived:panel", "muted", 9, false},
        {"SelectedCardTitle.TLabel", Label, "derived:panel_high", "text", 10, true},
        {"SelectedCardMuted.TLabel", Label, "derived:panel_high", "muted", 9, false},
        {"SidebarTitle.TLabel", Label, "derived:panel_low", "accent", 16, true},
        {"SidebarText.TLabel", Label, "derived:panel_low", "text", 11, false},
        {"SidebarMuted.TLabel", Label, "derived:panel_low", "muted", 9, false},
        {"PanelTitle.TLabel", Label, "derived:panel", "text", 18, true},
        {"DetailTitle.TLabel", Label, "derived:app_bg", "text", 22, true},
        {"DetailMuted.TLabel", Label, "derived:app_bg", "muted", 11, false},
        {"DetailFieldLabel.TLabel", Label, "derived:app_bg", "accent", 10, true},
        {"IconText.TLabel", Label, "derived:panel_high", "accent", 15, true},
        {"LoginTitle.TLabel", Label, "derived:app_bg", "text", 24, true},
        {"LoginMuted.TLabel", Label, "derived:app_bg", "muted", 0, false},
        {"LoginPanelMuted.TLabel", Label, "derived:panel", "muted", 0, false},
        {"LoginPanelAccent.TLabel", Label, "derived:panel", "accent", 9, true},
        {"LoginPanelIcon.TLabel", Label, "derived:panel_high", "accent", 22, true},
        {"LoginAccent.TButton", Button, "login_button", "on:login_button", 10, true},
        {"Ghost.TButton", Button, "derived:app_bg", "muted", 11, true},
        {"Sidebar.TButton", Button, "derived:panel_low", "muted", 11, false},
        {"SidebarActive.TButton", Button, "derived:panel_high", "text", 11, false},
        {"Icon.TButton", Button, "derived:panel", "accent", 12, true},
        {"PrimaryWide.TButton", Button, "primary", "on:primary", 10, true},
        {"SecondaryWide.TButton", Button, "derived:panel", "text", 10, true},
        {"DangerOutline.TButton", Button, "derived:app_bg", "readable:danger", 10, true},
    };
    for (const char* scheme : {"petroleum", "pink", "forest", "midnight"}) {
        use_scheme(scheme);
        // "on:key": the label colour chosen for that fill; "readable:danger": lifted to read on the pane.
        const auto lookup = [&](const std::string& key) {
            if (key.rfind("on:", 0) == 0)
                return color(text_on_fill(colors.at(key.substr(3)), colors.at("text")));
            if (key == "readable:danger")
                return color(with_contrast(derived.at("danger"), derived.at("app_bg"), 4.5));
            // The prefix picks the map: "derived:panel" drops its first 8 characters and reads
            // derived["panel"], while a bare "panel" reads the scheme's own colour.
            return key.rfind("derived:", 0) == 0 ? color(derived.at(key.substr(8))) : color(colors.at(key));
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scheme) + " " + c.name);
            std::unique_ptr<QWidget> widget;
            QPalette::ColorRole text_role = QPalette::WindowText;
            if (c.kind == Frame) {
                widget = std::make_unique<QFrame>();
            } else if (c.kind == Label) {
                widget = std::make_unique<QLabel>(QStringLiteral("Kalvor"));
            } else {
                widget = std::make_unique<QPushButton>(QStringLiteral("Kalvor"));
                text_role = QPalette::ButtonText;
            }
            set_style_name(widget.get(), c.name);
            widget->ensurePolished();
            // Polishing comes before this because sizeHint() depends on the styled font. The extra
            // 20 by 10 keeps the text away from the sampled corner; a frame has no content to
            // measure and gets a fixed size.
            widget->resize(c.kind == Frame ? QSize(40, 30) : widget->sizeHint() + QSize(20, 10));
            // A corner inside any flat border, away from the text.
            EXPECT_EQ(pixel(widget.get(), {3, 3}), lookup(c.background)) << "background";
            if (c.foreground) {
                EXPECT_EQ(widget->palette().color(text_role), lookup(c.foreground)) << "text";
            }
            if (c.point_size) {
                EXPECT_EQ(widget->font().pointSize(), c.point_size);
                EXPECT_EQ(widget->font().bold(), c.bold);
            }
        }
    }
}

double contrast(const QColor& a, const QColor& b) {
    // name() gives "#rrggbb" without alpha, so both colours are compared as opaque.
    return contrast_ratio(a.name().toStdString(), b.name().toStdString());
}

// Every button style as drawn on the pane it stands on, focused, in every scheme: its label reads at
// 4.5:1 on its fill, and the focus ring shows at 3:1 both on the pane (its accent outside) and on
// the fill (its inner edge).
TEST_F(Styles, LabelsAndFocusRingsReadInEveryScheme) {
    struct Case {
        const char* style;
        const char* pane;  // the frame style around it; none: a dialog's base frame
    };
    const Case cases[] = {
        {"LoginAccent.TButton", "LoginCard.TFrame"},
        {"Ghost.TButton", "DetailPane.TFrame"},
        {"Sidebar.TButton", "Sidebar.TFrame"},
        {"SidebarActive.TButton", "Sidebar.TFrame"},
        {"Icon.TButton", "DetailPane.TFrame"},
        {"PrimaryWide.TButton", "DetailPane.TFrame"},
        {"PrimaryWide.TButton", "ListPane.TFrame"},
        {"SecondaryWide.TButton", "ListPane.TFrame"},
        {"DangerOutline.TButton", "DetailPane.TFrame"},
        {"Secondary.TButton", nullptr},
        {"Success.TButton", nullptr},
        {"Warning.TButton", nullptr},
    };
    show_window();
    for (const char* scheme : {"petroleum", "pink", "forest", "midnight"}) {
        use_scheme(scheme);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scheme) + " " + c.style + " on " + (c.pane ? c.pane : "a dialog"));
            // The pane lives for one case and takes its button with it, so the next case starts
            // with an empty window and nothing else to take the focus.
            QFrame pane(&window);
            if (c.pane) set_style_name(&pane, c.pane);
            // Filling the window puts the pane's origin at the window's, so the button's position
            // within the pane is also its position in the window grab.
            pane.setGeometry(window.rect());
            auto* button = new QPushButton(QStringLiteral("Uložit změny"), &pane);
            set_style_name(button, c.style);
            button->setGeometry(40, 40, 160, 44);
            // A child created after its window was shown stays hidden until it is shown itself,
            // and a hidden button cannot take the focus.
            pane.show();
            button->setFocus();
            QApplication::processEvents();
            ASSERT_TRUE(button->hasFocus());
            // The whole window is grabbed, since the pane's colour just outside the button is
            // needed as well.
            const QImage shot = window.grab().toImage();
            // With the button at (40, 40) and 160 by 44 in size, edge is (40, 62). Along that row
            // x = 39 is the pane, 40 and 41 the accent ring, 42 its inner edge and 45 the fill,
            // still left of the centred label.
            const QPoint edge(button->x(), button->y() + button->height() / 2);
            const QColor outside = shot.pixelColor(edge - QPoint(1, 0)), ring = shot.pixelColor(edge);
            const QColor inner = shot.pixelColor(edge + QPoint(2, 0)),
                         fill = shot.pixelColor(edge + QPoint(5, 0));
            EXPECT_EQ(ring, color(colors["accent"]));
            EXPECT_EQ(shot.pixelColor(edge + QPoint(1, 0)), ring) << "two pixels of accent";
            EXPECT_GE(contrast(ring, outside), 3.0) << "ring on the pane " << outside.name().toStdString();
            EXPECT_GE(contrast(inner, fill), 3.0) << "inner edge " << inner.name().toStdString()
                                                  << " on the fill " << fill.name().toStdString();
            // The label colour is read from the palette because drawn glyph pixels may be blended
            // with the fill, which would lower the measured contrast.
            EXPECT_GE(contrast(button->palette().color(QPalette::ButtonText), fill), 4.5) << "label";
        }
    }
}

}  // namespace
}  // namespace kalvor
