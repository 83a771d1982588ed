#include "stock/remote/uSpeedTest.h"

#include "Units/VemoGlobal.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>

namespace stock {

namespace {

constexpr int kMaxEntryValue = 255;
constexpr int kMaxSettingsBytes = 1 << 20;  // a settings file, not a data file

// StrToIntDef over trimmed text: 0 unless the whole text is a decimal number.
std::int32_t IntOrZero(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

}  // namespace

QStringList ReadPageEntries(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(kMaxSettingsBytes);
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QStringList entries;
    bool inSection = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Section names of INI files are not case-sensitive.
            inSection = line.mid(1, line.size() - 2).trimmed().compare(QLatin1String(SpeedSettingsSection),
                                                                       Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inSection && line.contains(QLatin1Char('=')))
            entries << line;
    }
    return entries;
}

std::int32_t ChoosePageSize(const QStringList& entries, std::int32_t elapsedMs) {
    std::int32_t pageSize = 0;
    for (const QString& line : entries) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString value = line.mid(eq + 1).left(kMaxEntryValue).trimmed();
        const int semi = value.indexOf(QLatin1Char(';'));
        const std::int32_t maxMs = semi < 0 ? 0 : IntOrZero(value.mid(semi + 1));
        if (maxMs >= elapsedMs) {
            pageSize = semi < 0 ? 0 : IntOrZero(value.left(semi));
            break;
        }
    }
    if (pageSize == 0)
        pageSize = elapsedMs <= 500 ? 2000 : elapsedMs <= 900 ? 1000 : 500;
    return pageSize;
}

std::int32_t MeasurePageSize(const TSpeedTest& test) {
    auto log = [&](const QString& text) {
        if (test.Log)
            test.Log(text);
    };
    const QStringList entries =
        ReadPageEntries(QDir(test.ProgramFolder).filePath(QLatin1String(SpeedSettingsName)));
    auto tick = test.Tick ? test.Tick : [] { return platform::TickCount(); };

    const std::uint32_t t0 = tick();
    auto since = [&] { return static_cast<std::int32_t>(tick() - t0); };
    platform::HttpRequest request;
    request.url = QStringLiteral("http://") + test.WebHost + QLatin1String(units::SpeedTestPath) +
                  QStringLiteral("?rnd=") + QString::number(QRandomGenerator::global()->bounded(10000));
    request.connectTimeoutMs = test.TimeoutMs;
    request.totalTimeoutMs = test.TimeoutMs;
    // The time-out is kept on the same tick count that times the response.
    bool late = false;
    request.onProgress = [&](qint64) {
        late = since() > test.TimeoutMs;
        return !late;
    };
    const platform::HttpResponse response = platform::HttpFetch(request);
    std::int32_t elapsed = 0;
    if (late || response.timedOut) {
        // A slow line, not a broken one: it counts as a response of the
        // time-out's length and gets the sizes of a slow line.
        log(QStringLiteral("测试网络速度 : ") + QStringLiteral("no response within %1 ms").arg(test.TimeoutMs));
        elapsed = test.TimeoutMs;
    } else if (response.ok && response.status < 400) {
        elapsed = std::min(since(), test.TimeoutMs);
    } else {
        log(QStringLiteral("测试网络速度 : ") +
            (response.ok ? QStringLiteral("HTTP/1.1 %1").arg(response.status) : response.error));
        // A failed request counts as negative time, also once the tick
        // count has passed 2^31 and 0 - T0 would wrap to a positive number.
        elapsed = static_cast<std::int32_t>(0u - t0);
        if (elapsed >= 0)
            elapsed = -1;
    }

    std::int32_t pageSize = ChoosePageSize(entries, elapsed);
    // A block of no rows would never advance the upload.
    if (pageSize < 1)
        pageSize = 1;
    log(QStringLiteral("网络测速,访问耗时 : %1 ; 页面大小 : %2").arg(elapsed).arg(pageSize));
    return pageSize;
}

}  // namespace stock
