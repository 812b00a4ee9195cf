#pragma once
// How the main window looks beyond its layout: the tooltip colour and timing the program sets for
// the whole application, and the fonts and colours of the two lists as the settings store them.
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;
#include <cstdint>

#include "settings/OptData.h"

// The tooltip timing the program sets: shown after 50 ms, kept up for 10 s.
inline constexpr int kHintPause = 50;
inline constexpr int kHintHidePause = 10000;

// Lime tooltips with black text, the timing above. Safe to call any number of times.
void ApplyHintSettings();

// The hint shown for `w`: its tooltip, and for a toolbar button the key of its command.
QString HintShown(const QWidget* w);

// A stored list font drawn over `base`: face, size in points (kept from `base` when not
// positive), bold, italic, underline, strike-out.
QFont ListFontOf(const TOptFont& font, const QFont& base);
// A stored colour 0x00BBGGRR; a system colour (high byte set) draws as `system`.
QColor ListColorOf(std::int32_t bgr, const QColor& system);
