/*
 * Drives TExecuteBLL against a FakeSoapServer that records each request and replays a chosen
 * reply. The tests fix the SOAP requests for text calls, binary calls and login, checking path,
 * SOAPAction, content type and body byte for byte. They check that replies written with other
 * prefixes, namespaces, encodings, chunking or XML constructs read the same. They also map reply
 * codes, faults, HTTP errors and size or time limits to TRequestStatus values and messages. Binary
 * parameters are checked against the system gzip tool, and the gzip helpers are tested on their
 * own at the end.
 */
#include "stock/remote/uExeBLL.h"
#include "stock/remote/uGzip.h"

#include "../FakeSoapServer.h"
#include "platform/Ansi.h"

#include <QProcess>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <thread>

using namespace stock;
using stocktest::FakeSoapServer;
using stocktest::WcfFields;
using stocktest::WcfReply;

namespace {

// The parameter text contains <, & and >, so their escaping shows in the envelope. No assembly
// names are set, so the defaults must be filled in when the request is posted.
TRequestEntity SampleRequest() {
    TRequestEntity r;
    r.SessionID = QStringLiteral("S-1");
    r.UserID = 10001;
    r.ParamClassName = QStringLiteral("Tarsk.Model.StockIC.StockICInsideSearchParm");
    r.ParamData = QStringLiteral("{\"ParentUser\":1,\"Note\":\"型号<&>\"}");
    r.ParamType = rtEntity;
    r.FunClassName = QStringLiteral("Tarsk.BLL.Stock.StockICInSideBLL");
    r.FunMethodName = QStringLiteral("BlockUpdateDate");
    return r;
}

// The text the stock gunzip makes of the bytes.
QByteArray SystemGunzip(const QByteArray& gz) {
    // Runs the system gzip with -dc and waits up to 10 s. If gzip cannot be started, the output is
    // empty and the caller's comparison fails.
    QProcess p;
    p.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
    p.waitForStarted();
    p.write(gz);
    p.closeWriteChannel();
    p.waitForFinished(10000);
    return p.readAllStandardOutput();
}

// Every expected request starts with this XML declaration and the opening Envelope and Body tags.
const char kEnvelopeHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>";
// These namespace declarations sit on the parameter element of both the Call and the Login
// envelope.
const char kParamNs[] =
    " xmlns:a=\"http://schemas.datacontract.org/2004/07/Tarsk.WCF.Model\""
    " xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"";

// Builds the exact body expected for SampleRequest, with the default assembly names and the
// properties in alphabetical order. Only ParamData varies, so the binary body can be checked by
// inserting its own base64 text. The trailing newline is part of the expected bytes.
QByteArray CallEnvelope(const QByteArray& paramData) {
    return QByteArray(kEnvelopeHead) + "<Call xmlns=\"http://tempuri.org/\"><requestParam" + kParamNs + ">" +
           "<a:FunAssemblyName>Tarsk.BLL.dll</a:FunAssemblyName>"
           "<a:FunClassName>Tarsk.BLL.Stock.StockICInSideBLL</a:FunClassName>"
           "<a:FunMethodName>BlockUpdateDate</a:FunMethodName>"
           "<a:ParamAssemblyName>Tarsk.Model.dll</a:ParamAssemblyName>"
           "<a:ParamClassName>Tarsk.Model.StockIC.StockICInsideSearchParm</a:ParamClassName>"
           "<a:ParamData>" + paramData + "</a:ParamData>"
           "<a:ParamType>Entity</a:ParamType>"
           "<a:SessionID>S-1</a:SessionID>"
           "<a:UserID>10001</a:UserID>"
           "</requestParam></Call></s:Body></s:Envelope>\n";
}

// Each test gets a fresh server. Client returns a TExecuteBLL aimed at that server's address in
// the requested mode.
class ExeBLLTest : public ::testing::Test {
protected:
    TExecuteBLL Client(TDataType type = dtString) {
        TExecuteBLL bll;
        bll.SetAddress(server.Address());
        bll.SetDataType(type);
        return bll;
    }
    FakeSoapServer server;
};

// The three posts are made in this order, and Seen keeps them in the same order, so seen[0], [1]
// and [2] are the text call, the binary call and the login. The binary call's outcome is not
// checked, because only the request it sent matters here.
TEST_F(ExeBLLTest, GoldenEnvelopes) {
    server.AnswerWith(WcfReply("Call", WcfFields(0, "", "ok", "S-1", 10001)));
    TExecuteBLL text = Client(dtString);
    ASSERT_EQ(text.Post(SampleRequest()).Code, rsSucceed);
    TExecuteBLL binary = Client(dtBinary);
    binary.Post(SampleRequest());
    server.AnswerWith(WcfReply("Login", WcfFields(0, "", "{\"Code\":\"0\"}", "S-9", 10001)));
    TExecuteBLL login = Client();
    // The Chinese user name and the markup characters in the password show how each field is
    // escaped.
    login.Login(QStringLiteral("测试用户"), QStringLiteral("p<w>&d"));

    const auto seen = server.Seen();
    ASSERT_EQ(seen.size(), 3);
    struct Case {
        const char* name;
        std::string path;
        std::string action;
    } cases[] = {
        {"text call", "/KezApi/Adapter.svc", "\"http://tempuri.org/IAdapter/Call\""},
        {"binary call", "/KezApi/AdapterEx.svc", "\"http://tempuri.org/IAdapterEx/Call\""},
        {"login", "/KezApi/Adapter.svc", "\"http://tempuri.org/IAdapter/Login\""},
    };
    // Binary calls must go to AdapterEx.svc with the IAdapterEx action, while text calls and login
    // use Adapter.svc. The SOAPAction value keeps its surrounding quotes.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(seen[i].Path, cases[i].path);
        EXPECT_EQ(seen[i].SoapAction, cases[i].action);
        EXPECT_EQ(seen[i].ContentType, "text/xml; charset=utf-8");
    }
    // Inside ParamData, quotes and the characters < & > become entity references, while Chinese
    // text is sent as raw UTF-8.
    EXPECT_EQ(seen[0].Body, CallEnvelope("{&quot;ParentUser&quot;:1,&quot;Note&quot;:&quot;型号&lt;&amp;&gt;&quot;}"))
        << seen[0].Body.toStdString();

    // The binary parameter: base64 of one gzip member without file name or comment.
    const QByteArray body = seen[1].Body;
    // from points just past the opening tag and to at the closing tag, so mid gives the base64
    // text alone.
    const qsizetype from = body.indexOf("<a:ParamData>") + qsizetype(qstrlen("<a:ParamData>"));
    const qsizetype to = body.indexOf("</a:ParamData>");
    const QByteArray b64 = body.mid(from, to - from);
    EXPECT_EQ(body, CallEnvelope(b64));
    const QByteArray gz = QByteArray::fromBase64(b64);
    // A gzip member is at least 18 bytes, a 10-byte header plus an 8-byte trailer. Header bytes 1f
    // 8b, then method 08 (deflate) and flags 00, mean no file name, comment or extra field.
    ASSERT_GE(gz.size(), 18);
    EXPECT_EQ(gz.left(4), QByteArray("\x1f\x8b\x08\x00", 4));
    // The system tool's output must equal the UTF-8 bytes of the original parameter text.
    EXPECT_EQ(SystemGunzip(gz), SampleRequest().ParamData.toUtf8());

    // In the login body, Password comes before UserName, and the password's < > & are escaped.
    EXPECT_EQ(seen[2].Body, QByteArray(kEnvelopeHead) + "<Login xmlns=\"http://tempuri.org/\"><loginParam" +
                                kParamNs +
                                "><a:Password>p&lt;w&gt;&amp;d</a:Password><a:UserName>测试用户</a:UserName>"
                                "</loginParam></Login></s:Body></s:Envelope>\n");
}

// In binary mode an empty parameter is sent as an empty element, not as a gzip of nothing. An
// explicit ParamAssemblyName is kept, while the empty FunAssemblyName gets the default.
TEST_F(ExeBLLTest, EmptyAssemblyNamesAndEmptyBinaryParameter) {
    server.AnswerWith(WcfReply("Call", WcfFields(0, "", "", "S", 1)));
    TRequestEntity r = SampleRequest();
    r.ParamData.clear();
    r.ParamAssemblyName = QStringLiteral("Other.Model.dll");
    Client(dtBinary).Post(r);
    const QByteArray body = server.Seen().at(0).Body;
    EXPECT_TRUE(body.contains("<a:ParamData></a:ParamData>")) << body.toStdString();
    EXPECT_TRUE(body.contains("<a:ParamAssemblyName>Other.Model.dll</a:ParamAssemblyName>"));
    EXPECT_TRUE(body.contains("<a:FunAssemblyName>Tarsk.BLL.dll</a:FunAssemblyName>"));

    // SetRequest fills in the default assembly names at once, before any post. A new client uses
    // dtString and has no address.
    TExecuteBLL bll;
    bll.SetRequest(TRequestEntity{});
    EXPECT_EQ(bll.Request().FunAssemblyName, QLatin1String("Tarsk.BLL.dll"));
    EXPECT_EQ(bll.Request().ParamAssemblyName, QLatin1String("Tarsk.Model.dll"));
    EXPECT_EQ(TExecuteBLL().DataType(), dtString);
    EXPECT_TRUE(TExecuteBLL().Address().isEmpty());
}

// Other servers write the same reply in other ways.
TEST_F(ExeBLLTest, RepliesWrittenDifferentlyReadTheSame) {
    // The local ANSI bytes of the message, which the GBK and gb2312 cases declare as the reply's
    // encoding.
    const QByteArray gbkMsg = platform::ToAnsi(QStringLiteral("成功"));
    // The chunked field chooses chunked transfer, and msg is the expected Message. These cases
    // also expect that a Code in a foreign namespace, with value 9, is ignored in favour of the
    // model Code 0, and that the UserID text " 7" reads as 7.
    struct Case {
        const char* name;
        QByteArray body;
        std::string contentType;
        bool chunked;
        QString msg;
    } cases[] = {
        {"platform prefixes, chunked", WcfReply("Call", WcfFields(0, "ok", "R&amp;1", "S", 7)), "text/xml; charset=utf-8",
         true, QStringLiteral("ok")},
        {"other prefixes, declaration, whitespace, comments, header",
         "<?xml version='1.0' encoding='utf-8'?>\n<!-- reply -->\n<soapenv:Envelope "
         "xmlns:soapenv='http://schemas.xmlsoap.org/soap/envelope/' xmlns:t='http://tempuri.org/'>\n"
         "  <soapenv:Header><t:Trace>x</t:Trace></soapenv:Header>\n  <soapenv:Body>\n"
         "    <t:CallResponse>\n      <t:CallResult xmlns:m='http://schemas.datacontract.org/2004/07/Tarsk.WCF.Model'>\n"
         "        <m:UserID> 7 </m:UserID>\n        <m:SessionID>S</m:SessionID>\n"
         "        <m:Code>0</m:Code>\n        <other:Code xmlns:other='urn:x'>9</other:Code>\n"
         "        <m:Message>ok</m:Message>\n        <m:Result><![CDATA[R&1]]></m:Result>\n"
         "        <m:ResultType>Entity</m:ResultType>\n      </t:CallResult>\n    </t:CallResponse>\n"
         "  </soapenv:Body>\n</soapenv:Envelope>\n",
         "text/xml", false, QStringLiteral("ok")},
        {"default namespaces everywhere",
         "<Envelope xmlns='http://schemas.xmlsoap.org/soap/envelope/'><Body><CallResponse xmlns='http://tempuri.org/'>"
         "<CallResult><Code xmlns='http://schemas.datacontract.org/2004/07/Tarsk.WCF.Model'>0</Code>"
         "<Message xmlns='http://schemas.datacontract.org/2004/07/Tarsk.WCF.Model' "
         "xmlns:i='http://www.w3.org/2001/XMLSchema-instance' i:nil='true'/>"
         "<Result xmlns='http://schemas.datacontract.org/2004/07/Tarsk.WCF.Model'>R&amp;1</Result>"
         "<SessionID xmlns='http://schemas.datacontract.org/2004/07/Tarsk.WCF.Model'>S</SessionID>"
         "<UserID xmlns='http://schemas.datacontract.org/2004/07/Tarsk.WCF.Model'>7</UserID>"
         "</CallResult></CallResponse></Body></Envelope>",
         "text/xml;charset=UTF-8", true, QString()},
        {"charset of the header, no declaration",
         WcfReply("Call", WcfFields(0, gbkMsg, "R&amp;1", "S", 7)), "text/xml; charset=\"GBK\"", false,
         QStringLiteral("成功")},
        {"declared gb2312",
         "<?xml version=\"1.0\" encoding=\"gb2312\"?>" + WcfReply("Call", WcfFields(0, gbkMsg, "R&amp;1", "S", 7)),
         "text/xml", false, QStringLiteral("成功")},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + WcfReply("Call", WcfFields(0, "ok", "R&amp;1", "S", 7)),
         "text/xml", false, QStringLiteral("ok")},
        {"comments, processing instructions, references and CDATA pieces inside the text",
         WcfReply("Call", WcfFields(0, "o<!-- note -->k", "R<!-- a -->&#38;<?pi x?><![CDATA[1]]>", "S", 7)),
         "text/xml", false, QStringLiteral("ok")},
        {"character references and a nil property beside others",
         WcfReply("Call", "<a:Code>0</a:Code><a:Message i:nil=\"true\"/><a:Result>&#x52;&amp;&#49;</a:Result>"
                          "<a:SessionID>S</a:SessionID><a:UserID>7</a:UserID>"),
         "text/xml", false, QString()},
    };
    // Chunked replies are sent in 7-byte pieces, so tags and multi-byte characters are split
    // across chunks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Answer([&c](const httplib::Request&, httplib::Response& res) {
            if (!c.chunked) {
                res.set_content(c.body.toStdString(), c.contentType);
                return;
            }
            const std::string body = c.body.toStdString();
            res.set_chunked_content_provider(c.contentType, [body](size_t, httplib::DataSink& sink) {
                for (size_t i = 0; i < body.size(); i += 7)
                    sink.write(body.data() + i, std::min<size_t>(7, body.size() - i));
                sink.done();
                return true;
            });
        });
        // Every case must yield the same Result, R&1, once references, CDATA sections, comments
        // and processing instructions are resolved. Msg is empty where Message is nil.
        const TResponseEntity r = Client().Post(SampleRequest());
        EXPECT_EQ(r.Code, rsSucceed) << r.Msg.toStdString();
        EXPECT_EQ(r.Result, QStringLiteral("R&1"));
        EXPECT_EQ(r.SessionID, QStringLiteral("S"));
        EXPECT_EQ(r.UserID, 7);
        EXPECT_EQ(r.Msg, c.msg);
    }
}

// Each case gives a reply and the expected status, Result, message prefix and SessionID. gz is a
// small valid member. bomb compresses 300000 characters into little space but expands past the
// 200000-byte result limit set below.
TEST_F(ExeBLLTest, ResponseMapping) {
    const QByteArray gz = GzipText(QStringLiteral("{\"a\":\"库存\"}"));
    const QByteArray bomb = GzipText(QString(300000, QLatin1Char('x')));
    const QByteArray fault =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
        "<faultcode>s:Client</faultcode><faultstring xml:lang=\"zh-CN\">参数错误</faultstring>"
        "<detail><x>1</x></detail></s:Fault></s:Body></s:Envelope>";
    struct Case {
        const char* name;
        TDataType mode;
        FakeSoapServer::TAnswer answer;
        TRequestStatus code;
        QString result;
        QString msgStart;
        QString session;
    };
    // Builds an answer with the given HTTP status, body and content type.
    auto reply = [](int status, QByteArray body, std::string type = "text/xml; charset=utf-8") {
        return [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body.toStdString(), type);
        };
    };
    // Expected mapping: code 0 is rsSucceed, 1 rsError, 2 rsWarnEx, 3 rsAccessDeniedEx, 4
    // rsLoginEx and 5 rsCallDenied. A non-zero code gives an empty Result even though the reply
    // carried one, and the reply's SessionID is still passed through. A DOCTYPE is rejected rather
    // than having its entity expanded.
    const Case cases[] = {
        {"code 0 text", dtString, reply(200, WcfReply("Call", WcfFields(0, "m", "{}", "S", 5, "list"))), rsSucceed,
         "{}", "m", "S"},
        {"code 0 binary", dtBinary, reply(200, WcfReply("Call", WcfFields(0, "m", gz.toBase64(), "S", 5))), rsSucceed,
         QStringLiteral("{\"a\":\"库存\"}"), "m", "S"},
        {"code 0 binary, zero bytes", dtBinary, reply(200, WcfReply("Call", WcfFields(0, "m", "", "S", 5))),
         rsSucceed, "", "m", "S"},
        {"code 2", dtString, reply(200, WcfReply("Call", WcfFields(2, "warn", "{}", "S2", 5))), rsWarnEx, "", "warn",
         "S2"},
        {"code 3", dtBinary, reply(200, WcfReply("Call", WcfFields(3, "denied", gz.toBase64(), "", 5))),
         rsAccessDeniedEx, "", "denied", ""},
        {"code 4", dtString, reply(200, WcfReply("Call", WcfFields(4, "login", "{}", "S", 5))), rsLoginEx, "",
         "login", "S"},
        {"code 5", dtString, reply(200, WcfReply("Call", WcfFields(5, "denied call", "{}", "S", 5))), rsCallDenied,
         "", "denied call", "S"},
        {"code 1 from the server", dtString, reply(200, WcfReply("Call", WcfFields(1, "boom", "{}", "S", 5))),
         rsError, "", "boom", "S"},
        {"SOAP fault with 500", dtString, reply(500, fault), rsError, "", QStringLiteral("参数错误"), ""},
        {"SOAP fault in a default namespace", dtString,
         reply(500,
               "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body><Fault>"
               "<faultcode xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">s:Server</faultcode>"
               "<faultstring>服务忙</faultstring></Fault></Body></Envelope>"),
         rsError, "", QStringLiteral("服务忙"), ""},
        {"HTTP error", dtString, reply(503, "busy", "text/plain"), rsError, "", "HTTP error 503", ""},
        {"not XML", dtString, reply(200, "<html>oops"), rsError, "", "SOAP reply:", ""},
        {"no result element", dtString,
         reply(200, "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>"),
         rsError, "", "SOAP reply: no CallResult", ""},
        {"document type declaration", dtString,
         reply(200, "<!DOCTYPE x [<!ENTITY e \"boom\">]>" + WcfReply("Call", WcfFields(0, "&e;", "{}", "S", 5))),
         rsError, "", "SOAP reply: document type", ""},
        {"markup inside Result", dtString, reply(200, WcfReply("Call", WcfFields(0, "m", "<b>{}</b>", "S", 5))),
         rsError, "", "SOAP reply: markup inside Result of CallResult", ""},
        {"markup after text inside Result", dtString,
         reply(200, WcfReply("Call", WcfFields(0, "m", "{}<a:Result>{}</a:Result>", "S", 5))), rsError, "",
         "SOAP reply: markup inside Result of CallResult", ""},
        {"an empty element inside Result, binary", dtBinary,
         reply(200, WcfReply("Call", WcfFields(0, "m", gz.toBase64() + "<br/>", "S", 5))), rsError, "",
         "SOAP reply: markup inside Result of CallResult", ""},
        {"markup inside Message", dtString, reply(200, WcfReply("Call", WcfFields(0, "<i>m</i>", "{}", "S", 5))),
         rsError, "", "SOAP reply: markup inside Message of CallResult", ""},
        {"Code not a number", dtString, reply(200, WcfReply("Call", "<a:Code>zero</a:Code>")), rsError, "",
         "SOAP reply: Code", ""},
        {"corrupt gzip", dtBinary,
         reply(200, WcfReply("Call", WcfFields(0, "m", QByteArray("\x1f\x8b\x08\x00garbage!!").toBase64(), "S", 5))),
         rsError, "", "gzip:", ""},
        {"truncated gzip", dtBinary, reply(200, WcfReply("Call", WcfFields(0, "m", gz.left(12).toBase64(), "S", 5))),
         rsError, "", "gzip: data truncated", ""},
        {"decompressed body too large", dtBinary,
         reply(200, WcfReply("Call", WcfFields(0, "m", bomb.toBase64(), "S", 5))), rsError, "",
         "gzip: decompressed result larger than", ""},
        {"reply body too large", dtString,
         reply(200, WcfReply("Call", WcfFields(0, "m", QByteArray(300000, 'x'), "S", 5))), rsError, "",
         "response body larger than", ""},
        {"time-out", dtString,
         [](const httplib::Request&, httplib::Response& res) {
             // Sleeping 1.5 s outruns the 1000 ms total time-out. The message for this case is
             // only required to be non-empty.
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
             res.set_content("late", "text/plain");
         },
         rsError, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.Answer(c.answer);
        TExecuteBLL bll = Client(c.mode);
        // Tight limits let the 300000-byte cases exceed both MaxReplyBytes and MaxResultBytes, and
        // let the late reply exceed the time-out.
        TSoapLimits limits;
        limits.TotalTimeoutMs = 1000;
        limits.MaxReplyBytes = 200000;
        limits.MaxResultBytes = 200000;
        bll.SetLimits(limits);
        const TResponseEntity r = bll.Post(SampleRequest());
        EXPECT_EQ(r.Code, c.code);
        EXPECT_EQ(r.Result, c.result);
        EXPECT_TRUE(r.Msg.startsWith(c.msgStart)) << r.Msg.toStdString();
        EXPECT_EQ(r.SessionID, c.session);
        // On every failure, UserID is 0 and ResultType is rtEntity, whatever the reply held.
        if (c.code != rsSucceed) {
            EXPECT_EQ(r.UserID, 0);
            EXPECT_EQ(r.ResultType, rtEntity);
        }
        // An empty prefix matches any message, so a non-empty message is checked separately.
        if (c.code == rsError && c.msgStart.isEmpty()) {
            EXPECT_FALSE(r.Msg.isEmpty());
        }
    }
}

// A login with a non-zero code still returns every reply field, including the raw Result and
// rtConditionResult from the lower-case type text. It keeps the client's earlier SessionID but
// records the user name. ELoginError is thrown only for the failed HTTP exchange, after which
// Response() holds rsError and the HTTP message.
TEST_F(ExeBLLTest, LoginKeepsEveryFieldAndRaisesOnlyWhenTheExchangeFails) {
    server.AnswerWith(WcfReply("Login", WcfFields(4, "bad user", "{\"Code\":\"1\"}", "S-4", 0, "conditionresult")));
    TExecuteBLL bll = Client();
    bll.SetSessionID(QStringLiteral("old"));
    const TResponseEntity r = bll.Login(QStringLiteral("u"), QStringLiteral("pw"));
    EXPECT_EQ(r.Code, rsLoginEx);
    EXPECT_EQ(r.Result, QStringLiteral("{\"Code\":\"1\"}"));
    EXPECT_EQ(r.Msg, QStringLiteral("bad user"));
    EXPECT_EQ(r.SessionID, QStringLiteral("S-4"));
    EXPECT_EQ(r.ResultType, rtConditionResult);
    EXPECT_EQ(bll.SessionID(), QStringLiteral("old"));
    EXPECT_EQ(bll.UserName(), QStringLiteral("u"));

    server.AnswerWith("nope", "text/plain", 404);
    EXPECT_THROW(bll.Login(QStringLiteral("u"), QStringLiteral("pw")), ELoginError);
    EXPECT_EQ(bll.Response().Code, rsError);
    EXPECT_EQ(bll.Response().Msg, QStringLiteral("HTTP error 404"));
}

// rtConditionResult is written as Entity. Reading is case-insensitive for list and
// ConditionResult. Empty or unknown texts, including lists, fall back to rtEntity.
TEST(ResultTypeText, BothDirections) {
    EXPECT_EQ(ResultTypeToText(rtList), QStringLiteral("list"));
    EXPECT_EQ(ResultTypeToText(rtEntity), QStringLiteral("Entity"));
    EXPECT_EQ(ResultTypeToText(rtConditionResult), QStringLiteral("Entity"));
    struct Case {
        const char* text;
        TResultType type;
    } cases[] = {{"list", rtList},           {"LIST", rtList},      {"ConditionResult", rtConditionResult},
                 {"Entity", rtEntity},       {"", rtEntity},        {"lists", rtEntity}};
    for (const Case& c : cases)
        EXPECT_EQ(TextToResultType(QString::fromLatin1(c.text)), c.type) << c.text;
}

// GunzipText joins the output of members placed back to back. It throws EGzipError when the output
// would exceed the given limit, as with 2000 characters against 1000, or when the input is not
// gzip.
TEST(Gzip, RoundTripAndSeveralMembers) {
    const QString text = QStringLiteral("{\"PModel\":\"型号\"}");
    EXPECT_EQ(GunzipText(GzipText(text), 1000), text);
    EXPECT_EQ(GunzipText(GzipText(QStringLiteral("ab")) + GzipText(QStringLiteral("cd")), 1000), QStringLiteral("abcd"));
    EXPECT_THROW(GunzipText(GzipText(QString(2000, QLatin1Char('x'))), 1000), EGzipError);
    EXPECT_THROW(GunzipText(QByteArray("not gzip"), 1000), EGzipError);
}

}  // namespace
