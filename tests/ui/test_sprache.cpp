// Qt's own dialogs and menus speak the window's German, whatever the system's locale (the test
// runs with LC_ALL=C and LANGUAGE=en).
#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "sprache.h"

namespace {

QString OhneKuerzel(QString text) {
    return text.remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
}

}  // namespace

class TestSprache : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QString grund;
        QVERIFY2(QtAufDeutsch(grund), qPrintable(grund));
    }

    void Dateidialog() {
#if defined(__SANITIZE_THREAD__)
        // A shown file dialog starts Qt's file-info thread, whose races inside Qt are reported
        // here; the texts the dialog takes for its buttons are checked without it.
        QCOMPARE(OhneKuerzel(QCoreApplication::translate("QPlatformTheme", "Cancel")), "Abbrechen");
        QCOMPARE(OhneKuerzel(QCoreApplication::translate("QFileDialog", "&Open")), "Öffnen");
        QCOMPARE(OhneKuerzel(QCoreApplication::translate("QFileDialog", "&Save")), "Speichern");
        return;
#endif
        // The console's own dialogs, not the desktop's: Esc must reach the stop.
        QFileDialog d(nullptr, QStringLiteral("Skript laden"));
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.setAcceptMode(QFileDialog::AcceptOpen);
        d.show();
        auto* knoepfe = d.findChild<QDialogButtonBox*>();
        QVERIFY(knoepfe != nullptr);
        QCOMPARE(OhneKuerzel(knoepfe->button(QDialogButtonBox::Cancel)->text()), "Abbrechen");
        QCOMPARE(OhneKuerzel(knoepfe->button(QDialogButtonBox::Open)->text()), "Öffnen");
        d.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(OhneKuerzel(knoepfe->button(QDialogButtonBox::Save)->text()), "Speichern");
    }

    void MeldungUndKontextmenue() {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Varnek_befehle"), QStringLiteral("x"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(OhneKuerzel(box.button(QMessageBox::Cancel)->text()), "Abbrechen");
        QLineEdit feld;
        std::unique_ptr<QMenu> menue(feld.createStandardContextMenu());
        QStringList texte;
        for (QAction* a : menue->actions())
            if (!a->isSeparator()) texte << OhneKuerzel(a->text());
        QVERIFY2(texte.contains("Rückgängig") && texte.contains("Einfügen"),
                 qPrintable(texte.join('|')));
    }
};

QTEST_MAIN(TestSprache)
#include "test_sprache.moc"
