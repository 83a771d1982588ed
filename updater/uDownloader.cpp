/*
 * The base downloader fails every fetch, and its DownloadInto falls back to a whole-body fetch.
 * The HTTP downloader sends DownloadFile and DownloadInto through Fetch. Fetch builds one request,
 * hands the body to the sink or keeps it, and records LastError and BodyTooLarge. Progress goes
 * through OnWork to the OnDownloading handler, whose abort flag stops the transfer.
 */
#include "updater/uDownloader.h"

#include "platform/HttpClient.h"

namespace updater {

bool TDLBase::Login(const QString&, const QString&, const QString&) { return false; }
bool TDLBase::DownloadFile(const QString&, QByteArray&) { return false; }
void TDLBase::Disconnect() {}

bool TDLBase::DownloadInto(const QString& remoteFile, const TBodySink& sink) {
    QByteArray body;
    // The sink is called only after a successful fetch, with the whole body as one piece.
    return DownloadFile(remoteFile, body) && sink(body.constData(), body.size());
}

THttpDLBase::THttpDLBase() = default;

THttpDLBase::~THttpDLBase() { Disconnect(); }

bool THttpDLBase::Login() { return true; }

// Each transfer opens and closes its own connection, so nothing stays open.
void THttpDLBase::Disconnect() {}

bool THttpDLBase::OnWork(qint64 received) {
    if (!FOnDownloading)
        return true;
    bool abort = false;
    // The byte count is cut to its low 32 bits to fit the handler's int32 parameter.
    FOnDownloading(FDLFileName, FDLFileSize, static_cast<std::int32_t>(static_cast<std::uint32_t>(received)), abort);
    return !abort;
}

bool THttpDLBase::Fetch(const QString& remoteFile, const TBodySink* sink, QByteArray* stream) {
    // Cleared so both describe only this transfer.
    FLastError.clear();
    FBodyTooLarge = false;
    platform::HttpRequest request;
    request.url = remoteFile;
    request.headers = {{"Cache-Control", "no-cache"}, {"Pragma", "no-cache"}};
    request.connectTimeoutMs = FConnectTimeoutMs;
    request.readTimeoutMs = FReadTimeoutMs;
    request.totalTimeoutMs = 0;
    request.direct = true;
    request.maxBodyBytes = static_cast<std::size_t>(FMaxBodyBytes);
    request.onProgress = [this](qint64 received) { return OnWork(received); };
    qint64 received = 0;
    if (sink) {
        // Counts the bytes handed to the sink, for the empty-body check below.
        request.onBody = [sink, &received](const char* data, std::size_t size) {
            received += static_cast<qint64>(size);
            return (*sink)(data, static_cast<qint64>(size));
        };
    }
    platform::HttpResponse response = platform::HttpFetch(request);
    const bool success = response.status >= 200 && response.status <= 299;
    // A transport failure, with a 2xx status or none at all, reports the client's error and
    // too-large flag. A non-2xx status falls to the next branch, so a 404 cut off at the limit
    // reads "HTTP status 404".
    if (!response.ok && (success || response.status == 0)) {
        FLastError = response.error;
        FBodyTooLarge = response.tooLarge;
        return false;
    }
    // An error page cut off at the largest body is an HTTP error, whatever its length.
    if (!success) {
        FLastError = QStringLiteral("HTTP status %1").arg(response.status);
        return false;
    }
    if (!sink)
        received = response.body.size();
    // A 2xx answer with no bytes still fails, as "empty body".
    if (received == 0) {
        FLastError = QStringLiteral("empty body");
        return false;
    }
    if (stream)
        *stream = std::move(response.body);
    return true;
}

bool THttpDLBase::DownloadFile(const QString& remoteFile, QByteArray& stream) {
    // Cleared first so a failure leaves the stream empty.
    stream.clear();
    return Fetch(remoteFile, nullptr, &stream);
}

bool THttpDLBase::DownloadInto(const QString& remoteFile, const TBodySink& sink) {
    return Fetch(remoteFile, &sink, nullptr);
}

}  // namespace updater
