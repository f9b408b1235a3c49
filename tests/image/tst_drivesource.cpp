#include "DriveSource.h"

#include <QTest>

// A drive cannot be tested without hardware; what is left is the path without one.
class TestDriveSource : public QObject
{
    Q_OBJECT

private slots:
    void missingDriveGivesAClearError()
    {
        QString error;
        const auto drive = DriveSource::open(QStringLiteral("/nonexistent/cdrom"), &error);
        QVERIFY(!drive);
        QVERIFY2(error.contains(QStringLiteral("/nonexistent/cdrom")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestDriveSource)
#include "tst_drivesource.moc"
