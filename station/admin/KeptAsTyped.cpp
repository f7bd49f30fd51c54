#include "admin/KeptAsTyped.h"

#include <QLineEdit>

#include "common/mdlIni.h"

QString NotKeptAsTyped(const QString& fieldName, const QString& text) {
  if (IniValueReadsBack(text)) return QString();
  return QStringLiteral("%1は入力のとおりに設定ファイルに保存できません。\r\n"
                        "前後の空白、全体を囲む引用符、改行、保存できない文字を含めず、"
                        "%2バイト以内で指定してください")
      .arg(fieldName)
      .arg(kIniReadSize - 1);
}

void FocusRefusedField(QWidget* field) {
  if (!field->isVisible() || !field->isEnabled()) return;
  field->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
}
