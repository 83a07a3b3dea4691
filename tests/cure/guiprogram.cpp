// guiprogram: a small program of Qt Gui and Widgets, as most Qt programs
// are, that make cure starts under each library: a QApplication on the
// platform that QT_QPA_PLATFORM names (offscreen in make cure), a widget laid
// out and painted into an image, an event loop run, and FILE read through a
// QTextStream with pos() after each line. It prints what it read and
// painted, the same whatever Qt Core it runs on, and exits 0; 1 when FILE
// cannot be opened or the image holds no more than the background and a
// square painted on it: the label's text was not drawn.
// Usage: guiprogram FILE

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 1;
    QTextStream in(&file);
    qint64 lines = 0;
    qint64 characters = 0;
    qint64 lastPos = 0;
    QString line;
    while (in.readLineInto(&line)) {
        ++lines;
        characters += line.size();
        lastPos = in.pos();
    }

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("%1 lines").arg(lines)));
    window.resize(160, 80);
    QImage image(window.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    window.render(&image);
    {
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, 10, 10), Qt::red);
    }
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    const qint64 painted = colours.size();

    int ticks = 0;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &app, [&ticks] {
        ++ticks;
        QApplication::quit();
    });
    timer.start(0);
    const int status = QApplication::exec();
    std::printf("platform %s, read %lld lines, %lld characters, last pos() %lld; painted %dx%d, %lld "
                "colours; event loop: %d tick(s), status %d\n",
                qPrintable(QApplication::platformName()), static_cast<long long>(lines),
                static_cast<long long>(characters), static_cast<long long>(lastPos), image.width(),
                image.height(), static_cast<long long>(painted), ticks, status);
    return painted > 2 && ticks == 1 ? status : 1; // the background, the square and the text
}
