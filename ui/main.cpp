// The console's entry: one window, its create handler, then the event loop.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "varnek_befehle_main.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // Only the name: a display name would be appended to every window title on X11.
    QApplication::setApplicationName(QStringLiteral("Varnek_befehle"));
    try {
        TMainForm form;
        // A port error box at start comes before the window is shown.
        QObject::connect(&form, &TMainForm::StartErledigt, &form,
                         [&form] { form.showMaximized(); });
        form.OnCreate();
        QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QString::fromLocal8Bit(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QApplication::applicationName(),
                              QStringLiteral("Unbekannter Fehler"));
    }
    return 0;
}
