#pragma once
// Store-location codes: the file "code.dat" beside the program, and the
// user's in-stock codes as the service lists them.
#include <QString>
#include <QStringList>

namespace stock {

inline constexpr char CodeDatFileName[] = "code.dat";

// Lines of the file; a line of exactly three tab-separated fields stands
// for its first one. A missing file gives no codes.
QStringList LoadStoreLocCodes(const QString& path);

// The service's Result without its first and last character (the brackets
// of "[86755,86021]"), split at commas, each piece without its blanks and
// quotes (a list of JSON strings); empty pieces are left out.
QStringList ParseStoreLocationCodes(const QString& result);

// The user's in-stock codes through the session (GetCurrUserStoreLocCode),
// opening the session again once when it has expired. Throws EAbortSilent
// after the call has logged and shown its failure.
QStringList GetStoreLocationCodes(int parentUser);

}  // namespace stock
