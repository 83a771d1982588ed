#pragma once
// The command line of Kox and every name derived from it.
#include <QString>
#include <QStringList>
#include <optional>

namespace shell {

struct TAppParams {
    QString UserID;
    QString UserName;
    QString CorpName;
    QString MutexHandle;   // the shared-block flag, part of the block's name
    QString ProcessID;     // the instance suffix
    QString Rights;
};

inline constexpr int KoxParamCount = 5;
inline constexpr const char* NoCompany = "NotDefined";
inline constexpr const char* ReadyEventGuid = "51C0D2AC-E056-4B7C-8523-46FC5F97B864";
inline constexpr const char* PreMainClassName = "TfrmPreMain";
inline constexpr const char* TopicPrefix = "Topic";
inline constexpr const char* MainAppPrefix = "MainApp";

// Fills the parameters from argv[1..]; nullopt when there are fewer than
// five. Throws std::runtime_error when a name is not Base64.
std::optional<TAppParams> ParseKoxArguments(const QStringList& args);

QString InstanceEventName(const TAppParams& p);
QString ReadyEventName(const TAppParams& p);
QString TopicWindowText(const TAppParams& p);
QString MainAppWindowText(const TAppParams& p);
QString GetShareName(const TAppParams& p);

// The text of the main window's title for the user and company.
QString ApplicationTitleText(const TAppParams& p);

extern TAppParams AppParams;

}  // namespace shell
