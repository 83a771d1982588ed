// bench-stock-calls: the cost of one block upload ("BlockAddEditStockIcInside",
// binary mode) through the whole client (JSON, gzip, envelope, HTTP, reply,
// gunzip) against platform-sim, and its floor: a bare HTTP POST of the
// block's JSON bytes to the same server. Prints both, their ratio and the
// peak memory of this process.
#include "platform/HttpClient.h"
#include "Units/VemoConf.h"
#include "shell/app/uKoxUtils.h"
#include "stock/remote/uBLLCalls.h"
#include "stock/remote/uWCFSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int Rows = 1000;  // a typical block
constexpr int Rounds = 30;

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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::HttpGlobalInit();
    QProcess sim;
    sim.start(QStringLiteral(KOX_BIN_DIR "/platform-sim"), {QStringLiteral("--stock-user"),
                                                            QStringLiteral("10001:bench:pw")});
    if (!sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "bench-stock-calls: platform-sim did not start\n");
        return 1;
    }
    const int port = QString::fromUtf8(sim.readLine()).trimmed().mid(10).toInt();
    QTemporaryDir install;
    QFile cfg(install.filePath(QStringLiteral("13.cfg")));
    cfg.open(QIODevice::WriteOnly);
    cfg.write("<S><VEMOWcfService><E IP=\"127.0.0.1\" Port=\"" + QByteArray::number(port) + "\"/></VEMOWcfService></S>");
    cfg.close();
    shell::ServerConf = shell::LoadServerConf(install.path(), units::DefaultVemoSettings());
    shell::ShareUserInfo.Userid = 10001;
    units::SetShareText(shell::ShareUserInfo.UserName, QStringLiteral("bench"));
    units::SetShareText(shell::ShareUserInfo.UserPass, QStringLiteral("pw"));
    stock::ConnectService();

    QList<QString> blocks;
    for (int i = 0; i < Rounds; ++i)
        blocks << BlockText(i);

    QElapsedTimer clock;
    clock.start();
    for (const QString& text : blocks) {
        const auto answer = stock::ReadBlockAnswer(stock::CallService(stock::BlockAddEditStockIcInsideCall(text)).Result);
        if (!answer || answer->Result.SucessCount != Rows) {
            std::fprintf(stderr, "bench-stock-calls: a block was not taken\n");
            return 1;
        }
    }
    const double ours = double(clock.nsecsElapsed()) / 1e6 / Rounds;

    clock.restart();
    for (const QString& text : blocks) {
        platform::HttpRequest request;
        request.url = QStringLiteral("http://127.0.0.1:%1/__sim/echo").arg(port);
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        request.body = text.toUtf8();
        const platform::HttpResponse r = platform::HttpFetch(request);
        if (r.status != 200) {
            std::fprintf(stderr, "bench-stock-calls: the bare POST failed: %ld %s\n", r.status, qPrintable(r.error));
            return 1;
        }
    }
    const double floor = double(clock.nsecsElapsed()) / 1e6 / Rounds;

    std::printf("block upload (%d rows, %lld bytes of JSON): %.2f ms\n", Rows,
                static_cast<long long>(blocks.first().toUtf8().size()), ours);
    std::printf("floor (bare HTTP POST of the JSON): %.2f ms\n", floor);
    std::printf("ratio %.2f\n", floor > 0 ? ours / floor : 0.0);
    std::printf("peak memory %ld KiB\n", PeakKiB());
    shell::ServerConf.reset();
    sim.kill();
    sim.waitForFinished(5000);
    return 0;
}
