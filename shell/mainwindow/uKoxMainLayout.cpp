/*
 * Pure helpers that turn the screen height, folders, texts and widget rectangles into the main
 * window's opening height, template path, title, pop-up positions, the test that keeps a function
 * list open, and the places of the more, Save and Cancel buttons.
 */
#include "shell/mainwindow/uKoxMainLayout.h"

#include "shell/app/uKoxUtils.h"

namespace shell {

namespace {
constexpr int TallScreen = 700;
constexpr int MoreButtonGap = 8;
constexpr int ModifyButtonGap = 10;
}  // namespace

// Screen 768 high gives 700; screen 600 high gives designHeight, for instance 603 from
// KoxMainDesignSize.
int KoxMainInitialHeight(int virtualScreenHeight, int designHeight) {
    return virtualScreenHeight >= TallScreen ? TallScreen : designHeight;
}

// appPath is joined to the folder names without a separator being added, while the common folder
// gets a '/' when it lacks one.
QString KoxTemplatePath(const QString& commonDataFolder, const QString& appPath) {
    if (commonDataFolder.isEmpty())
        return appPath + QLatin1String(UsersFolder) + QLatin1String(TemplateFolder);
    QString folder = commonDataFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QLatin1String(TemplateFolder);
}

QString KoxMainTitle(const QString& applicationTitle, const QString& otherMsg) {
    if (otherMsg.isEmpty())
        return applicationTitle;
    return applicationTitle + QStringLiteral("  ") + otherMsg;
}

TPopupAnchor FuncListAnchor(QPoint windowPos, const QRect& button) {
    // Window at (100,50), button (200,0,80,30): top 50+0+30-1 = 79, right edge 100+200+80+2 = 382,
    // so the list starts on the button's last pixel row.
    return TPopupAnchor{windowPos.y() + button.y() + button.height() - 1,
                        windowPos.x() + button.x() + button.width() + 2};
}

TPopupAnchor OptionsAnchor(QPoint windowPos, int titleHeight, int pageHeadHeight, const QRect& button) {
    return TPopupAnchor{windowPos.y() + titleHeight - pageHeadHeight + button.y() + button.height() - 2,
                        windowPos.x() + button.x() + button.width()};
}

bool KeepFuncList(const QRect& buttonOnScreen, const QRect& listOnScreen, QPoint cursor) {
    const QRect button = buttonOnScreen.adjusted(0, 0, 0, 2);
    return button.contains(cursor) || listOnScreen.contains(cursor);
}

TMoreButton MoreFuncButton(int availableWidth, int scrollWidth) {
    // Available 600, scroll 750: left 608, visible; equal widths leave it hidden.
    return TMoreButton{availableWidth + MoreButtonGap, availableWidth < scrollWidth};
}

TModifyBarButtons ModifyBarButtons(QSize bar, QSize save, QSize cancel) {
    // Integer division rounds down: bar 400x40, buttons 80x24 give top 8, Save at x 115, Cancel at
    // 115+80+10 = 205.
    const int top = (bar.height() - save.height()) / 2;
    const int left = (bar.width() - save.width() - cancel.width() - ModifyButtonGap) / 2;
    return TModifyBarButtons{QPoint(left, top), QPoint(left + save.width() + ModifyButtonGap, top)};
}

}  // namespace shell
