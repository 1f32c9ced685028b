// Runs the window tests inside one QApplication, offscreen unless a display is chosen. A warning
// from Qt fails the test it comes in, and ends the run where it comes outside every test.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

QtMessageHandler qtHandler = nullptr;

void FailOnWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    qtHandler(type, context, message);
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) {
        return;
    }
    // The offscreen platform saying it lacks a window system's feature (raise, keyboard grab,
    // size hints): the window asked for a feature, nothing went wrong.
    if (message.startsWith(QLatin1String("This plugin does not support "))) {
        return;
    }
    if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr) {
        std::fprintf(stderr, "a Qt warning outside every test: %s\n", qPrintable(message));
        std::abort();
    }
    ADD_FAILURE() << "Qt warned: " << message.toStdString();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt warns where the session has no runtime folder, as under a bare shell or CI.
    QTemporaryDir runtimeFolder;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()));
    }
    qtHandler = qInstallMessageHandler(FailOnWarnings);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
