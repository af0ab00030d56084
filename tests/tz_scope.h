#pragma once

// Runs part of a test in another time zone. The zone the test started in comes
// back when the scope ends, however the test leaves it (a failed check returns early).
#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace kavu::test {

class TzScope {
public:
    explicit TzScope(const QByteArray& zone)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        apply();
    }
    ~TzScope()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        apply();
    }
    TzScope(const TzScope&) = delete;
    TzScope& operator=(const TzScope&) = delete;

private:
    static void apply()
    {
#ifdef Q_OS_WIN
        _tzset();
#else
        tzset();
#endif
    }

    bool m_had;
    QByteArray m_old;
};

}  // namespace kavu::test
