#pragma once
#include <QByteArray>
#include <QString>

namespace platform {

// The per-user folder that holds every named object (receivers, events,
// shared mappings): $KOX_RUNTIME_DIR, else $XDG_RUNTIME_DIR/kox, else
// /tmp/kox-<uid>. Created 0700 when missing. Throws platform::Error when the
// folder belongs to another user, is open to group or others, or is not a
// folder. Checked on every call, so tests may change the variable.
QString RuntimeDir();

// File name (no folder) for a named object of the given kind: kind + "-" +
// hex digest of the name's bytes. Names may hold any text; only the digest
// reaches the file system.
QString ObjectFileName(const char* kind, const QByteArray& name);

}  // namespace platform
