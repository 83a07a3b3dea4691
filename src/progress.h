// The status line of a long check: while the report goes to a file or a pipe
// and standard error is a terminal, one line on standard error, rewritten in
// place, says how far the check has got and how long it may still take.

#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <functional>
#include <optional>

#include <signal.h>

class Progress
{
public:
    // Milliseconds from any fixed point on; the default is a steady clock.
    using Clock = std::function<qint64()>;

    // What the line is drawn on.
    struct Terminal
    {
        bool erases = true; // understands "\033[K"; a dumb one is erased with blanks
        std::function<int()> columns = [] { return 80; }; // its width now

        // The terminal on out: TERM unset, empty or "dumb" does not erase;
        // the width is the window's, else $COLUMNS, else 80.
        static Terminal of(std::FILE *out);
    };

    static constexpr qint64 redrawMs = 250; // at most four redraws a second
    static constexpr qint64 firstEstimateMs = 1000; // no estimate before a second,
    static constexpr int firstEstimatePercent = 1; // nor before 1% of the file is read

    // Whether a check should show the status line: standard error is a
    // terminal, standard output is not (there the echoes show the progress).
    static bool wanted();

    // A status line that starts with label (the program's name, say) for a
    // file of fileSize bytes, drawn on out when enabled,
    // on the terminal that out is unless another is given. While it is
    // enabled, the signals that would end the process (SIGINT, SIGTERM,
    // SIGHUP, SIGPIPE, SIGQUIT and the like; those not ignored) clear the line
    // before they end it as they would have. One enabled line at a time: the
    // signals' handler is the process's.
    Progress(QString label, qint64 fileSize, bool enabled, std::FILE *out = stderr, Clock clock = {},
             std::optional<Terminal> terminal = {});
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // The check has tested `records` lines and the stream reported `position`:
    // redraws the line when it is due. Costs one look at the clock otherwise.
    void update(int records, qint64 position);

    // Clears the line, leaving the terminal as it was; the destructor does too.
    void finish();

    // The signals from outside whose default action ends the process, which
    // clear the line first. A handler that a program set for them before the
    // line was made runs after that, in place of the default.
    static QList<int> endingSignals();

    // The time left, by the model that the time grows with the square of the
    // distance read: elapsed · ((size / position)² − 1). None while it can
    // mean nothing yet, or when the position is past the size (a file that
    // grew).
    static std::optional<qint64> estimateLeftMs(qint64 position, qint64 size, qint64 elapsedMs);

    // The line's text, such as
    // "s19check: 1,024 records, 37% read, 0:12 elapsed, about 0:45 left",
    // with only what is known: no share read of a file whose size is 0 or
    // has been passed. Never wider than width: the parts that do not fit are
    // left out from the last, and a first part too wide is cut.
    static QString text(const QString &label, int records, qint64 position, qint64 size, qint64 elapsedMs,
                        int width = 1000);

    static QString count(qint64 number); // 16384 -> "16,384", in any locale
    static QString duration(qint64 ms); // 75000 -> "1:15", 3725000 -> "1:02:05"

private:
    QByteArray erasing() const; // what erases the line drawn

    QString m_label;
    qint64 m_size;
    bool m_enabled;
    std::FILE *m_out;
    Clock m_clock;
    Terminal m_terminal;
    qint64 m_start;
    qint64 m_lastDraw;
    int m_drawnWidth = -1; // -1: nothing drawn
};
