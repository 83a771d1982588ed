// bench-stock-calls: the client's own share of one block upload
// ("BlockAddEditStockIcInside", binary mode: JSON, gzip, envelope, HTTP,
// reading the answer, gunzip) against its floor, the same HTTP exchange with
// the same request bodies and the same answers and nothing else.
//
// The server's work is the same on both sides and out of the figure: a
// relay in this process passes the login and one block to platform-sim and
// keeps its answers, then answers every timed request at once with the kept
// answer of its path, keeping the request's bytes. Ours is the whole call;
// the floor posts those kept bytes with the same headers through the same
// HTTP client. Prints both, their ratio, the client's share and the peak
// memory of this process.
#include "platform/HttpClient.h"
#include "Units/VemoConf.h"
#include "shell/app/uKoxUtils.h"
#include "stock/remote/uBLLCalls.h"
#include "stock/remote/uWCFSession.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <sys/resource.h>

namespace {

constexpr int Rows = 1000;  // a typical block
constexpr int Rounds = 30;
constexpr int Turns = 3;    // ours and the floor in turn, the best of each kept

QString BlockText(int round) {
    stock::TStockICUpLoadList block;
    block.ParentUser = 1;
    for (int i = 0; i < Rows; ++i) {
        stock::TStockICUpLoad r;
        r.PModel = QStringLiteral("LM%1-型号").arg(i);
        r.PProductor = QStringLiteral("TI");
        r.PProductDate = QStringLiteral("2026+");
        r.PPackage = QStringLiteral("SOP8");
        r.PQuantity = 100 + i;
        r.PPrice = QStringLiteral("1.25");
        r.PRemark = QStringLiteral("原装现货");
        r.GUID = QStringLiteral("B%1-%2").arg(round).arg(i);
        r.IsRecommended = 2;
        r.IsInStock = 2;
        r.UserID = 10001;
        block.UserStockICList.push_back(r);
    }
    return block.Serialize();
}

long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct TExchange {
    std::string path, contentType, soapAction, body;
};

// Passes requests on to platform-sim while recording, answers them itself
// with the last answer of their path while replaying; keeps what the
// client sent while replaying.
class TRelay {
public:
    explicit TRelay(int upstream) : FUpstream("127.0.0.1", upstream) {
        FServer.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
    }
    ~TRelay() {
        FServer.stop();
        FThread.join();
    }
    int Port() const { return FPort; }
    void Replay() { FReplaying = true; }
    std::vector<TExchange> Take() {
        std::lock_guard lock(FMutex);
        return std::exchange(FSent, {});
    }

private:
    struct TAnswer {
        int status = 0;
        std::string contentType, body;
    };
    void Answer(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(FMutex);
        if (FReplaying) {
            FSent.push_back({req.path, req.get_header_value("Content-Type"), req.get_header_value("SOAPAction"), req.body});
            const auto it = FAnswers.find(req.path);
            if (it == FAnswers.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.status;
            res.set_content(it->second.body, it->second.contentType.c_str());
            return;
        }
        httplib::Headers headers{{"SOAPAction", req.get_header_value("SOAPAction")}};
        const auto r = FUpstream.Post(req.path.c_str(), headers, req.body, req.get_header_value("Content-Type").c_str());
        if (!r) {
            res.status = 502;
            return;
        }
        FAnswers[req.path] = {r->status, r->get_header_value("Content-Type"), r->body};
        res.status = r->status;
        res.set_content(r->body, r->get_header_value("Content-Type").c_str());
    }

    httplib::Client FUpstream;
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
    std::mutex FMutex;
    bool FReplaying = false;
    std::map<std::string, TAnswer> FAnswers;
    std::vector<TExchange> FSent;
};

bool UploadBlock(const QString& text) {
    const auto answer = stock::ReadBlockAnswer(stock::CallService(stock::BlockAddEditStockIcInsideCall(text)).Result);
    return answer && answer->Result.SucessCount == Rows;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::HttpGlobalInit();
    QProcess sim;
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start(QStringLiteral(KOX_BIN_DIR "/platform-sim"), {QStringLiteral("--stock-user"),
                                                            QStringLiteral("10001:bench:pw")});
    if (!sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench-stock-calls: platform-sim did not start\n");
        return 1;
    }
    const int simPort = QString::fromUtf8(sim.readLine()).trimmed().mid(10).toInt();
    TRelay relay(simPort);
    if (relay.Port() <= 0) {
        std::fprintf(stderr, "bench-stock-calls: the relay did not start\n");
        return 1;
    }
    QTemporaryDir install;
    QFile cfg(install.filePath(QStringLiteral("13.cfg")));
    cfg.open(QIODevice::WriteOnly);
    cfg.write("<S><VEMOWcfService><E IP=\"127.0.0.1\" Port=\"" + QByteArray::number(relay.Port()) +
              "\"/></VEMOWcfService></S>");
    cfg.close();
    shell::ServerConf = shell::LoadServerConf(install.path(), units::DefaultVemoSettings());
    shell::ShareUserInfo.Userid = 10001;
    units::SetShareText(shell::ShareUserInfo.UserName, QStringLiteral("bench"));
    units::SetShareText(shell::ShareUserInfo.UserPass, QStringLiteral("pw"));
    stock::ConnectService();

    QList<QString> blocks;
    for (int i = 0; i < Rounds; ++i)
        blocks << BlockText(i);
    // One block through to platform-sim: its answer is the one replayed.
    if (!UploadBlock(blocks.first())) {
        std::fprintf(stderr, "bench-stock-calls: platform-sim did not take the block\n");
        return 1;
    }
    relay.Replay();

    double ours = 1e18, floor = 1e18;
    qsizetype requestBytes = 0, answerBytes = 0;
    for (int turn = 0; turn < Turns; ++turn) {
        QElapsedTimer clock;
        clock.start();
        for (const QString& text : blocks) {
            if (!UploadBlock(text)) {
                std::fprintf(stderr, "bench-stock-calls: a block was not taken\n");
                return 1;
            }
        }
        ours = std::min(ours, double(clock.nsecsElapsed()) / 1e6 / Rounds);
        const std::vector<TExchange> sent = relay.Take();

        clock.restart();
        for (const TExchange& e : sent) {
            platform::HttpRequest request;
            request.url = QStringLiteral("http://127.0.0.1:%1").arg(relay.Port()) + QString::fromStdString(e.path);
            request.method = "POST";
            request.headers = {{"Content-Type", QByteArray::fromStdString(e.contentType)},
                               {"SOAPAction", QByteArray::fromStdString(e.soapAction)}};
            request.body = QByteArray::fromStdString(e.body);
            const platform::HttpResponse r = platform::HttpFetch(request);
            if (r.status != 200) {
                std::fprintf(stderr, "bench-stock-calls: the bare exchange failed: %ld %s\n", r.status,
                             qPrintable(r.error));
                return 1;
            }
            requestBytes = request.body.size();
            answerBytes = r.body.size();
        }
        floor = std::min(floor, double(clock.nsecsElapsed()) / 1e6 / double(sent.size()));
        relay.Take();
    }

    std::printf("block upload (%d rows, %lld bytes of JSON, %lld bytes posted, %lld bytes of answer), best of %d "
                "turns of %d blocks:\n",
                Rows, static_cast<long long>(blocks.first().toUtf8().size()), static_cast<long long>(requestBytes),
                static_cast<long long>(answerBytes), Turns, Rounds);
    std::printf("ours  (the whole call, the server answering at once): %.2f ms\n", ours);
    std::printf("floor (the same HTTP exchange, same bodies and answers): %.2f ms\n", floor);
    std::printf("ratio %.2f, the client's own share %.2f ms a block\n", floor > 0 ? ours / floor : 0.0, ours - floor);
    std::printf("peak memory %ld KiB\n", PeakKiB());
    shell::ServerConf.reset();
    sim.kill();
    sim.waitForFinished(5000);
    return 0;
}
