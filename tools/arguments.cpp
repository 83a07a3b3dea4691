/*
 * Feeds argv to the parser and turns its answers into exit statuses and bytes. parse() must come
 * before positional() and value(), which read what it stored in m_parser.
 */
#include "arguments.h"

#include <QFile>
#include <QStringList>

#include <cstdio>

Arguments::Arguments(const char *tool, const QString &description)
    : m_tool(tool)
    , m_help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."))
{
    m_parser.setApplicationDescription(description);
    m_parser.addOption(m_help);
}

std::optional<int> Arguments::parse(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);
    // parse() only reports an error, where process() would print it and exit by itself, so the
    // status stays the caller's to return.
    if (!m_parser.parse(arguments))
        return usageError(m_parser.errorText());
    if (m_parser.isSet(m_help)) {
        std::fputs(qPrintable(m_parser.helpText()), stdout);
        // Flushing here lets a write that fails late, as on a full disk, give 1 instead of 0.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    return std::nullopt;
}

int Arguments::usageError(const QString &why) const
{
    std::fprintf(stderr, "%s: %s\n%s", m_tool, qPrintable(why), qPrintable(m_parser.helpText()));
    return usageStatus;
}

QByteArrayList Arguments::positional() const
{
    QByteArrayList bytes;
    for (const QString &argument : m_parser.positionalArguments())
        bytes << argument.toLatin1();
    return bytes;
}

QString Arguments::fileName(const QByteArray &bytes)
{
    return QFile::decodeName(bytes);
}
