// The console's entry: options, one window, its create handler, then the event loop.
// SIGINT, SIGTERM and SIGHUP end the console as a close does: a run is stopped with "@S", the
// port is closed and its lock file removed.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QSocketNotifier>
#include <cstdio>
#include <exception>

#include "sprache.h"
#include "varnek_befehle_main.h"

namespace {

int signalpaar[2] = {-1, -1};

void Signal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalpaar[0], &c, 1);
}

// The options. --help and --version are answered before the application object exists:
// QApplication needs a display, and asking a program how to start it must not.
void OptionenSetzen(QCommandLineParser& optionen) {
    optionen.setApplicationDescription(QStringLiteral(
        "Operator's test console for the Varnek controller's command protocol (19200 baud 8N1).\n"
        "F2 shows the transcript; Esc or \"Achsen sofort stoppen\" stops at once."));
    optionen.addOption({{"h", "help"}, "Show this help and exit."});
    optionen.addOption({{"v", "version"}, "Show the program's name and version and exit."});
    optionen.addOption({"port",
                        "Start on PORT: COM1..COM4 (VARNEK_COM1.. map them) or a device "
                        "path such as /dev/ttyUSB0 or /dev/serial/by-id/..., or a remote "
                        "port rfc2217://HOST:PORT or socket://HOST:PORT.",
                        "PORT", "COM1"});
    optionen.addOption({"mitschnitt", "Append the transcript of every byte to FILE.", "FILE"});
}

// True when the arguments ask only for help or the version; then it has answered.
bool OhneFensterBeantwortet(int argc, char* argv[]) {
    QCommandLineParser optionen;
    OptionenSetzen(optionen);
    QStringList argumente;
    for (int i = 0; i < argc; ++i) argumente << QString::fromLocal8Bit(argv[i]);
    // Qt's own options (-platform, -style, ...) are unknown here: they do not hide a --help.
    optionen.parse(argumente);
    if (optionen.isSet("version")) {
        std::printf("varnek_befehle %s\n", VARNEK_VERSION);
        return true;
    }
    if (optionen.isSet("help")) {
        QCoreApplication kern(argc, argv);  // for the program's name in the usage line
        std::fputs(qPrintable(optionen.helpText()), stdout);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (OhneFensterBeantwortet(argc, argv)) return 0;

    QApplication app(argc, argv);
    // Only the name: a display name would be appended to every window title on X11.
    QApplication::setApplicationName(QStringLiteral("Varnek_befehle"));
    QApplication::setApplicationVersion(QStringLiteral(VARNEK_VERSION));
    QString ohneDeutsch;
    if (!QtAufDeutsch(ohneDeutsch))
        std::fprintf(stderr, "varnek_befehle: %s; Qt's dialogs stay in English\n",
                     qPrintable(ohneDeutsch));

    QCommandLineParser optionen;
    OptionenSetzen(optionen);
    if (!optionen.parse(app.arguments())) {
        std::fprintf(stderr, "varnek_befehle: %s\n", qPrintable(optionen.errorText()));
        return 2;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalpaar) == 0) {
        struct sigaction sa {};
        sa.sa_handler = Signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &sa, nullptr);
    }

    try {
        TMainForm form;
        form.Startport(optionen.value("port"));
        if (optionen.isSet("mitschnitt")) {
            QString grund;
            if (!form.MitschnittDatei(optionen.value("mitschnitt"), grund))
                QMessageBox::warning(nullptr, form.windowTitle(), grund);
        }
        QSocketNotifier signale(signalpaar[1], QSocketNotifier::Read);
        QObject::connect(&signale, &QSocketNotifier::activated, &form, [&form] {
            char c;
            [[maybe_unused]] const ssize_t n = ::read(signalpaar[1], &c, 1);
            form.close();
        });
        // A port error box at start comes before the window is shown.
        QObject::connect(&form, &TMainForm::StartErledigt, &form,
                         [&form] { form.showMaximized(); });
        // Also a close before the window was ever shown (a signal during the start) ends.
        QObject::connect(&form, &TMainForm::SitzungBeendet, &app, &QApplication::quit,
                         Qt::QueuedConnection);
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
