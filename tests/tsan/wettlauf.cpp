// Deliberate data races of our own, one per way our code meets Qt's threads, for the
// ThreadSanitizer build: each must be reported with tests/tsan.supp in place, so that no
// suppression hides a race in our code. The two racing accesses are ordered only by a
// relaxed atomic, which the sanitizer does not count as synchronisation: the report does not
// depend on timing.
#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <QtTest/QtTest>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

int* geteilt = nullptr;  // on the heap, allocated by us
std::atomic<bool> geschrieben{false};

__attribute__((noinline)) void WettlaufSchreiben(int wert) {
    *geteilt = wert;
}

void ErsteSeite() {
    WettlaufSchreiben(1);
    geschrieben.store(true, std::memory_order_relaxed);
}

void ZweiteSeite() {
    while (!geschrieben.load(std::memory_order_relaxed)) std::this_thread::yield();
    WettlaufSchreiben(2);
}

// Two threads of our own (the transcript's writer and the session).
int Faeden() {
    std::thread a(ErsteSeite);
    ZweiteSeite();
    a.join();
    return 0;
}

// A QThread made from a lambda, as the session's thread is, against a slot on the main
// thread's event loop; then the thread's wait and end.
int QtFaden(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::unique_ptr<QThread> faden(QThread::create(ErsteSeite));
    QTimer::singleShot(0, &app, [&] {
        faden->start();
        ZweiteSeite();
        app.quit();
    });
    app.exec();
    faden->wait();
    return 0;
}

// A task on Qt's global thread pool with its one worker, as the window tests keep it.
int Pool(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->start(ErsteSeite);
    ZweiteSeite();
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}

// A widget's paint event, reached through Qt's painting, against a thread of ours.
class Bild : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        ZweiteSeite();
    }
};

int Fenster(int argc, char** argv) {
    QApplication app(argc, argv);
    Bild bild;
    bild.resize(200, 100);
    std::thread a(ErsteSeite);
    bild.grab();
    a.join();
    return 0;
}

// A test function run by QtTest.
class Pruefung : public QObject {
    Q_OBJECT
  private slots:
    void wettlauf() {
        std::thread a(ErsteSeite);
        ZweiteSeite();
        a.join();
        QVERIFY(true);
    }
};

}  // namespace

int main(int argc, char** argv) {
    geteilt = new int(0);
    const char* fall = argc > 1 ? argv[1] : "";
    int r = 2;
    if (std::strcmp(fall, "faeden") == 0) {
        r = Faeden();
    } else if (std::strcmp(fall, "qtfaden") == 0) {
        r = QtFaden(1, argv);
    } else if (std::strcmp(fall, "pool") == 0) {
        r = Pool(1, argv);
    } else if (std::strcmp(fall, "fenster") == 0) {
        r = Fenster(1, argv);
    } else if (std::strcmp(fall, "qtest") == 0) {
        QCoreApplication app(argc, argv);
        Pruefung p;
        r = QTest::qExec(&p, 1, argv);
    } else {
        std::fprintf(stderr, "usage: tsan_wettlauf faeden|qtfaden|pool|fenster|qtest\n");
    }
    delete geteilt;
    return r;
}

#include "wettlauf.moc"
