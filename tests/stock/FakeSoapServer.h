/*
 * Runs an HTTP server on a loopback port, on its own thread, for as long as the object lives. It
 * answers each POST with the handler the test last set, and records the path, SOAPAction,
 * Content-Type and body of each request. The constructor binds and waits until the server runs, so
 * Port and Address can be used as soon as it returns; the destructor stops the server and joins
 * its thread. A mutex guards the handler and the record, because requests arrive on the server's
 * threads while the test calls Seen or changes the answer. WcfReply and WcfFields build the
 * envelope and result properties that such replies carry.
 */
#pragma once
// A SOAP peer inside the test, for replies written unlike platform-sim's:
// each test sets how it answers; the requests it got are kept.
#include <httplib.h>

#include <QByteArray>
#include <QList>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace stocktest {

struct TSeenRequest {
    std::string Path;
    std::string SoapAction;
    std::string ContentType;
    QByteArray Body;
};

class FakeSoapServer {
public:
    using TAnswer = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeSoapServer() {
        FServer.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler is copied under the lock and called outside it, so a slow answer does
            // not block Answer or Seen; a request already running keeps the handler it copied even
            // if the test swaps it.
            TAnswer answer;
            {
                std::lock_guard lock(FLock);
                FSeen.append({req.path, req.get_header_value("SOAPAction"), req.get_header_value("Content-Type"),
                              QByteArray::fromStdString(req.body)});
                answer = FAnswer;
            }
            // Until a test sets an answer, every request is still recorded but gets 404.
            if (answer)
                answer(req, res);
            else
                res.status = 404;
        });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        // Polls in 1 ms steps for the listening thread, so the server is running before the
        // constructor returns.
        while (!FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeSoapServer() {
        // stop makes listen_after_bind return, which the join below needs.
        FServer.stop();
        FThread.join();
    }
    int Port() const { return FPort; }
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }

    void Answer(TAnswer answer) {
        std::lock_guard lock(FLock);
        FAnswer = std::move(answer);
    }
    // Answers every request with this body and content type, status 200.
    void AnswerWith(const QByteArray& body, const std::string& contentType = "text/xml; charset=utf-8",
                    int status = 200) {
        Answer([body, contentType, status](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body.toStdString(), contentType);
        });
    }
    // Returns a copy taken under the lock, so requests that arrive later do not change what the
    // caller holds.
    QList<TSeenRequest> Seen() const {
        std::lock_guard lock(FLock);
        return FSeen;
    }

private:
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
    mutable std::mutex FLock;
    TAnswer FAnswer;
    QList<TSeenRequest> FSeen;
};

// A reply of the WCF form with the given result properties.
inline QByteArray WcfReply(const char* operation, const QByteArray& fields) {
    return QByteArray("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><") + operation +
           "Response xmlns=\"http://tempuri.org/\"><" + operation +
           "Result xmlns:a=\"http://schemas.datacontract.org/2004/07/Tarsk.WCF.Model\" "
           "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">" +
           fields + "</" + operation + "Result></" + operation + "Response></s:Body></s:Envelope>";
}

// The properties come in the order Code, Message, Result, ResultType, SessionID, UserID; code and
// user id are written as decimal numbers, and the other texts are inserted as given, without
// escaping.
inline QByteArray WcfFields(int code, const QByteArray& message, const QByteArray& result, const QByteArray& session,
                            int userId, const QByteArray& resultType = "Entity") {
    return "<a:Code>" + QByteArray::number(code) + "</a:Code><a:Message>" + message + "</a:Message><a:Result>" +
           result + "</a:Result><a:ResultType>" + resultType + "</a:ResultType><a:SessionID>" + session +
           "</a:SessionID><a:UserID>" + QByteArray::number(userId) + "</a:UserID>";
}

}  // namespace stocktest
