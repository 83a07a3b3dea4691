// qtgui: starts a QGuiApplication on the platform that QT_QPA_PLATFORM names
// (offscreen, where there is no display), fills an image through QPainter,
// reads a pixel back, and reads two lines through a QTextStream on a buffer
// with pos() after each. Prints what it did and exits 0 when all of it came
// out as drawn and read; 1 otherwise.
#include <QBuffer>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);

    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.fillRect(8, 8, 16, 16, QColor(200, 40, 10));
    }
    const bool drawn
        = image.pixelColor(16, 16) == QColor(200, 40, 10) && image.pixelColor(2, 2) == QColor(Qt::white);

    QByteArray bytes("ab\xC3\xA9\ncd\n");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QTextStream stream(&buffer);
    const QString first = stream.readLine();
    const qint64 afterFirst = stream.pos();
    const QString second = stream.readLine();
    const qint64 afterSecond = stream.pos();
    const bool read = first == QStringLiteral("ab\u00E9") && afterFirst == 5 && second == QStringLiteral("cd")
        && afterSecond == 8;

    std::printf("platform %s, drawn %s, read %s\n", qPrintable(QGuiApplication::platformName()),
                drawn ? "right" : "wrong", read ? "right" : "wrong");
    return drawn && read ? 0 : 1;
}
