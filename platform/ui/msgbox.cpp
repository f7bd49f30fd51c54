/*
 * Shows a modal message box whose buttons and icon come from one style number, and maps the button
 * pressed to a result code. The stop flag is checked first and the hook second, so while stopped
 * even the hook is not called; a real QMessageBox appears only when neither answers.
 */
#include "msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace ui {
namespace {
MsgBoxHook& Hook() {
  static MsgBoxHook hook;
  return hook;
}
bool gStopped = false;
}  // namespace

QString DefaultTitle() { return QStringLiteral("Velmor"); }

void SetMsgBoxHook(MsgBoxHook hook) { Hook() = std::move(hook); }

void SetMsgBoxesStopped(bool stopped) { gStopped = stopped; }

int MsgBox(const QString& text, int style, const QString& title) {
  // The low four bits pick the buttons and bits 0x70 the icon: vbYesNoCancel + vbQuestion = 35
  // gives 35 & 0x0F = 3 (Yes, No and Cancel) and 35 & 0x70 = 32 (the question icon); any other
  // button value gives OK alone.
  const bool yesNo = (style & 0x0F) == vbYesNoCancel;
  const bool withCancel = (style & 0x0F) == vbOKCancel || yesNo;
  if (gStopped) return withCancel ? vbCancel : vbOK;
  const QString shownTitle = title.isEmpty() ? DefaultTitle() : title;
  if (Hook()) return Hook()(text, style, shownTitle);

  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(shownTitle);
  box.setText(text);
  switch (style & 0x70) {
    case vbCritical: box.setIcon(QMessageBox::Critical); break;
    case vbQuestion: box.setIcon(QMessageBox::Question); break;
    case vbExclamation: box.setIcon(QMessageBox::Warning); break;
    case vbInformation: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  QPushButton* ok = box.addButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
  QPushButton* no = yesNo ? box.addButton(QMessageBox::No) : nullptr;
  QPushButton* cancel = nullptr;
  if (withCancel) cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(ok);
  if (cancel) box.setEscapeButton(cancel);
  box.exec();
  // A box that nobody answered (its loop left because the program ends) consents to nothing.
  if (!cancel) return vbOK;
  const QAbstractButton* clicked = box.clickedButton();
  if (clicked == static_cast<QAbstractButton*>(ok)) return yesNo ? vbYes : vbOK;
  if (no && clicked == static_cast<QAbstractButton*>(no)) return vbNo;
  // Cancel, Escape, or any other way out of a box that has Cancel.
  return vbCancel;
}

}  // namespace ui
