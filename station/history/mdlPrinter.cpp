/*
 * Shows the printer set-up dialog, or a hook standing in for it, over the printer object's
 * settings and passes a confirmed choice back to that object. It also sets the default printer and
 * reports a missing printer or a failed print in message boxes. The hook lives in one
 * function-local static that SetPrinterDialogHook and ShowPrinterDialog share.
 */
#include "history/mdlPrinter.h"

#include "printing/catalog.h"
#include "ui/msgbox.h"

namespace {

// Built on first use and empty until a hook is set, so ShowPrinterDialog falls back to the real
// dialog.
PrinterDialogHook& Hook() {
  static PrinterDialogHook hook;
  return hook;
}

}  // namespace

void SetPrinterDialogHook(PrinterDialogHook hook) { Hook() = std::move(hook); }

bool ShowPrinterDialog(int flags, QWidget* owner) {
  printing::Printer& printer = printing::ThePrinter();
  printing::PrinterSettings chosen = printer.Settings();
  // The dialog edits this copy; the printer's settings stay untouched unless the user confirms.
  chosen.deviceName = printer.DeviceName();
  const bool confirmed = Hook() ? Hook()(chosen, flags, owner)
                                : printing::ExecPrintDialog(chosen, owner);
  if (!confirmed) return false;

  const QString installed = printing::FindInstalled(chosen.deviceName);
  printing::PrinterSettings taken = chosen;
  // A chosen name with no installed match keeps the current device, but the other chosen settings
  // are still taken.
  taken.deviceName = installed.isEmpty() ? printer.Settings().deviceName : installed;
  printer.SetSettings(taken);
  // A rejected paper size only shows a message; the other settings are already set and the call
  // still returns true.
  if (!printer.SetPaperSize(chosen.paperSize, chosen.paperWidth, chosen.paperLength))
    ui::MsgBox(QStringLiteral("指定された用紙サイズが不正です"), ui::vbOKOnly,
               QStringLiteral("プリンタの設定"));
  return true;
}

void SetDefaultPrinter(const QString& name) {
  const QString installed = printing::FindInstalled(name);
  if (!installed.isEmpty()) printing::Catalog().SetDefault(installed);
}

bool PrinterInstalled() {
  if (!printing::Catalog().Names().isEmpty()) return true;
  ui::MsgBox(QStringLiteral("プリンタがインストールされていません"), ui::vbCritical,
             QStringLiteral("印刷エラー"));
  return false;
}

void ShowPrintFailure(const QString& reason) {
  ui::MsgBox(QStringLiteral("印刷できませんでした。\n") + reason, ui::vbCritical, QStringLiteral("印刷エラー"));
}
