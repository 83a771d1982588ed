#pragma once
// VemoBrowser's command line as the main client passes it, and the names of
// the two events that it derives from it.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace browser {

// The window's design client size, kept when no usable size is given.
inline constexpr int DesignClientWidth = 690;
inline constexpr int DesignClientHeight = 512;
inline constexpr char CloseEventSuffix[] = "_Close";

struct TBrowserCommandLine {
    QString FFlagParam;        // parameter 1: part of the event names only
    QStringList FParamList;    // parameters 2 to the last
    QString Url;               // entry 0; empty when not given
    std::optional<int> Width;  // entry 1, when an integer from 1 to MaxPageExtent
    std::optional<int> Height; // entry 2, likewise
    QString Title;             // entry 3, when given and not empty
    std::int32_t FCloseWithCreator = 0;  // entry 4: its integer value, 1 when not an integer
    bool HasUser = false;      // entries 5 to 7 all given
    QString FUserID, FUserName, FMutexFlag;
};

// args as the program gets them: args[0] is the program path. Reads no
// entry that is not there: a shorter line leaves the defaults.
TBrowserCommandLine ParseBrowserCommandLine(const QStringList& args);

// The whole text as a decimal integer (blanks around it allowed, as the
// framework's conversion does); nothing for "640px", "", "1e3" or overflow.
std::optional<std::int32_t> StrToIntStrict(const QString& text);

// The program's file name without its folder, parameter 1 and the last
// parameter, with no separators. With no parameters the last one is the
// program path itself. Two starts that share these three share the event,
// whatever stands between them.
QString InstanceEventName(const QStringList& args);
QString CloseEventName(const QString& instanceEventName);

}  // namespace browser
