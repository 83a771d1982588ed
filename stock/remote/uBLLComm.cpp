/*
 * Converts result types to and from their wire names and fills in default assembly names for a
 * request.
 */
#include "stock/remote/uBLLComm.h"

#include "shell/app/uKoxUtils.h"

namespace stock {

QString ResultTypeToText(TResultType type) {
    // The mapping does not round-trip: rtConditionResult is written as "Entity", which
    // TextToResultType reads back as rtEntity.
    return type == rtList ? QStringLiteral("list") : QStringLiteral("Entity");
}

TResultType TextToResultType(const QString& text) {
    if (shell::AsciiSameText(text, QStringLiteral("list")))
        return rtList;
    if (shell::AsciiSameText(text, QStringLiteral("conditionresult")))
        return rtConditionResult;
    return rtEntity;
}

TRequestEntity WithDefaultAssemblies(TRequestEntity request) {
    if (request.ParamAssemblyName.isEmpty())
        request.ParamAssemblyName = QLatin1String(DefaultParamAssemblyName);
    if (request.FunAssemblyName.isEmpty())
        request.FunAssemblyName = QLatin1String(DefaultFunAssemblyName);
    return request;
}

}  // namespace stock
