// SPDX-License-Identifier: MIT
// The plain controls both Qt windows are built of, made the one way.
#pragma once

#include <QString>
#include <string>

class QLabel;
class QPushButton;
class QWidget;

// The core's texts are Latin-1, as the Win32 face's ANSI calls take them.
QString Text(const std::string& text);
// A label that shows its text as it is, never as rich text.
QLabel* Label(const char* text, QWidget* parent);
// A push button that is never the default: Enter must not be swallowed by one.
QPushButton* Button(const char* text, const char* name, QWidget* parent);
