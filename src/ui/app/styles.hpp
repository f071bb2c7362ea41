// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>
#include <string_view>

#include "core/app/colors.hpp"

class QApplication;
class QWidget;
class QLineEdit;

namespace kalvor {

// The dynamic property that carries a widget's style name ("Card.TFrame", "PrimaryWide.TButton", ...).
inline constexpr const char* STYLE_PROPERTY = "kstyle";

// The base theme: Fusion with a fixed dark palette (independent of the colour scheme), the default
// font "Segoe UI" 9 pt and font substitutes for "Segoe UI" and "Consolas" where they are missing.
// Everything the style sheet leaves unset (drop-down lists, unstyled buttons, states that a named
// style has no rule for) is drawn by it.
void apply_dark_base_theme(QApplication& app);

// The application style sheet for a colour scheme: the named styles in their fixed order, each with
// its state rules, plus the base theme's three colour roles "Secondary.TButton", "Success.TButton" and
// "Warning.TButton". Install it with QApplication::setStyleSheet; installing a new one restyles every
// widget at once.
//
// How the style names map onto the sheet:
// - A named style selects on the property: *[kstyle="Card.TFrame"] { ... }, so any widget class can
//   name any style. A custom QWidget subclass that should show a style's background has to paint
//   PE_Widget in its paintEvent (plain QWidget, QFrame, QLabel, QPushButton and QLineEdit need nothing).
// - Base styles of a widget kind apply to every widget of that kind and lose against a named style:
//   "." is QMainWindow and QDialog (window background app_bg, text colour text), "TFrame" is every
//   plain QFrame (exactly that class), "TLabel" every QLabel, "TEntry" every QLineEdit. A named entry
//   style therefore inherits from TEntry whatever it does not set.
// - "TScrollbar" styles a vertical QScrollBar that names the style "TScrollbar" or that lies inside a
//   widget named "ListPane.TFrame" (the record list's scroll area): handle and arrow boxes primary,
//   trough app_bg, arrows in the text colour. Other scroll bars keep the base theme.
// - State rules: active is :hover, pressed :pressed, disabled :disabled, focus :focus. A state rule
//   outranks every plain setting, and where two states hold at once the entry listed first wins (a
//   pressed button under the pointer shows its active colour). A Qt widget is never :hover while
//   disabled. Buttons of a named style without a disabled rule show the base theme's disabled text
//   colour.
// - The sheet sets fonts only for the styles that name one; set_own_font overrides them.
// - A palette set on a QLabel, a plain QFrame or a QLineEdit is overridden by the TLabel, TFrame and
//   TEntry rules; widgets coloured directly use set_direct_colors.
QString build_style_sheet(const ColorMap& colors);

// Names the widget's style and re-polishes it, so that a widget can be restyled while it is shown.
// Children whose look depends on this widget (the list's scroll bar) are not re-polished.
void set_style_name(QWidget* widget, const char* name);

// The widget's style name; empty when it names none.
QString style_name(const QWidget* widget);

// A font of the given family asked for first, then its free substitutes: "Segoe UI" -> "Noto Sans",
// "DejaVu Sans"; "Consolas" -> "Inconsolata", "DejaVu Sans Mono". Other families are used as given.
QFont style_font(const char* family, int point_size, bool bold);

// Gives a widget a font of its own that wins over the font of its named style (for example the
// confirmation caption of the login card, "LoginPanelAccent.TLabel" in "Segoe UI" 9 regular). A font
// set with QWidget::setFont survives only where the style names no font, and only until the widget is
// polished again. The widget's font must name its families (style_font does).
void set_own_font(QWidget* widget, const QFont& font);

// The character a masked field shows for each character of its text ("*", "•"); kept beside the
// field's own font and colours.
void set_mask_character(QLineEdit* field, char32_t mask);

// Colours one widget directly (rules between panes, swatches, meter bars), for it alone and not its
// children; an empty colour leaves that colour to the styles. Calling it again replaces the colours
// and keeps a font given with set_own_font.
void set_direct_colors(QWidget* widget, std::string_view background, std::string_view foreground = {});

}  // namespace kalvor
