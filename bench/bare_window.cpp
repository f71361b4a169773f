// The baseline of the start-up row of bench_perf: an empty Qt window; prints "shown" once it is on
// screen, then ends.

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include "ui/app/quit_when_shown.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("bare");
    QuitWhenShown quit;
    window.winId();
    window.windowHandle()->installEventFilter(&quit);
    window.showMaximized();
    return app.exec();
}
