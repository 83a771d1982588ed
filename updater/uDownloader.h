#pragma once
// Downloaders of update files, chosen by the protocol name of a server.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace updater {

// Progress of one transfer; setting Abort ends it.
using TDownLoading =
    std::function<void(const QString& FileName, std::int32_t FileSize, std::int32_t WorkCount, bool& Abort)>;

// Takes the next piece of a body as it arrives; false ends the transfer.
using TBodySink = std::function<bool(const char* data, qint64 size)>;

class TDLBase {
public:
    virtual ~TDLBase() = default;

    virtual bool Login(const QString& host, const QString& userName, const QString& password);
    virtual bool DownloadFile(const QString& remoteFile, QByteArray& stream);
    virtual void Disconnect();
    // The body handed to sink piece by piece instead of being held. A
    // transfer that fails may have handed over some bytes first. The base
    // hands over in one piece what the stream variant fetched.
    virtual bool DownloadInto(const QString& remoteFile, const TBodySink& sink);
    // Largest body taken; larger answers fail. The base takes any.
    virtual void SetMaxBodyBytes(qint64) {}
    // Why the last transfer failed; empty when the downloader does not say.
    virtual QString LastError() const { return {}; }
    // The last transfer was cut off at the largest body taken.
    virtual bool BodyTooLarge() const { return false; }

    TDownLoading OnDownloading() const { return FOnDownloading; }
    void SetOnDownloading(TDownLoading handler) { FOnDownloading = std::move(handler); }
    QString FileName() const { return FDLFileName; }
    void SetFileName(const QString& name) { FDLFileName = name; }
    std::int32_t FileSize() const { return FDLFileSize; }
    void SetFileSize(std::int32_t size) { FDLFileSize = size; }

protected:
    TDownLoading FOnDownloading;
    QString FDLFileName;
    std::int32_t FDLFileSize = 0;
};

// GET over HTTP/1.1 with "no-cache" headers, no redirects and no proxy.
class THttpDLBase : public TDLBase {
public:
    static constexpr int kConnectTimeoutMs = 10000;
    static constexpr int kReadTimeoutMs = 10000;

    THttpDLBase();
    ~THttpDLBase() override;

    // Any failure (status other than 2xx, refused, time-out, abort) is
    // false and leaves the stream empty; an empty body is false too.
    bool DownloadFile(const QString& remoteFile, QByteArray& stream) override;
    bool DownloadInto(const QString& remoteFile, const TBodySink& sink) override;
    void Disconnect() override;
    using TDLBase::Login;
    virtual bool Login();

    void SetMaxBodyBytes(qint64 bytes) override { FMaxBodyBytes = bytes; }
    void SetTimeouts(int connectMs, int readMs) {
        FConnectTimeoutMs = connectMs;
        FReadTimeoutMs = readMs;
    }
    QString LastError() const override { return FLastError; }
    bool BodyTooLarge() const override { return FBodyTooLarge; }

private:
    bool OnWork(qint64 received);
    bool Fetch(const QString& remoteFile, const TBodySink* sink, QByteArray* stream);

    qint64 FMaxBodyBytes = qint64(1) << 31;
    int FConnectTimeoutMs = kConnectTimeoutMs;
    int FReadTimeoutMs = kReadTimeoutMs;
    QString FLastError;
    bool FBodyTooLarge = false;
};

}  // namespace updater
