#pragma once
// Text commands over WM_COPYDATA: UTF-16LE with a terminating NUL.
#include "platform/Window.h"

#include <QByteArray>
#include <QString>

namespace shell {

// The text of a received payload: up to its first NUL, never beyond the
// bytes that arrived (an odd last byte is dropped).
QString ReadCopyDataText(const QByteArray& data);
// The payload for a text: its characters up to the first NUL, then a NUL;
// (characters + 1) x 2 bytes.
QByteArray MakeCopyDataPayload(const QString& text);

inline constexpr const char* FormNotFoundPrefix = "KOX form not found: ";

class TMemoryCopy {
public:
    // The caller's own window; not transmitted.
    platform::WindowId Handle = 0;

    // Sends to that receiver and waits until it has handled the text; does
    // nothing for id 0.
    void SendString(platform::WindowId window, const QString& text);
    // Finds a receiver of any class with that text (two tries); logs
    // "KOX form not found: " + window text when there is none.
    void SendString(const QString& windowText, const QString& text);
};

}  // namespace shell
