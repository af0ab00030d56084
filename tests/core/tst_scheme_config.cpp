// Placeholder: the scheme configuration tests are being written.
#include <QTest>
class TstSchemeConfig : public QObject {
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TstSchemeConfig)
#include "tst_scheme_config.moc"
