/*
 * Turns spreadsheet cell values into the text a user would see: plain numbers, booleans, error
 * codes, and date or time serials drawn through a number-format code. NumberFormatText is the
 * entry for numbers. IsDateFormat judges only the code's first section, and a date code sends the
 * value to DateSerialText. That function maps the serial onto a QDateTime in the 1900 or 1904
 * system, and FormatDateTime then walks the code token by token. FormatCodeOf picks a workbook's
 * own code before the built-in table, and IsoDateText formats dates that arrive as ISO text.
 */
#include "stock/lists/uCellText.h"

#include <QDate>
#include <QHash>
#include <QLocale>
#include <QTime>
#include <cmath>

namespace stock {

namespace {

// Whole values below this print with no fraction or exponent, so 42.0 gives "42"; 1e16 falls to
// the 'g' path and gives "1E+16".
constexpr double kLargestPlainInteger = 1e15;
constexpr int kSignificantDigits = 15;
constexpr qint64 kSecondsPerDay = 86400;
// Added in the 1904 system, so serial 0 lands on 1899-12-30 + 1462 days = 1904-01-01.
constexpr int kDays1904 = 1462;
// Serial 60 is the 29th of February 1900 that never was; serials below it
// count from the last day of 1899.
constexpr int kPhantomLeapDay = 60;
// DateSerialText shows serials past this, and negative ones, as plain numbers.
constexpr double kLastSerial = 2958465;  // 9999-12-31
// With the phantom-day shift, serial 1 gives offset 2 (1900-01-01), and serial 61 gives
// 1900-03-01. Serial 59 and serial 60 both give 1900-02-28, and serial 0 stays on this base day.
const QDate kSerialBase(1899, 12, 30);

// Pads only and never cuts: Pad(7, 2) is "07", while Pad(2024, 2) stays "2024".
QString Pad(int value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

// Runs of one letter, case-insensitive.
int RunLength(const QString& code, qsizetype i) {
    // Needs i inside code. "YyYy" at 0 gives 4, because the letters are compared in lower case.
    const QChar c = code[i].toLower();
    int n = 0;
    while (i + n < code.size() && code[i + n].toLower() == c)
        ++n;
    return n;
}

bool StartsWithCi(const QString& code, qsizetype i, QLatin1String what) {
    return QStringView(code).mid(i, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// A single "m" run means minutes right after an hour or before seconds.
bool MinutesAt(const QString& code, qsizetype i, int run) {
    // Looks back to the nearest letter and then forward to the nearest letter. So "h:m" and "m:ss"
    // read minutes, while "d/m" reads the month.
    for (qsizetype j = i - 1; j >= 0; --j) {
        const QChar c = code[j].toLower();
        if (c == u'h')
            return true;
        if (c.isLetter())
            break;
    }
    for (qsizetype j = i + run; j < code.size(); ++j) {
        const QChar c = code[j].toLower();
        if (c == u's')
            return true;
        if (c.isLetter())
            break;
    }
    return false;
}

// 'h', 'm' or 's' for the inside of an elapsed-time bracket ("h", "mm",
// "ss", any letter case), else 0.
char16_t ElapsedUnit(QStringView inside) {
    // Accepts only one repeated unit letter: "[HH]" gives 'h', while "[hm]" and "[]" give 0.
    if (inside.isEmpty())
        return 0;
    const char16_t unit = inside[0].toLower().unicode();
    if (unit != u'h' && unit != u'm' && unit != u's')
        return 0;
    for (const QChar c : inside)
        if (c.toLower().unicode() != unit)
            return 0;
    return unit;
}

// Returns the text before the first ';' that is outside quotes and not escaped, which is the
// section for positive numbers. For example, "a\;b;c" gives "a\;b", and a code with no section
// break comes back whole.
QString FirstSection(const QString& code) {
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i] == u'"')
            quoted = !quoted;
        else if (!quoted && code[i] == u'\\')
            ++i;
        else if (!quoted && code[i] == u';')
            return code.left(i);
    }
    return code;
}

}  // namespace

// Infinities and NaN go to QString::number as they are. Fractions and large values keep 15
// significant digits, with the exponent written as 'E'.
QString NumberCellText(double value) {
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == std::floor(value) && std::fabs(value) < kLargestPlainInteger)
        return QString::number(static_cast<qint64>(value));
    QString text = QString::number(value, 'g', kSignificantDigits);
    return text.replace(QLatin1Char('e'), QLatin1Char('E'));
}

// Several ids share one code. An id missing from the table gets an empty QString, which
// NumberFormatText treats as no date format.
QString BuiltinDateFormat(int id) {
    static const QHash<int, QString> formats = {
        {14, QStringLiteral("yyyy/m/d")},
        {15, QStringLiteral("d-mmm-yy")},
        {16, QStringLiteral("d-mmm")},
        {17, QStringLiteral("mmm-yy")},
        {18, QStringLiteral("h:mm AM/PM")},
        {19, QStringLiteral("h:mm:ss AM/PM")},
        {20, QStringLiteral("h:mm")},
        {21, QStringLiteral("h:mm:ss")},
        {22, QStringLiteral("yyyy/m/d h:mm")},
        {27, QStringLiteral("yyyy\"年\"m\"月\"")},
        {28, QStringLiteral("m\"月\"d\"日\"")},
        {29, QStringLiteral("m\"月\"d\"日\"")},
        {30, QStringLiteral("m-d-yy")},
        {31, QStringLiteral("yyyy\"年\"m\"月\"d\"日\"")},
        {32, QStringLiteral("h\"时\"mm\"分\"")},
        {33, QStringLiteral("h\"时\"mm\"分\"ss\"秒\"")},
        {34, QStringLiteral("AM/PMh\"时\"mm\"分\"")},
        {35, QStringLiteral("AM/PMh\"时\"mm\"分\"ss\"秒\"")},
        {36, QStringLiteral("yyyy\"年\"m\"月\"")},
        {45, QStringLiteral("mm:ss")},
        {46, QStringLiteral("[h]:mm:ss")},
        {47, QStringLiteral("mm:ss")},
        {50, QStringLiteral("yyyy\"年\"m\"月\"")},
        {51, QStringLiteral("m\"月\"d\"日\"")},
        {52, QStringLiteral("yyyy\"年\"m\"月\"")},
        {53, QStringLiteral("m\"月\"d\"日\"")},
        {54, QStringLiteral("m\"月\"d\"日\"")},
        {55, QStringLiteral("AM/PMh\"时\"mm\"分\"")},
        {56, QStringLiteral("AM/PMh\"时\"mm\"分\"ss\"秒\"")},
        {57, QStringLiteral("yyyy\"年\"m\"月\"")},
        {58, QStringLiteral("m\"月\"d\"日\"")},
    };
    return formats.value(id);
}

// Quoted text, bracket tags and the character after '\', '_' or '*' are skipped. Any other y, d,
// h, s or m makes a date, and "General" is stepped over whole. So "0.00" and "[Red]0" are false,
// while "[h]:mm" and "d-mmm" are true.
bool IsDateFormat(const QString& code) {
    const QString first = FirstSection(code);
    bool quoted = false;
    for (qsizetype i = 0; i < first.size(); ++i) {
        const QChar c = first[i].toLower();
        if (quoted) {
            quoted = c != u'"';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            // A colour, a locale, a condition or a numeral system; only
            // [h], [mm], [ss] (elapsed time) make a time.
            const qsizetype end = first.indexOf(QLatin1Char(']'), i);
            // An unclosed '[' takes the rest of the section as its inside. If that is not an
            // elapsed unit, the code counts as no date.
            if (ElapsedUnit(QStringView(first).mid(i + 1, (end < 0 ? first.size() : end) - i - 1)) != 0)
                return true;
            if (end < 0)
                return false;
            i = end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'y' || c == u'd' || c == u'h' || c == u's') {
            return true;
        } else if (c == u'm' && !StartsWithCi(first, i, QLatin1String("general"))) {
            return true;
        } else if (c == u'g' && StartsWithCi(first, i, QLatin1String("general"))) {
            i += 6;
        }
    }
    return false;
}

QString FormatDateTime(const QDateTime& when, const QString& fullCode, qint64 elapsedSeconds) {
    const QString code = FirstSection(fullCode);
    const QDate date = when.date();
    const QTime time = when.time();
    // The twelve-hour switch is set once for the whole section, so every h run converts whenever
    // AM/PM or A/P appears anywhere.
    const bool twelveHour = code.contains(QLatin1String("AM/PM"), Qt::CaseInsensitive) ||
                            code.contains(QLatin1String("A/P"), Qt::CaseInsensitive);
    const QLocale c = QLocale::c();
    QString out;
    for (qsizetype i = 0; i < code.size();) {
        const QChar ch = code[i];
        const QChar lower = ch.toLower();
        if (ch == u'"') {
            const qsizetype end = code.indexOf(QLatin1Char('"'), i + 1);
            out += code.mid(i + 1, (end < 0 ? code.size() : end) - i - 1);
            i = end < 0 ? code.size() : end + 1;
        } else if (ch == u'\\' && i + 1 < code.size()) {
            out += code[i + 1];
            i += 2;
        } else if (ch == u'[') {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i);
            const QStringView inside = QStringView(code).mid(i + 1, (end < 0 ? code.size() : end) - i - 1);
            // Elapsed time; locale, colour and numeral tags show nothing.
            if (const char16_t unit = ElapsedUnit(inside)) {
                // Total seconds come from the caller when they are given, else from the days since
                // the base date. For serial 1.5 with "[h]", that is 129600 seconds, giving "36".
                // With "[hh]" the result is padded to width 2. A following "mm" still shows the
                // minute of the day, because MinutesAt finds the 'h' inside the bracket.
                const qint64 seconds =
                    elapsedSeconds >= 0 ? elapsedSeconds
                                        : (date.toJulianDay() - kSerialBase.toJulianDay()) * kSecondsPerDay +
                                              time.msecsSinceStartOfDay() / 1000;
                const qint64 value = unit == u'h' ? seconds / 3600 : unit == u'm' ? seconds / 60 : seconds;
                out += QString::number(value).rightJustified(inside.size(), QLatin1Char('0'));
            }
            i = end < 0 ? code.size() : end + 1;
        } else if (StartsWithCi(code, i, QLatin1String("AM/PM"))) {
            out += time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 5;
        } else if (StartsWithCi(code, i, QLatin1String("A/P"))) {
            out += time.hour() < 12 ? QStringLiteral("A") : QStringLiteral("P");
            i += 3;
        } else if (lower == u'y') {
            const int run = RunLength(code, i);
            // For 2024, "yy" gives "24", and any run of three or more gives "2024".
            out += run <= 2 ? Pad(date.year() % 100, 2) : QString::number(date.year());
            i += run;
        } else if (lower == u'm') {
            // Month names come from the C locale: "mmm" gives the short name, "mmmm" the long one,
            // and five or more give its first letter.
            const int run = RunLength(code, i);
            if (run <= 2 && MinutesAt(code, i, run))
                out += run == 2 ? Pad(time.minute(), 2) : QString::number(time.minute());
            else if (run == 1)
                out += QString::number(date.month());
            else if (run == 2)
                out += Pad(date.month(), 2);
            else if (run == 3)
                out += c.monthName(date.month(), QLocale::ShortFormat);
            else if (run == 4)
                out += c.monthName(date.month(), QLocale::LongFormat);
            else
                out += c.monthName(date.month(), QLocale::LongFormat).left(1);
            i += run;
        } else if (lower == u'd') {
            const int run = RunLength(code, i);
            if (run <= 2)
                out += run == 2 ? Pad(date.day(), 2) : QString::number(date.day());
            else
                out += c.dayName(date.dayOfWeek(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            i += run;
        } else if (lower == u'h') {
            const int run = RunLength(code, i);
            int hour = time.hour();
            if (twelveHour)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            out += run >= 2 ? Pad(hour, 2) : QString::number(hour);
            i += run;
        } else if (lower == u's') {
            const int run = RunLength(code, i);
            out += run >= 2 ? Pad(time.second(), 2) : QString::number(time.second());
            i += run;
        } else if (ch == u'_' || ch == u'*') {
            // Skips the directive and the character after it. If that passes the end, the loop
            // simply stops.
            i += 2;  // padding directives carry no text
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

// Splits the serial into whole days plus seconds rounded to the nearest. A fraction that rounds to
// a full day carries into the next day: 0.9999999 becomes day 1 at 00:00:00. The exact
// days-times-seconds total is passed on for elapsed brackets.
QString DateSerialText(double serial, const QString& code, bool date1904) {
    if (!std::isfinite(serial) || serial < 0 || serial > kLastSerial)
        return NumberCellText(serial);
    double days = std::floor(serial);
    qint64 seconds = std::llround((serial - days) * double(kSecondsPerDay));
    if (seconds >= kSecondsPerDay) {
        days += 1;
        seconds -= kSecondsPerDay;
    }
    qint64 offset = static_cast<qint64>(days);
    if (date1904)
        offset += kDays1904;
    else if (offset < kPhantomLeapDay && offset > 0)
        offset += 1;
    const QDateTime when(kSerialBase.addDays(offset), QTime(0, 0).addSecs(int(seconds)));
    return FormatDateTime(when, code, static_cast<qint64>(days) * kSecondsPerDay + seconds);
}

// A workbook's own code for the id wins. Ids outside 0..0xFFFF skip that lookup and go to the
// built-in table.
QString FormatCodeOf(int id, const QHash<quint16, QString>& workbookFormats) {
    const auto own = id >= 0 && id <= 0xFFFF ? workbookFormats.constFind(quint16(id)) : workbookFormats.cend();
    return own != workbookFormats.cend() ? *own : BuiltinDateFormat(id);
}

// An empty code, or one with no date letters, prints the value as a plain number.
QString NumberFormatText(double value, const QString& code, bool date1904) {
    return !code.isEmpty() && IsDateFormat(code) ? DateSerialText(value, code, date1904) : NumberCellText(value);
}

QString BoolCellText(bool value) { return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

// Any code not listed here, including unknown ones, reads "#N/A".
QString XlsErrorText(int code) {
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    default: return QStringLiteral("#N/A");
    }
}

// Text of 8 characters with ':' third is a time on the base day 1899-12-30. Text of 10 characters
// is a date at midnight, and anything else is read as an ISO date-time, with a space taken as 'T'.
// Text that does not parse comes back unchanged.
QString IsoDateText(const QString& iso, const QString& code) {
    QDateTime when;
    if (iso.size() == 8 && iso[2] == u':')
        when = QDateTime(kSerialBase, QTime::fromString(iso, Qt::ISODate));
    else if (iso.size() == 10)
        when = QDateTime(QDate::fromString(iso, Qt::ISODate), QTime(0, 0));
    else
        when = QDateTime::fromString(QString(iso).replace(QLatin1Char(' '), QLatin1Char('T')), Qt::ISODate);
    return when.isValid() ? FormatDateTime(when, code) : iso;
}

}  // namespace stock
