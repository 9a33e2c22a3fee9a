// The reference for bench/StartupTime.sh: the least a Qt Widgets program does to show a window,
// measured the same way as the program's start-up, so that figure reads as a ratio.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Empty"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
