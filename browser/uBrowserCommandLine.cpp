/*
 * Splits the browser's arguments into a flag (argument 1) and a parameter list (the rest), which
 * is read by fixed position into URL, size, title, close flag and user fields. Sizes and the close
 * flag go through a strict integer parse. Instance and close event names are also built from the
 * raw arguments.
 */
#include "browser/uBrowserCommandLine.h"

#include "Units/VemoStrings.h"
#include "browser/uFmBidBaseLayout.h"

#include <QFileInfo>

namespace browser {

namespace {

// The list entries, by their place after the flag.
constexpr int UrlEntry = 0;
constexpr int WidthEntry = 1;
constexpr int HeightEntry = 2;
constexpr int TitleEntry = 3;
constexpr int CloseWithCreatorEntry = 4;
constexpr int UserIdEntry = 5;
constexpr int UserNameEntry = 6;
constexpr int MutexFlagEntry = 7;

// Gives nothing when the entry is absent, not a strict integer, zero or negative, or above
// MaxPageExtent; "0" and "12px" both give nothing.
std::optional<int> PositiveSize(const QStringList& list, int entry) {
    if (entry >= list.size())
        return std::nullopt;
    const auto value = StrToIntStrict(list[entry]);
    // Beyond the largest window a page may ask for, a size would only take
    // the memory of a window nobody can see whole.
    if (!value || *value <= 0 || *value > MaxPageExtent)
        return std::nullopt;
    return *value;
}

}  // namespace

// Only an optional sign followed by decimal digits passes after trimming blanks, so "+", "1e3" and
// "1 2" fail, and toInt's ok flag rejects values beyond int range.
std::optional<std::int32_t> StrToIntStrict(const QString& text) {
    const QString t = units::TrimBlanks(text);
    if (t.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    if (t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-'))
        ++i;
    if (i == t.size())
        return std::nullopt;
    for (qsizetype j = i; j < t.size(); ++j)
        if (t[j] < QLatin1Char('0') || t[j] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const int value = t.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

TBrowserCommandLine ParseBrowserCommandLine(const QStringList& args) {
    TBrowserCommandLine c;
    if (args.size() > 1)
        c.FFlagParam = args[1];
    if (args.size() > 2)
        c.FParamList = args.mid(2);
    const QStringList& list = c.FParamList;
    if (list.size() > UrlEntry)
        c.Url = list[UrlEntry];
    c.Width = PositiveSize(list, WidthEntry);
    c.Height = PositiveSize(list, HeightEntry);
    if (list.size() > TitleEntry && !list[TitleEntry].isEmpty())
        c.Title = list[TitleEntry];
    if (list.size() > CloseWithCreatorEntry)
        c.FCloseWithCreator = StrToIntStrict(list[CloseWithCreatorEntry]).value_or(1);
    // The user fields are set only when entries 5 to 7 all exist; with seven parameters none of
    // them are set.
    if (list.size() > MutexFlagEntry) {
        c.HasUser = true;
        c.FUserID = list[UserIdEntry];
        c.FUserName = list[UserNameEntry];
        c.FMutexFlag = list[MutexFlagEntry];
    }
    return c;
}

QString InstanceEventName(const QStringList& args) {
    if (args.isEmpty())
        return {};
    // No parameters: the last one is parameter 0, the whole path.
    const QString program = QFileInfo(args[0]).fileName();
    const QString flag = args.size() > 1 ? args[1] : QString();
    // "/opt/VemoBrowser -x a" gives "VemoBrowser-xa"; with no further arguments, the name is the
    // file name followed by the full path.
    return program + flag + args.last();
}

QString CloseEventName(const QString& instanceEventName) {
    return instanceEventName + QLatin1String(CloseEventSuffix);
}

}  // namespace browser
