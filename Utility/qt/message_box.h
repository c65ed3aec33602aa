// SPDX-License-Identifier: MIT
// Every message of the Utility goes through here: OK only, no icon, the main
// dialog as owner and the executable's name as caption. Tests replace the
// presenter to see what was shown without a human to press OK.
#pragma once

#include <QString>
#include <functional>

class QWidget;

using MessagePresenter = std::function<void(QWidget* owner, const QString& caption, const QString& text)>;

void ShowMessage(QWidget* owner, const QString& text);
// Returns the previous presenter; an empty one restores the real message box.
MessagePresenter SetMessagePresenter(MessagePresenter presenter);

// The running executable's file name without folder and extension, taken once.
QString ApplicationCaption();
