// The fault catalogue's list, sample/faults/faults.txt: a line for each
// sample, its fields separated by tabs: the file's name, the kind of fault
// it shows, what s19faults --tsv says of it on Qt 6 and on Qt 5 (plain,
// queried, positions, verdict, blank-separated), and what the file holds.

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace catalogue {

struct Entry
{
    QString name;
    QString kind;
    QStringList qt6; // plain, queried, positions, verdict on Qt 6
    QStringList qt5; // the same on Qt 5
    QString description;

    // What the sample does on the Qt of this major version.
    const QStringList &on(int major) const { return major >= 6 ? qt6 : qt5; }
};

// The entries of a list, in its order; lines that are not entries (blank,
// or of fewer fields) are left out.
QList<Entry> parse(const QByteArray &list);

} // namespace catalogue
