#pragma once
// The values of an upload's file log, in the order the log sends them.
#include <QString>
#include <cstdint>

namespace stock {

inline constexpr char UpLoadExcelFile[] = "IC  UpLoad";
inline constexpr std::int32_t UpLoadStatusStarted = 2;

struct TUpLoadRemark {
    std::int32_t Priority = 0;
    QString ExcelFile;
    QString OverWrite;
    std::int32_t Status = 0;
    std::int32_t CurRow = 0;
    std::int32_t TotalRow = 0;
    std::int32_t TimeCount = 0;
    std::int32_t ErrorCount = 0;
    std::int32_t FilterRow = 0;
    QString FilterNote;
    std::int32_t AppendRow = 0;
    std::int32_t UnAppendRow = 0;
    QString UnAppendStr;
    std::int32_t UpdateRow = 0;
    std::int32_t RepeatRow = 0;
    std::int32_t IsEn = 0;
    QString OtherNote;
    std::int32_t IsFail = 0;
    QString ProviderName;
    std::int32_t MergeCols = 0;
    std::int32_t ImportStatus = 0;
    std::int32_t UnUpdateRow = 0;
    std::int32_t UpdateStatusCount = 0;
    std::int32_t IsCompactVersion = 0;

    // The start values of an upload: kind code, "IC  UpLoad", the option's letter, status 2.
    static TUpLoadRemark Started(std::int32_t kindCode, const QString& overWrite);
};

}  // namespace stock
