/*
 * Turns Kox's five positional arguments into the parameter record and builds from it every name
 * the Kox program and the main client must agree on: the events, the window texts, the shared
 * block's name and the title. Each name is a plain concatenation of record fields, so equal
 * records always give equal names.
 */
#include "shell/app/uAppParams.h"

#include "shell/app/uKoxUtils.h"

namespace shell {

TAppParams AppParams;

// Only the first five arguments are read and extra ones are ignored. Rights is left empty. A name
// that is not Base64 throws from DecodeBase64Param, and the exception reaches the caller.
std::optional<TAppParams> ParseKoxArguments(const QStringList& args) {
    if (args.size() < KoxParamCount)
        return std::nullopt;
    TAppParams p;
    p.UserID = args[0];
    p.UserName = DecodeBase64Param(args[1]);
    p.CorpName = DecodeBase64Param(args[2]);
    p.MutexHandle = args[3];
    p.ProcessID = args[4];
    return p;
}

QString InstanceEventName(const TAppParams& p) { return p.UserID + p.ProcessID; }

QString ReadyEventName(const TAppParams& p) {
    return p.UserID + p.ProcessID + QLatin1String(ReadyEventGuid);
}

QString TopicWindowText(const TAppParams& p) {
    return QLatin1String(TopicPrefix) + p.UserID + p.ProcessID;
}

QString MainAppWindowText(const TAppParams& p) {
    return QLatin1String(MainAppPrefix) + p.UserID + p.ProcessID;
}

// Example: UserID 7, UserName Ann and MutexHandle 3 give "7_Ann_3".
QString GetShareName(const TAppParams& p) {
    return p.UserID + QLatin1Char('_') + p.UserName + QLatin1Char('_') + p.MutexHandle;
}

QString ApplicationTitleText(const TAppParams& p) {
    // The company is left out when it equals NoCompany, compared by ASCII letters without case.
    // "notdefined" gives " [ Ann ]", while "Acme" gives "Acme — [ Ann ]".
    if (AsciiSameText(p.CorpName, QLatin1String(NoCompany)))
        return QStringLiteral(" [ ") + p.UserName + QStringLiteral(" ]");
    return p.CorpName + QStringLiteral(" \u2014 [ ") + p.UserName + QStringLiteral(" ]");
}

}  // namespace shell
