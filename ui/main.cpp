// Starts the viewer: the application, its one window Form1, and the message loop.
#include <QApplication>

#include "Main.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TForm1 Form1;
    Form1.show();
    return QApplication::exec();
}
