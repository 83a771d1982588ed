#pragma once
// The speed test before an upload: one small request to the platform's web
// host, whose response time gives the rows per downloaded page and per
// uploaded block. "ZARN.dat" beside the program can map times to sizes.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace stock {

inline constexpr char SpeedSettingsName[] = "ZARN.dat";
inline constexpr char SpeedSettingsSection[] = "PAGE";

// The name=value lines of the section "PAGE" in file order; none when the
// file or the section is absent.
QStringList ReadPageEntries(const QString& fileName);

// The page size for a response time (negative after a failed request): the
// first entry size;maxms whose maxms reaches it, else the built-in steps.
std::int32_t ChoosePageSize(const QStringList& entries, std::int32_t elapsedMs);

struct TSpeedTest {
    QString ProgramFolder;  // where "ZARN.dat" lies
    QString WebHost;        // DefaultWebHost, host[:port]
    std::function<void(const QString&)> Log;
    std::function<std::uint32_t()> Tick;  // the tick count; platform::TickCount unless a test sets it
    // The form waits for the request, so it must end; a response slower
    // than this counts as one of this length.
    int TimeoutMs = 10000;
};

// Measures and returns the page size, never below 1; logs the outcome.
std::int32_t MeasurePageSize(const TSpeedTest& test);

}  // namespace stock
