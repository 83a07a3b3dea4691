// Writing a file whole, for the scratch files and findings of the model and
// its tools: every write and the close are checked, since a full disk may
// show only at the close, and the reason is the system's.

#pragma once

#include <QByteArray>
#include <QString>

namespace wholefile {

// Makes content the whole of the file at path. Returns an empty string when
// every byte reached the file, and otherwise why not: "cannot write PATH: "
// and the system's reason; the file is then removed.
QString write(const QString &path, const QByteArray &content);

} // namespace wholefile
