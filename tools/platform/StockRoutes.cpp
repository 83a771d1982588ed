/*
 * Simulates the stock SOAP services on top of StockStore. The two POST routes hand each call to
 * Serve, which parses the envelope with ReadRequest, checks SOAPAction, applies holds, the call
 * delay and any armed Failure, calls the store and wraps its answer in an Envelope; binary calls
 * carry gzip data in base64 both ways. The /__sim/stock routes change the shared StockState, that
 * is the failure, the call time, session expiry, seeds and rows, and read back counters and dumps.
 * Every route holds the same StockState through one shared_ptr; failure and callMs are read and
 * written under its mutex, and the counters are atomics.
 */
#include "StockRoutes.h"

#include "Server.h"

#include <functional>
#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace platform_sim {

namespace {

// Namespaces that a request's envelope, operation and parameter properties must carry, and that
// answers carry in turn.
const char kEnvNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kServiceNs[] = "http://tempuri.org/";
const char kModelNs[] = "http://schemas.datacontract.org/2004/07/Tarsk.WCF.Model";

// A failure to simulate: for the next `count` calls (-1: all) of `method`
// (empty: any, "Login" for the login), once `skip` of them went through.
struct Failure {
    // An empty mode means no failure is armed.
    std::string mode;  // "code", "fault", "http500", "corrupt-gzip", "slow", "overshoot", "no-fail-lists", "no-page",
                       // "text-counts"
    int code = 0;
    long ms = 0;
    std::string method;
    // -1 fails every matching call; 0 means the armed failure is spent.
    long count = -1;
    long skip = 0;
};

struct StockState {
    explicit StockState(std::vector<StockUser> users) : store(std::move(users)) {}
    StockStore store;
    std::mutex mutex;
    Failure failure;
    long callMs = 0;
    // Counters reported by /__sim/stock/stats and kept up to date by ActiveCall.
    std::atomic<long> active{0};
    std::atomic<long> calls{0};
    std::atomic<long> overlaps{0};
    std::atomic<long> maxActive{0};
};

struct SoapRequest {
    std::string operation;
    std::map<std::string, std::string> fields;
    std::string error;
};

// The operation element of the body and the properties of its parameter.
SoapRequest ReadRequest(const std::string& body) {
    SoapRequest out;
    QXmlStreamReader xml(QByteArray::fromStdString(body));
    // depth counts open elements: 1 is the Envelope, 2 the Body, 3 the operation and 5 a property,
    // because the parameter element sits between the operation and its properties.
    int depth = 0;
    int opDepth = -1;
    bool inBody = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // A document type declaration stops parsing at once, before any element is read.
        if (token == QXmlStreamReader::DTD) {
            out.error = "DTD not allowed";
            return out;
        }
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 1 && !(xml.namespaceUri() == QLatin1String(kEnvNs) && xml.name() == QLatin1String("Envelope"))) {
                out.error = "not a SOAP 1.1 envelope";
                return out;
            }
            if (depth == 2)
                inBody = xml.namespaceUri() == QLatin1String(kEnvNs) && xml.name() == QLatin1String("Body");
            // Only the first operation element in the service namespace inside the Body is taken.
            if (depth == 3 && inBody && out.operation.empty() && xml.namespaceUri() == QLatin1String(kServiceNs)) {
                out.operation = xml.name().toString().toStdString();
                opDepth = depth;
            } else if (opDepth > 0 && depth == opDepth + 2 && xml.namespaceUri() == QLatin1String(kModelNs)) {
                const std::string name = xml.name().toString().toStdString();
                // readElementText consumes up to the property's end tag, so no EndElement token
                // arrives for it and depth is lowered here instead; <a:UserName>u</a:UserName>
                // gives fields["UserName"] = "u", and a repeated property keeps its last value.
                out.fields[name] = xml.readElementText(QXmlStreamReader::SkipChildElements).toStdString();
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // A parse error takes precedence over a missing operation.
    if (xml.hasError())
        out.error = xml.errorString().toStdString();
    else if (out.operation.empty())
        out.error = "no operation in the body";
    return out;
}

// A carriage return becomes a character reference, because XML readers turn a literal one into a
// line feed.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#xD;"; break;
        default: out += c;
        }
    }
    return out;
}

// The result text is escaped, so a JSON result travels as plain text inside a:Result.
std::string Envelope(const std::string& operation, const StockAnswer& a, const std::string& resultText) {
    return "<s:Envelope xmlns:s=\"" + std::string(kEnvNs) + "\"><s:Body><" + operation + "Response xmlns=\"" +
           kServiceNs + "\"><" + operation + "Result xmlns:a=\"" + kModelNs +
           "\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><a:Code>" + std::to_string(a.code) +
           "</a:Code><a:Message>" + Escape(a.message) + "</a:Message><a:Result>" + Escape(resultText) +
           "</a:Result><a:ResultType>Entity</a:ResultType><a:SessionID>" + Escape(a.sessionId) +
           "</a:SessionID><a:UserID>" + std::to_string(a.userId) + "</a:UserID></" + operation + "Result></" +
           operation + "Response></s:Body></s:Envelope>";
}

std::string Fault(const std::string& code, const std::string& text) {
    return "<s:Envelope xmlns:s=\"" + std::string(kEnvNs) + "\"><s:Body><s:Fault><faultcode>" + code +
           "</faultcode><faultstring xml:lang=\"zh-CN\">" + Escape(text) + "</faultstring></s:Fault></s:Body></s:Envelope>";
}

bool Gunzip(const std::string& in, std::string* out) {
    z_stream z{};
    // windowBits 31, which is 15 plus 16, makes zlib expect a gzip wrapper.
    if (inflateInit2(&z, 31) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    char buf[16384];
    int rc = Z_OK;
    // Z_OK means more output may follow; a Z_BUF_ERROR with no input left means the stream ended
    // early, and since rc is then not Z_STREAM_END, the result is false.
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out->append(buf, sizeof buf - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

std::string Gzip(const std::string& in) {
    z_stream z{};
    // windowBits 31 writes a gzip wrapper; deflateBound sizes the buffer to the upper bound, so a
    // single Z_FINISH completes and out is then trimmed to total_out.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A result object changed by edit; other results stay as they are.
std::string EditResult(const std::string& result, const std::function<void(nlohmann::ordered_json&)>& edit) {
    // Parsing with exceptions off: text that is not JSON, or JSON that is not an object, comes
    // back unchanged.
    nlohmann::ordered_json object = nlohmann::ordered_json::parse(result, nullptr, false);
    if (object.is_discarded() || !object.is_object())
        return result;
    edit(object);
    return object.dump();
}

// A page answer whose page count is one more than there are pages.
std::string OvershootPageCount(const std::string& result) {
    return EditResult(result, [](nlohmann::ordered_json& page) {
        const auto total = page.find("TotalPage");
        // Only an integer TotalPage is raised, for example 3 becomes 4; pages without one stay as
        // they were.
        if (total != page.end() && total->is_number_integer())
            *total = total->get<long>() + 1;
    });
}

// A block answer that names no failed rows, as a service may send it.
std::string WithoutFailLists(const std::string& result) {
    return EditResult(result, [](nlohmann::ordered_json& answer) {
        answer.erase("DelFailGuid");
        answer.erase("AddFailGuid");
    });
}

// An answer whose integers stand as texts of their digits, as a service
// may send its counts and amounts.
std::string WithTextCounts(const std::string& result) {
    return EditResult(result, [](nlohmann::ordered_json& answer) {
        // Only top-level members change, so {"Total":12} becomes {"Total":"12"}, and nested
        // objects and arrays are left alone.
        for (auto& [key, value] : answer.items())
            if (value.is_number_integer())
                value = std::to_string(value.get<long long>());
    });
}

std::string B64(const std::string& bytes) { return QByteArray::fromStdString(bytes).toBase64().toStdString(); }

// Takes the failure that applies to this call, counting it down.
bool TakeFailure(StockState& s, const std::string& method, Failure* out) {
    std::lock_guard lock(s.mutex);
    Failure& f = s.failure;
    // No failure applies when none is armed, when the count is spent, or when the call is of
    // another method; calls of other methods do not use up the skip.
    if (f.mode.empty() || f.count == 0 || (!f.method.empty() && f.method != method))
        return false;
    // nth=3 gives skip 2: the first two matching calls pass and the third is the first to fail.
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    *out = f;
    // With count 2, the first take leaves 1 and the second leaves 0 and disarms the failure; with
    // -1 it stays armed.
    if (f.count > 0 && --f.count == 0)
        f = Failure{};
    return true;
}

struct ActiveCall {
    explicit ActiveCall(StockState& s) : state(s) {
        const long now = ++state.active;
        ++state.calls;
        // overlaps counts each call that starts while another is still under way.
        if (now > 1)
            ++state.overlaps;
        long seen = state.maxActive.load();
        // compare_exchange_weak reloads seen when it fails, so the loop raises maxActive to now
        // only while now is still larger.
        while (now > seen && !state.maxActive.compare_exchange_weak(seen, now)) {
        }
    }
    ~ActiveCall() { --state.active; }
    StockState& state;
};

void Serve(Server& server, StockState& s, bool binary, const httplib::Request& req, httplib::Response& res) {
    // Counting starts before parsing, so malformed calls and held calls count as active too.
    ActiveCall active(s);
    const std::string action = req.get_header_value("SOAPAction");
    const SoapRequest soap = ReadRequest(req.body);
    if (!soap.error.empty()) {
        res.status = 400;
        res.set_content(Fault("s:Client", soap.error), "text/xml; charset=utf-8");
        return;
    }
    const std::string contract = binary ? "IAdapterEx" : "IAdapter";
    // SOAPAction must be the quoted service namespace followed by the contract, a slash and the
    // operation; text mode accepts Login and Call, binary mode only Call.
    if (action != "\"" + std::string(kServiceNs) + contract + "/" + soap.operation + "\"" ||
        (soap.operation != "Call" && (binary || soap.operation != "Login"))) {
        res.status = 500;
        res.set_content(Fault("a:ActionNotSupported", "The action " + action + " is not supported"),
                        "text/xml; charset=utf-8");
        return;
    }
    auto field = [&soap](const char* name) {
        const auto it = soap.fields.find(name);
        return it == soap.fields.end() ? std::string() : it->second;
    };
    // Holds name a call by "Login" for a login and by FunMethodName otherwise.
    const std::string method = soap.operation == "Login" ? "Login" : field("FunMethodName");
    // The hold comes before the delay and the failure, so a call that is not let through returns
    // with the answer Pass left and never reaches the store.
    if (!server.Held().Pass(method, res))
        return;

    long callMs = 0;
    {
        std::lock_guard lock(s.mutex);
        callMs = s.callMs;
    }
    // The delay is capped at kMaxStallMs; a stop during the wait returns with no answer set.
    if (callMs > 0 && !server.SleepUnlessStopped(std::chrono::milliseconds(std::min(callMs, kMaxStallMs))))
        return;
    Failure failure;
    // A failure is taken only after the hold and the delay, so a held call uses it up when it
    // resumes, not when it arrives.
    const bool failing = TakeFailure(s, method, &failure);
    if (failing && failure.mode == "slow" &&
        !server.SleepUnlessStopped(std::chrono::milliseconds(std::min(failure.ms, kMaxStallMs))))
        return;
    if (failing && failure.mode == "fault") {
        res.status = 500;
        res.set_content(Fault("s:Server", "模拟的服务错误"), "text/xml; charset=utf-8");
        return;
    }
    if (failing && failure.mode == "http500") {
        res.status = 500;
        res.set_content("internal error\n", "text/plain");
        return;
    }

    StockAnswer answer;
    if (soap.operation == "Login") {
        answer = s.store.Login(field("UserName"), field("Password"));
    } else {
        std::string param = field("ParamData");
        bool ok = true;
        if (binary) {
            // Empty ParamData is accepted as an empty parameter; anything else must decode from
            // base64 to a complete gzip stream.
            const QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(param));
            param.clear();
            ok = raw.isEmpty() || Gunzip(raw.toStdString(), &param);
        }
        if (!ok) {
            res.status = 500;
            res.set_content(Fault("s:Client", "ParamData is not gzip"), "text/xml; charset=utf-8");
            return;
        }
        // The assembly names and the parameter type must match exactly; otherwise the answer is
        // code 1 with a fixed message and the store is never called.
        if (field("FunAssemblyName") != "Tarsk.BLL.dll" || field("ParamAssemblyName") != "Tarsk.Model.dll" ||
            field("ParamType") != "Entity") {
            answer.code = 1;
            answer.message = "程序集或参数类型错误";
        } else if (!(failing && failure.mode == "code")) {
            // A call answered with another code is one the service refused:
            // the store never sees it.
            answer = s.store.Call(field("SessionID"), std::atoi(field("UserID").c_str()), field("FunClassName"),
                                  method, field("ParamClassName"), param, binary);
        }
    }
    // The result edits apply only to a successful answer, so a store error passes through
    // untouched.
    if (failing && failure.mode == "overshoot" && answer.code == 0)
        answer.result = OvershootPageCount(answer.result);
    if (failing && failure.mode == "no-fail-lists" && answer.code == 0)
        answer.result = WithoutFailLists(answer.result);
    if (failing && failure.mode == "text-counts" && answer.code == 0)
        answer.result = WithTextCounts(answer.result);
    if (failing && failure.mode == "no-page" && answer.code == 0)
        answer.result.clear();  // code 0 with an empty Result
    // For a login, the store's Login still runs under this mode; only its code and message are
    // replaced.
    if (failing && failure.mode == "code") {
        answer.code = failure.code;
        answer.message = "模拟的返回码 " + std::to_string(failure.code);
    }
    // A failing call carries no Result, except a login, which always carries whatever the store
    // gave.
    std::string result = answer.code == 0 || soap.operation == "Login" ? answer.result : std::string();
    // Binary results are gzipped and then base64-encoded; an empty result stays empty, and
    // corrupt-gzip sends a fixed body that is not a valid gzip stream.
    if (binary)
        result = failing && failure.mode == "corrupt-gzip" ? B64("\x1f\x8b\x08\x00 not gzip")
                 : result.empty()                          ? std::string()
                                                           : B64(Gzip(result));
    res.set_content(Envelope(soap.operation, answer, result), "text/xml; charset=utf-8");
}

// Gives fallback when the parameter is missing or not a whole decimal number.
long NumberParam(const httplib::Request& req, const char* key, long fallback) {
    DecimalParam(req, key, &fallback);
    return fallback;
}

}  // namespace

// Only the first two colons split the value, so "7:ann:a:b" gives id 7, name "ann" and password
// "a:b"; an empty password is accepted.
bool ParseStockUser(const std::string& text, StockUser* user) {
    const auto a = text.find(':');
    const auto b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos)
        return false;
    char* end = nullptr;
    const std::string id = text.substr(0, a);
    user->id = int(std::strtol(id.c_str(), &end, 10));
    user->name = text.substr(a + 1, b - a - 1);
    user->password = text.substr(b + 1);
    // The id must be all digits, possibly signed, and the name must not be empty; *user is partly
    // filled even when this is false.
    return !id.empty() && !*end && !user->name.empty();
}

void AddStockRoutes(Server& server, const StockServiceOptions& options) {
    // Without --stock-user the store gets one default user.
    std::vector<StockUser> users = options.users;
    if (users.empty())
        users.push_back({10001, "测试用户", "secret"});
    auto state = std::make_shared<StockState>(std::move(users));
    state->callMs = options.callMs;
    // Seeds from the command line start at version 0 with no quotas and no codes.
    for (const auto& [user, rows] : options.seeds)
        state->store.Seed(user, rows, 0, {}, {});

    server.Route(Server::Method::Post, "/KezApi/Adapter.svc",
                 [&server, state](const httplib::Request& req, httplib::Response& res) {
                     Serve(server, *state, false, req, res);
                 });
    server.Route(Server::Method::Post, "/KezApi/AdapterEx.svc",
                 [&server, state](const httplib::Request& req, httplib::Response& res) {
                     Serve(server, *state, true, req, res);
                 });

    // fail=code|fault|http500|corrupt-gzip|slow|overshoot|no-fail-lists|no-page|text-counts|none, code=N, ms=N, method=NAME,
    // count=N, nth=N, call-ms=N, expire=1, changes=incremental|full
    server.Route(Server::Method::Get, "/__sim/stock",
                 [state](const httplib::Request& req, httplib::Response& res) {
        // The whole handler runs under the mutex, so Serve never reads a half-written failure or
        // call time.
        std::lock_guard lock(state->mutex);
        if (req.has_param("fail")) {
            Failure f;
            // "none" disarms the failure; any other word is stored as given, and a word that Serve
            // does not know only counts calls down.
            f.mode = req.get_param_value("fail") == "none" ? std::string() : req.get_param_value("fail");
            f.code = int(NumberParam(req, "code", 1));
            f.ms = NumberParam(req, "ms", 0);
            f.method = req.get_param_value("method");
            f.count = NumberParam(req, "count", -1);
            // nth defaults to 1, meaning no skip; 0 or a negative value also gives no skip.
            f.skip = std::max(0L, NumberParam(req, "nth", 1) - 1);
            state->failure = f;
        }
        // Without call-ms the current call time stays as it is.
        state->callMs = NumberParam(req, "call-ms", state->callMs);
        if (req.has_param("expire"))
            state->store.ExpireSessions();
        if (req.has_param("changes"))
            state->store.SetIncremental(req.get_param_value("changes") == "incremental");
        // The reply echoes the failure mode and call time now in force, so a bare GET reads them
        // back.
        res.set_content("fail " + (state->failure.mode.empty() ? std::string("none") : state->failure.mode) +
                            " call-ms " + std::to_string(state->callMs) + "\n",
                        "text/plain");
    });
    // The counters are atomics and are read without the mutex, so the four numbers may come from
    // slightly different moments.
    server.Route(Server::Method::Get, "/__sim/stock/stats", [state](const httplib::Request&, httplib::Response& res) {
        res.set_content("calls " + std::to_string(state->calls) + " overlaps " + std::to_string(state->overlaps) +
                            " max-active " + std::to_string(state->maxActive) + " active " +
                            std::to_string(state->active) + "\n",
                        "text/plain");
    });
    // user=ID&rows=N&version=V&quota1001=N&quota1002=N&quota1006=N&codes=A,B
    server.Route(Server::Method::Get, "/__sim/stock/seed", [state](const httplib::Request& req, httplib::Response& res) {
        std::map<int, int> quotas;
        // A quota is passed only when it is given and zero or more; -1 marks it as absent.
        for (int type : {1001, 1002, 1006}) {
            const long q = NumberParam(req, ("quota" + std::to_string(type)).c_str(), -1);
            if (q >= 0)
                quotas[type] = int(q);
        }
        std::vector<std::string> codes;
        const std::string list = req.get_param_value("codes");
        // Codes are split on commas and empty items are dropped, so "A,,B," gives A and B.
        for (std::size_t from = 0; from < list.size();) {
            const auto comma = list.find(',', from);
            const std::string c = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            if (!c.empty())
                codes.push_back(c);
            from = comma == std::string::npos ? list.size() : comma + 1;
        }
        // user falls back to 0 and rows to -1 when absent; a false result from Seed is answered
        // with 404.
        const bool ok = state->store.Seed(int(NumberParam(req, "user", 0)), int(NumberParam(req, "rows", -1)),
                                          int(NumberParam(req, "version", 0)), quotas, codes);
        res.status = ok ? 200 : 404;
        res.set_content(ok ? "seeded\n" : "no such user\n", "text/plain");
    });
    // user=ID[&version=V], body: a JSON array of rows as a block carries them
    server.Route(Server::Method::Post, "/__sim/stock/rows", [state](const httplib::Request& req, httplib::Response& res) {
        // Parsed with exceptions off: a body that is not JSON gives a discarded value, which is
        // still handed to Load.
        const nlohmann::json rows = nlohmann::json::parse(req.body, nullptr, false);
        const bool ok = state->store.Load(int(NumberParam(req, "user", 0)), rows, int(NumberParam(req, "version", 0)));
        res.status = ok ? 200 : 400;
        res.set_content(ok ? "loaded\n" : "not loaded\n", "text/plain");
    });
    server.Route(Server::Method::Get, "/__sim/stock/dump", [state](const httplib::Request& req, httplib::Response& res) {
        // The user falls back to 0 when the parameter is missing or not a number.
        res.set_content(state->store.Dump(int(NumberParam(req, "user", 0))), "application/json");
    });
}

}  // namespace platform_sim
