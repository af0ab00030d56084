// Placeholder: the component tests are being written.
#include <QTest>
class TstComponents : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TstComponents)
#include "tst_components.moc"
