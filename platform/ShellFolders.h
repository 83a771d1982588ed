#pragma once
// Folders the programs are told about by the system.
#include <QString>

namespace platform {

inline constexpr int CSIDL_APPDATA = 0x1A;
inline constexpr int CSIDL_COMMON_APPDATA = 0x23;

// Folder of the running program file, without trailing separator.
QString ProgramFolder();

// Path of a shell folder without trailing separator; empty when there is
// none. Common application data: $KOX_COMMON_APPDATA, else the user's data
// folder ($XDG_DATA_HOME, else ~/.local/share). Application data: the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
QString SpecialFolder(int csidl);

}  // namespace platform
