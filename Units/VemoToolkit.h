#pragma once
// What each of the programs sets up in the toolkit at start-up: Chinese
// (China) as the locale whatever the environment says, the toolkit's and the
// web engine's own texts (the buttons of message boxes, the file chooser,
// the other standard dialogs, the pages' own controls) in Chinese, and the
// program's window icon for the task bar and the window switcher.
#include <QString>

namespace units {

// The locale of the programs' user interface.
inline constexpr char ProgramLocale[] = "zh_CN";
// The translations of the toolkit's base module and of the web engine, as
// the system installs them; the first one is needed.
inline constexpr char ToolkitTranslation[] = "qtbase_zh_CN";
inline constexpr char WebEngineTranslation[] = "qtwebengine_zh_CN";

// The window icons of the programs: pictures of the layout pack.
inline constexpr char KoxIconPicture[] = "APP_KOX";
inline constexpr char UpdateIconPicture[] = "APP_UPDATE";
inline constexpr char BrowserIconPicture[] = "APP_VEMOBROWSER";

// Before the application object exists: the default locale (dates, the web
// engine's language) becomes ProgramLocale; the environment stays as it was
// for the programs started later.
void SetProgramLocale();

// Before the web engine starts: Chromium refuses to run its sandbox as root,
// so for root alone (and only when QTWEBENGINE_DISABLE_SANDBOX is not set
// already) the sandbox is turned off; other users keep it.
void DisableWebSandboxForRoot();

// Once the application object exists. Loads the toolkit's and the web
// engine's Chinese texts from the installed translations, and the file
// chooser's type texts that those leave English and its dates in the
// default locale (once a process), and sets the window icon to the picture
// of that name. False when the toolkit's
// translations are not there; the toolkit then keeps its English texts.
bool SetUpToolkit(const QString& iconPicture);

}  // namespace units
