#pragma once
// The main window's own arithmetic: its opening height, the template
// folder, the window title, and where the pop-ups drop down and when the
// function lists go away. No widgets here.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace shell {

inline constexpr QSize KoxMainDesignSize(1024, 603);
inline constexpr char KoxMainCaption[] = "Pimbo商务平台 2011";
inline constexpr char TemplateFolder[] = "Template/KOX/";
inline constexpr char TemplateFolderErrorPrefix[] = "创建更新存储目录失败: ";

// 700 on a screen set at least 700 high, else the design height.
int KoxMainInitialHeight(int virtualScreenHeight, int designHeight);

// Under the common data folder, or under "Users/" in the program folder
// when there is none.
QString KoxTemplatePath(const QString& commonDataFolder, const QString& appPath);

// The configured title, then two blanks and the other text when there is one.
QString KoxMainTitle(const QString& applicationTitle, const QString& otherMsg);

// Where a function list drops down under its title button: its top and the
// screen x of its right edge. The button's place is taken in its parent.
struct TPopupAnchor {
    int Top = 0;
    int MainRight = 0;
};
TPopupAnchor FuncListAnchor(QPoint windowPos, const QRect& button);
// The options menu under its button in the tab row.
TPopupAnchor OptionsAnchor(QPoint windowPos, int titleHeight, int pageHeadHeight, const QRect& button);

// A function list stays while the cursor is on its button (taken 2 pixels
// taller, so that moving down into the list keeps it) or in the list.
bool KeepFuncList(const QRect& buttonOnScreen, const QRect& listOnScreen, QPoint cursor);

// The more button after the last title button that fits; shown only when
// some title button did not fit.
struct TMoreButton {
    int Left = 0;
    bool Visible = false;
};
TMoreButton MoreFuncButton(int availableWidth, int scrollWidth);

// Save and Cancel centred in the editing bar, 10 pixels apart.
struct TModifyBarButtons {
    QPoint Save;
    QPoint Cancel;
};
TModifyBarButtons ModifyBarButtons(QSize bar, QSize save, QSize cancel);

}  // namespace shell
