/*
 * Turns a caught failure into readable text by rethrowing it and matching its type.
 */
#include "core/error_text.h"

#include <QException>

namespace kavu {

QString errorText(const std::exception_ptr& error)
{
    if (!error)
        return QStringLiteral("Unknown error");
    try {
        // Rethrowing is the only way to inspect an exception_ptr; a QUnhandledException is
        // unwrapped recursively, and an empty inner one gives the fallback text.
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        return wrapped.exception() ? errorText(wrapped.exception())
                                   : QStringLiteral("Unknown error");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace kavu
