/*
 * Builds the refusal messages for typed settings, each empty when the text passes its check, and
 * moves the cursor to the refused field.
 */
#include "admin/KeptAsTyped.h"

#include <QLineEdit>

#include "common/mdlIni.h"
#include "mail/message.h"

QString NotKeptAsTyped(const QString& fieldName, const QString& text) {
  if (IniValueReadsBack(text)) return QString();
  return QStringLiteral("%1は入力のとおりに設定ファイルに保存できません。\r\n"
                        "前後の空白、全体を囲む引用符、改行、保存できない文字を含めず、"
                        "%2バイト以内で指定してください")
      .arg(fieldName)
      .arg(kIniReadSize - 1);
}

QString NotCarriedToTheLogin(const QString& fieldName, const QString& text, bool id) {
  // `id` picks both the check and the characters the message names: TAB and ':' for an ID, TAB
  // alone for a password.
  if (id ? mail::SenderCarriesUser(text) : mail::SenderCarriesPassword(text)) return QString();
  return QStringLiteral("%1に%2は使えません。\r\n送信時の認証ではＩＤとパスワードを「:」でつなぎ、"
                        "タブで区切ってサーバーに渡すためです")
      .arg(fieldName, id ? QStringLiteral("タブと「:」") : QStringLiteral("タブ"));
}

void FocusRefusedField(QWidget* field) {
  if (!field->isVisible() || !field->isEnabled()) return;
  field->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
}
