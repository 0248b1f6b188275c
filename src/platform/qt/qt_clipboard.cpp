/*
 * Carries UTF-16 text between the program and the clipboard of the running QGuiApplication, and
 * answers false while there is no application object, because Qt's clipboard cannot be used
 * without one.
 */
#include "platform/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

namespace velmaris {

bool QtClipboard::SetText(const std::u16string& text) {
  if (QGuiApplication::instance() == nullptr) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  clipboard->setText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  return true;
}

bool QtClipboard::GetText(std::u16string& text) {
  text.clear();
  if (QGuiApplication::instance() == nullptr) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  const QMimeData* data = clipboard->mimeData();
  if (data == nullptr || !data->hasText()) return false;
  const QString value = data->text();
  text.assign(reinterpret_cast<const char16_t*>(value.utf16()), static_cast<size_t>(value.size()));
  return true;
}

void InstallQtClipboard() {
  // Function-local and static, so the object outlives the call and the pointer given to the
  // backend stays valid; a second call installs the same object.
  static QtClipboard clipboard;
  SetClipboardBackend(&clipboard);
}

}  // namespace velmaris
