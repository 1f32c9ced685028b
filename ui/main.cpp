// Starts the viewer: the application, its one window Form1, the file a desktop passes, and the
// message loop.
#include <QApplication>

#include "Main.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TForm1 Form1;
    Form1.show();
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        // Opened from inside the loop, so that an error box stands over the shown window.
        Form1.OpenByNameOncePainted(arguments.at(1));
    }
    return QApplication::exec();
}
