// Where the structure helper is found: under the internal programs' folder, by a path relative to
// the viewer's own folder that the build folder and the installed tree share.
#pragma once

#include <QCoreApplication>
#include <QString>

inline QString DefaultHelperProgram() {
    return QCoreApplication::applicationDirPath() +
           QStringLiteral("/" SDVIEW_HELPER_FROM_PROGRAM "/sdview-depict");
}
