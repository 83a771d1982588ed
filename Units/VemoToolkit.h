#pragma once
// What each of the programs sets up in the toolkit at start-up: the
// toolkit's own texts (the buttons of message boxes, the file chooser, the
// other standard dialogs) in Chinese, and the program's window icon for the
// task bar and the window switcher.
#include <QString>

namespace units {

// The translation of the toolkit's base module, as the system installs it.
inline constexpr char ToolkitTranslation[] = "qtbase_zh_CN";

// The window icons of the programs: pictures of the layout pack.
inline constexpr char KoxIconPicture[] = "APP_KOX";
inline constexpr char UpdateIconPicture[] = "APP_UPDATE";
inline constexpr char BrowserIconPicture[] = "APP_VEMOBROWSER";

// Once the application object exists. Loads the toolkit's Chinese texts
// from the installed translations (once a process) and sets the window icon
// to the picture of that name. False when the translations are not there;
// the toolkit then keeps its English texts.
bool SetUpToolkit(const QString& iconPicture);

}  // namespace units
