#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace kavu::test {

// An answer without its store's epoch, which differs from store to store, for
// comparing answers as text.
inline QByteArray withoutEpoch(const QByteArray& body)
{
    static const QRegularExpression epoch(QStringLiteral(",\"epoch\":\"[0-9a-f]{32}\""));
    return QString::fromUtf8(body).remove(epoch).toUtf8();
}

}  // namespace kavu::test
