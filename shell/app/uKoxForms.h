#pragma once
// Window helpers of the Kox program.
#include <QString>

class QWidget;

namespace shell {

inline constexpr const char* OverwriteQuestion = "文件已存在，是否覆盖？";
inline constexpr const char* QuestionCaption = "询问";

// Restores a minimised window, raises and activates it; true when it is the
// active window afterwards.
bool ForceForeground(QWidget* window);
void EnableAllForms(bool enable);
// Save dialog that asks before overwriting; Cancel at the question opens the
// dialog again. Empty when the user cancels the dialog.
QString AskSaveFileName(const QString& defaultExt, const QString& filter, const QString& initialName);

inline constexpr char OpenFailedCaption[] = "提示";
// The program's information box, topmost and not waited for, over the
// active window: for what the desktop could not open.
void ShowOpenFailedBox(const QString& text);

}  // namespace shell
