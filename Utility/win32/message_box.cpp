// SPDX-License-Identifier: MIT
#include "message_box.h"

namespace {

// The presenter used until another is installed. MB_OK gives the box its single button and no
// icon.
void ShowMessageBox(HWND owner, const std::string& caption, const std::string& text) {
  MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK);
}

MessagePresenter g_presenter = ShowMessageBox;

}  // namespace

const std::string& ApplicationCaption() {
  static const std::string caption = [] {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name(path, length);
    name = name.substr(name.find_last_of("\\/") + 1);
    return name.substr(0, name.find_last_of('.'));
  }();
  return caption;
}

void ShowMessage(HWND owner, const std::string& text) { g_presenter(owner, ApplicationCaption(), text); }

MessagePresenter SetMessagePresenter(MessagePresenter presenter) {
  const MessagePresenter previous = g_presenter;
  g_presenter = presenter != nullptr ? presenter : ShowMessageBox;
  return previous;
}
