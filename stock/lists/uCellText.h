#pragma once
// Texts of numeric and date cells as a spreadsheet shows them.
#include <QDateTime>
#include <QHash>
#include <QString>

namespace stock {

// Whole numbers without ".0"; others with up to 15 significant digits.
QString NumberCellText(double value);

// The shown form of a built-in number format that shows a date or a time
// (as a Chinese desktop shows them: 14 is "yyyy/m/d"); empty for the others.
QString BuiltinDateFormat(int id);

// Whether a format code shows a date or a time: a date or time letter
// outside brackets, quotes and escapes, or an elapsed time ([h], [mm],
// [ss]). Colours, locales, conditions and numeral systems ("[Magenta]0",
// "[DBNum1]General") show a number.
bool IsDateFormat(const QString& code);

// A moment through a date format code: y, m, d, h, s, AM/PM, [h], [mm],
// [ss], quoted and escaped text; the code's first section only.
// `elapsedSeconds` is what "[h]", "[mm]" and "[ss]" count; by default the
// seconds since day 0.
QString FormatDateTime(const QDateTime& when, const QString& code, qint64 elapsedSeconds = -1);

// A date serial (1900 system, or 1904) through a date format code;
// a serial out of range is shown as a number.
QString DateSerialText(double serial, const QString& code, bool date1904 = false);

// The code of number format `id`: the workbook's own when it has one,
// else the built-in date or time code (empty for the other built-ins).
QString FormatCodeOf(int id, const QHash<quint16, QString>& workbookFormats);

// A number cell's text, shared by the .xls and .xlsx readers: a date or
// time code shows the serial as such, any other code the number.
QString NumberFormatText(double value, const QString& code, bool date1904 = false);

// True/false cells as the suite shows them.
QString BoolCellText(bool value);
// An error value of an .xls cell by its code ("#N/A" for 0x2A).
QString XlsErrorText(int code);

// Default codes for cells that are known to be a date, a time or both
// but carry no format of their own (.xls through freexl).
inline constexpr char DefaultDateFormat[] = "yyyy/m/d";
inline constexpr char DefaultTimeFormat[] = "h:mm:ss";
inline constexpr char DefaultDateTimeFormat[] = "yyyy/m/d h:mm";

// "YYYY-MM-DD", "HH:MM:SS" or "YYYY-MM-DD HH:MM:SS" through a code.
QString IsoDateText(const QString& iso, const QString& code);

}  // namespace stock
