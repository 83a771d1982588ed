/*
 * Turns a TRequestEntity into the adapter's request parameter, sends it through GetIAdapter or
 * GetIAdapterEx according to FDataType, and maps the reply into a TResponseEntity. In binary mode
 * the parameter text is gzipped before sending, and a successful non-empty result is gunzipped
 * within FLimits.MaxResultBytes; in text mode both travel unchanged. Post wraps PostOnce so that
 * any exception becomes an rsError response kept in FResponse, and FExchangeDone tells whether a
 * reply arrived. Login stores the user name and the whole reply, and turns failures into
 * ELoginError.
 */
#include "stock/remote/uExeBLL.h"

#include "stock/remote/AdapterEX.h"
#include "stock/remote/uGzip.h"

namespace stock {

namespace {

template <typename TParam>
void FillRequest(TParam& p, const TRequestEntity& request) {
    // Works on a copy, so the caller's request keeps its empty assembly names; ParamType travels
    // as text.
    const TRequestEntity r = WithDefaultAssemblies(request);
    p.SetFunAssemblyName(r.FunAssemblyName);
    p.SetFunClassName(r.FunClassName);
    p.SetFunMethodName(r.FunMethodName);
    p.SetParamAssemblyName(r.ParamAssemblyName);
    p.SetParamClassName(r.ParamClassName);
    p.SetParamType(ResultTypeToText(r.ParamType));
    p.SetSessionID(r.SessionID);
    p.SetUserID(r.UserID);
}

// A non-zero code carries only the session and the message; UserID and
// ResultType stay at their defaults, so no value of an earlier call shows
// through.
template <typename TReply>
TResponseEntity Map(const TReply& reply) {
    TResponseEntity out;
    out.Code = TRequestStatus(reply.Code);
    out.SessionID = reply.SessionID;
    out.Msg = reply.Message_;
    if (reply.Code == rsSucceed) {
        out.UserID = reply.UserID;
        out.ResultType = TextToResultType(reply.ResultType);
    }
    return out;
}

}  // namespace

TResponseEntity TExecuteBLL::PostOnce(const TRequestEntity& request) {
    if (FDataType == dtBinary) {
        RequestEntityEx p;
        FillRequest(p, request);
        // An empty parameter goes out as no bytes at all rather than as a gzip member of an empty
        // text.
        p.SetParamData(request.ParamData.isEmpty() ? QByteArray() : GzipText(request.ParamData));
        const ResponseResultEx reply = GetIAdapterEx(FAddress, FLimits).Call(p);
        // Set as soon as the reply arrives, so a later gunzip failure makes Post return rsError
        // while ExchangeDone still reads true.
        FExchangeDone = true;
        TResponseEntity out = Map(reply);
        // Only a non-empty result is decompressed: GunzipText on zero bytes would throw "data
        // truncated".
        if (reply.Code == rsSucceed && !reply.Result.isEmpty())
            out.Result = GunzipText(reply.Result, FLimits.MaxResultBytes);
        return out;
    }
    RequestEntity p;
    FillRequest(p, request);
    p.SetParamData(request.ParamData);
    const ResponseResult reply = GetIAdapter(FAddress, FLimits).Call(p);
    FExchangeDone = true;
    TResponseEntity out = Map(reply);
    if (reply.Code == rsSucceed)
        out.Result = reply.Result;
    return out;
}

TResponseEntity TExecuteBLL::Post(const TRequestEntity& request) noexcept {
    TResponseEntity out;
    // Cleared first, so a call that fails before any reply does not report the success of an
    // earlier Post.
    FExchangeDone = false;
    try {
        out = PostOnce(request);
    } catch (const std::exception& e) {
        out = TResponseEntity{};
        out.Code = rsError;
        out.Msg = QString::fromUtf8(e.what());
    } catch (...) {
        out = TResponseEntity{};
        out.Code = rsError;
        out.Msg = QStringLiteral("unknown error");
    }
    // Post is noexcept, so a throwing copy here would terminate the program; the assignment is
    // guarded and the response is still returned.
    try {
        FResponse = out;
    } catch (...) {
    }
    return out;
}

TResponseEntity TExecuteBLL::Login(const QString& userName, const QString& password) {
    // Stored before the call, so the name stays set even when the login fails.
    FUserName = userName;
    LoginParam p;
    p.SetPassword(password);
    p.SetUserName(userName);
    try {
        const ResponseResult reply = GetIAdapter(FAddress, FLimits).Login(p);
        FResponse = TResponseEntity{TRequestStatus(reply.Code), reply.SessionID, reply.UserID, reply.Result,
                                    reply.Message_, TextToResultType(reply.ResultType)};
    } catch (const std::exception& e) {
        // Response() reflects the failed login before ELoginError leaves the method.
        FResponse = TResponseEntity{};
        FResponse.Code = rsError;
        FResponse.Msg = QString::fromUtf8(e.what());
        throw ELoginError(e.what());
    }
    return FResponse;
}

}  // namespace stock
