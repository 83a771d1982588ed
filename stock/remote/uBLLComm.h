#pragma once
// Records and enumerations of the generic remote call: the request the
// stock upload builds and the answer it reads.
#include <QString>
#include <cstdint>

namespace stock {

enum TDataType : std::uint8_t {
    dtString = 0,  // text mode, "/KezApi/Adapter.svc"
    dtBinary = 1,  // gzip mode, "/KezApi/AdapterEx.svc"
};

enum TResultType : std::uint8_t {
    rtEntity = 0,
    rtList = 1,
    rtConditionResult = 2,
};

// The wire integer is kept as it came, also outside the named values.
enum TRequestStatus : std::int32_t {
    rsSucceed = 0,
    rsError = 1,
    rsWarnEx = 2,
    rsAccessDeniedEx = 3,
    rsLoginEx = 4,
    rsCallDenied = 5,
};

inline constexpr const char* DefaultFunAssemblyName = "Tarsk.BLL.dll";
inline constexpr const char* DefaultParamAssemblyName = "Tarsk.Model.dll";

struct TRequestEntity {
    QString SessionID;
    std::int32_t UserID = 0;
    QString ParamAssemblyName;
    QString ParamClassName;
    QString ParamData;  // the JSON parameter
    TResultType ParamType = rtEntity;
    QString FunAssemblyName;
    QString FunClassName;
    QString FunMethodName;
};

struct TResponseEntity {
    TRequestStatus Code = rsSucceed;
    QString SessionID;
    std::int32_t UserID = 0;
    QString Result;  // usually JSON
    QString Msg;
    TResultType ResultType = rtEntity;
};

// "list" for rtList, "Entity" for every other value.
QString ResultTypeToText(TResultType type);
// Case-insensitive: "list", "conditionresult", anything else rtEntity.
TResultType TextToResultType(const QString& text);

// The request with empty assembly names filled with the defaults.
TRequestEntity WithDefaultAssemblies(TRequestEntity request);

}  // namespace stock
