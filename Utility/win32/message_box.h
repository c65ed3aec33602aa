// SPDX-License-Identifier: MIT
// Every message of the Utility goes through here: OK only, no icon, the main
// dialog as owner and the executable's name as caption. Tests replace the
// presenter to see what was shown without a human to press OK.
#pragma once

#include <windows.h>

#include <string>

using MessagePresenter = void (*)(HWND owner, const std::string& caption, const std::string& text);

void ShowMessage(HWND owner, const std::string& text);
// Returns the previous presenter; null restores the real message box.
MessagePresenter SetMessagePresenter(MessagePresenter presenter);

// The running executable's file name without folder and extension, taken once.
const std::string& ApplicationCaption();
