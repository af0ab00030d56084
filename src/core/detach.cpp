/*
 * Builds the default failure handler for detached tasks: one warning line naming the task, then
 * the failure's text.
 */
#include "core/detach.h"

#include "core/error_text.h"

#include <QDebug>

namespace kavu {

TaskErrorHandler warnOnError(const char* what)
{
    // Only the pointer is captured, so the text of `what` must outlive the handler, as a string
    // literal does.
    return [what](const std::exception_ptr& error) {
        qWarning().noquote() << QString::fromUtf8(what) + QStringLiteral(" failed: ") +
                                    errorText(error);
    };
}

}  // namespace kavu
